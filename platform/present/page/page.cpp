// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/page/page.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/present/common/screen_pixels.h"
#include "platform/present/page/keys.h"
#include "platform/subtitles.h"
#include "platform/vga.h"

// The page's side of these is in web/page.js (Module.page).

// Sleeps until deadline_ms on performance.now(), or until the page has news
// for the program (a key, a tap, a control, the tab hidden or shown). The
// program is unwound meanwhile (Asyncify) and the browser is idle.
EM_JS(void, page_sleep_until, (double deadline_ms),
      { Asyncify.handleSleep(function(wakeUp) { Module.page.sleepUntil(deadline_ms, wakeUp); }); });

// Puts w x h RGBA pixels on the canvas: the machine's screen at frame_us.
// They stay where they are until the next picture, so the page may draw
// them again (at a new size) without a copy of its own.
EM_JS(void, page_show, (const uint8_t* rgba, int w, int h, double frame_us),
      { Module.page.show(rgba, w, h, frame_us); });

// The next thing the page took, oldest first: a key press (its
// KeyboardEvent.code, its key when that is one character, and the modifier
// bits are returned), one of the page's own actions (kActionEsc ...), or -1
// when there is none.
EM_JS(int, page_next_input, (char* code, int code_size, char* key, int key_size), {
  var e = Module.page.nextInput();
  if (!e) return -1;
  if (e.action) return {esc : -2, end : -3, resume : -4}[e.action];
  stringToUTF8(e.code, code, code_size);
  stringToUTF8(e.key, key, key_size);
  return e.modifiers;
});

// Whether the page's tab is hidden now.
EM_JS(int, page_hidden, (), { return Module.page.hidden() ? 1 : 0; });

// What the page shows beside the picture: whether the machine is paused,
// and the display's mode.
EM_JS(void, page_paused, (int paused), { Module.page.paused(!!paused); });
EM_JS(void, page_mode, (int mode), { Module.page.mode(mode); });

// Words on the screen: shown (kind 0), moved (1) or gone (2) at frame_us,
// with their text (UTF-8), where they stand (place 0: the picture, in
// pixels; 1: the text screen, in cells), their colour as 0xRRGGBB, and their
// subtitle lines (platform/subtitles.h) in English and in Russian.
EM_JS(void, page_words,
      (int kind, int id, const char* utf8, int place, int x, int y, int w, int h, int rgb,
       double frame_us, const char* en, const char* ru),
      {
        Module.page.words(kind, {
          id : id,
          text : UTF8ToString(utf8),
          place : place ? 'text' : 'picture',
          box : {x : x, y : y, w : w, h : h},
          rgb : rgb,
          subtitles : {en : UTF8ToString(en), ru : UTF8ToString(ru)},
        },
                          frame_us);
      });

// The program has ended with code: the page says so. The sleep never ends:
// the program's stack is unwound and dropped, and playing again calls main.
EM_JS(void, page_end, (int code),
      { Asyncify.handleSleep(function(wakeUp) { Module.page.ended(code); }); });

EM_JS(int, page_present, (), { return Module.page ? 1 : 0; });

// How often the browser shows a new frame, in microseconds.
EM_JS(double, page_display_frame_us, (), { return Module.page.displayFrameMs * 1000; });

// The page asks, for each key press, whether the show takes it (keys.h):
// the code in page_key_code's buffer, the modifier bits as the argument.
namespace {
std::array<char, 32> g_key_code{};
}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE char* page_key_code() {
  return g_key_code.data();
}
EMSCRIPTEN_KEEPALIVE int page_takes_key(int modifiers) {
  g_key_code.back() = '\0';
  return platform::page::PageTakesKey(g_key_code.data(), static_cast<unsigned>(modifiers)) ? 1 : 0;
}
}

// What the page asks of this run: bit 0 only the chapters, bit 1 a loop,
// bit 2 the wait log; and the moment (us) to start from.
EM_JS(int, page_run_flags, (), {
  var r = Module.page.run || {};
  return (r.chapters ? 1 : 0) | (r.loop ? 2 : 0) | (Module.page.waitLog ? 4 : 0);
});
EM_JS(double, page_run_start_us, (), { return (Module.page.run || {}).startAtUs || 0; });

