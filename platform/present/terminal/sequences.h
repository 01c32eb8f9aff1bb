// SPDX-License-Identifier: GPL-3.0-or-later
// The control sequences the terminal presenter sends, each written once.
//
// The longer strings (taking the screen for the picture, giving it back) are
// joined from the single sequences at compile time, so that the presenter
// and the restore that runs in a signal handler send the very same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace platform::terminal::seq {

// A NUL-terminated string joined from string literals at compile time.
template <std::size_t N>
struct Joined {
  std::array<char, N> bytes{};
  constexpr std::string_view view() const { return {bytes.data(), N - 1}; }
  constexpr const char* c_str() const { return bytes.data(); }
  constexpr std::size_t size() const { return N - 1; }
  operator std::string_view() const { return view(); }
};

template <std::size_t... N>
constexpr Joined<(N + ...) - sizeof...(N) + 1> Join(const char (&... parts)[N]) {
  Joined<(N + ...) - sizeof...(N) + 1> out;
  std::size_t at = 0;
  auto append = [&](const char* part, std::size_t n) {
    for (std::size_t i = 0; i + 1 < n; ++i) out.bytes[at++] = part[i];
  };
  (append(parts, N), ...);
  out.bytes[at] = '\0';
  return out;
}

inline constexpr char kControlSequenceIntroducer[] = "\x1b[";
inline constexpr char kEnterAlternateScreen[] = "\x1b[?1049h";
inline constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";
inline constexpr char kHideCursor[] = "\x1b[?25l";
inline constexpr char kShowCursor[] = "\x1b[?25h";
inline constexpr char kResetAttributes[] = "\x1b[0m";
inline constexpr char kEraseScreen[] = "\x1b[2J";
inline constexpr char kEraseLine[] = "\x1b[2K";
// The cursor's place and the colours kept (DECSC) and put back (DECRC), for
// a line written between two frames that the frames know nothing of.
inline constexpr char kSaveCursor[] =
    "\x1b"
    "7";
inline constexpr char kRestoreCursor[] =
    "\x1b"
    "8";
inline constexpr char kFaint[] = "\x1b[2m";
inline constexpr char kCursorHome[] = "\x1b[H";
inline constexpr char kCarriageReturn[] = "\r";
// A frame between these two is shown at once when the terminal has drawn it
// all (terminals that do not know the mode ignore it).
inline constexpr char kBeginSynchronizedUpdate[] = "\x1b[?2026h";
inline constexpr char kEndSynchronizedUpdate[] = "\x1b[?2026l";
// kitty's keyboard protocol, level 1 (keys told apart), pushed and popped on
// the picture's screen: with it a terminal that has the protocol sends the
// Pause key (CSI 57362 u), and the key reader takes the other keys' forms
// under it too. A terminal without the protocol ignores both.
inline constexpr char kPushKittyKeys[] = "\x1b[>1u";
inline constexpr char kPopKittyKeys[] = "\x1b[<u";
// CAN: a terminal in the middle of an escape sequence or a DCS string (a
// sixel image cut off) drops it instead of reading what follows as its
// continuation.
inline constexpr char kCancel[] = "\x18";
// String terminator, which ends a DCS or APC string.
inline constexpr char kStringTerminator[] = "\x1b\\";
// Deletes the kitty graphics image the presenter shows (id 1) and frees its
// data; quietly (q=2), so a terminal without the protocol has nothing to say.
inline constexpr char kDeleteKittyImage[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

// Taking the screen for the picture: the alternate screen, no cursor, plain
// colours.
inline constexpr auto kEnterPicture =
    Join(kEnterAlternateScreen, kPushKittyKeys, kHideCursor, kResetAttributes);
// Giving it back. An unfinished frame is cancelled (and its string ended,
// for terminals that take no CAN there) and ended first. The picture is
// erased before the alternate screen is left: a terminal without one (GNU
// screen as Debian sets it up) would keep it; there the cursor is left at
// the top-left corner, as after the PC's mode 3, else where it was. Text
// after it starts at a line's beginning.
inline constexpr auto kLeavePicture =
    Join(kCancel, kStringTerminator, kEndSynchronizedUpdate, kResetAttributes, kCursorHome,
         kEraseScreen, kShowCursor, kPopKittyKeys, kLeaveAlternateScreen, kCarriageReturn);
// The same where kitty graphics were shown: the image is deleted as well.
inline constexpr auto kLeaveKittyPicture = Join(
    kCancel, kStringTerminator, kEndSynchronizedUpdate, kDeleteKittyImage, kResetAttributes,
    kCursorHome, kEraseScreen, kShowCursor, kPopKittyKeys, kLeaveAlternateScreen, kCarriageReturn);
// A clean screen for pixels, whose old images nothing else would remove.
inline constexpr auto kClearForPixels = Join(kResetAttributes, kEraseScreen);
// The terminal's own screen: only colours to reset.
inline constexpr auto kLeaveNormal = Join(kResetAttributes);

}  // namespace platform::terminal::seq
