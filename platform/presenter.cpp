// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/presenter.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace platform {

namespace {

// Until a presenter is installed: nothing shown, real time slept.
class QuietPresenter final : public Presenter {};

std::unique_ptr<Presenter>& Installed() {
  static std::unique_ptr<Presenter> presenter = std::make_unique<QuietPresenter>();
  return presenter;
}

}  // namespace

void Presenter::Idle(int64_t deadline_us, bool /*wake_on_key*/) {
  std::this_thread::sleep_until(clock::RealTimeAt(deadline_us));
}

void InstallPresenter(std::unique_ptr<Presenter> p) {
  Installed() = std::move(p);
}

Presenter& CurrentPresenter() {
  return *Installed();
}

std::string ConsoleLineBytes(const Text& line, uint8_t color, bool in_colour) {
  std::string out;
  if (in_colour) {
    // The sixteen text colours as SGR codes: dark ones 30-37, bright 90-97,
    // with the PC's order of red and blue swapped into ANSI's.
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int sgr = (color & 8 ? 90 : 30) + kAnsi[color & 7];
    out += "\x1b[" + std::to_string(sgr) + "m";
  }
  out += TextToUtf8(line);
  if (in_colour) out += "\x1b[0m";
  out += '\n';
  return out;
}

bool WriteLineToStdout(const Text& line, uint8_t color) {
  std::string out = ConsoleLineBytes(line, color, ::isatty(STDOUT_FILENO) == 1);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return false;
  return std::fflush(stdout) == 0;
}

}  // namespace platform
