// SPDX-License-Identifier: GPL-3.0-or-later
// The show: its entry, the Esc checkpoint, the sign-off, the falling title
// and the two scenes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/chapters.h"
#include "vga13/vga13.h"

namespace show {

// The last key read at a checkpoint.
extern uint8_t LastKey;

// The keyboard checkpoint: reads at most one key, and ends the show on Esc.
void CheckEsc();
// Text mode, the sign-off line, a key, exit code 0. Never returns.
[[noreturn]] void Farewell();
// Its two halves: text mode and the sign-off line; then a key and the end.
void SignOff();
[[noreturn]] void Leave();

// The palette mode 13h started with, captured by RunShow and lent to both
// scenes; the countdown overwrites it.
extern vga13::Palette SavedPalette;
// The countdown's digit picture while it is on screen (loaded, drawn and
// freed at each turn), its block size, and the palette it came with, which
// stays in force after the scene.
extern vga13::Image* CountImg;
extern uint16_t CountImgSize;
extern vga13::Palette CountPal;

// The show's module state back to program start (all zero, as the original's
// globals were), so that a program started again in the same process (the
// web page's "play again") plays the very same show.
void ResetShow();

void RunShow();
// The title's five phases with their checkpoints, ending with the last line
// erased (the show's font must be set).
void TitleDrop();
void CrewScene(const vga13::Palette& saved);
void CountdownScene(vga13::Palette& saved);
// The picture files the scenes load: traveller i's (1-8) and digit k's.
platform::Text CrewPictureName(int i);
platform::Text DigitPictureName(int k);
// One falling pixel: (x, y) of colour c slides down its column to row
// 194 - r, leaving black behind. One already at or below that row stays.
void DropPixel(int16_t x, int16_t y, uint8_t c, int16_t r);

// The show's chapters, found in the machine's events as it plays.
std::vector<platform::ChapterRule> ShowChapters();

// Every picture the show loads, in the order it first loads them: the
// start-up looks for them (platform/startup/startup.h).
std::vector<platform::Text> PictureNames();
// The show from its start, on a machine that has been started (the
// start-up's platform::StartRuntime, or platform::StartMachine with a
// presenter of a test's or a tool's): its state and the crew's captions
// (crew.txt) made afresh, its texts' English handed to the subtitles
// (show/english.h), the graphics library, mode 13h, the show, the sign-off
// (and, in a run that loops, the show again). Every program that plays the
// show plays it through this.
[[noreturn]] void PlayFromStart();

}  // namespace show
