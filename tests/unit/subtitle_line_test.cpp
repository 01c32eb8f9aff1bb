// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's subtitle line: one row, centred, cut to the width, in the
// terminal's characters, the cursor and colours put back; or a faint line
// of its own.
#include "platform/present/terminal/subtitle_line.h"

#include <gtest/gtest.h>

namespace {

using platform::terminal::Charset;
using platform::terminal::SubtitleLine;
using platform::terminal::SubtitleLineBytes;
using platform::terminal::SubtitleRowBytes;

TEST(SubtitleLine, JoinsTheSubtitlesLinesAndCutsThemToTheWidth) {
  EXPECT_EQ(SubtitleLine("RUN!!!\nREMAINING", 80, Charset::kUtf8), U"RUN!!! / REMAINING");
  // The width counts characters: seven keep Итак, the space and на, which take 13 bytes in UTF-8.
  EXPECT_EQ(SubtitleLine("Итак нас было 8", 7, Charset::kUtf8), U"Итак на") << "cells, not bytes";
  EXPECT_EQ(SubtitleLine("", 80, Charset::kUtf8), U"");
  EXPECT_EQ(SubtitleLine("abc", 0, Charset::kUtf8), U"");
  EXPECT_EQ(SubtitleLine("Итак", 80, Charset::kAscii), U"Itak")
      << "letters the terminal lacks, spelt in those it has";
  EXPECT_EQ(SubtitleLine("a\tb", 80, Charset::kUtf8), U"a?b") << "nothing that moves the cursor";
}

// The row comes in counted from 0 and goes out counted from 1, so 29 gives 30;1H. The left margin
// is half the free width: six letters in 20 cells leave 14, hence 7 spaces.
TEST(SubtitleLine, IsWrittenCentredOnItsRowAndTheCursorPutBack) {
  // ESC 7 and ESC 8 save and restore the cursor. The literals are split after \x1b because the hex
  // escape would otherwise take in the digit that follows.
  EXPECT_EQ(SubtitleRowBytes("Тобрек", 29, 20, Charset::kUtf8),
            "\x1b"
            "7\x1b[30;1H\x1b[0m\x1b[2K       Тобрек\x1b"
            "8");
  EXPECT_EQ(SubtitleRowBytes("Тобрек", 0, 10, Charset::kKoi8R),
            "\x1b"
            "7\x1b[1;1H\x1b[0m\x1b[2K  \xf4\xcf\xc2\xd2\xc5\xcb\x1b"
            "8")
      << "in KOI8-R";
  EXPECT_EQ(SubtitleRowBytes("", 0, 10, Charset::kUtf8),
            "\x1b"
            "7\x1b[1;1H\x1b[0m\x1b[2K\x1b"
            "8")
      << "no words: the row cleared";
  EXPECT_EQ(SubtitleLineBytes("By the way", 80, Charset::kAscii), "\x1b[2mBy the way\x1b[0m\r\n");
}

}  // namespace
