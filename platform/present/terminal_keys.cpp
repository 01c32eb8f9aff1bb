#include "platform/present/terminal_keys.h"

#include <cctype>

#include "platform/cp866.h"

namespace platform::terminal {

namespace {

constexpr char kEscByte = '\x1b';
constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kDelete = 0x7F;

keyboard::Key Named(std::string_view name) {
  return keyboard::KeyByName(name).value_or(keyboard::Key{});
}

void Add(std::vector<TypedKey>& keys, std::string_view name) {
  keys.push_back(TypedKey{false, Named(name)});
}

// The keys of "ESC [ n ~" (VT220 style), by n.
std::string_view TildeKeyName(int n) {
  switch (n) {
    case 1:
    case 7:
      return "home";
    case 2:
      return "ins";
    case 3:
      return "del";
    case 4:
    case 8:
      return "end";
    case 5:
      return "pgup";
    case 6:
      return "pgdn";
    case 11:
      return "f1";
    case 12:
      return "f2";
    case 13:
      return "f3";
    case 14:
      return "f4";
    case 15:
      return "f5";
    case 17:
      return "f6";
    case 18:
      return "f7";
    case 19:
      return "f8";
    case 20:
      return "f9";
    case 21:
      return "f10";
    case 23:
      return "f11";
    case 24:
      return "f12";
    default:
      return {};
  }
}

// The keys of "ESC [ X" and "ESC O X" by their final letter (modifier
// parameters, as in "ESC [ 1 ; 5 C", are ignored).
std::string_view FinalKeyName(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    default:
      return {};
  }
}

void AddIfKnown(std::vector<TypedKey>& keys, std::string_view name) {
  if (!name.empty()) Add(keys, name);
}

// One key at the start of s: the bytes it took, or 0 when s holds only the
// beginning of a sequence. Bytes that make no key are taken and dropped.
std::size_t DecodeOne(std::string_view s, std::vector<TypedKey>& keys) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b == kEscByte) {
    if (s.size() < 2) return 0;
    char second = s[1];
    if (second == '[') {
      if (s.size() < 3) return 0;
      if (s[2] == '[') {
        // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
        if (s.size() < 4) return 0;
        static constexpr std::string_view kConsoleF[] = {"f1", "f2", "f3", "f4", "f5"};
        if (s[3] >= 'A' && s[3] <= 'E') Add(keys, kConsoleF[s[3] - 'A']);
        return 4;
      }
      std::size_t i = 2;
      while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;  // parameters
      while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;  // intermediates
      if (i == s.size()) return 0;
      char final = s[i];
      if (final < 0x40 || final > 0x7E) return i;  // broken off: drop what came
      if (final == '~') {
        int n = 0;
        for (std::size_t k = 2; k < i && std::isdigit(static_cast<unsigned char>(s[k])); ++k)
          n = n * 10 + (s[k] - '0');
        AddIfKnown(keys, TildeKeyName(n));
      } else {
        AddIfKnown(keys, FinalKeyName(final));
      }
      return i + 1;
    }
    if (second == 'O') {
      if (s.size() < 3) return 0;
      AddIfKnown(keys, FinalKeyName(s[2]));
      return 3;
    }
    // ESC before a letter or digit is how a terminal sends Alt with it.
    auto c = static_cast<unsigned char>(second);
    if (std::isalnum(c) || c == ']') {
      std::string name = "alt-";
      name += static_cast<char>(std::tolower(c));
      if (auto alt = keyboard::KeyByName(name)) {
        keys.push_back(TypedKey{false, *alt});
        return 2;
      }
    }
    Add(keys, "esc");
    return 1;
  }
  if (b == kCtrlC) {
    keys.push_back(TypedKey{true, {}});
    return 1;
  }
  if (b == '\r' || b == '\n') {
    Add(keys, "enter");
  } else if (b == '\t') {
    Add(keys, "tab");
  } else if (b == '\b' || b == kDelete) {
    Add(keys, "backspace");
  } else if (b == ' ') {
    Add(keys, "space");
  } else if (b > ' ' && b < kDelete) {
    Add(keys, std::string_view(s.data(), 1));
  } else if (b >= 1 && b <= 26) {
    // Ctrl+letter: the letter's control code with the letter key's scan code.
    std::string name = "alt-";
    name += static_cast<char>('a' + b - 1);
    keys.push_back(TypedKey{false, {b, Named(name).scan}});
  } else if (b >= 0x80) {
    int length = b >= 0xC2 && b <= 0xDF   ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 1;
    if (length == 1) return 1;  // not a UTF-8 lead byte
    char32_t cp = b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      if (static_cast<std::size_t>(k) >= s.size()) return 0;
      auto c = static_cast<unsigned char>(s[static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return 1;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    int code = Cp866FromUnicode(cp);
    if (code >= 0x80) keys.push_back(TypedKey{false, {static_cast<uint8_t>(code), 0}});
    return static_cast<std::size_t>(length);
  }
  return 1;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t now_us, std::vector<TypedKey>& keys) {
  if (bytes.empty()) return;
  pending_ += bytes;
  last_byte_us_ = now_us;
  Decode(false, keys);
}

void KeyDecoder::Expire(int64_t now_us, std::vector<TypedKey>& keys) {
  if (!pending_.empty() && now_us - last_byte_us_ >= kLoneEscTimeoutUs) Decode(true, keys);
}

std::optional<int64_t> KeyDecoder::DeadlineUs() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_us_ + kLoneEscTimeoutUs;
}

void KeyDecoder::Decode(bool timed_out, std::vector<TypedKey>& keys) {
  std::size_t done = 0;
  while (done < pending_.size()) {
    std::string_view rest(pending_.data() + done, pending_.size() - done);
    std::size_t used = DecodeOne(rest, keys);
    if (used == 0) {
      if (!timed_out) break;
      // Nothing more came: a lone ESC is the Esc key, a cut-off UTF-8
      // character is dropped, and whatever followed is read afresh.
      if (rest[0] == kEscByte) Add(keys, "esc");
      used = 1;
    }
    done += used;
  }
  pending_.erase(0, done);
}

}  // namespace platform::terminal