namespace platform {

namespace {

// At most one picture per retrace period, 70 a second, and none more than
// the browser shows (60 a second on most displays): a picture it would not
// show costs the browser as much as one it shows.
const int64_t kRetraceIntervalUs = vga::RetraceStartUs(1);

// The page's own inputs (page_next_input).
constexpr int kActionEsc = -2;     // a tap: as Esc pressed
constexpr int kActionEnd = -3;     // "End": the show ends, even from a pause
constexpr int kActionResume = -4;  // "Resume": the pause ends

double PerformanceNowMs(int64_t t_us) {
  // The steady clock of an Emscripten program is performance.now().
  return std::chrono::duration<double, std::milli>(clock::RealTimeAt(t_us).time_since_epoch())
      .count();
}

uint32_t Rgb(const std::array<uint8_t, 3>& c) {
  return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
}

class PagePresenter final : public Presenter {
 public:
  PagePresenter()
      : pixels_(screen_pixels::kTextWidth * screen_pixels::kTextHeight),
        frame_interval_us_(std::max(kRetraceIntervalUs,
                                    static_cast<int64_t>(std::ceil(page_display_frame_us())))) {}

  void ModeSet(uint8_t mode) override {
    text_mode_ = mode == vga::kModeText;
    page_mode(mode);
  }
  bool LineWritten(const Text& /*line*/, uint8_t /*color*/) override { return true; }
  void WordsShown(const Words& words, int64_t frame_us) override { Tell(0, words, frame_us); }
  void WordsMoved(const Words& words, int64_t frame_us) override { Tell(1, words, frame_us); }
  void WordsGone(const Words& words, int64_t frame_us) override { Tell(2, words, frame_us); }
  void Exiting(int /*code*/) override { Draw(clock::NowUs(), true); }

  void Idle(int64_t deadline_us, bool wake_on_key) override {
    for (;;) {
      Poll();
      if (wake_on_key && (keyboard::BufferedKeys() > 0 || keyboard::BreakFlag())) return;
      int64_t now = clock::NowUs();
      Draw(now, false);
      if (now >= deadline_us) return;
      int64_t wake = deadline_us;
      if (pending_) wake = std::min(wake, last_draw_us_ + frame_interval_us_);
      if (text_mode_) wake = std::min(wake, screen_pixels::NextCursorChangeAfter(now));
      page_sleep_until(PerformanceNowMs(wake));
    }
  }

  void Poll() override {
    // A hidden tab holds the machine as the Pause key does, from the moment
    // it was hidden (the page wakes the program for it) until it is seen
    // again; the browser's timers in a hidden tab are too slow to play by.
    bool hidden = page_hidden() != 0;
    if (hidden != held_while_hidden_) {
      if (hidden)
        clock::Hold();
      else
        clock::Release();
      held_while_hidden_ = hidden;
    }
    std::array<char, 32> code{};
    std::array<char, 32> key{};
    int got;
    while ((got = page_next_input(code.data(), code.size(), key.data(), key.size())) != -1) {
      if (got == kActionEsc) {
        keyboard::Push(keyboard::kEsc);
      } else if (got == kActionEnd) {
        // The first press ends a pause and is not buffered (keyboard.h).
        if (keyboard::Paused()) keyboard::Push(keyboard::kEsc);
        keyboard::Push(keyboard::kEsc);
      } else if (got == kActionResume) {
        if (keyboard::Paused()) keyboard::Push(keyboard::kEsc);
      } else if (got >= 0) {
        TakeKey(code.data(), key.data(), static_cast<unsigned>(got));
      }
    }
    if (keyboard::Paused() != shown_paused_) {
      shown_paused_ = keyboard::Paused();
      page_paused(shown_paused_ ? 1 : 0);
    }
  }

 private:
  void TakeKey(const char* code, const char* key, unsigned modifiers) {
    actions_.clear();
    keys_.KeyDown(page::UsageOfCode(code), modifiers, actions_);
    if (key[0] != '\0') keys_.TextInput(key, actions_);
    for (const pc_keys::KeyAction& a : actions_) {
      if (a.kind == pc_keys::KeyAction::Kind::kBiosKey) keyboard::Push(a.key);
      if (a.kind == pc_keys::KeyAction::Kind::kBreak) keyboard::PushBreak();
      if (a.kind == pc_keys::KeyAction::Kind::kPause) keyboard::PressPause();
      // Full screen is the page's own (page.js); F12 stays the browser's.
    }
  }

