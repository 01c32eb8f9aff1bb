// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/present/terminal/capabilities.h"
#include "platform/present/terminal/cell_encoder.h"
#include "platform/present/terminal/charset.h"
#include "platform/present/terminal/keys.h"
#include "platform/present/terminal/output_queue.h"
#include "platform/present/terminal/pixel_encoders.h"
#include "platform/present/terminal/probe.h"
#include "platform/present/terminal/restore.h"
#include "platform/present/terminal/sequences.h"
#include "platform/present/terminal/subtitle_line.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "platform/words.h"

namespace platform {

namespace {

using terminal::ColorMode;
using terminal::Graphics;
namespace seq = terminal::seq;

// Frames go out at most this often; a terminal that takes longer to draw
// (or a slow link) simply gets fewer of them.
constexpr int64_t kFramePeriodUs = 1'000'000 / 60;
// How long the last frame may take to reach the terminal; a terminal that
// takes nothing for that long is given up on.
constexpr int64_t kDrainTimeoutUs = 1'000'000;
// What puts the terminal back, the console lines and the notes after it are
// a few hundred bytes: they go out however slow the terminal, as long as it
// takes any of them (up to this long in all).
constexpr int64_t kLeavingTimeoutUs = 30'000'000;
constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;
// The cell size in pixels when the terminal does not say.
constexpr int kDefaultCellWidth = 8;
constexpr int kDefaultCellHeight = 16;
constexpr int kCtrlZ = 0x1A;
// The PC's text colour of the program's own notes: light grey, on black.
constexpr int kNoteColor = 7;

// Ctrl+Z in raw mode: the key's byte.
bool IsCtrlZ(const terminal::TypedKey& k) {
  return !k.is_break && k.key.character == kCtrlZ;
}

terminal::GraphicsChoice GraphicsChoiceOf(const std::string& option) {
  if (option == "cells") return terminal::GraphicsChoice::kCells;
  if (option == "sixel") return terminal::GraphicsChoice::kSixel;
  if (option == "kitty") return terminal::GraphicsChoice::kKitty;
  return terminal::GraphicsChoice::kAuto;
}

terminal::ColorChoice ColorChoiceOf(const std::string& option) {
  if (option == "truecolor") return terminal::ColorChoice::kTrueColor;
  if (option == "256") return terminal::ColorChoice::k256;
  if (option == "16") return terminal::ColorChoice::k16;
  return terminal::ColorChoice::kAuto;
}

void AppendInt(int v, std::string& out) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// SGR for the PC's text colour pc_color on black, in the colours the
// terminal has.
std::string TextColors(int pc_color, ColorMode mode) {
  terminal::Rgb rgb =
      terminal::VgaSixteen()[static_cast<std::size_t>(terminal::AnsiOfPcColor(pc_color))];
  std::string out = seq::kControlSequenceIntroducer;
  switch (mode) {
    case ColorMode::kTrueColor:
      out += "38;2;";
      AppendInt(rgb[0], out);
      out += ';';
      AppendInt(rgb[1], out);
      out += ';';
      AppendInt(rgb[2], out);
      out += ";48;2;0;0;0m";
      break;
    case ColorMode::k256:
      out += "38;5;";
      AppendInt(terminal::NearestXterm256(rgb), out);
      out += ";48;5;16m";
      break;
    case ColorMode::k16: {
      int ansi = terminal::AnsiOfPcColor(pc_color);
      AppendInt(ansi < 8 ? 30 + ansi : 90 + ansi - 8, out);
      out += ";40m";
      break;
    }
  }
  return out;
}

// The three ways of drawing behind one face.
class Drawing {
 public:
  Drawing(const terminal::Plan& plan, terminal::Charset charset)
      : graphics_(plan.graphics),
        cells_(terminal::CellStyle{plan.colors, charset, plan.bright_backgrounds}) {}

  Graphics graphics() const { return graphics_; }
  void SetBaseColors(const terminal::ProbeAnswers& answers) {
    cells_.SetBaseColors(answers.base_colors, answers.base_colors_known);
  }

