#include "platform/present/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/present/cell_encoder.h"
#include "platform/present/terminal_keys.h"
#include "platform/present/terminal_restore.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace platform {

namespace {

using terminal::ColorMode;

// Frames go out at most this often; a terminal that takes longer to draw
// (or a slow link) simply gets fewer of them.
constexpr int64_t kFramePeriodUs = 1'000'000 / 60;
// How long the last frame may take to reach the terminal when the show
// leaves graphics mode or ends.
constexpr int64_t kDrainTimeoutUs = 1'000'000;
constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;

constexpr const char* kEnterPicture = "\x1b[?1049h\x1b[?25l\x1b[0m";
// CAN and the end of a synchronized update first, in case the last frame
// could not be written out in full.
constexpr const char* kLeavePicture = "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";

class TerminalPresenter final : public Presenter {
 public:
  TerminalPresenter(ColorMode mode, int out_fd, bool own_out_fd, int timer_fd)
      : encoder_(mode), out_fd_(out_fd), own_out_fd_(own_out_fd), timer_fd_(timer_fd) {}
  ~TerminalPresenter() override { Shutdown(); }

  void ModeSet(uint8_t mode) override {
    Start();
    if (mode == vga::kModeGraphics && !picture_) {
      queue_ += kEnterPicture;
      terminal::SetScreen(terminal::Screen::kPicture);
      picture_ = true;
      SetOutputBlocking(false);
      encoder_.SetGeometry(TerminalGeometry());
      shown_valid_ = false;
      maybe_changed_ = true;
      next_frame_us_ = 0;
      WriteSome();
    } else if (mode == vga::kModeText && picture_) {
      LeavePicture();
    }
  }

  bool LineWritten(const Text& line, uint8_t color) override {
    Start();
    // In graphics mode a line has nowhere to go on the alternate screen:
    // it is shown on the terminal's own screen once the picture is gone.
    if (picture_) {
      deferred_lines_.emplace_back(line, color);
      return true;
    }
    Drain();
    return WriteLineToStdout(line, color);
  }

  void Exiting(int /*code*/) override { Shutdown(); }

  void Idle(int64_t deadline_us, bool wake_on_key) override {
    Start();
    // The machine has run since the last call: its picture may have changed.
    maybe_changed_ = true;
    for (;;) {
      int64_t now = clock::NowUs();
      if (terminal::TakeResize() && picture_) {
        encoder_.SetGeometry(TerminalGeometry());
        shown_valid_ = false;
        maybe_changed_ = true;
      }
      ExpireKeys(now);
      if (wake_on_key && KeyOrBreakBuffered()) return;
      if (now >= deadline_us) return;
      PresentIfDue(now);

      int64_t wake_us = deadline_us;
      if (FrameWanted() && Unsent() == 0) wake_us = std::min(wake_us, next_frame_us_);
      if (auto key_deadline = decoder_.DeadlineUs()) wake_us = std::min(wake_us, *key_deadline);
      // The wake-up comes from a timer rather than poll's own timeout: the
      // kernel lets a poll timeout run late by 0.1 % of its length (4 ms on
      // a 4 s pause), a timer only by the usual slack.
      ArmTimer(wake_us);
      pollfd fds[3];
      nfds_t count = 0;
      fds[count++] = pollfd{timer_fd_, POLLIN, 0};
      int input_slot = -1, output_slot = -1;
      if (input_open_) {
        input_slot = static_cast<int>(count);
        fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
      }
      if (Unsent() > 0 && output_ok_) {
        output_slot = static_cast<int>(count);
        fds[count++] = pollfd{out_fd_, POLLOUT, 0};
      }
      if (::ppoll(fds, count, nullptr, &poll_mask_) <= 0) continue;
      if (fds[0].revents != 0) {
        uint64_t expirations;
        ssize_t ignored = ::read(timer_fd_, &expirations, sizeof expirations);
        (void)ignored;
      }
      if (input_slot >= 0 && fds[input_slot].revents != 0) ReadInput();
      if (output_slot >= 0 && fds[output_slot].revents != 0) WriteSome();
    }
  }

