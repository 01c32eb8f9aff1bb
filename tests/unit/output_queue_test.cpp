// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's output in whole pieces, through a pipe that takes only a
// little at a time: a piece begun is sent to its end, frames not begun are
// dropped, everything else kept in order.
#include "platform/present/terminal/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

using platform::terminal::OutputQueue;
using Kind = OutputQueue::Kind;

class OutputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(fds_, O_NONBLOCK), 0);
    // The smallest pipe: a page.
    ASSERT_GT(::fcntl(fds_[1], F_SETPIPE_SZ, 4096), 0);
  }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  std::string ReadAll() {
    std::string got;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0)
      got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(OutputQueueTest, APieceBegunIsFinishedAndOnlyFramesNotBegunAreDropped) {
  OutputQueue queue;
  const std::string first(6000, 'a');  // more than the pipe holds
  queue.Add("<enter>");
  queue.Add(first, Kind::kFrame);
  queue.Add("<line>");
  queue.Add(std::string(100, 'b'), Kind::kFrame);
  EXPECT_EQ(queue.WriteSome(fds_[1]), OutputQueue::Written::kSome);
  EXPECT_TRUE(queue.MidPiece()) << "the first frame is under way";

  // A stop: the frames are stale, but the one under way must end.
  queue.DropFrames();
  queue.Add("<leave>");
  std::string got = ReadAll();
  while (queue.WriteSome(fds_[1]) != OutputQueue::Written::kAll) got += ReadAll();
  got += ReadAll();
  EXPECT_EQ(got, "<enter>" + first + "<line><leave>");
  EXPECT_FALSE(queue.MidPiece());
}

TEST_F(OutputQueueTest, BetweenPiecesEveryFrameCanGo) {
  OutputQueue queue;
  queue.Add("<enter>");
  EXPECT_EQ(queue.WriteSome(fds_[1]), OutputQueue::Written::kAll);
  queue.Add("frame 1", Kind::kFrame);
  queue.Add("<questions>");
  queue.Add("frame 2", Kind::kFrame);
  queue.DropFrames();
  EXPECT_EQ(queue.Unsent(), std::string("<questions>").size());
  EXPECT_EQ(queue.WriteSome(fds_[1]), OutputQueue::Written::kAll);
  EXPECT_EQ(ReadAll(), "<enter><questions>");
}

TEST_F(OutputQueueTest, AGoneTerminalIsSaid) {
  OutputQueue queue;
  ::close(fds_[0]);
  fds_[0] = ::open("/dev/null", O_RDONLY);
  queue.Add("bytes");
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(queue.WriteSome(fds_[1]), OutputQueue::Written::kGone);
}

}  // namespace
