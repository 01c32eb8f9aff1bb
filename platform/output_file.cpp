// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/exit_codes.h"

namespace platform {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// The longest name a folder entry may have (ext4, XFS, btrfs, tmpfs ...).
constexpr std::size_t kMaxNameBytes = NAME_MAX;

// --- The new files not yet committed, where a signal handler finds them ---

// Fixed buffers, each slot marked in use only once it is complete. A slot
// names its entry by the folder it is in (kept open) and its name there, so
// that no path grows past PATH_MAX.
struct Slot {
  volatile sig_atomic_t used = 0;
  int folder_fd = -1;
  bool is_folder = false;
  char name[kMaxNameBytes + 1] = {};
  // What the user is told when it is abandoned: "cannot write the recording
  // 'show.gif'".
  char subject[PATH_MAX + 128] = {};
};
constexpr int kRegistrySlots = 8;
Slot g_slots[kRegistrySlots];
bool g_stderr_is_terminal = false;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
struct sigaction g_previous_actions[std::size(kCleanupSignals)];

void WriteString(int fd, const char* s) {
  std::size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Removes the regular files in a folder, then the folder. Async-signal-safe
// (getdents64 into a buffer of its own).
void RemoveFolder(int parent_fd, const char* name) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(dirent64) char entries[8192];
    // Again from the start until a pass removes nothing.
    for (bool removed = true; removed;) {
      removed = false;
      ::lseek(fd, 0, SEEK_SET);
      for (;;) {
        ssize_t n = ::getdents64(fd, entries, sizeof entries);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          auto* e = reinterpret_cast<dirent64*>(entries + at);
          at += e->d_reclen;
          if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
          if (::unlinkat(fd, e->d_name, 0) == 0) removed = true;
        }
      }
    }
    ::close(fd);
  }
#endif
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

void Remove(Slot& slot) {
  if (slot.is_folder)
    RemoveFolder(slot.folder_fd, slot.name);
  else
    ::unlinkat(slot.folder_fd, slot.name, 0);
}

const char* ReasonFor(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "interrupted by SIGINT";
    case SIGTERM:
      return "interrupted by SIGTERM";
    case SIGHUP:
      return "interrupted by SIGHUP";
    case SIGXFSZ:
      return "File too large";
    default:
      return "interrupted";
  }
}

bool AnyUncommitted() {
  for (const Slot& slot : g_slots)
    if (slot.used) return true;
  return false;
}

