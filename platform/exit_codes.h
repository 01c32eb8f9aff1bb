// SPDX-License-Identifier: GPL-3.0-or-later
// The program's exit codes, all in one place: what the process says to its
// caller about how the show ended. --help prints them from here.
#pragma once

namespace platform {

// The show ran (or was cut short with Esc) and the sign-off was answered.
inline constexpr int kExitSignedOff = 0;
// No way to show the show (no display, no terminal), or an output file
// (a recording, a trace) could not be written.
inline constexpr int kExitFailure = 1;
// A bad command line: one line on stderr, nothing drawn.
inline constexpr int kExitCommandLine = 2;
// Closing the window, or an interrupt from outside: as an interrupt from the
// keyboard ends a shell's job (128 + SIGINT).
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitWindowClosed = kExitInterrupted;
// SIGTERM from outside (128 + SIGTERM).
inline constexpr int kExitTerminated = 143;
// Ctrl+Break: the DOS runtime's own exit code for it.
inline constexpr int kExitBreak = 255;

// A fatal runtime error exits with its number ("Runtime error N at ...").
inline constexpr int kRuntimeErrorDiskWrite = 101;
inline constexpr int kRuntimeErrorHeapOverflow = 203;

}  // namespace platform
