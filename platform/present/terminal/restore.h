// SPDX-License-Identifier: GPL-3.0-or-later
// Putting the terminal back as it was, on every way the process can end:
// a normal exit, a fatal error, any signal whose default action ends the
// process (from outside: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE,
// SIGALRM, the real-time signals ...; a crash: SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT ...), and while the program is stopped (Ctrl+Z).
//
// The restore runs inside signal handlers too, so it only uses
// async-signal-safe calls (write, poll, tcsetattr, tcflush, fcntl,
// clock_gettime) on state prepared in advance. Its writes never block: a
// terminal that takes nothing (a stalled link, a reader that stopped
// reading) costs at most kRestoreDeadlineMs, and then the process ends all
// the same; a slow one is waited for as long as it keeps taking bytes (up
// to kRestoreMostMs). A picture's bytes the terminal has not read yet are
// dropped first, so that the few that put it back come next.
#pragma once

#include <signal.h>

#include <span>
#include <string>

namespace platform::terminal {

inline constexpr int kRestoreDeadlineMs = 200;
inline constexpr int kRestoreMostMs = 5'000;

// Saves the modes of the terminal on input_fd and switches it to raw input:
// no echo, no line editing, no signals from keys (Ctrl+C arrives as a byte).
bool EnterRawMode(int input_fd, std::string& error);

// What the terminal shows, which decides what the restore has to undo.
enum class Screen {
  kNormal,        // its own screen, as we found it
  kPicture,       // the alternate screen, cursor hidden, our colours
  kKittyPicture,  // the same, with a kitty graphics image on it
};
void SetScreen(Screen screen);

// The restore writes to fd, which must be non-blocking (default: standard
// output, made non-blocking for the restore's writes only).
void SetOutput(int fd);

// fd's file status flags were changed and must go back to flags.
void RememberFileFlags(int fd, int flags);

// Puts modes, screen, cursor, colours and file flags back. Does its work
// once until the terminal is taken again; async-signal-safe.
void RestoreTerminal();

// After a stop: raw input again, and the restore armed again. The caller
// draws the screen anew.
void RetakeTerminal();

// Writes bytes to a non-blocking fd, waiting for room while the fd takes
// some at least every deadline_ms, and most_ms in all (0: deadline_ms);
// false when not all of them went out.
bool WriteWithin(int fd, const char* bytes, std::size_t n, int deadline_ms, int most_ms = 0);

// The signals whose default action ends the process, which the exit
// handlers take.
std::span<const int> ExitSignals();

// Restores the terminal on the signals above, then dies of the same signal
// with its default action. A signal that was ignored when the program
// started stays ignored.
void InstallExitSignalHandlers();

// SIGWINCH, SIGTSTP (a stop asked from outside) and SIGCONT only set flags.
// They are blocked from now on, so that they can be taken atomically while
// waiting: pass the returned mask to ppoll.
sigset_t InstallEventHandlers();
// True once after each change of the terminal's size.
bool TakeResize();
// True once after each SIGTSTP.
bool TakeStopRequest();
// True once after each SIGCONT.
bool TakeContinued();

// Stops the program's process group as the shell's Ctrl+Z would, and
// returns once it is continued. The terminal must have been restored first.
void StopProcessGroup();

}  // namespace platform::terminal