  void Resize(int columns, int rows, int cell_width, int cell_height) {
    switch (graphics_) {
      case Graphics::kCells:
        cells_.SetGeometry(terminal::FitPicture(columns, rows, cell_width, cell_height));
        break;
      case Graphics::kSixel:
        pixels_ = terminal::FitSixel(columns, rows, cell_width, cell_height);
        sixel_.SetGeometry(pixels_);
        break;
      case Graphics::kKitty:
        pixels_ = terminal::FitKitty(columns, rows, cell_width, cell_height);
        kitty_.SetGeometry(pixels_);
        break;
    }
    columns_ = columns;
    rows_ = rows;
  }
  int columns() const { return columns_; }
  void Invalidate() {
    cells_.Invalidate();
    sixel_.Invalidate();
    kitty_.Invalidate();
  }
  void Encode(std::string& out) {
    switch (graphics_) {
      case Graphics::kCells:
        cells_.Encode(words::OnScreen(), out);
        break;
      case Graphics::kSixel:
        sixel_.Encode(out);
        break;
      case Graphics::kKitty:
        kitty_.Encode(out);
        break;
    }
  }
  // A note for the end when the show could not be seen whole, else "".
  std::string TooSmallNote() const {
    std::string size = std::to_string(columns_) + " x " + std::to_string(rows_);
    if (graphics_ == Graphics::kCells) {
      int longest = cells_.LongestCutWords();
      if (longest == 0) return "";
      return "tikholes: the terminal (" + size + ") was too narrow for some of the show's words; " +
             "they need " + std::to_string(longest) + " columns";
    }
    if (pixels_.width >= vga::kScreenWidth) return "";
    return "tikholes: the terminal (" + size + ") showed the picture smaller than its " +
           std::to_string(vga::kScreenWidth) + " x " + std::to_string(vga::kScreenHeight) +
           " pixels; enlarge it, or play it with --window or --record show.gif";
  }

 private:
  Graphics graphics_;
  terminal::CellEncoder cells_;
  terminal::SixelEncoder sixel_;
  terminal::KittyEncoder kitty_;
  terminal::PixelGeometry pixels_;
  int columns_ = 0;
  int rows_ = 0;
};

class TerminalPresenter final : public Presenter {
 public:
  TerminalPresenter(const TerminalOptions& options, const terminal::Environment& environment,
                    int out_fd, bool own_out_fd, int timer_fd)
      : options_(options),
        environment_(environment),
        out_fd_(out_fd),
        own_out_fd_(own_out_fd),
        timer_fd_(timer_fd) {}
  ~TerminalPresenter() override { Shutdown(); }

