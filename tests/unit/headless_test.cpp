// SPDX-License-Identifier: GPL-3.0-or-later
// The headless presenter on the real clock: keys from standard input, and
// once that input has ended, key waits answered as in a virtual run.
#include "platform/present/headless/headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "tests/support/case_name.h"

namespace {

using platform::clock::kUnansweredKeyWaitUs;

struct EndOfInputCase {
  const char* what;
  std::string input;           // all there is, then the end
  std::vector<uint8_t> typed;  // read at once
  int answered_waits;          // then each of these gets Enter after 3 s
};

void PrintTo(const EndOfInputCase& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

class HeadlessEndOfInput : public ::testing::TestWithParam<EndOfInputCase> {};

TEST_P(HeadlessEndOfInput, KeyWaitsStillEnd) {
  const EndOfInputCase& c = GetParam();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], c.input.data(), c.input.size()),
            static_cast<ssize_t>(c.input.size()));
  ::close(pipe_fds[1]);
  ASSERT_EQ(::dup2(pipe_fds[0], STDIN_FILENO), STDIN_FILENO);
  // A wait that never ends fails here rather than at the test's timeout.
  ::alarm(60);
  platform::ResetMachine();
  platform::clock::Start(platform::clock::Kind::kReal);
  platform::InstallPresenter(platform::MakeHeadlessPresenter());
  for (uint8_t code : c.typed) EXPECT_EQ(platform::ReadKeyChar(), code);
  for (int i = 0; i < c.answered_waits; ++i) {
    SCOPED_TRACE("answered wait " + std::to_string(i + 1));
    const int64_t start_us = platform::clock::NowUs();
    EXPECT_EQ(platform::ReadKeyChar(), 13);
    EXPECT_GE(platform::clock::NowUs() - start_us, kUnansweredKeyWaitUs);
  }
  ::alarm(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessEndOfInput,
                         ::testing::Values(
                             // The show's checkpoint and then the sign-off both wait on an
                             // input that has already ended: neither may wait for good.
                             EndOfInputCase{"nothing typed: two waits", "", {}, 2},
                             EndOfInputCase{"typed keys first, then Enter", "x\x1b", {'x', 27}, 1}),
                         tikholes_test::NameFromWhat());
}  // namespace