void OnCleanupSignal(int signal_number) {
  int saved_errno = errno;
  if (AnyUncommitted()) AbandonOutputFiles(ReasonFor(signal_number));
  errno = saved_errno;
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
  g_stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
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

// A slot for the entry name in folder_fd, registered before the entry
// exists so that no signal can leave it behind; -1 when all are taken.
int Register(int folder_fd, const std::string& name, bool is_folder, const std::string& subject) {
  for (int i = 0; i < kRegistrySlots; ++i) {
    Slot& slot = g_slots[i];
    if (slot.used) continue;
    slot.folder_fd = folder_fd;
    slot.is_folder = is_folder;
    std::snprintf(slot.name, sizeof slot.name, "%s", name.c_str());
    std::snprintf(slot.subject, sizeof slot.subject, "%s", subject.c_str());
    std::atomic_signal_fence(std::memory_order_release);
    slot.used = 1;
    return i;
  }
  return -1;
}

void Unregister(int& slot) {
  if (slot >= 0) g_slots[slot].used = 0;
  slot = -1;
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

// --- Names and places ---

// The new file's name for target name: ".show.gif.<pid>-<n>.tmp", the
// target's part shortened (at a character's start) where the whole would
// be longer than a name may be.
std::string NewName(const std::string& name, int attempt) {
  char tail[48];
  int tail_bytes =
      std::snprintf(tail, sizeof tail, ".%ld-%d.tmp", static_cast<long>(::getpid()), attempt);
  std::size_t room = kMaxNameBytes - 1 - static_cast<std::size_t>(tail_bytes);
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;
  std::string new_name(".");
  new_name.append(name, 0, keep).append(tail);
  return new_name;
}

// The process id in a name NewName made, or 0 when it is none of ours.
long ProcessOfNewName(std::string_view name) {
  if (!name.starts_with(".") || !name.ends_with(".tmp")) return 0;
  name.remove_suffix(4);
  std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  for (char c : name.substr(dash + 1))
    if (c < '0' || c > '9') return 0;
  std::size_t dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == dash) return 0;
  long pid = 0;
  for (char c : name.substr(dot + 1, dash - dot - 1)) {
    if (c < '0' || c > '9' || pid > 100'000'000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Where path leads through any symbolic links (the last step may be
// missing: a link to a file still to be made).
bool FollowLinks(const std::string& path, std::string& to, int& error) {
  namespace fs = std::filesystem;
  to = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      error = errno;
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX];
    ssize_t n = ::readlink(to.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof target) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    fs::path next(std::string(target, static_cast<std::size_t>(n)));
    to = next.is_absolute() ? next.string() : (fs::path(to).parent_path() / next).string();
  }
  error = ELOOP;
  return false;
}

// The folder path is in (opened) and its name there.
bool OpenFolderOf(const std::string& path, int& folder_fd, std::string& folder, std::string& name,
                  int& error) {
  namespace fs = std::filesystem;
  fs::path p(path);
  name = p.filename().string();
  folder = p.parent_path().string();
  if (name.empty() || name == "." || name == "..") {
    error = EISDIR;
    return false;
  }
  folder_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    error = errno;
    return false;
  }
  return true;
}

// A path libraries can open the entry name in folder by: the plain one, or,
// where that would be too long, one through the folder's descriptor.
std::string PathTo(const std::string& folder, int folder_fd, const std::string& name) {
  std::string plain = folder.empty() ? name : folder + "/" + name;
  if (plain.size() < PATH_MAX) return plain;
  return "/proc/self/fd/" + std::to_string(folder_fd) + "/" + name;
}

// Takes the lock that marks an entry as being written by a live run.
void Claim(int fd) {
  ::flock(fd, LOCK_EX | LOCK_NB);
}

// Removes what runs killed outright left in the folder: new files and
// folders of ours whose process is gone and that nobody holds locked. Once
// a folder per process.
void RemoveLeftovers(int folder_fd) {
  struct stat folder {};
  if (::fstat(folder_fd, &folder) != 0) return;
  static std::vector<std::pair<dev_t, ino_t>> done;
  for (const auto& [dev, ino] : done)
    if (dev == folder.st_dev && ino == folder.st_ino) return;
  done.emplace_back(folder.st_dev, folder.st_ino);
  int list_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* list = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
  if (list == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(list)) {
    long pid = ProcessOfNewName(e->d_name);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(e->d_name);
  }
  ::closedir(list);
  for (const std::string& name : stale) {
    struct stat st {};
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (st.st_uid != ::geteuid() || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
    int fd = ::openat(
        folder_fd, name.c_str(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (S_ISDIR(st.st_mode))
        RemoveFolder(folder_fd, name.c_str());
      else
        ::unlinkat(folder_fd, name.c_str(), 0);
    }
    ::close(fd);
  }
}

[[noreturn]] void SayAndExit(const std::string& line, bool flush_stdout) {
  RemoveUncommittedOutputFiles();
  // On a terminal, in place of a progress bar that may be showing.
  if (::isatty(STDERR_FILENO) == 1) std::fputs("\r\x1b[K", stderr);
  std::fprintf(stderr, "tikholes: %s\n", line.c_str());
  if (flush_stdout) std::fflush(stdout);
  // Not exit(): the destructors of the presenter that was writing would
  // try to finish the file again.
  std::_Exit(kExitFailure);
}

std::string Quoted(const std::string& what, const std::string& path) {
  return "cannot write " + what + " '" + path + "'";
}

}  // namespace

void RemoveUncommittedOutputFiles() {
  int saved_errno = errno;
  for (Slot& slot : g_slots)
    if (slot.used) {
      Remove(slot);
      slot.used = 0;
    }
  errno = saved_errno;
}

void AbandonOutputFiles(const char* reason) {
  const char* subject = nullptr;
  for (const Slot& slot : g_slots)
    if (slot.used) {
      subject = slot.subject;
      break;
    }
  if (g_stderr_is_terminal) WriteString(STDERR_FILENO, "\r\x1b[K");
  WriteString(STDERR_FILENO, "tikholes: ");
  if (subject != nullptr) {
    WriteString(STDERR_FILENO, subject);
    WriteString(STDERR_FILENO, ": ");
  }
  WriteString(STDERR_FILENO, reason);
  WriteString(STDERR_FILENO, "\n");
  RemoveUncommittedOutputFiles();
}

// --- OutputFile ---

OutputFile::OutputFile(std::string path, std::string what, OutputFileOptions options)
    : path_(std::move(path)), what_(std::move(what)), options_(std::move(options)) {}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool OutputFile::SetError(int error_number) {
  SetReason(std::strerror(error_number));
  return false;
}

std::string OutputFile::Subject() const {
  if (ToStandardOutput()) return "cannot write " + what_ + " to standard output";
  return Quoted(what_, options_.shown_as.empty() ? path_ : options_.shown_as);
}

void OutputFile::SetReason(const std::string& reason) {
  error_ = Subject() + ": " + reason;
  failed_ = true;
}

bool OutputFile::OpenInPlace(const std::string& path, bool truncate) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    working_path_ = "/dev/stdout";
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (truncate ? O_TRUNC : 0));
    if (fd_ < 0) return SetError(errno);
    working_path_ = path;
  }
  if (options_.binary && ::isatty(fd_) == 1) {
    if (fd_ != STDOUT_FILENO) ::close(fd_);
    fd_ = -1;
    SetReason("it is a terminal; a recording goes to a file or a pipe");
    return false;
  }
  return true;
}

