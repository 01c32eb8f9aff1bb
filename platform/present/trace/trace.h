// SPDX-License-Identifier: GPL-3.0-or-later
// The trace presenter: a virtual run written as one line per machine event.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/output_file.h"
#include "platform/presenter.h"

namespace platform {

// Writes to out (opened; standard output then carries no console lines of
// its own). It is committed when the program ends; a failed write ends the
// program with one line and exit code 1. With words, the words on the
// screen (platform/words.h) get lines of their own, at their frame's time:
//   T words-shown ID picture|text X Y W H COLOR TEXT   (TEXT in UTF-8, to the line's end)
//   T words-moved ID picture|text X Y W H COLOR
//   T words-gone ID
std::unique_ptr<Presenter> MakeTracePresenter(std::unique_ptr<OutputFile> out, bool words = false);

// A virtual run that writes its chapters (platform/chapters.h) to out when
// it ends, as ChapterList (or as ChapterLines, for programs), and nothing
// else. With exit_at_once it leaves the process at once, with nothing said,
// when the run ends (a process that only looks ahead for another).
std::unique_ptr<Presenter> MakeChaptersPresenter(std::FILE* out, bool for_programs,
                                                 bool exit_at_once);

// CRC-32 (zlib's) of the 65,536 bytes of video memory and of the 768 DAC bytes.
uint32_t VideoMemoryCrc();
uint32_t DacCrc();

}  // namespace platform
