// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the program writes a file of its own (a recording, a trace, a
// picture), so that nothing is lost on the way:
//
// - the bytes go into a new file beside the target (same folder, created
//   with O_EXCL, so it belongs to this run alone);
// - every write is checked;
// - once complete the file is flushed, synced to disk and renamed over the
//   target in one step;
// - a failure, an exit before that point, or SIGINT, SIGTERM, SIGHUP (and
//   SIGXFSZ, a file-size limit) removes the new file and leaves the target
//   as it was.
//
// A target that exists and is not a regular file (standard output as "-",
// /dev/null, a pipe, a terminal) is written straight through: there is no
// file to replace, and a failed write there is an error all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class OutputFile {
 public:
  // what names the file in messages: "the recording", "the trace".
  OutputFile(std::string path, std::string what);
  ~OutputFile();  // removes the new file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the new file beside the target ("-": standard output). False,
  // with Error() set, when it cannot be made or the target is a folder.
  bool Open();
  // Writes through a buffer. False once any write has failed; nothing more
  // is written after that.
  bool Write(const void* bytes, std::size_t n);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Writes what is buffered.
  bool Flush();
  // Flushes, syncs and renames the new file over the target. False, with
  // Error() set, on any failure (the new file is then removed).
  bool Commit();
  // Removes the new file; the target stays as it was.
  void Discard();

  // One line for the user: "cannot write the recording 'show.gif': No space
  // left on device".
  const std::string& Error() const { return error_; }
  // Discards the new file, says "tikholes: " + Error() on stderr and ends
  // the process with exit code 1.
  [[noreturn]] void Fail();
  // The same, with the reason given (a library's message).
  [[noreturn]] void Fail(const std::string& reason);

  const std::string& Path() const { return path_; }
  // Where the bytes go until Commit: the new file, or the target itself when
  // it is written straight through. For libraries that open files by name.
  const std::string& WorkingPath() const { return working_path_; }
  int Fd() const { return fd_; }
  bool ToStandardOutput() const { return path_ == "-"; }
  // Bytes written so far (buffered ones included).
  int64_t Size() const { return size_; }

 private:
  bool SetError(int error_number);
  void SetReason(const std::string& reason);

  std::string path_;
  std::string what_;
  std::string working_path_;
  std::string error_;
  int fd_ = -1;
  bool replaces_target_ = false;  // a new file, renamed over the target at the end
  int registry_slot_ = -1;        // where the signal handler finds the new file's name
  bool failed_ = false;
  bool committed_ = false;
  int64_t size_ = 0;
  std::vector<uint8_t> buffer_;
};

// Removes every new file not yet committed. Async-signal-safe: a signal
// handler installed elsewhere that ends the process calls it first.
void RemoveUncommittedOutputFiles();

}  // namespace platform
