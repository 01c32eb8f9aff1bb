// Bytes typed in a terminal (raw mode) turned into BIOS keystrokes.
//
// A terminal sends most special keys as escape sequences that begin with the
// same byte as the Esc key itself. An ESC with nothing after it for
// kLoneEscTimeoutUs is the Esc key; one followed at once by a known sequence
// is that key. UTF-8 Cyrillic letters become their code page 866 codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace platform::terminal {

struct TypedKey {
  // Ctrl+C: the terminal's Ctrl+Break.
  bool is_break = false;
  keyboard::Key key;
  friend bool operator==(const TypedKey&, const TypedKey&) = default;
};

class KeyDecoder {
 public:
  // Long enough for a sequence split across two reads (even over a network
  // link), short enough that Esc feels immediate.
  static constexpr int64_t kLoneEscTimeoutUs = 40'000;

  // Bytes read at now_us; the keys they finish are appended to keys.
  void Feed(std::string_view bytes, int64_t now_us, std::vector<TypedKey>& keys);
  // Time has reached now_us: a sequence left unfinished since
  // kLoneEscTimeoutUs ago is taken as the keys it was so far.
  void Expire(int64_t now_us, std::vector<TypedKey>& keys);
  // When the unfinished sequence (if any) times out.
  std::optional<int64_t> DeadlineUs() const;

 private:
  void Decode(bool timed_out, std::vector<TypedKey>& keys);

  std::string pending_;
  int64_t last_byte_us_ = 0;
};

}  // namespace platform::terminal
