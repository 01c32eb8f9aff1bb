// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the program writes a file of its own (a recording, a trace, a
// picture), so that nothing is lost on the way:
//
// - the bytes go into a new file beside the target (same folder, created
//   with O_EXCL and locked, so it belongs to this run alone), whose name
//   never makes a valid target's name too long;
// - every write is checked;
// - once complete the file is flushed, synced to disk and renamed over the
//   target in one step;
// - a failure, an exit before that point, or SIGINT, SIGTERM, SIGHUP (and
//   SIGXFSZ, a file-size limit) removes the new file and leaves the target
//   as it was; a signal says so in one line;
// - new files that a run killed outright left behind (its process gone, its
//   lock released) are removed by the next run that writes in that folder.
//
// A target that is a symbolic link is written through to what it points at
// (/dev/stdout, /proc/self/fd/1 ...). A target that exists and is not a
// regular file (standard output as "-", /dev/null, a pipe, a terminal) is
// written straight through: there is no file to replace, and a failed write
// there is an error all the same. A binary file is refused on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct OutputFileOptions {
  // A recording or a picture, whose bytes a terminal would only garble: a
  // terminal as the target is refused.
  bool binary = false;
  // The name messages give the file, when not its path (a file inside a
  // folder that is still being made: see OutputFolder).
  std::string shown_as;
};

class OutputFile {
 public:
  // what names the file in messages: "the recording", "the trace".
  OutputFile(std::string path, std::string what, OutputFileOptions options = {});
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
  bool ToStandardOutput() const { return path_ == "-"; }
  // True when fd (standard output, standard error) is this very output, so
  // that nothing else may be written there.
  bool SameFileAs(int fd) const;
  // Bytes written so far (buffered ones included).
  int64_t Size() const { return size_; }

 private:
  bool SetError(int error_number);
  void SetReason(const std::string& reason);
  std::string Subject() const;
  bool OpenInPlace(const std::string& path, bool truncate);

  std::string path_;
  std::string what_;
  OutputFileOptions options_;
  std::string working_path_;
  std::string error_;
  int fd_ = -1;
  // A new file, renamed over the target at the end: the folder they share
  // (open), the target's name in it and the new file's.
  bool replaces_target_ = false;
  int folder_fd_ = -1;
  std::string name_;
  std::string new_name_;
  int registry_slot_ = -1;  // where the signal handler finds the new file
  bool failed_ = false;
  bool committed_ = false;
  int64_t size_ = 0;
  std::vector<uint8_t> buffer_;
};

// A folder of files written as one set (--frames): a new folder beside the
// target is filled (with OutputFiles in WorkingPath()) and then put in the
// target's place in one step, the old folder removed after that. A folder
// that holds anything but an earlier set (names ours() accepts) is not
// replaced. A failure, an exit before Commit or a signal removes the new
// folder, leaving the old set whole.
class OutputFolder {
 public:
  OutputFolder(std::string path, std::string what, bool (*ours)(std::string_view name));
  ~OutputFolder();  // removes the new folder unless it was committed
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  bool Open();
  // Where the files go until Commit.
  const std::string& WorkingPath() const { return working_path_; }
  // How messages name a file in the folder: path/name.
  std::string Shown(std::string_view name) const;
  bool Commit();
  void Discard();
  const std::string& Error() const { return error_; }
  [[noreturn]] void Fail();

 private:
  bool SetError(int error_number);
  void SetReason(const std::string& reason);

  std::string path_;
  std::string what_;
  bool (*ours_)(std::string_view);
  std::string working_path_;
  std::string error_;
  int folder_fd_ = -1;  // the folder the target is in
  std::string name_;
  std::string new_name_;
  int new_fd_ = -1;
  bool replaces_old_ = false;
  int registry_slot_ = -1;
  bool committed_ = false;
};

// Removes every new file and folder not yet committed. Async-signal-safe.
void RemoveUncommittedOutputFiles();

// For a condition the process cannot go on from (a signal, out of memory):
// says on stderr, in one line, what is not being written and why ("tikholes:
// cannot write the recording 'show.gif': out of memory"; with nothing being
// written, the reason alone) and removes every new file. Async-signal-safe.
void AbandonOutputFiles(const char* reason);

}  // namespace platform
