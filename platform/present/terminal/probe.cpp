// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/probe.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::terminal {

namespace {

// Supplies the questions for the terminal, reads its replies byte by byte, and picks a drawing
// mode from them. Feed runs a state machine that gathers one escape sequence at a time and passes
// each completed one to Sequence, which either records it in answers_ or appends it to the
// caller's other bytes. State and partial sequence live in the parser, so a reply may be split at
// any byte between calls. Finish must be called when probing ends, or a half-read sequence stays
// held back. ChooseGraphics then works from the collected answers alone.
constexpr char kEsc = '\x1b';
// Longer answers than these are none of ours: handed on as they came.
constexpr std::size_t kMaxControlSequence = 64;
constexpr std::size_t kMaxString = 4096;

// The kitty query: a 1 x 1 image under an id of our own, never stored.
// The DECRQSS question comes after setting a direct colour; a terminal with
// direct colour gives it back, one without gives a palette colour or none.
constexpr char kQueries[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"                        // kitty graphics query
    "\x1b[14t"                                                          // the text area in pixels
    "\x1b[16t"                                                          // one cell in pixels
    "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"                             // DECRQSS of the colours
    "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\"  // colours 0-15
    "\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\\x1b]4;6;?\x1b\\\x1b]4;7;?\x1b\\"
    "\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\"
    "\x1b]4;12;?\x1b\\\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\"
    "\x1b[c";  // DA1, answered by all
// Only control sequences: the sizes, and DA1.
constexpr char kSizeQueries[] = "\x1b[14t\x1b[16t\x1b[c";

// Keeps empty fields: "2::1" gives "2", "", "1", and an empty input gives one empty part. Callers
// depend on this when they count fields. The parts are views into s, so they last only as long as
// its text.
std::vector<std::string_view> Split(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final field, which has no separator after
  // it, is also stored.
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// The whole text must be a number: empty, overflowing or trailing text gives -1. A minus sign is
// accepted, so callers test the range they need.
int Number(std::string_view s) {
  int v = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (error != std::errc() || end != s.data() + s.size()) return -1;
  return v;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// "48:2::1:2:3" or "48;2;1;2;3" (with or without a colour space id) among
// the attributes a DECRQSS answer lists.
bool HasOurDirectColor(std::string_view attributes) {
  auto p = Split(attributes, ";:");
  for (std::size_t i = 0; i + 4 < p.size(); ++i) {
    if (p[i] != "48" || p[i + 1] != "2") continue;
    std::size_t rgb = i + 2;
    // In "48:2::1:2:3" the field after the 2 is empty, so Number gives -1 and rgb moves from 2 to
    // 3, where 1, 2, 3 follow. In "48;2;1;2;3" it is already 1 and rgb stays.
    if (Number(p[rgb]) != 1 && rgb + 3 < p.size()) ++rgb;  // the colour space id
    if (rgb + 2 < p.size() && Number(p[rgb]) == 1 && Number(p[rgb + 1]) == 2 &&
        Number(p[rgb + 2]) == 3)
      return true;
  }
  return false;
}

}  // namespace

std::string_view ProbeQueries(Queries queries) {
  switch (queries) {
    case Queries::kNone:
      return {};
    case Queries::kSizes:
      // The size leaves out the literal's closing NUL, which would otherwise be sent to the
      // terminal.
      return {kSizeQueries, sizeof kSizeQueries - 1};
    case Queries::kAll:
      break;
  }
  return {kQueries, sizeof kQueries - 1};
}

void ProbeParser::Feed(std::string_view bytes, std::string& other) {
  for (char b : bytes) {
    switch (state_) {
      case State::kGround:
        if (b == kEsc) {
          // Replaces the previous sequence, which Sequence leaves in place when it returns.
          sequence_.assign(1, b);
          state_ = State::kEscape;
        } else {
          other += b;
        }
        break;
      case State::kEscape:
        sequence_ += b;
        if (b == '[') {
          state_ = State::kCsi;
        } else if (b == '_' || b == 'P' || b == ']') {
          state_ = State::kString;
        } else {
          other += sequence_;  // a key: Alt with something, or Esc
          state_ = State::kGround;
        }
        break;
      case State::kCsi:
        sequence_ += b;
        if (b >= 0x40 && b <= 0x7E) {
          Sequence(other);
        } else if (sequence_.size() > kMaxControlSequence) {
          // No final byte within the limit: what was held goes on unchanged, and the bytes after
          // it are read as plain input.
          other += sequence_;
          state_ = State::kGround;
        }
        break;
      case State::kString:
        sequence_ += b;
        if (b == kEsc) {
          // The ESC may be the first half of the terminator ESC \, so the decision waits for the
          // next byte, which may come in a later call.
          state_ = State::kStringEscape;
        } else if (b == '\x07' && sequence_[1] == ']') {
          Sequence(other);  // OSC may end with BEL
        } else if (sequence_.size() > kMaxString) {
          other += sequence_;
          state_ = State::kGround;
        }
        break;
      case State::kStringEscape:
        sequence_ += b;
        if (b == '\\')
          Sequence(other);
        else if (b != kEsc)
          state_ = State::kString;
        break;
    }
  }
}

// Call it after the last Feed, with the same other, so that the held bytes keep their place after
// those already handed on.
void ProbeParser::Finish(std::string& other) {
  if (state_ != State::kGround) other += sequence_;
  sequence_.clear();
  state_ = State::kGround;
}

// Expects a complete sequence with its terminator, since the substr lengths below subtract it. The
// state is reset first, so every return leaves the parser ready for the next byte.
void ProbeParser::Sequence(std::string& other) {
  state_ = State::kGround;
  std::string_view s = sequence_;
  if (StartsWith(s, "\x1b[?") && s.back() == 'c') {
    // For "ESC [ ? 62;4;22 c" the substr leaves "62;4;22", and the field 4 sets sixel.
    for (std::string_view attribute : Split(s.substr(3, s.size() - 4), ";"))
      if (Number(attribute) == 4) answers_.sixel = true;
    answers_.answered = true;
    return;
  }
  if (StartsWith(s, "\x1b[") && s.back() == 't') {
    auto p = Split(s.substr(2, s.size() - 3), ";");
    // Height comes before width in these reports. Zero or unreadable sizes are not stored, so 0
    // keeps meaning unknown.
    if (p.size() == 3 && Number(p[1]) > 0 && Number(p[2]) > 0) {
      if (p[0] == "4") {
        answers_.area_height = Number(p[1]);
        answers_.area_width = Number(p[2]);
        return;
      }
      if (p[0] == "6") {
        answers_.cell_height = Number(p[1]);
        answers_.cell_width = Number(p[2]);
        return;
      }
    }
  }
  if (StartsWith(s, "\x1b_G")) {
    std::string_view body = s.substr(3, s.size() - 5);
    std::size_t semicolon = body.find(';');
    if (semicolon != std::string_view::npos) {
      auto keys = Split(body.substr(0, semicolon), ",");
      bool ours = false;
      for (std::string_view k : keys) ours = ours || k == "i=31";
      if (ours) {
        // Any reply under our id other than OK, such as an error text, leaves kitty false and is
        // still consumed.
        answers_.kitty = body.substr(semicolon + 1) == "OK";
        return;
      }
    }
  }
  if (StartsWith(s, "\x1bP1$r") || StartsWith(s, "\x1bP0$r")) {
    std::string_view body = s.substr(5, s.size() - 7);
    // Only a reply starting with 1 that ends in m is examined; the others are consumed without
    // changing direct_color.
    if (s[2] == '1' && !body.empty() && body.back() == 'm')
      answers_.direct_color = HasOurDirectColor(body.substr(0, body.size() - 1));
    return;
  }
  if (StartsWith(s, "\x1b]4;")) {
    // "ESC ] 4 ; N ; rgb:RRRR/GGGG/BBBB" with 1-4 hex digits a channel.
    std::string_view body = s.substr(4, s.size() - 4 - (s.back() == '\x07' ? 1 : 2));
    auto p = Split(body, ";");
    int index = p.size() == 2 ? Number(p[0]) : -1;
    if (index >= 0 && index < 16 && StartsWith(p[1], "rgb:")) {
      auto channels = Split(p[1].substr(4), "/");
      std::array<uint8_t, 3> rgb{};
      bool good = channels.size() == 3;
      for (std::size_t c = 0; good && c < 3; ++c) {
        std::string_view h = channels[c];
        unsigned v = 0;
        auto [end, error] = std::from_chars(h.data(), h.data() + h.size(), v, 16);
        // At most four digits, which also keeps the shift below and v * 255 within 32 bits.
        good = !h.empty() && h.size() <= 4 && error == std::errc() && end == h.data() + h.size();
        if (!good) break;
        unsigned top = (1u << (4 * h.size())) - 1;
        // Scales by the largest value of that many digits, rounded to nearest: "8" gives (8 * 255
        // + 7) / 15 = 136, and "8080" gives 128.
        rgb[c] = static_cast<uint8_t>((v * 255 + top / 2) / top);
      }
      // Stored only when all three channels were read, so a known bit never stands for a partly
      // read colour.
      if (good) {
        answers_.base_colors[static_cast<std::size_t>(index)] = rgb;
        answers_.base_colors_known =
            static_cast<uint16_t>(answers_.base_colors_known | 1u << index);
      }
    }
    return;
  }
  other += sequence_;  // a key's sequence, or an answer we did not ask for
}

Graphics ChooseGraphics(GraphicsChoice choice, bool in_multiplexer, const ProbeAnswers& answers) {
  switch (choice) {
    case GraphicsChoice::kCells:
      return Graphics::kCells;
    case GraphicsChoice::kSixel:
      return Graphics::kSixel;
    case GraphicsChoice::kKitty:
      return Graphics::kKitty;
    case GraphicsChoice::kAuto:
      break;
  }
  // Tested after the switch, so a forced mode holds even in a multiplexer.
  if (in_multiplexer) return Graphics::kCells;
  if (answers.kitty) return Graphics::kKitty;
  if (answers.sixel) return Graphics::kSixel;
  return Graphics::kCells;
}

}  // namespace platform::terminal
