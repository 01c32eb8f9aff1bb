// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's subtitle line: one row, centred, cut to the width, the
// cursor and colours put back; or a faint line of its own.
#include "platform/present/terminal/subtitle_line.h"

#include <gtest/gtest.h>

namespace {

using platform::terminal::SubtitleLine;
using platform::terminal::SubtitleLineBytes;
using platform::terminal::SubtitleRowBytes;

TEST(SubtitleLine, JoinsTheSubtitlesLinesAndCutsThemToTheWidth) {
  EXPECT_EQ(SubtitleLine("RUN!!!\nREMAINING", 80), "RUN!!! / REMAINING");
  EXPECT_EQ(SubtitleLine("Итак нас было 8", 7), "Итак на") << "characters, not bytes";
  EXPECT_EQ(SubtitleLine("", 80), "");
  EXPECT_EQ(SubtitleLine("abc", 0), "");
}

TEST(SubtitleLine, IsWrittenCentredOnItsRowAndTheCursorPutBack) {
  EXPECT_EQ(SubtitleRowBytes("Тобрек", 29, 20),
            "\x1b"
            "7\x1b[30;1H\x1b[0m\x1b[2K       Тобрек\x1b"
            "8");
  EXPECT_EQ(SubtitleRowBytes("", 0, 10),
            "\x1b"
            "7\x1b[1;1H\x1b[0m\x1b[2K\x1b"
            "8")
      << "no words: the row cleared";
  EXPECT_EQ(SubtitleLineBytes("By the way", 80), "\x1b[2mBy the way\x1b[0m\r\n");
}

}  // namespace
