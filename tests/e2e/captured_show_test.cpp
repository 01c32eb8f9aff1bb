// SPDX-License-Identifier: GPL-3.0-or-later
// The capture presenter over the whole show, as the tests and tools that
// compare with the machine's own frames see it.
#include "tests/support/captured_show.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/vga.h"

namespace {

using platform::Stretch;
using tikholes_test::CaptureShow;
using tikholes_test::CaptureWrite;

// Every stretch, up to the first one from stop_us on (0: all of them).
std::vector<Stretch> Stretches(int64_t stop_us) {
  const auto bytes = CaptureShow([stop_us](const Stretch& s, const CaptureWrite& write) {
    write(&s, sizeof s);
    return stop_us == 0 || s.from_us < stop_us;
  });
  std::vector<Stretch> all;
  if (!bytes) return all;
  all.resize(bytes->size() / sizeof(Stretch));
  std::memcpy(all.data(), bytes->data(), all.size() * sizeof(Stretch));
  return all;
}

// The stretches follow one another from 0 without a gap; each pause's is as
// long as the pause; the show ends on its own with the sign-off's key wait,
// answered after 3 s, in text mode.
TEST(CapturedShow, StretchesCoverTheWholeShowAndNamePauses) {
  uint8_t last_mode = 0;
  const auto bytes = CaptureShow([&last_mode](const Stretch& s, const CaptureWrite& write) {
    write(&s, sizeof s);
    last_mode = platform::vga::BiosQueryMode();
    write(&last_mode, 1);
    return true;
  });
  ASSERT_TRUE(bytes.has_value());
  constexpr std::size_t kRecord = sizeof(Stretch) + 1;
  ASSERT_EQ(bytes->size() % kRecord, 0u);
  ASSERT_GT(bytes->size(), 100 * kRecord);
  int64_t at_us = 0;
  int pauses = 0;
  Stretch s;
  for (std::size_t i = 0; i < bytes->size(); i += kRecord) {
    std::memcpy(&s, bytes->data() + i, sizeof s);
    ASSERT_EQ(s.from_us, at_us) << "stretch " << i / kRecord;
    ASSERT_GT(s.to_us, s.from_us);
    if (s.pause_ms != 0) {
      EXPECT_EQ(s.to_us - s.from_us, int64_t{s.pause_ms} * 1000);
      ++pauses;
    }
    at_us = s.to_us;
  }
  EXPECT_GT(pauses, 100);
  EXPECT_EQ(s.pause_ms, 0);
  EXPECT_EQ(s.to_us - s.from_us, platform::clock::kUnansweredKeyWaitUs);
  EXPECT_EQ(static_cast<uint8_t>(bytes->back()), platform::vga::kModeText);
}

// The title's first step is the first stretch; once the function has seen
// enough, the run ends there, with exit code 0.
TEST(CapturedShow, EndsOnceTheFunctionHasSeenEnough) {
  const std::vector<Stretch> all = Stretches(1'000'000);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().from_us, 0);
  EXPECT_EQ(all.front().pause_ms, 80);
  EXPECT_GE(all.back().from_us, 1'000'000);
  EXPECT_LT(all[all.size() - 2].from_us, 1'000'000);
}

}  // namespace