bool OutputFile::Open() {
  buffer_.reserve(kBufferBytes);
  if (ToStandardOutput()) return OpenInPlace(path_, false);
  struct stat target {};
  bool exists = ::stat(path_.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) return SetError(errno);
  if (exists && S_ISDIR(target.st_mode)) return SetError(EISDIR);
  if (exists && !S_ISREG(target.st_mode)) return OpenInPlace(path_, false);
  // A file, or none yet: where the links lead is what gets replaced, in
  // its own folder; the links stay.
  std::string file;
  int error = 0;
  if (!FollowLinks(path_, file, error)) return SetError(error);
  struct stat there {};
  if (exists && (::stat(file.c_str(), &there) != 0 || there.st_dev != target.st_dev ||
                 there.st_ino != target.st_ino))
    return OpenInPlace(path_, true);  // a file with no name to replace (deleted, say)
  std::string folder;
  if (!OpenFolderOf(file, folder_fd_, folder, name_, error)) return SetError(error);
  InstallCleanup();
  RemoveLeftovers(folder_fd_);
  for (int attempt = 0; fd_ < 0; ++attempt) {
    new_name_ = NewName(name_, attempt);
    registry_slot_ = Register(folder_fd_, new_name_, false, Subject());
    if (registry_slot_ < 0) return SetError(EMFILE);
    fd_ = ::openat(folder_fd_, new_name_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ >= 0) break;
    int error_number = errno;
    Unregister(registry_slot_);
    if (error_number != EEXIST || attempt >= 100) return SetError(error_number);
  }
  Claim(fd_);
  replaces_target_ = true;
  working_path_ = PathTo(folder, folder_fd_, new_name_);
  // A file replaced keeps its permissions (a private recording stays private).
  if (exists) ::fchmod(fd_, target.st_mode & 07777);
  return true;
}

bool OutputFile::SameFileAs(int fd) const {
  struct stat ours {
  }, theirs{};
  return fd_ >= 0 && ::fstat(fd_, &ours) == 0 && ::fstat(fd, &theirs) == 0 &&
         ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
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
  if (error_number == 0 &&
      ::renameat(folder_fd_, new_name_.c_str(), folder_fd_, name_.c_str()) != 0)
    error_number = errno;
  if (error_number != 0) {
    SetError(error_number);
    Discard();
    return false;
  }
  Unregister(registry_slot_);
  committed_ = true;
  // The rename itself reaches the disk with the folder.
  ::fsync(folder_fd_);
  return true;
}

void OutputFile::Discard() {
  if (committed_) return;
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  fd_ = -1;
  if (replaces_target_ && registry_slot_ >= 0) {
    ::unlinkat(folder_fd_, new_name_.c_str(), 0);
    Unregister(registry_slot_);
  }
  failed_ = true;
}

void OutputFile::Fail(const std::string& reason) {
  SetReason(reason);
  Fail();
}

void OutputFile::Fail() {
  Discard();
  if (error_.empty()) SetError(EIO);
  SayAndExit(error_, !ToStandardOutput());
}

// --- OutputFolder ---

OutputFolder::OutputFolder(std::string path, std::string what, bool (*ours)(std::string_view name))
    : path_(std::move(path)), what_(std::move(what)), ours_(ours) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