  void ModeSet(uint8_t mode) override {
    Start();
    if (mode == vga::kModeGraphics && !picture_) {
      EnterPicture();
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
    return WriteLine(line, color);
  }

  void Exiting(int /*code*/) override { Shutdown(); }

  // On the terminal's own screen the words are its lines, already readable:
  // their English follows each, when they have any.
  void WordsShown(const Words& words, int64_t /*frame_us*/) override {
    if (picture_ || words.place != WordsPlace::kTextScreen ||
        options_.subtitles != subtitles::Language::kEnglish)
      return;
    const std::string english = subtitles::LineOf(words, subtitles::Language::kEnglish);
    if (english == subtitles::LineOf(words, subtitles::Language::kRussian)) return;
    queue_.Add(terminal::SubtitleLineBytes(english, Columns(), charset_));
    Drain(kLeavingTimeoutUs);
  }

  void Idle(int64_t deadline_us, bool wake_on_key) override {
    Start();
    // The machine has run since the last call: its picture may have changed.
    maybe_changed_ = true;
    for (;;) {
      TakeSignals();
      int64_t now = clock::NowUs();
      ExpireKeys(now);
      if (probe_ && now >= probe_quiet_until_us_) EndProbe();
      if (wake_on_key && KeyOrBreakBuffered()) return;
      if (now >= deadline_us) return;
      PresentIfDue(now);
      ShowSubtitle();

      int64_t wake_us = deadline_us;
      if (FrameWanted() && queue_.Unsent() == 0) wake_us = std::min(wake_us, next_frame_us_);
      if (auto key_deadline = decoder_.DeadlineUs()) wake_us = std::min(wake_us, *key_deadline);
      if (probe_) wake_us = std::min(wake_us, probe_quiet_until_us_);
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
      if (queue_.Unsent() > 0 && output_ok_) {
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
    int64_t now = clock::NowUs();
    ExpireKeys(now);
    if (probe_ && now >= probe_quiet_until_us_) EndProbe();
    if (queue_.Unsent() > 0) WriteSome();
  }

 private:
  // Raw keys, the restore handlers, the questions to the terminal, from the
  // first event on (not before: the command line may still end the program
  // without telling us). Nothing here waits for the terminal.
  void Start() {
    if (started_) return;
    started_ = true;
    std::string error;
    if (!terminal::EnterRawMode(STDIN_FILENO, error)) input_open_ = false;
    if (!own_out_fd_) {
      // Standard output itself: its flags are shared with the shell, so
      // they are put back with the rest; it is non-blocking while we run.
      out_flags_ = ::fcntl(out_fd_, F_GETFL);
      if (out_flags_ >= 0) {
        terminal::RememberFileFlags(out_fd_, out_flags_);
        ::fcntl(out_fd_, F_SETFL, out_flags_ | O_NONBLOCK);
      }
    }
    terminal::SetOutput(out_fd_);
    terminal::InstallExitSignalHandlers();
    SetHostRestore(terminal::RestoreTerminal);
    poll_mask_ = terminal::InstallEventHandlers();
    charset_ = terminal::LocaleCharset();
    decoder_.SetCharset(charset_);
    plan_ = terminal::PlanBeforeAnswers(GraphicsChoiceOf(options_.graphics),
                                        ColorChoiceOf(options_.colors), environment_);
    drawing_.emplace(plan_, charset_);
    if (plan_.queries != terminal::Queries::kNone && input_open_) {
      queue_.Add(terminal::ProbeQueries(plan_.queries));
      probe_.emplace();
      probe_quiet_until_us_ = clock::NowUs() + terminal::kProbeQuietUs;
      WriteSome();
    }
  }

  // The answers are in (or are not coming): the drawing the terminal can
  // do from now on, the picture drawn anew in it when it changes.
  void EndProbe() {
    std::string other;
    probe_->Finish(other);
    answers_ = probe_->Answers();
    probe_.reset();
    TakeBytes(other);
    terminal::Plan plan =
        terminal::PlanAfterAnswers(GraphicsChoiceOf(options_.graphics),
                                   ColorChoiceOf(options_.colors), environment_, answers_);
    bool redraw = plan != plan_;
    if (redraw) {
      plan_ = plan;
      drawing_.emplace(plan_, charset_);
    }
    drawing_->SetBaseColors(answers_);
    if (picture_) {
      if (redraw) terminal::SetScreen(PictureScreen());
      Refit();
    }
  }

  terminal::Screen PictureScreen() const {
    return drawing_->graphics() == Graphics::kKitty ? terminal::Screen::kKittyPicture
                                                    : terminal::Screen::kPicture;
  }
  std::string_view LeaveSequence() const {
    return drawing_->graphics() == Graphics::kKitty ? seq::kLeaveKittyPicture.view()
                                                    : seq::kLeavePicture.view();
  }

  void Shutdown() {
    if (!started_) return;
    started_ = false;
    if (picture_) LeavePicture();
    terminal::RestoreTerminal();
    SetHostRestore(nullptr);
    std::string note = drawing_->TooSmallNote();
    if (!note.empty()) WriteNote(note);
    if (own_out_fd_) ::close(out_fd_);
    own_out_fd_ = false;
    terminal::SetOutput(-1);
    ::close(timer_fd_);
  }

  void EnterPicture() {
    queue_.Add(seq::kEnterPicture.view());
    terminal::SetScreen(PictureScreen());
    picture_ = true;
    Refit();
  }

  // The frame under way is finished, frames not begun are dropped, and the
  // terminal's screen is given back.
  void LeavePicture() {
    EndFrame();
    queue_.Add(LeaveSequence());
    Drain(kLeavingTimeoutUs);
    picture_ = false;
    terminal::SetScreen(terminal::Screen::kNormal);
    for (const auto& [line, color] : deferred_lines_) WriteLine(line, color);
    deferred_lines_.clear();
  }

  // The terminal's width now.
  int Columns() const {
    winsize size{};
    return ::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col
                                                                       : kFallbackColumns;
  }

  // The picture for the terminal's present size, sent whole.
  void Refit() {
    winsize size{};
    int columns = kFallbackColumns, rows = kFallbackRows;
    int cell_width = answers_.cell_width, cell_height = answers_.cell_height;
    bool known = ::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    if (known) {
      columns = size.ws_col;
      rows = size.ws_row;
      if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
        cell_width = size.ws_xpixel / size.ws_col;
        cell_height = size.ws_ypixel / size.ws_row;
      } else if (cell_width <= 0 && answers_.area_width > 0) {
        cell_width = answers_.area_width / size.ws_col;
        cell_height = answers_.area_height / size.ws_row;
      }
    }
    if (cell_width <= 0 || cell_height <= 0) {
      cell_width = kDefaultCellWidth;
      cell_height = kDefaultCellHeight;
    }
    // The subtitles take the last row, under the picture.
    subtitle_row_ = Subtitled() && rows > 2 ? rows - 1 : -1;
    subtitle_shown_.reset();
    drawing_->Resize(columns, subtitle_row_ >= 0 ? rows - 1 : rows, cell_width, cell_height);
    // Cells paint the whole screen; images leave what lay outside them.
    if (drawing_->graphics() != Graphics::kCells)
      queue_.Add(seq::kClearForPixels.view(), terminal::OutputQueue::Kind::kFrame);
    maybe_changed_ = true;
    next_frame_us_ = 0;
  }

  // Resizes, stops and continues, which the handlers only noted.
  void TakeSignals() {
    if (terminal::TakeStopRequest()) Suspend();
    if (terminal::TakeContinued()) Retake();
    if (terminal::TakeResize() && picture_) Refit();
  }

  // Ctrl+Z: the terminal put back, the program stopped as a shell's job,
  // and when it is continued the terminal taken again and the picture
  // redrawn. The machine's clock does not run meanwhile.
  void Suspend() {
    clock::Hold();
    if (picture_) {
      EndFrame();
      queue_.Add(LeaveSequence());
      Drain(kLeavingTimeoutUs);
      terminal::SetScreen(terminal::Screen::kNormal);
    }
    terminal::RestoreTerminal();
    terminal::StopProcessGroup();
    terminal::TakeContinued();
    Retake();
    clock::Release();
  }

  // The terminal taken again (after a stop, or a SIGCONT from outside): raw
  // keys, and the whole picture anew. A piece under way is finished first.
  void Retake() {
    terminal::RetakeTerminal();
    if (!own_out_fd_ && out_flags_ >= 0) {
      terminal::RememberFileFlags(out_fd_, out_flags_);
      ::fcntl(out_fd_, F_SETFL, out_flags_ | O_NONBLOCK);
    }
    if (picture_) {
      queue_.DropFrames();
      drawing_->Invalidate();
      EnterPicture();
      WriteSome();
    } else {
      terminal::SetScreen(terminal::Screen::kNormal);
    }
  }

  // A line of the console or a note, at a line's beginning, in its colour
  // on its own black (readable on any theme), in the locale's characters.
  std::string LineBytes(const std::string& encoded, int pc_color) const {
    std::string out = seq::kCarriageReturn;
    out += TextColors(pc_color, plan_.colors);
    out += encoded;
    out += seq::kResetAttributes;
    out += '\n';
    return out;
  }

  void WriteNote(const std::string& note) {
    std::string bytes =
        LineBytes(terminal::Encode(terminal::DecodeUtf8(note), charset_), kNoteColor);
    // On the terminal, through the non-blocking descriptor; elsewhere (a
    // file, a pipe) on standard error itself, plain.
    if (::isatty(STDERR_FILENO) != 1) bytes = note + "\n";
    int fd = ::isatty(STDERR_FILENO) == 1 ? out_fd_ : STDERR_FILENO;
    terminal::WriteWithin(fd, bytes.data(), bytes.size(), static_cast<int>(kDrainTimeoutUs / 1000),
                          static_cast<int>(kLeavingTimeoutUs / 1000));
  }

  // A console line through the same bounded path as the frames.
  bool WriteLine(const Text& line, uint8_t color) {
    queue_.Add(LineBytes(terminal::EncodeText(line, charset_), color & 0x0F));
    Drain(kLeavingTimeoutUs);
    return output_ok_;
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

  bool KeyOrBreakBuffered() const { return keyboard::BufferedKeys() > 0 || keyboard::BreakFlag(); }

  // A frame when one is due, the last one is out, and the machine's picture
  // may differ from the one last sent (the encoders send nothing if not).
  void PresentIfDue(int64_t now) {
    if (!FrameWanted() || queue_.Unsent() > 0 || now < next_frame_us_) return;
    maybe_changed_ = false;
    frame_.clear();
    drawing_->Encode(frame_);
    if (frame_.empty()) return;
    queue_.Add(frame_, terminal::OutputQueue::Kind::kFrame);
    next_frame_us_ = now + kFramePeriodUs;
    WriteSome();
  }

  bool FrameWanted() const { return picture_ && output_ok_ && maybe_changed_; }

  bool Subtitled() const { return options_.subtitles != subtitles::Language::kOff; }

  // The subtitle of the words on the screen on its row, when it changed and
  // the last frame is out.
  void ShowSubtitle() {
    if (!picture_ || subtitle_row_ < 0 || !output_ok_ || queue_.Unsent() > 0) return;
    std::string subtitle = subtitles::SubtitleOf(words::OnScreen(), options_.subtitles);
    if (subtitle_shown_ == subtitle) return;
    queue_.Add(terminal::SubtitleRowBytes(subtitle, subtitle_row_, drawing_->columns(), charset_));
    subtitle_shown_ = std::move(subtitle);
    WriteSome();
  }

  // As much of the queue as the terminal takes now, without waiting.
  void WriteSome() {
    if (!output_ok_) return;
    if (queue_.WriteSome(out_fd_) == terminal::OutputQueue::Written::kGone) {
      output_ok_ = false;  // the terminal is gone: nothing more is shown
      queue_.Clear();
    }
  }

  // Waits until the queue is out, while the terminal takes some of it at
  // least every kDrainTimeoutUs and for timeout_us in all; what is left
  // then is dropped (what follows it begins with a cancel for the
  // terminal). True when all of it went out.
  bool Drain(int64_t timeout_us = kDrainTimeoutUs) {
    const int64_t start_us = clock::NowUs();
    int64_t took_some_us = start_us;
    WriteSome();
    while (queue_.Unsent() > 0 && output_ok_) {
      int64_t now = clock::NowUs();
      int64_t give_up_us = std::min(start_us + timeout_us, took_some_us + kDrainTimeoutUs);
      if (now >= give_up_us) break;
      pollfd p{out_fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>((give_up_us - now + 999) / 1000));
      std::size_t unsent = queue_.Unsent();
      WriteSome();
      if (queue_.Unsent() < unsent) took_some_us = clock::NowUs();
    }
    bool all_out = queue_.Unsent() == 0 && output_ok_;
    queue_.Clear();
    return all_out;
  }

  // The frame under way finished (frames not begun are dropped), within
  // kDrainTimeoutUs; or else what of it the terminal has not read yet is
  // dropped, so that what follows (the terminal put back) comes next and
  // not minutes later.
  void EndFrame() {
    queue_.DropFrames();
    if (!Drain()) ::tcflush(out_fd_, TCOFLUSH);
  }

  void ReadInput() {
    char bytes[256];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      // The terminal went away: as with any closed input, a waiting
      // program gets Enter so that it still ends.
      input_open_ = false;
      if (probe_) EndProbe();
      keyboard::Push(keyboard::kEnter);
      return;
    }
    std::string_view read(bytes, static_cast<std::size_t>(n));
    if (!probe_) {
      TakeBytes(read);
      return;
    }
    // While the questions are out, the answers come first.
    std::string other;
    probe_->Feed(read, other);
    probe_quiet_until_us_ = clock::NowUs() + terminal::kProbeQuietUs;
    bool done = probe_->Done();
    TakeBytes(other);
    if (done && probe_) EndProbe();
  }

  // Bytes that are keys.
  void TakeBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    int64_t now = clock::NowUs();
    ExpireKeys(now);
    std::vector<terminal::TypedKey> keys;
    decoder_.Feed(bytes, now, keys);
    Take(keys);
  }

  void ExpireKeys(int64_t now) {
    std::vector<terminal::TypedKey> keys;
    decoder_.Expire(now, keys);
    Take(keys);
  }

  void Take(const std::vector<terminal::TypedKey>& keys) {
    for (const terminal::TypedKey& k : keys) {
      if (IsCtrlZ(k)) {
        Suspend();
      } else if (k.is_pause) {
        keyboard::PressPause();
      } else if (!k.is_break) {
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

  TerminalOptions options_;
  terminal::Environment environment_;
  terminal::Charset charset_ = terminal::Charset::kUtf8;
  terminal::Plan plan_;
  std::optional<Drawing> drawing_;
  // While the questions are out: the answers so far, and when the terminal
  // is given up on.
  std::optional<terminal::ProbeParser> probe_;
  int64_t probe_quiet_until_us_ = 0;
  terminal::ProbeAnswers answers_;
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
  terminal::OutputQueue queue_;
  std::string frame_;
  bool maybe_changed_ = true;
  int64_t next_frame_us_ = 0;
  std::vector<std::pair<Text, uint8_t>> deferred_lines_;
  // The subtitles' row (-1: none) and what it shows (none: not yet written).
  int subtitle_row_ = -1;
  std::optional<std::string> subtitle_shown_;
};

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
  terminal::Environment environment = terminal::ReadEnvironment(STDOUT_FILENO);
  if (terminal::CannotDraw(environment)) {
    error = "the terminal (" +
            (environment.term.empty() ? std::string("TERM unset") : "TERM=" + environment.term) +
            ") cannot show a picture; play it with --window or --record show.gif";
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
  // Everything is written without blocking. Through a descriptor of our
  // own the non-blocking flag stays ours; standard output's flags are
  // shared with the shell.
  int out_fd = -1;
  if (const char* name = ::ttyname(STDOUT_FILENO))
    out_fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  bool own = out_fd >= 0;
  if (!own) out_fd = STDOUT_FILENO;
  return std::make_unique<TerminalPresenter>(options, environment, out_fd, own, timer_fd);
}

}  // namespace platform
