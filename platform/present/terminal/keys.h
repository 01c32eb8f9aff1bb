// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes typed in a terminal (raw mode) turned into BIOS keystrokes.
//
// A terminal sends most special keys as escape sequences that begin with the
// same byte as the Esc key itself. An ESC with nothing after it for
// kLoneEscTimeoutUs is the Esc key; one followed at once by a known sequence
// is that key. Cyrillic letters (UTF-8, or the single-byte set the terminal
// reads) become their code page 866 codes.
// Keys of kitty's keyboard protocol (CSI code ; modifiers u) are read too.
// What a terminal sends that is no key (answers to questions: control
// sequences with a private marker, OSC, DCS and APC strings) makes none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/present/terminal/charset.h"

namespace platform::terminal {

struct TypedKey {
  // Ctrl+C: the terminal's Ctrl+Break.
  bool is_break = false;
  keyboard::Key key;
  // The Pause key (terminals that report it: kitty's keyboard protocol).
  bool is_pause = false;
  friend bool operator==(const TypedKey&, const TypedKey&) = default;
};

// Reads any bytes in any split across reads, each byte once: the work is
// linear in the bytes fed, however long a sequence runs, and a sequence's
// numbers saturate instead of overflowing.
class KeyDecoder {
 public:
  // Long enough for a sequence split across two reads (even over a network
  // link), short enough that Esc feels immediate.
  static constexpr int64_t kLoneEscTimeoutUs = 40'000;
  // A number in a sequence stops growing here (no key has a larger one).
  static constexpr int kParameterMax = 0x10FFFF;

  // Bytes read at now_us; the keys they finish are appended to keys.
  void Feed(std::string_view bytes, int64_t now_us, std::vector<TypedKey>& keys);
  // Time has reached now_us: a sequence left unfinished since
  // kLoneEscTimeoutUs ago is taken as the keys it was so far (ESC and the
  // characters after it; one too long to be a key is dropped).
  void Expire(int64_t now_us, std::vector<TypedKey>& keys);
  // When the unfinished sequence (if any) times out.
  std::optional<int64_t> DeadlineUs() const;
  // The terminal's character set (UTF-8 unless told): what bytes from 0x80
  // on are in KOI8-R and code page 866.
  void SetCharset(Charset charset) { charset_ = charset; }

 private:
  enum class State {
    kGround,
    kEsc,                 // ESC
    kCsiFirst,            // ESC [
    kCsi,                 // ESC [ and parameters or intermediates
    kCsiIgnore,           // a malformed control sequence, up to its final byte
    kConsoleF,            // ESC [ [
    kSs3,                 // ESC O
    kAltBracketOrString,  // ESC ]: Alt+] or an OSC string
    kAltPOrString,        // ESC P: Alt+P or a DCS string
    kString,              // a string the terminal sends, up to BEL or ST
    kStringEsc,           // ESC in such a string
    kUtf8,                // a UTF-8 lead byte, continuation bytes to come
  };
  static constexpr int kKeptParameters = 4;
  // Bytes after the ESC kept for a timeout: more than any key's sequence.
  static constexpr std::size_t kKeptBytes = 32;

  // One byte, by the state it comes in.
  void Byte(unsigned char b, std::vector<TypedKey>& keys);
  void Ground(unsigned char b, std::vector<TypedKey>& keys);
  void AfterEsc(unsigned char b, std::vector<TypedKey>& keys);
  void AltOrString(unsigned char b, std::vector<TypedKey>& keys);
  void InString(unsigned char b, std::vector<TypedKey>& keys);
  void InCsi(unsigned char b, std::vector<TypedKey>& keys);
  void CsiParameterByte(unsigned char b);
  void InUtf8(unsigned char b, std::vector<TypedKey>& keys);
  void StartSequence(State state, unsigned char b);
  void FinishCsi(unsigned char final, std::vector<TypedKey>& keys);

  State state_ = State::kGround;
  Charset charset_ = Charset::kUtf8;
  int64_t last_byte_us_ = 0;
  // The unfinished sequence's bytes after its ESC (the first kKeptBytes).
  std::string kept_;
  std::size_t sequence_length_ = 0;
  // Control sequence: parameters (the first part of each), how many, and
  // whether a private marker or intermediate byte came.
  int parameters_[kKeptParameters] = {};
  int parameter_count_ = 0;
  int sub_parameter_ = 0;  // which part of the current parameter (after a colon)
  int event_ = 0;          // the second part of the second parameter (kitty's event)
  bool private_ = false;
  bool intermediate_ = false;
  // UTF-8: the code point so far and the continuation bytes still to come.
  char32_t code_point_ = 0;
  int utf8_left_ = 0;
};

}  // namespace platform::terminal
