// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/headless/headless.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace platform {

namespace {

class HeadlessPresenter final : public Presenter {
 public:
  // Its console lines are its output.
  bool LineWritten(const Text& line, uint8_t color) override {
    return WriteLineToStdout(line, color);
  }

  void Idle(int64_t deadline_us, bool wake_on_key) override {
    for (;;) {
      int64_t left_us = deadline_us - clock::NowUs();
      if (left_us <= 0) return;
      if (input_closed_) {
        if (wake_on_key)
          AnswerKeyWait(deadline_us);
        else
          Presenter::Idle(deadline_us, false);
        return;
      }
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int timeout_ms = static_cast<int>(std::min<int64_t>((left_us + 999) / 1000, 1'000'000));
      if (::poll(&p, 1, timeout_ms) > 0) ReadInput();
      if (wake_on_key && keyboard::BufferedKeys() > 0) return;
    }
  }

  void Poll() override {
    if (input_closed_) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) ReadInput();
  }

 private:
  // With no more input, a key wait is answered as in a virtual run: Enter,
  // once the wait has lasted kUnansweredKeyWaitUs. Idle is called in slices,
  // so the wait's end is kept from one slice to the next.
  void AnswerKeyWait(int64_t deadline_us) {
    if (keyboard::BufferedKeys() > 0) return;
    if (!answer_at_us_) answer_at_us_ = clock::NowUs() + clock::kUnansweredKeyWaitUs;
    Presenter::Idle(std::min(deadline_us, *answer_at_us_), true);
    if (clock::NowUs() >= *answer_at_us_) {
      answer_at_us_.reset();
      keyboard::Push(keyboard::kEnter);
    }
  }

  void ReadInput() {
    unsigned char bytes[64];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      input_closed_ = true;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      unsigned char c = bytes[i];
      if (c == '\n')
        keyboard::Push(keyboard::kEnter);
      else if (c == 27)
        keyboard::Push(keyboard::kEsc);
      else if (c >= 0x20 && c < 0x7F)
        keyboard::Push(keyboard::Key{c, 0});
    }
  }

  bool input_closed_ = false;
  std::optional<int64_t> answer_at_us_;
};

}  // namespace

std::unique_ptr<Presenter> MakeHeadlessPresenter() {
  return std::make_unique<HeadlessPresenter>();
}

}  // namespace platform
