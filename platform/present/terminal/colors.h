// SPDX-License-Identifier: GPL-3.0-or-later
// The colours a terminal offers, and the machine's colours matched to them.
//
// A terminal has true colour, the xterm 256 (a 6 x 6 x 6 cube, a grey ramp
// and the sixteen of its theme), or only the sixteen. A colour is matched by
// eye (OKLab), keeping its hue: a colour that is clearly coloured is given
// one of its own hue family (within kHueFamilyDegrees), never a grey, and a
// grey stays grey. Plain nearness would not do it: the cube's dark levels
// are far apart (0, 95, ...), so a dark forest green or a navy lies nearer
// to a grey than to the brighter cube colour of its own hue.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::terminal {

using Rgb = std::array<uint8_t, 3>;

enum class ColorMode {
  kTrueColor,  // SGR 38;2;R;G;B
  k256,        // SGR 38;5;N
  k16,         // SGR 30-37 and 90-97, 40-47 and 100-107
};

// "truecolor", "256", "16".
std::string_view ColorModeName(ColorMode mode);

// The sixteen colours as the PC's VGA shows them, in the terminal's (ANSI)
// order: black, red, green, yellow, blue, magenta, cyan, white, then the
// bright ones. The sixteen's colours until the terminal says its own.
const std::array<Rgb, 16>& VgaSixteen();

// The ANSI index (0-15) of the PC's text colour 0-15 (the PC has blue and
// red the other way round).
int AnsiOfPcColor(int pc_color);

// The rgb value of each colour of the xterm 256 (16-255 fixed; 0-15 the
// VGA's).
Rgb Xterm256Rgb(int index);

inline constexpr float kHueFamilyDegrees = 30.0f;

class ColorMatcher {
 public:
  // The xterm 256: 16-255 always, 0-15 once the terminal has said what
  // they are (themes change them).
  static ColorMatcher Xterm256();
  // The sixteen, the VGA's colours unless the terminal says otherwise.
  static ColorMatcher Sixteen();

  // The terminal's own colours 0-15: bit i of known says colour i was
  // answered.
  void SetBaseColors(const std::array<Rgb, 16>& colors, uint16_t known);
  // The index of the terminal colour nearest to rgb.
  uint8_t Nearest(const Rgb& rgb) const;

 private:
  struct Lab {
    float l = 0, a = 0, b = 0, chroma = 0, hue = 0;  // hue in degrees
  };
  static Lab ToLab(const Rgb& rgb);
  bool Usable(int index) const;

  std::array<Lab, 256> lab_{};
  int count_ = 0;            // colours 0 .. count_-1 exist
  bool base_fixed_ = false;  // 0-15 are always usable (the sixteen)
  uint16_t base_known_ = 0;  // for the 256: which of 0-15 are usable
};

// Nearest among the xterm 256's fixed colours (16-255).
uint8_t NearestXterm256(const Rgb& rgb);
// Nearest among the VGA's sixteen (an ANSI index).
uint8_t NearestSixteen(const Rgb& rgb);

}  // namespace platform::terminal
