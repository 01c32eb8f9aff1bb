// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/page/page.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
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

// Sleeps until deadline_ms on performance.now(), or until a key arrives
// when wake_on_key is set. The program is unwound meanwhile (Asyncify) and
// the browser is idle.
EM_JS(void, page_sleep_until, (double deadline_ms, int wake_on_key), {
  Asyncify.handleSleep(
      function(wakeUp) { Module.page.sleepUntil(deadline_ms, wake_on_key, wakeUp); });
});

// Puts w x h RGBA pixels on the canvas: the machine's screen at frame_us.
EM_JS(void, page_show, (const uint8_t* rgba, int w, int h, double frame_us),
      { Module.page.show(new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4), w, h, frame_us); });

// The next key press the page took, oldest first: its KeyboardEvent.code and
// (when it types one character) its key, and the modifier bits; -1 for none.
EM_JS(int, page_next_key, (char* code, int code_size, char* key, int key_size), {
  var e = Module.page.nextKey();
  if (!e) return -1;
  stringToUTF8(e.code, code, code_size);
  stringToUTF8(e.key, key, key_size);
  return e.modifiers;
});

// The program has ended with code: the page says so. The sleep never ends:
// the program's stack is unwound and dropped, and playing again calls main.
EM_JS(void, page_end, (int code),
      { Asyncify.handleSleep(function(wakeUp) { Module.page.ended(code); }); });

EM_JS(int, page_present, (), { return Module.page ? 1 : 0; });

// What the page asks of this run: bit 0 only the chapters, bit 1 a loop,
// bit 2 the wait log; and the moment (us) to start from.
EM_JS(int, page_run_flags, (), {
  var r = Module.page.run || {};
  return (r.chapters ? 1 : 0) | (r.loop ? 2 : 0) | (Module.page.waitLog ? 4 : 0);
});
EM_JS(double, page_run_start_us, (), { return (Module.page.run || {}).startAtUs || 0; });
// The words on the screen changed: kind 0 shown, 1 moved, 2 gone; their id,
// their text as drawn (in Unicode) and in English, and their place (0 the
// picture, 1 the text screen; top row and left column). For the page's
// subtitles (web/subtitles.js) and whatever else listens: each function in
// Module.wordsListeners gets { kind, id, ru, en, place, top, left }.
EM_JS(void, page_words,
      (int kind, int id, const char* ru, const char* en, int place, int top, int left), {
        var w = {
          kind : [ 'shown', 'moved', 'gone' ][kind],
          id : id,
          ru : UTF8ToString(ru),
          en : UTF8ToString(en),
          place : place,
          top : top,
          left : left
        };
        (Module.wordsListeners || []).forEach(function(f) { f(w); });
      });

// No words are on the screen: the program has ended, or starts afresh (a
// seek drops the run before without its end).
EM_JS(void, page_words_cleared, (),
      { (Module.wordsListeners || []).forEach(function(f) { f({kind : 'cleared'}); }); });

namespace platform {

namespace {

// At most one picture per retrace period: 70 a second.
const int64_t kFrameIntervalUs = vga::RetraceStartUs(1);

double PerformanceNowMs(int64_t t_us) {
  // The steady clock of an Emscripten program is performance.now().
  return std::chrono::duration<double, std::milli>(clock::RealTimeAt(t_us).time_since_epoch())
      .count();
}

class PagePresenter final : public Presenter {
 public:
  PagePresenter() : pixels_(screen_pixels::kTextWidth * screen_pixels::kTextHeight) {
    page_words_cleared();
  }

  void ModeSet(uint8_t mode) override { text_mode_ = mode == vga::kModeText; }
  bool LineWritten(const Text& /*line*/, uint8_t /*color*/) override { return true; }
  void Exiting(int /*code*/) override {
    Draw(clock::NowUs(), true);
    page_words_cleared();
  }
  void WordsShown(const Words& words, int64_t /*frame_us*/) override { Tell(0, words); }
  void WordsMoved(const Words& words, int64_t /*frame_us*/) override { Tell(1, words); }
  void WordsGone(const Words& words, int64_t /*frame_us*/) override { Tell(2, words); }

