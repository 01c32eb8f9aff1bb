// SPDX-License-Identifier: GPL-3.0-or-later
// A machine on the virtual clock for unit tests, with every event it
// reports recorded as a trace-like line.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "vga13/vga13.h"

namespace tikholes_test {

class RecordingPresenter final : public platform::Presenter {
 public:
  explicit RecordingPresenter(std::vector<std::string>* events) : events_(events) {}
  void ModeSet(uint8_t mode) override { Add("mode " + std::to_string(mode)); }
  void WaitBegins(uint16_t ms) override { Add("wait " + std::to_string(ms)); }
  void RetraceWaitBegins() override { Add("retrace"); }
  void KeyRead(uint8_t code) override { Add("key " + std::to_string(code)); }
  void TextColorSet(uint8_t color) override { Add("color " + std::to_string(color)); }
  bool LineWritten(const platform::Text& line, uint8_t) override {
    Add("line " + platform::TextToUtf8(line));
    return true;
  }
  void Exiting(int code) override { Add("exit " + std::to_string(code)); }

 private:
  void Add(const std::string& what) {
    events_->push_back(std::to_string(platform::clock::NowUs()) + " " + what);
  }
  std::vector<std::string>* events_;
};

// Every test starts from a machine at power-on, on the virtual clock, with
// the graphics library initialised and the window in mode 13h's layout.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::StartMachine(platform::clock::Kind::kVirtual,
                           std::make_unique<RecordingPresenter>(&events_));
    vga13::InitVga13();
  }
  uint8_t* VideoMemory() { return platform::vga::VideoMemory(); }
  uint8_t Pixel(int x, int y) { return VideoMemory()[(y * 320 + x) & 0xFFFF]; }

  std::vector<std::string> events_;
};

// A fresh folder of this test's own, removed when it goes.
class ScratchDir {
 public:
  ScratchDir()
      : path_(std::filesystem::temp_directory_path() /
              ("tikholes-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tikholes_test