OutputFolder::~OutputFolder() {
  if (!committed_) Discard();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool OutputFolder::SetError(int error_number) {
  SetReason(std::strerror(error_number));
  return false;
}

void OutputFolder::SetReason(const std::string& reason) {
  error_ = Quoted(what_, path_) + ": " + reason;
}

std::string OutputFolder::Shown(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

bool OutputFolder::Open() {
  struct stat old {};
  replaces_old_ = ::stat(path_.c_str(), &old) == 0;
  if (!replaces_old_ && errno != ENOENT) return SetError(errno);
  if (replaces_old_ && !S_ISDIR(old.st_mode)) return SetError(ENOTDIR);
  // The folder itself, wherever links (or ".") lead.
  std::string folder_path;
  int error = 0;
  if (replaces_old_) {
    char* real = ::realpath(path_.c_str(), nullptr);
    if (real == nullptr) return SetError(errno);
    folder_path = real;
    std::free(real);
  } else if (!FollowLinks(path_, folder_path, error)) {
    return SetError(error);
  }
  if (replaces_old_) {
    // Only an earlier set is replaced: anything else in it would be lost.
    DIR* list = ::opendir(folder_path.c_str());
    if (list == nullptr) return SetError(errno);
    std::string other;
    while (dirent* e = ::readdir(list)) {
      std::string_view name = e->d_name;
      if (name != "." && name != ".." && !ours_(name) && ProcessOfNewName(name) == 0) {
        other = name;
        break;
      }
    }
    ::closedir(list);
    if (!other.empty()) {
      SetReason("it holds '" + other + "', which is not one of " + what_ +
                "; name a new folder or one of an earlier set");
      return false;
    }
  }
  std::string parent;
  if (!OpenFolderOf(folder_path, folder_fd_, parent, name_, error)) return SetError(error);
  InstallCleanup();
  RemoveLeftovers(folder_fd_);
  for (int attempt = 0;; ++attempt) {
    new_name_ = NewName(name_, attempt);
    registry_slot_ = Register(folder_fd_, new_name_, true, Quoted(what_, path_));
    if (registry_slot_ < 0) return SetError(EMFILE);
    if (::mkdirat(folder_fd_, new_name_.c_str(), 0777) == 0) break;
    int error_number = errno;
    Unregister(registry_slot_);
    if (error_number != EEXIST || attempt >= 100) return SetError(error_number);
  }
  new_fd_ = ::openat(folder_fd_, new_name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (new_fd_ < 0) {
    int error_number = errno;
    Discard();
    return SetError(error_number);
  }
  Claim(new_fd_);
  if (replaces_old_) ::fchmod(new_fd_, old.st_mode & 07777);
  working_path_ = PathTo(parent, folder_fd_, new_name_);
  return true;
}

bool OutputFolder::Commit() {
  if (committed_) return true;
  ::fsync(new_fd_);
  // No signal between the steps: each leaves one whole set in the
  // target's place.
  sigset_t all, previous;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous);
  int error_number = 0;
  bool swapped = false;
#ifdef RENAME_EXCHANGE
  if (replaces_old_) {
    swapped =
        ::renameat2(folder_fd_, new_name_.c_str(), folder_fd_, name_.c_str(), RENAME_EXCHANGE) == 0;
    if (!swapped && errno != EINVAL && errno != ENOSYS && errno != ENOENT) error_number = errno;
  }
#endif
  std::string old_name;
  if (!swapped && error_number == 0) {
    // Without an exchange: the old set aside first, under a new name of ours.
    if (replaces_old_ && ::faccessat(folder_fd_, name_.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
      old_name = NewName(name_, 1000);
      if (::renameat(folder_fd_, name_.c_str(), folder_fd_, old_name.c_str()) != 0) {
        error_number = errno;
        old_name.clear();
      }
    }
    if (error_number == 0 &&
        ::renameat(folder_fd_, new_name_.c_str(), folder_fd_, name_.c_str()) != 0) {
      error_number = errno;
      if (!old_name.empty()) ::renameat(folder_fd_, old_name.c_str(), folder_fd_, name_.c_str());
      old_name.clear();
    }
  }
  if (error_number == 0) {
    // The old set is where the new one was: the slot removes it now.
    if (!old_name.empty())
      std::snprintf(g_slots[registry_slot_].name, kMaxNameBytes + 1, "%s", old_name.c_str());
    Remove(g_slots[registry_slot_]);
    Unregister(registry_slot_);
    committed_ = true;
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ::close(new_fd_);
  new_fd_ = -1;
  if (error_number != 0) {
    SetError(error_number);
    Discard();
    return false;
  }
  ::fsync(folder_fd_);
  return true;
}

void OutputFolder::Discard() {
  if (committed_) return;
  if (new_fd_ >= 0) ::close(new_fd_);
  new_fd_ = -1;
  if (registry_slot_ >= 0) {
    Remove(g_slots[registry_slot_]);
    Unregister(registry_slot_);
  }
}

void OutputFolder::Fail() {
  Discard();
  if (error_.empty()) SetError(EIO);
  SayAndExit(error_, true);
}

}  // namespace platform