  void Idle(int64_t deadline_us, bool wake_on_key) override {
    for (;;) {
      Poll();
      if (wake_on_key && (keyboard::BufferedKeys() > 0 || keyboard::BreakFlag())) return;
      int64_t now = clock::NowUs();
      Draw(now, false);
      if (now >= deadline_us) return;
      int64_t wake = deadline_us;
      if (pending_) wake = std::min(wake, last_draw_us_ + kFrameIntervalUs);
      if (text_mode_) wake = std::min(wake, screen_pixels::NextCursorChangeAfter(now));
      page_sleep_until(PerformanceNowMs(wake), wake_on_key ? 1 : 0);
    }
  }

  void Poll() override {
    std::array<char, 32> code{};
    std::array<char, 32> key{};
    int modifiers;
    while ((modifiers = page_next_key(code.data(), code.size(), key.data(), key.size())) >= 0) {
      actions_.clear();
      keys_.KeyDown(page::UsageOfCode(code.data()), static_cast<unsigned>(modifiers), actions_);
      if (key[0] != '\0') keys_.TextInput(key.data(), actions_);
      for (const pc_keys::KeyAction& a : actions_) {
        if (a.kind == pc_keys::KeyAction::Kind::kBiosKey) keyboard::Push(a.key);
        if (a.kind == pc_keys::KeyAction::Kind::kBreak) keyboard::PushBreak();
        if (a.kind == pc_keys::KeyAction::Kind::kPause) keyboard::PressPause();
        // Full screen is the page's own (page.js); F12 stays the browser's.
      }
    }
  }

 private:
  void Tell(int kind, const Words& w) {
    const std::string ru = subtitles::LineOf(w, subtitles::Language::kRussian);
    const std::string en = subtitles::LineOf(w, subtitles::Language::kEnglish);
    page_words(kind, static_cast<int>(w.id), ru.c_str(), en.c_str(), static_cast<int>(w.place),
               w.box.y, w.box.x);
  }

  // Puts the machine's screen on the canvas when it has changed since the
  // last picture, at most kFrameIntervalUs after that one unless forced.
  void Draw(int64_t now, bool force) {
    bool cursor = screen_pixels::CursorShownAt(now);
    bool changed;
    if (text_mode_) {
      const vga::TextScreen& s = vga::TextScreenState();
      changed = !shown_text_ || s.cells != last_text_.cells || s.cursor_x != last_text_.cursor_x ||
                s.cursor_y != last_text_.cursor_y || cursor != last_cursor_;
    } else {
      changed = shown_text_ || !shown_any_ ||
                std::memcmp(vga::VideoMemory(), last_window_.data(), last_window_.size()) != 0 ||
                vga::Dac() != last_dac_;
    }
    if (!changed) {
      pending_ = false;
      return;
    }
    if (!force && shown_any_ && now < last_draw_us_ + kFrameIntervalUs) {
      pending_ = true;
      return;
    }
    int w, h;
    if (text_mode_) {
      last_text_ = vga::TextScreenState();
      last_cursor_ = cursor;
      screen_pixels::DrawText(last_text_, cursor, pixels_.data());
      w = screen_pixels::kTextWidth;
      h = screen_pixels::kTextHeight;
    } else {
      std::memcpy(last_window_.data(), vga::VideoMemory(), last_window_.size());
      last_dac_ = vga::Dac();
      screen_pixels::DrawGraphics(last_window_.data(), pixels_.data());
      w = vga::kScreenWidth;
      h = vga::kScreenHeight;
    }
    // ARGB words to the canvas's R, G, B, A bytes.
    for (int i = 0; i < w * h; ++i) {
      uint32_t v = pixels_[static_cast<std::size_t>(i)];
      pixels_[static_cast<std::size_t>(i)] =
          (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    }
    page_show(reinterpret_cast<const uint8_t*>(pixels_.data()), w, h, static_cast<double>(now));
    shown_any_ = true;
    shown_text_ = text_mode_;
    last_draw_us_ = now;
    pending_ = false;
  }

  pc_keys::KeyTranslator keys_;
  std::vector<pc_keys::KeyAction> actions_;
  std::vector<uint32_t> pixels_;
  bool text_mode_ = true;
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
