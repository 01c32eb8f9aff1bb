// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes waiting for the terminal, in whole pieces (a frame, a control
// sequence, a line): a piece once begun is always sent to its end, and a
// frame not begun may be dropped whole. So the terminal never gets an
// escape sequence cut off, whatever is dropped (frames gone stale when the
// program stops) and however slowly it reads.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace platform::terminal {

class OutputQueue {
 public:
  enum class Kind {
    kFrame,  // a picture's frame, which a later one replaces: may be dropped
    kKept,   // anything else (questions, modes, lines): always sent
  };
  // One whole piece, after the others.
  void Add(std::string_view piece, Kind kind = Kind::kKept);

  // Bytes not yet written.
  std::size_t Unsent() const { return bytes_.size() - sent_; }
  // True while a piece is partly out.
  bool MidPiece() const;

  enum class Written {
    kAll,   // the queue is empty
    kSome,  // the terminal takes no more now
    kGone,  // writing failed: the terminal is gone
  };
  // As much as fd (non-blocking) takes now, without waiting.
  Written WriteSome(int fd);

  // Drops the frames not yet begun; the piece under way stays, to be
  // finished.
  void DropFrames();
  // Drops everything, the piece under way too (the terminal is gone, or
  // has been cancelled out of it).
  void Clear();

 private:
  std::string bytes_;
  std::size_t sent_ = 0;
  // Where the first piece not wholly out begins, and where each of them
  // ends, in bytes_.
  struct Piece {
    std::size_t end;
    Kind kind;
  };
  std::size_t first_begin_ = 0;
  std::deque<Piece> pieces_;
};

}  // namespace platform::terminal
