// Putting the terminal back as it was, on every way the process can end:
// a normal exit, a fatal error, a signal from outside (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) and a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT).
//
// The restore runs inside signal handlers too, so it only uses
// async-signal-safe calls (write, tcsetattr, fcntl) on state prepared in
// advance.
#pragma once

#include <signal.h>

#include <string>

namespace platform::terminal {

// Saves the modes of the terminal on input_fd and switches it to raw input:
// no echo, no line editing, no signals from keys (Ctrl+C arrives as a byte).
bool EnterRawMode(int input_fd, std::string& error);

// What the terminal shows, which decides what the restore has to undo.
enum class Screen {
  kNormal,   // its own screen, as we found it
  kPicture,  // the alternate screen, cursor hidden, our colours
};
void SetScreen(Screen screen);

// fd's file status flags were changed (made non-blocking) and must go back
// to flags.
void RememberFileFlags(int fd, int flags);

// Puts modes, screen, cursor, colours and file flags back, writing to
// standard output. Does its work once; async-signal-safe.
void RestoreTerminal();

// Restores the terminal on the signals above, then dies of the same signal
// with its default action. A signal that was ignored when the program
// started stays ignored.
void InstallExitSignalHandlers();

// SIGWINCH only sets a flag. It is blocked from now on, so that it can be
// taken atomically while waiting: pass the returned mask to ppoll.
sigset_t InstallResizeHandler();
// True once after each change of the terminal's size.
bool TakeResize();

}  // namespace platform::terminal
