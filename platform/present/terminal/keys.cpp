// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/keys.h"

#include <algorithm>
#include <cctype>

#include "platform/cp866.h"

namespace platform::terminal {

namespace {

constexpr char kEscByte = '\x1b';
constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kBell = 0x07;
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

// Ctrl with a letter: the letter's control code with the letter key's scan
// code; Ctrl+C is Ctrl+Break.
void AddCtrlLetter(std::vector<TypedKey>& keys, char letter) {
  if (letter == 'c') {
    keys.push_back(TypedKey{true, {}});
    return;
  }
  std::string name = "alt-";
  name += letter;
  keys.push_back(TypedKey{false, {static_cast<uint8_t>(letter - 'a' + 1), Named(name).scan}});
}

// Alt with a letter, digit or ']': true when the BIOS has that pair.
bool AddAlt(std::vector<TypedKey>& keys, char c) {
  std::string name = "alt-";
  name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto alt = keyboard::KeyByName(name);
  if (!alt) return false;
  keys.push_back(TypedKey{false, *alt});
  return true;
}

// A character of code point cp typed as it is (code page 866, printable).
void AddCharacter(std::vector<TypedKey>& keys, char32_t cp) {
  if (cp == ' ') {
    Add(keys, "space");
    return;
  }
  int code = Cp866FromUnicode(cp);
  if (code > ' ' && code != kDelete)
    keys.push_back(TypedKey{false, {static_cast<uint8_t>(code), 0}});
}

// kitty's keyboard protocol: CSI code ; modifiers u, modifiers being 1 plus
// 1 for Shift, 2 for Alt and 4 for Ctrl.
constexpr int kKittyPause = 57362;
constexpr int kKittyKeypadEnter = 57414;
constexpr int kKittyEventRelease = 3;

void AddKittyKey(std::vector<TypedKey>& keys, int code, int modifiers) {
  int bits = modifiers > 0 ? modifiers - 1 : 0;
  bool shift = (bits & 1) != 0, alt = (bits & 2) != 0, ctrl = (bits & 4) != 0;
  switch (code) {
    case kKittyPause:
      // Ctrl+Pause is the PC's Break key.
      if (ctrl)
        keys.push_back(TypedKey{true, {}});
      else
        keys.push_back(TypedKey{false, {}, true});
      return;
    case 27:
      Add(keys, "esc");
      return;
    case 13:
    case kKittyKeypadEnter:
      Add(keys, "enter");
      return;
    case 9:
      Add(keys, "tab");
      return;
    case 8:
    case kDelete:
      Add(keys, "backspace");
      return;
    default:
      break;
  }
  if (code >= 'a' && code <= 'z') {
    auto letter = static_cast<char>(code);
    if (ctrl) return AddCtrlLetter(keys, letter);
    if (alt && AddAlt(keys, letter)) return;
    return AddCharacter(keys, static_cast<char32_t>(shift ? code - 'a' + 'A' : code));
  }
  if (alt && code < 0x80 && AddAlt(keys, static_cast<char>(code))) return;
  if (!ctrl) AddCharacter(keys, static_cast<char32_t>(code));
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t now_us, std::vector<TypedKey>& keys) {
  if (bytes.empty()) return;
  last_byte_us_ = now_us;
  for (char c : bytes) Byte(static_cast<unsigned char>(c), keys);
}

void KeyDecoder::Expire(int64_t now_us, std::vector<TypedKey>& keys) {
  if (state_ == State::kGround || now_us - last_byte_us_ < kLoneEscTimeoutUs) return;
  // Nothing more came: a lone ESC is the Esc key and the bytes after it are
  // read afresh; a cut-off UTF-8 character is dropped.
  State was = state_;
  state_ = State::kGround;
  if (was == State::kAltBracketOrString || was == State::kAltPOrString) {
    AddAlt(keys, was == State::kAltPOrString ? 'p' : ']');
    return;
  }
  // A string (whole or cut off) is no key.
  if (was == State::kUtf8 || was == State::kString || was == State::kStringEsc ||
      sequence_length_ > kKeptBytes)
    return;
  Add(keys, "esc");
  std::string again;
  again.swap(kept_);
  for (char c : again) Byte(static_cast<unsigned char>(c), keys);
}

std::optional<int64_t> KeyDecoder::DeadlineUs() const {
  if (state_ == State::kGround) return std::nullopt;
  return last_byte_us_ + kLoneEscTimeoutUs;
}

void KeyDecoder::StartSequence(State state, unsigned char b) {
  state_ = state;
  if (state == State::kEsc) {
    kept_.clear();
    sequence_length_ = 0;
    return;
  }
  if (kept_.size() < kKeptBytes) kept_ += static_cast<char>(b);
  ++sequence_length_;
}

void KeyDecoder::Byte(unsigned char b, std::vector<TypedKey>& keys) {
  switch (state_) {
    case State::kGround:
      return Ground(b, keys);
    case State::kEsc:
      return AfterEsc(b, keys);
    case State::kAltBracketOrString:
    case State::kAltPOrString:
      return AltOrString(b, keys);
    case State::kString:
    case State::kStringEsc:
      return InString(b, keys);
    case State::kCsiFirst:
      if (b == '[') return StartSequence(State::kConsoleF, b);
      state_ = State::kCsi;
      [[fallthrough]];
    case State::kCsi:
    case State::kCsiIgnore:
      return InCsi(b, keys);
    case State::kConsoleF: {
      // The Linux console's F1-F5: ESC [ [ A ... ESC [ [ E.
      state_ = State::kGround;
      static constexpr std::string_view kConsoleF[] = {"f1", "f2", "f3", "f4", "f5"};
      if (b >= 'A' && b <= 'E') Add(keys, kConsoleF[b - 'A']);
      return;
    }
    case State::kSs3:
      state_ = State::kGround;
      AddIfKnown(keys, FinalKeyName(static_cast<char>(b)));
      return;
    case State::kUtf8:
      return InUtf8(b, keys);
  }
}

void KeyDecoder::AfterEsc(unsigned char b, std::vector<TypedKey>& keys) {
  state_ = State::kGround;
  if (b == '[') {
    StartSequence(State::kCsiFirst, b);
    for (int& p : parameters_) p = 0;
    parameter_count_ = 0;
    sub_parameter_ = 0;
    event_ = 0;
    private_ = false;
    intermediate_ = false;
    return;
  }
  if (b == 'O') return StartSequence(State::kSs3, b);
  // ESC ] and ESC P may be Alt+] and Alt+P, or begin a string the terminal
  // sends (OSC, DCS): the next byte tells. ESC _ (APC) is always a string.
  if (b == ']') return StartSequence(State::kAltBracketOrString, b);
  if (b == 'P') return StartSequence(State::kAltPOrString, b);
  if (b == '_') return StartSequence(State::kString, b);
  // ESC before a letter or digit is how a terminal sends Alt with it.
  if (std::isalnum(b) && AddAlt(keys, static_cast<char>(b))) return;
  Add(keys, "esc");
  Ground(b, keys);
}

void KeyDecoder::AltOrString(unsigned char b, std::vector<TypedKey>& keys) {
  // An answer to a question (a colour, a setting) goes on with a number or
  // a marker; a key typed after Alt+] or Alt+P rarely does.
  bool p = state_ == State::kAltPOrString;
  if (std::isdigit(b) || (p && (b == '!' || b == '>' || b == '+' || b == '$')))
    return StartSequence(State::kString, b);
  state_ = State::kGround;
  AddAlt(keys, p ? 'p' : ']');
  Ground(b, keys);
}

void KeyDecoder::InString(unsigned char b, std::vector<TypedKey>& keys) {
  // A string ends at BEL or ST (ESC \); another control byte breaks it off
  // and is read afresh, so Ctrl+C is never lost in one.
  if (state_ == State::kStringEsc) {
    state_ = State::kGround;
    if (b == '\\') return;
    StartSequence(State::kEsc, kEscByte);
    return Byte(b, keys);
  }
  if (b == kEscByte) return StartSequence(State::kStringEsc, b);
  if (b == kBell) {
    state_ = State::kGround;
    return;
  }
  if (b < 0x20) {
    state_ = State::kGround;
    return Ground(b, keys);
  }
  StartSequence(State::kString, b);
}

void KeyDecoder::InCsi(unsigned char b, std::vector<TypedKey>& keys) {
  if (b >= 0x40 && b <= 0x7E) {
    bool ignore = state_ == State::kCsiIgnore;
    state_ = State::kGround;
    if (!ignore) FinishCsi(b, keys);
    return;
  }
  if (b < 0x20 || b > 0x7E) {
    // Broken off: what came is dropped, this byte read afresh.
    state_ = State::kGround;
    return Ground(b, keys);
  }
  StartSequence(state_, b);
  if (state_ == State::kCsiIgnore) return;
  if (b >= 0x20 && b <= 0x2F) {
    intermediate_ = true;
  } else if (intermediate_) {
    state_ = State::kCsiIgnore;  // a parameter after an intermediate
  } else {
    CsiParameterByte(b);
  }
}

void KeyDecoder::CsiParameterByte(unsigned char b) {
  if (b >= '0' && b <= '9') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    int* p = nullptr;
    if (sub_parameter_ == 0 && parameter_count_ <= kKeptParameters)
      p = &parameters_[parameter_count_ - 1];
    else if (sub_parameter_ == 1 && parameter_count_ == 2)
      p = &event_;
    if (p != nullptr) *p = std::min(*p * 10 + (b - '0'), kParameterMax);
  } else if (b == ';') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    if (parameter_count_ <= kKeptParameters) ++parameter_count_;
    sub_parameter_ = 0;
  } else if (b == ':') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    ++sub_parameter_;
    sub_parameter_ = std::min(sub_parameter_, 2);
  } else {
    private_ = true;  // < = > ?: a report, not a key
  }
}

