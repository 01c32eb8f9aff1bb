// SPDX-License-Identifier: GPL-3.0-or-later
// How the machine is shown, and how host input reaches it.
//
// Exactly one presenter is installed. The runtime tells it every event of the
// machine in program order, and lets it draw and take host input while time
// passes. Neither the graphics library nor the show knows which one runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/text.h"
#include "platform/words.h"

namespace platform {

class Presenter {
 public:
  virtual ~Presenter() = default;

  // Events, in program order.
  virtual void ModeSet(uint8_t /*mode*/) {}
  virtual void WaitBegins(uint16_t /*ms*/) {}
  virtual void RetraceWaitBegins() {}
  virtual void KeyRead(uint8_t /*code*/) {}
  virtual void TextColorSet(uint8_t /*color*/) {}
  // A console line, already on the machine's text screen. False if it could
  // not be written to the host. It goes nowhere else unless a presenter
  // shows it: to standard output only when the show plays in this terminal
  // (the terminal's presenter), when the trace goes there (--trace -, as an
  // event of it) or when headless, whose output it is. A window shows it in
  // the window, and a recording or a trace to a file keeps it in the file.
  virtual bool LineWritten(const Text& /*line*/, uint8_t /*color*/) { return true; }
  // The words on the screen, at the start of the frame at frame_us that
  // first shows the change (platform/words.h: when each is called, and
  // what "there" means). Shown: new words (frame_us is words.shown_us).
  // Moved: the same words (same id and characters) drawn anew, with their
  // new box or colour. Gone: words no longer there, as they were last.
  virtual void WordsShown(const Words& /*words*/, int64_t /*frame_us*/) {}
  virtual void WordsMoved(const Words& /*words*/, int64_t /*frame_us*/) {}
  virtual void WordsGone(const Words& /*words*/, int64_t /*frame_us*/) {}
  // The last call before the process ends: put the host back as it was.
  virtual void Exiting(int /*code*/) {}

  // Real clock: let time pass until deadline_us (clock::NowUs scale), drawing
  // and taking host keys meanwhile. Returns at the deadline, or as soon as a
  // key is buffered when wake_on_key is set.
  virtual void Idle(int64_t deadline_us, bool wake_on_key);
  // Virtual clock: time has jumped from from_us to to_us.
  virtual void Elapsed(int64_t /*from_us*/, int64_t /*to_us*/) {}
  // Take whatever host input is ready, without waiting.
  virtual void Poll() {}
};

// Installs p (the runtime owns it from then on).
void InstallPresenter(std::unique_ptr<Presenter> p);
Presenter& CurrentPresenter();

// A console line as UTF-8 bytes, ending in a newline; in the colour (and
// back to plain after it) when in_colour is set.
std::string ConsoleLineBytes(const Text& line, uint8_t color, bool in_colour);

// Writes a console line to standard output as UTF-8, in the colour when
// standard output is a terminal. False on a failed write.
bool WriteLineToStdout(const Text& line, uint8_t color);

}  // namespace platform