  void Poll() override {
    Start();
    if (input_open_) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) ReadInput();
    }
    ExpireKeys(clock::NowUs());
    if (Unsent() > 0) WriteSome();
  }

 private:
  // Raw keys and the restore handlers, from the first event on (not before:
  // the command line may still end the program without telling us).
  void Start() {
    if (started_) return;
    started_ = true;
    std::string error;
    if (!terminal::EnterRawMode(STDIN_FILENO, error)) input_open_ = false;
    if (!own_out_fd_) {
      // Standard output itself: its flags are shared with the shell, so
      // they are put back with the rest.
      out_flags_ = ::fcntl(out_fd_, F_GETFL);
      if (out_flags_ >= 0) terminal::RememberFileFlags(out_fd_, out_flags_);
    }
    terminal::InstallExitSignalHandlers();
    poll_mask_ = terminal::InstallResizeHandler();
  }

  void Shutdown() {
    if (!started_) return;
    started_ = false;
    if (picture_) Drain();
    picture_ = false;
    terminal::RestoreTerminal();
    for (const auto& [line, color] : deferred_lines_) WriteLineToStdout(line, color);
    deferred_lines_.clear();
    if (own_out_fd_) ::close(out_fd_);
    own_out_fd_ = false;
    ::close(timer_fd_);
  }

  void LeavePicture() {
    Drain();
    queue_ += kLeavePicture;
    Drain();
    picture_ = false;
    terminal::SetScreen(terminal::Screen::kNormal);
    SetOutputBlocking(true);
    for (const auto& [line, color] : deferred_lines_) WriteLineToStdout(line, color);
    deferred_lines_.clear();
  }

  // Only frames are written without blocking; console lines go through
  // standard output's own stream, which expects a blocking descriptor.
  void SetOutputBlocking(bool blocking) {
    if (own_out_fd_ || out_flags_ < 0) return;
    ::fcntl(out_fd_, F_SETFL, blocking ? out_flags_ : out_flags_ | O_NONBLOCK);
  }

  // The timer goes off at wake_us (an absolute time on the steady clock,
  // which is CLOCK_MONOTONIC).
  void ArmTimer(int64_t wake_us) {
    auto since_epoch = clock::RealTimeAt(wake_us).time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  terminal::Geometry TerminalGeometry() const {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
      return terminal::FitPicture(kFallbackColumns, kFallbackRows);
    return terminal::FitPicture(size.ws_col, size.ws_row);
  }

  bool KeyOrBreakBuffered() const { return keyboard::BufferedKeys() > 0 || keyboard::BreakFlag(); }

  // A frame when one is due, the last one is out, and the machine's picture
  // differs from the one last sent.
  void PresentIfDue(int64_t now) {
    if (!FrameWanted() || Unsent() > 0 || now < next_frame_us_) return;
    maybe_changed_ = false;
    const uint8_t* window = vga::Window();
    const auto& dac = vga::Dac();
    if (shown_valid_ && std::memcmp(window, shown_window_.data(), shown_window_.size()) == 0 &&
        dac == shown_dac_)
      return;
    std::memcpy(shown_window_.data(), window, shown_window_.size());
    shown_dac_ = dac;
    shown_valid_ = true;
    encoder_.Encode(queue_);
    next_frame_us_ = now + kFramePeriodUs;
    WriteSome();
  }

  bool FrameWanted() const { return picture_ && output_ok_ && maybe_changed_; }

  std::size_t Unsent() const { return queue_.size() - queue_sent_; }

  // As much of the queue as the terminal takes now, without waiting.
  void WriteSome() {
    while (Unsent() > 0 && output_ok_) {
      ssize_t w = ::write(out_fd_, queue_.data() + queue_sent_, Unsent());
      if (w > 0) {
        queue_sent_ += static_cast<std::size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && errno == EAGAIN) {
        return;
      } else {
        output_ok_ = false;  // the terminal is gone: nothing more is shown
      }
    }
    queue_.clear();
    queue_sent_ = 0;
  }

  // Waits (a bounded time) until the queue is out.
  void Drain() {
    int64_t give_up_us = clock::NowUs() + kDrainTimeoutUs;
    WriteSome();
    while (Unsent() > 0 && output_ok_) {
      int64_t left_us = give_up_us - clock::NowUs();
      if (left_us <= 0) break;
      pollfd p{out_fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>((left_us + 999) / 1000));
      WriteSome();
    }
    queue_.clear();
    queue_sent_ = 0;
  }

  void ReadInput() {
    char bytes[256];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      // The terminal went away: as with any closed input, a waiting
      // program gets Enter so that it still ends.
      input_open_ = false;
      keyboard::Push(keyboard::kEnter);
      return;
    }
    int64_t now = clock::NowUs();
    ExpireKeys(now);
    std::vector<terminal::TypedKey> keys;
    decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), now, keys);
    Take(keys);
  }

  void ExpireKeys(int64_t now) {
    std::vector<terminal::TypedKey> keys;
    decoder_.Expire(now, keys);
    Take(keys);
  }

  void Take(const std::vector<terminal::TypedKey>& keys) {
    for (const terminal::TypedKey& k : keys) {
      if (!k.is_break) {
        keyboard::Push(k.key);
      } else if (!keyboard::BreakFlag()) {
        // Ctrl+Break: the runtime ends the program at its next key read.
        keyboard::PushBreak();
      } else {
        // Ctrl+C again, for someone who will not wait for that.
        BreakOut();
      }
    }
  }

  terminal::CellEncoder encoder_;
  terminal::KeyDecoder decoder_;
  int out_fd_;
  bool own_out_fd_;
  int out_flags_ = -1;
  int timer_fd_;
  bool started_ = false;
  bool picture_ = false;
  bool input_open_ = true;
  bool output_ok_ = true;
  sigset_t poll_mask_{};
  // Bytes for the terminal; queue_sent_ of them are out already.
  std::string queue_;
  std::size_t queue_sent_ = 0;
  // The machine state the last frame was made from.
  std::array<uint8_t, vga::kVisibleBytes> shown_window_{};
  std::array<uint8_t, vga::kDacBytes> shown_dac_{};
  bool shown_valid_ = false;
  bool maybe_changed_ = true;
  int64_t next_frame_us_ = 0;
  std::vector<std::pair<Text, uint8_t>> deferred_lines_;
};

ColorMode ChooseColorMode(const std::string& option) {
  if (option == "truecolor") return ColorMode::kTrueColor;
  if (option == "256") return ColorMode::k256;
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColorMode::kTrueColor;
  return ColorMode::k256;
}

}  // namespace

bool TerminalReachable() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

std::unique_ptr<Presenter> MakeTerminalPresenter(const TerminalOptions& options,
                                                 std::string& error) {
  if (!TerminalReachable()) {
    error = "--terminal needs standard input and output to be a terminal";
    return nullptr;
  }
  termios modes{};
  if (::tcgetattr(STDIN_FILENO, &modes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return nullptr;
  }
  int timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_fd < 0) {
    error = std::string("cannot create a timer: ") + std::strerror(errno);
    return nullptr;
  }
  // Frames are written without blocking. Through a descriptor of our own
  // the non-blocking flag stays ours; standard output's flags are shared
  // with the shell.
  int out_fd = -1;
  if (const char* name = ::ttyname(STDOUT_FILENO))
    out_fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  bool own = out_fd >= 0;
  if (!own) out_fd = STDOUT_FILENO;
  return std::make_unique<TerminalPresenter>(ChooseColorMode(options.colors), out_fd, own,
                                             timer_fd);
}

}  // namespace platform