  static void Tell(int kind, const Words& words, int64_t frame_us) {
    uint32_t rgb = words.place == WordsPlace::kPicture ? Rgb(vga::DacRgb8(words.color))
                                                       : Rgb(vga::TextColorRgb8(words.color));
    const std::string en = subtitles::LineOf(words, subtitles::Language::kEnglish);
    const std::string ru = subtitles::LineOf(words, subtitles::Language::kRussian);
    page_words(kind, static_cast<int>(words.id), words.utf8.c_str(),
               words.place == WordsPlace::kTextScreen ? 1 : 0, words.box.x, words.box.y,
               words.box.w, words.box.h, static_cast<int>(rgb), static_cast<double>(frame_us),
               en.c_str(), ru.c_str());
  }

  // Puts the machine's screen on the canvas when it has changed since the
  // last picture, at most one picture a frame_interval_us_ unless forced.
  // Until a picture's turn has come the screen is not even compared: the
  // drip's pauses of 5 ms would compare it three times a picture.
  void Draw(int64_t now, bool force) {
    if (!force && shown_any_ && now < last_draw_us_ + frame_interval_us_) {
      pending_ = true;
      return;
    }
    pending_ = false;
    bool cursor = screen_pixels::CursorShownAt(now);
    int w, h;
    if (text_mode_) {
      const vga::TextScreen& s = vga::TextScreenState();
      if (shown_text_ && s.cells == last_text_.cells && s.cursor_x == last_text_.cursor_x &&
          s.cursor_y == last_text_.cursor_y && cursor == last_cursor_)
        return;
      last_text_ = s;
      last_cursor_ = cursor;
      screen_pixels::DrawText(last_text_, cursor, pixels_.data());
      w = screen_pixels::kTextWidth;
      h = screen_pixels::kTextHeight;
      // ARGB words to the canvas's R, G, B, A bytes.
      for (uint32_t& v : pixels_) v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    } else {
      if (!shown_text_ && shown_any_ &&
          std::memcmp(vga::VideoMemory(), last_window_.data(), last_window_.size()) == 0 &&
          vga::Dac() == last_dac_)
        return;
      std::memcpy(last_window_.data(), vga::VideoMemory(), last_window_.size());
      last_dac_ = vga::Dac();
      // Straight to the canvas's R, G, B, A bytes (a little-endian word).
      std::array<uint32_t, 256> rgba;
      for (int i = 0; i < 256; ++i) {
        std::array<uint8_t, 3> c = vga::DacRgb8(static_cast<uint8_t>(i));
        rgba[static_cast<std::size_t>(i)] =
            0xFF000000u | (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
      }
      for (std::size_t i = 0; i < last_window_.size(); ++i) pixels_[i] = rgba[last_window_[i]];
      w = vga::kScreenWidth;
      h = vga::kScreenHeight;
    }
    page_show(reinterpret_cast<const uint8_t*>(pixels_.data()), w, h, static_cast<double>(now));
    shown_any_ = true;
    shown_text_ = text_mode_;
    last_draw_us_ = now;
  }

  pc_keys::KeyTranslator keys_;
  std::vector<pc_keys::KeyAction> actions_;
  std::vector<uint32_t> pixels_;
  const int64_t frame_interval_us_;
  bool text_mode_ = true;
  bool held_while_hidden_ = false;
  bool shown_paused_ = false;
  // What the canvas shows.
  bool shown_any_ = false;
  bool shown_text_ = false;
  std::array<uint8_t, vga::kVisibleBytes> last_window_{};
  std::array<uint8_t, vga::kDacBytes> last_dac_{};
  vga::TextScreen last_text_;
  bool last_cursor_ = false;
  int64_t last_draw_us_ = 0;
  // A change is waiting for the next picture's turn.
  bool pending_ = false;
};

}  // namespace

bool InPage() {
  return page_present() != 0;
}

PageRun PageRunAsked() {
  PageRun run;
  int flags = page_run_flags();
  run.chapters = (flags & 1) != 0;
  run.loop = (flags & 2) != 0;
  run.wait_log = (flags & 4) != 0;
  run.start_at_us = static_cast<int64_t>(page_run_start_us());
  return run;
}

std::unique_ptr<Presenter> MakePagePresenter() {
  return std::make_unique<PagePresenter>();
}

void EndInPage(int code) {
  page_end(code);
  std::abort();  // never reached: page_end does not return
}

}  // namespace platform
