/*
 * Waits on standard input with poll until a deadline passes or a key is buffered, and turns the
 * bytes that arrive into keyboard pushes. Idle blocks while Poll only looks, and both read through
 * ReadInput. Once that marks the input closed, Idle leaves the rest of the wait to the base
 * Presenter and Poll does nothing.
 */
#include "platform/present/headless.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace platform {

namespace {

class HeadlessPresenter final : public Presenter {
 public:
  void Idle(int64_t deadline_us, bool wake_on_key) override {
    for (;;) {
      int64_t left_us = deadline_us - clock::NowUs();
      if (left_us <= 0) return;
      if (input_closed_) {
        if (wake_on_key && keyboard::BufferedKeys() > 0) return;
        Presenter::Idle(deadline_us, wake_on_key);
        return;
      }
      pollfd p{STDIN_FILENO, POLLIN, 0};
      // Rounded up, so that 1 us left waits 1 ms and does not spin on a zero timeout. The cap
      // keeps the value within an int; the loop waits again for the rest.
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
  void ReadInput() {
    unsigned char bytes[64];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
      input_closed_ = true;
      keyboard::Push(keyboard::kEnter);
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
};

}  // namespace

std::unique_ptr<Presenter> MakeHeadlessPresenter() {
  return std::make_unique<HeadlessPresenter>();
}

}  // namespace platform