void KeyDecoder::InUtf8(unsigned char b, std::vector<TypedKey>& keys) {
  if ((b & 0xC0) != 0x80) {
    state_ = State::kGround;  // not a continuation: the character is dropped
    return Ground(b, keys);
  }
  code_point_ = (code_point_ << 6) | (b & 0x3Fu);
  if (--utf8_left_ == 0) {
    state_ = State::kGround;
    int code = Cp866FromUnicode(code_point_);
    if (code >= 0x80) keys.push_back(TypedKey{false, {static_cast<uint8_t>(code), 0}});
  }
}

void KeyDecoder::FinishCsi(unsigned char final, std::vector<TypedKey>& keys) {
  if (private_ || intermediate_) return;
  if (final == '~') return AddIfKnown(keys, TildeKeyName(parameters_[0]));
  if (final == 'u') {
    if (parameter_count_ == 0 || event_ == kKittyEventRelease) return;
    return AddKittyKey(keys, parameters_[0], parameter_count_ >= 2 ? parameters_[1] : 1);
  }
  AddIfKnown(keys, FinalKeyName(static_cast<char>(final)));
}

void KeyDecoder::Ground(unsigned char b, std::vector<TypedKey>& keys) {
  if (b == kEscByte) return StartSequence(State::kEsc, b);
  if (b == kCtrlC) {
    keys.push_back(TypedKey{true, {}});
  } else if (b == '\r' || b == '\n') {
    Add(keys, "enter");
  } else if (b == '\t') {
    Add(keys, "tab");
  } else if (b == '\b' || b == kDelete) {
    Add(keys, "backspace");
  } else if (b >= ' ' && b < kDelete) {
    AddCharacter(keys, b);
  } else if (b >= 1 && b <= 26) {
    AddCtrlLetter(keys, static_cast<char>('a' + b - 1));
  } else if (b >= 0x80 && (charset_ == Charset::kKoi8R || charset_ == Charset::kCp866)) {
    // A letter of the terminal's single-byte set. (In ASCII the bytes are
    // read as UTF-8 still: a terminal that sends them most likely is.)
    char32_t c = CharacterOfByte(b, charset_);
    if (c != 0) AddCharacter(keys, c);
  } else if (b >= 0xC2 && b <= 0xF4) {
    int length = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
    code_point_ = b & (0x7Fu >> length);
    utf8_left_ = length - 1;
    state_ = State::kUtf8;
  }
  // Anything else (a byte that is no UTF-8 lead, NUL, other controls) makes
  // no key.
}

}  // namespace platform::terminal
