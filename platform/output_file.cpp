// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/exit_codes.h"

namespace platform {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

// The names of the new files not yet committed, where a signal handler can
// read them: fixed buffers, each slot marked in use only once its name is
// complete.
constexpr int kRegistrySlots = 8;
char g_registry_paths[kRegistrySlots][PATH_MAX];
volatile sig_atomic_t g_registry_used[kRegistrySlots];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
struct sigaction g_previous_actions[std::size(kCleanupSignals)];

void OnCleanupSignal(int signal_number) {
  RemoveUncommittedOutputFiles();
  // Whatever was there before takes the signal now: another handler of
  // ours (the terminal's restore), or the default action, which ends the
  // process at once (this handler runs with SA_NODEFER).
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
    if (kCleanupSignals[i] == signal_number)
      ::sigaction(signal_number, &g_previous_actions[i], nullptr);
  ::raise(signal_number);
}

void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RemoveUncommittedOutputFiles);
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    int signal_number = kCleanupSignals[i];
    ::sigaction(signal_number, nullptr, &g_previous_actions[i]);
    // A signal ignored when the program started stays ignored.
    if (!(g_previous_actions[i].sa_flags & SA_SIGINFO) &&
        g_previous_actions[i].sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = OnCleanupSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    ::sigaction(signal_number, &action, nullptr);
  }
}

int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int slot = 0; slot < kRegistrySlots; ++slot) {
    if (g_registry_used[slot]) continue;
    std::memcpy(g_registry_paths[slot], path.c_str(), path.size() + 1);
    g_registry_used[slot] = 1;
    return slot;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) g_registry_used[slot] = 0;
}

bool WriteAll(int fd, const uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A name for the new file in the target's folder that no other file has:
// ".show.gif.<pid>-<n>.tmp".
std::string NewFileName(const std::string& target, int attempt) {
  std::filesystem::path p(target);
  std::filesystem::path folder = p.parent_path();
  std::string name(".");
  name.append(p.filename().string())
      .append(".")
      .append(std::to_string(::getpid()))
      .append("-")
      .append(std::to_string(attempt))
      .append(".tmp");
  return folder.empty() ? name : (folder / name).string();
}

}  // namespace

void RemoveUncommittedOutputFiles() {
  int saved_errno = errno;
  for (int slot = 0; slot < kRegistrySlots; ++slot)
    if (g_registry_used[slot]) {
      ::unlink(g_registry_paths[slot]);
      g_registry_used[slot] = 0;
    }
  errno = saved_errno;
}

OutputFile::OutputFile(std::string path, std::string what)
    : path_(std::move(path)), what_(std::move(what)) {}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

bool OutputFile::SetError(int error_number) {
  SetReason(std::strerror(error_number));
  return false;
}

void OutputFile::SetReason(const std::string& reason) {
  if (ToStandardOutput())
    error_ = "cannot write " + what_ + " to standard output: " + reason;
  else
    error_ = "cannot write " + what_ + " '" + path_ + "': " + reason;
  failed_ = true;
}

bool OutputFile::Open() {
  buffer_.reserve(kBufferBytes);
  if (ToStandardOutput()) {
    fd_ = STDOUT_FILENO;
    working_path_ = "/dev/stdout";
    return true;
  }
  struct stat target {};
  bool exists = ::stat(path_.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) return SetError(errno);
  if (exists && S_ISDIR(target.st_mode)) return SetError(EISDIR);
  if (exists && !S_ISREG(target.st_mode)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return SetError(errno);
    working_path_ = path_;
    return true;
  }
  InstallCleanup();
  for (int attempt = 0; fd_ < 0; ++attempt) {
    std::string name = NewFileName(path_, attempt);
    // Registered before it exists, so that no signal can leave it behind.
    registry_slot_ = Register(name);
    if (registry_slot_ < 0) return SetError(name.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ >= 0) {
      working_path_ = name;
      break;
    }
    int error_number = errno;
    Unregister(registry_slot_);
    registry_slot_ = -1;
    if (error_number != EEXIST || attempt >= 100) return SetError(error_number);
  }
  replaces_target_ = true;
  // A file replaced keeps its permissions (a private recording stays private).
  if (exists) ::fchmod(fd_, target.st_mode & 07777);
  return true;
}

bool OutputFile::Write(const void* bytes, std::size_t n) {
  if (failed_ || fd_ < 0) return false;
  size_ += static_cast<int64_t>(n);
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (buffer_.size() + n > kBufferBytes && !Flush()) return false;
  if (n >= kBufferBytes) {
    if (!WriteAll(fd_, b, n)) return SetError(errno);
    return true;
  }
  buffer_.insert(buffer_.end(), b, b + n);
  return true;
}

bool OutputFile::Flush() {
  if (failed_ || fd_ < 0) return false;
  bool ok = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok || SetError(errno);
}

bool OutputFile::Commit() {
  if (committed_) return true;
  if (!Flush()) {
    Discard();
    return false;
  }
  if (!replaces_target_) {
    // Standard output stays open for the program's own lines.
    if (fd_ != STDOUT_FILENO && ::close(fd_) != 0) {
      fd_ = -1;
      return SetError(errno);
    }
    fd_ = -1;
    committed_ = true;
    return true;
  }
  int error_number = 0;
  if (::fsync(fd_) != 0) error_number = errno;
  if (::close(fd_) != 0 && error_number == 0) error_number = errno;
  fd_ = -1;
  if (error_number == 0 && ::rename(working_path_.c_str(), path_.c_str()) != 0)
    error_number = errno;
  if (error_number != 0) {
    SetError(error_number);
    Discard();
    return false;
  }
  Unregister(registry_slot_);
  registry_slot_ = -1;
  committed_ = true;
  // The rename itself reaches the disk with the folder.
  std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  int folder_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return true;
}

void OutputFile::Discard() {
  if (committed_) return;
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  fd_ = -1;
  if (replaces_target_ && registry_slot_ >= 0) {
    ::unlink(working_path_.c_str());
    Unregister(registry_slot_);
    registry_slot_ = -1;
  }
  failed_ = true;
}

void OutputFile::Fail(const std::string& reason) {
  SetReason(reason);
  Fail();
}

void OutputFile::Fail() {
  Discard();
  RemoveUncommittedOutputFiles();
  if (error_.empty()) SetError(EIO);
  // On a terminal, in place of a progress bar that may be showing.
  if (::isatty(STDERR_FILENO) == 1) std::fputs("\r\x1b[K", stderr);
  std::fprintf(stderr, "tikholes: %s\n", error_.c_str());
  if (!ToStandardOutput()) std::fflush(stdout);
  // Not exit(): the destructors of the presenter that was writing would
  // try to finish the file again.
  std::_Exit(kExitFailure);
}

}  // namespace platform
