// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/output_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::terminal {

namespace {

// Sent bytes are cut off the front once there are this many of them.
constexpr std::size_t kCompactFrom = 1 << 20;

}  // namespace

void OutputQueue::Add(std::string_view piece, Kind kind) {
  if (piece.empty()) return;
  bytes_ += piece;
  pieces_.push_back(Piece{bytes_.size(), kind});
}

bool OutputQueue::MidPiece() const {
  return !pieces_.empty() && sent_ > first_begin_;
}

OutputQueue::Written OutputQueue::WriteSome(int fd) {
  while (Unsent() > 0) {
    ssize_t w = ::write(fd, bytes_.data() + sent_, Unsent());
    if (w > 0) {
      sent_ += static_cast<std::size_t>(w);
      while (!pieces_.empty() && pieces_.front().end <= sent_) {
        first_begin_ = pieces_.front().end;
        pieces_.pop_front();
      }
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      break;
    } else {
      return Written::kGone;
    }
  }
  if (Unsent() == 0) {
    Clear();
    return Written::kAll;
  }
  if (first_begin_ >= kCompactFrom) {
    std::size_t cut = first_begin_;
    bytes_.erase(0, cut);
    sent_ -= cut;
    first_begin_ = 0;
    for (Piece& p : pieces_) p.end -= cut;
  }
  return Written::kSome;
}

void OutputQueue::DropFrames() {
  // The pieces after the one under way, the frames among them left out.
  std::size_t begin = first_begin_;
  std::size_t kept_end = first_begin_;
  std::deque<Piece> kept;
  for (const Piece& p : pieces_) {
    bool under_way = begin < sent_;
    if (under_way || p.kind == Kind::kKept) {
      // Forward within the buffer: the destination lies before the source.
      if (kept_end != begin)
        std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(begin),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(p.end),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(kept_end));
      kept_end += p.end - begin;
      kept.push_back(Piece{kept_end, p.kind});
    }
    begin = p.end;
  }
  bytes_.resize(kept_end);
  pieces_ = std::move(kept);
  if (Unsent() == 0) Clear();
}

void OutputQueue::Clear() {
  bytes_.clear();
  sent_ = 0;
  first_begin_ = 0;
  pieces_.clear();
}

}  // namespace platform::terminal
