// SPDX-License-Identifier: GPL-3.0-or-later
// The services a DOS program takes from its runtime: delays, the keyboard,
// the console, the heap, binary files with a status code, the pseudo-random
// generator and process exit.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/exit_codes.h"
#include "platform/real48.h"
#include "platform/text.h"

namespace platform {

// --- Timing and keys ---
// Pauses ms milliseconds; keys pressed meanwhile stay buffered.
void WaitMs(uint16_t ms);
// True while a keystroke (or the second half of an extended key) is buffered.
bool KeyWaiting();
// Waits for a keystroke and returns its character; an extended key gives 0
// and then its scan code. After a Ctrl+Break it empties the buffer, writes
// "^C" and ends the program with exit code 255.
uint8_t ReadKeyChar();
// What ReadKeyChar does after a Ctrl+Break, at once: empties the buffer,
// writes "^C" and ends the program with kExitBreak. For a presenter whose
// user will not wait for the next key read (Ctrl+C pressed twice).
[[noreturn]] void BreakOut();

// Real clock: writes "<deadline_us> <woke_us>" for every pause to log, so
// the pacing can be measured from outside (null: no log).
void SetWaitLog(std::FILE* log);

// --- Console ---
inline constexpr uint8_t kDefaultTextColor = 7;
void SetTextColor(uint8_t color);
// Writes the line at the cursor and ends it. A failed write is fatal.
void WriteConsoleLine(const Text& line);
[[noreturn]] void EndProgram(int code);
// How the host ends the process, after the presenter and the reports: by
// default std::exit. A host whose program must not take the process with it
// (the web page) sets its own, which never returns either.
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);
// How the host's screen is put back when the process must end at once: an
// async-signal-safe function that allocates nothing (the terminal's
// restore), or null.
void SetHostRestore(void (*restore)());
// Ends the process for a condition of the host it cannot go on from (out
// of memory): the files being written removed, the host put back, one line
// on stderr ("tikholes: cannot write the recording 'show.gif': out of
// memory"), exit code 1. Allocates nothing.
[[noreturn]] void EndOnHostFailure(const char* reason);

// --- A run that plays again (--loop) ---
// How long the sign-off stays between two passes, and the cycle of the
// display's retrace (7 retraces in exactly 100 ms) on which every pass
// starts, so that each one meets the retrace as the first did.
inline constexpr int64_t kSignOffBetweenPassesUs = 3'000'000;
inline constexpr int64_t kRetraceCycleUs = 100'000;
void SetLooping(bool looping);
bool Looping();
// The end of a pass, the sign-off on the screen: false at once when the run
// does not loop. A looping one waits kSignOffBetweenPassesUs (and on to the
// next retrace cycle) for a key; true when none came: the machine and the
// runtime are then as at program start (the keyboard keeps its keys and
// its script) for the next pass, which starts at that very moment.
bool PassAgain();

// --- Heap ---
// A block of size bytes; exhaustion is fatal. Size 0 gives a null block.
uint8_t* HeapAlloc(uint16_t size);
void HeapFree(uint8_t* block, uint16_t size);
// Bytes the heap may hand out at once; exhaustion past it is fatal.
void SetHeapLimit(int64_t bytes);
int64_t HeapInUse();
// Frees every block still handed out: for a host that drops a run midway
// and starts another (the web page's seek), never for the show's own use.
void FreeEveryBlock();

// --- Files ---
// DOS runtime status codes.
inline constexpr int kIoFileNotFound = 2;
inline constexpr int kIoPathNotFound = 3;
inline constexpr int kIoTooManyOpenFiles = 4;
inline constexpr int kIoAccessDenied = 5;
inline constexpr int kIoReadFault = 100;
inline constexpr int kIoFileNotOpen = 103;

// An open file. Reads go through a small read-ahead, so the loader's few
// steps on a small file (header, palette, data) cost one read of the disk.
inline constexpr int kFileReadAheadBytes = 4096;
struct File {
  int handle = -1;
  int64_t size = 0;  // taken at opening, as DOS keeps it in the handle's entry
  int64_t position = 0;
  int64_t ahead_at = 0;  // the read-ahead holds ahead_length bytes from here
  int64_t ahead_length = 0;
  std::array<uint8_t, kFileReadAheadBytes> ahead;
};

// Opens an existing regular file for reading; a relative name is looked up
// in the pictures' folder (platform/pictures_dir.h).
void FileOpenExisting(File& f, const Text& name);
// Fails unless all n bytes arrive; bytes that did arrive stay in buffer.
void FileReadExact(File& f, uint8_t* buffer, uint16_t n);
void FileSeek(File& f, int32_t position);
int32_t FileSizeOf(File& f);
void FileClose(File& f);
// The code of the last failing file step (0 for none), and clears it.
int IoStatus();

// Names a file the program could not use. When the program ends, after the
// presenter has put the host back, such files are listed in one line on
// stderr, so a person who started it in the wrong folder knows why.
void NoteUnusableFile(const Text& name);

// --- Random ---
extern uint32_t RandSeed;
// 0 <= r < n from the runtime's linear congruential generator.
uint16_t RandomBelow(uint16_t n);

// The runtime's own state back to program start (the heap keeps its blocks).
void ResetRuntime();
// The whole machine and runtime back to their state at program start.
void ResetMachine();

// --- Fatal report ---
// "Runtime error N at WHERE" on stderr, then exit code N.
[[noreturn]] void RuntimeError(int code, std::string_view where);

}  // namespace platform
