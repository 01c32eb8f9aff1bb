// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace tools {

namespace fs = std::filesystem;

namespace {

// Inside the new folder until it has taken the old one's place: a hidden
// folder that holds it was never swapped in, and is thrown away.
constexpr const char* kNewMark = ".tikholes-new";
constexpr const char* kHiddenInfix = ".tikholes-";

std::string Quoted(const fs::path& p) {
  std::string quoted(1, '\'');
  quoted.append(p.string()).push_back('\'');
  return quoted;
}

std::string Why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

struct Where {
  fs::path folder;  // as absolute as it can be made
  fs::path parent;
  std::string base;  // the folder's name in its parent
};

bool Locate(const fs::path& folder, Where& where, std::string& error) {
  // The folder itself, not a symbolic link to it, is what is replaced.
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) p = fs::absolute(folder, ec).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  where.base = p.filename().string();
  if (where.base.empty() || where.base == "." || where.base == "..") {
    error = Quoted(folder) + " cannot be a picture folder";
    return false;
  }
  where.folder = p;
  where.parent = p.parent_path();
  return true;
}

std::string HiddenPrefix(const Where& where) {
  std::string prefix(1, '.');
  prefix.append(where.base).append(kHiddenInfix);
  return prefix;
}

// The names in a folder (not "." and ".."); empty when it cannot be read.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

bool Exists(int dir_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A new folder never swapped in, removed: its mark goes last, so that a run
// stopped while removing it still leaves a marked folder.
void RemoveNew(const fs::path& hidden) {
  std::error_code ec;
  for (const std::string& name : Names(hidden))
    if (name != kNewMark) fs::remove_all(hidden / name, ec);
  fs::remove(hidden / kNewMark, ec);
  fs::remove(hidden, ec);
}

// Moves into folder what hidden holds and folder lacks, then removes hidden.
void MoveBackAndRemove(const fs::path& hidden, const fs::path& folder) {
  const int from = ::open(hidden.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int to = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (from >= 0 && to >= 0)
    for (const std::string& name : Names(hidden))
      if (name != kNewMark && !Exists(to, name)) ::renameat(from, name.c_str(), to, name.c_str());
  if (from >= 0) ::close(from);
  if (to >= 0) ::close(to);
  std::error_code ec;
  fs::remove_all(hidden, ec);
}

// What a stopped run left for this folder: a new folder never swapped in
// goes; an old one swapped out gives back what had not been moved yet.
void ClearLeftovers(const Where& where) {
  const std::string prefix = HiddenPrefix(where);
  std::error_code ec;
  for (const std::string& name : Names(where.parent)) {
    if (!name.starts_with(prefix)) continue;
    const fs::path hidden = where.parent / name;
    if (!fs::is_directory(fs::symlink_status(hidden, ec))) continue;
    if (fs::exists(fs::symlink_status(hidden / kNewMark, ec))) {
      RemoveNew(hidden);
    } else {
      if (!fs::exists(where.folder, ec)) fs::create_directory(where.folder, ec);
      MoveBackAndRemove(hidden, where.folder);
    }
  }
  fs::remove(where.folder / kNewMark, ec);
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A new file in dir_fd, whole and on the disk.
bool WriteNewFile(int dir_fd, const std::string& name, const std::string& bytes,
                  std::string& error) {
  const int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = Why("cannot make " + name);
    return false;
  }
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) error = Why("cannot write " + name);
  if (::close(fd) != 0 && ok) {
    error = Why("cannot write " + name);
    ok = false;
  }
  return ok;
}

bool ReadAll(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// The old folder's file name as it is in the new one: a hard link, or where
// the file system has none a copy (a symbolic link made again). Folders and
// other kinds are moved across after the swap.
bool CarryOver(int old_fd, int new_fd, const std::string& name, std::string& error) {
  struct stat st {};
  if (::fstatat(old_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone
  if (S_ISDIR(st.st_mode)) return true;
  if (::linkat(old_fd, name.c_str(), new_fd, name.c_str(), 0) == 0) return true;
  if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP) {
    error = Why("cannot keep " + name);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlinkat(old_fd, name.c_str(), target.data(), target.size());
    if (n < 0 || ::symlinkat(target.substr(0, static_cast<std::size_t>(n)).c_str(), new_fd,
                             name.c_str()) != 0) {
      error = Why("cannot keep " + name);
      return false;
    }
    return true;
  }
  if (!S_ISREG(st.st_mode)) return true;
  std::string bytes;
  const int fd = ::openat(old_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const bool read = fd >= 0 && ReadAll(fd, bytes);
  if (fd >= 0) ::close(fd);
  if (!read) {
    error = Why("cannot keep " + name);
    return false;
  }
  if (!WriteNewFile(new_fd, name, bytes, error)) return false;
  if (::fchmodat(new_fd, name.c_str(), st.st_mode & 07777, 0) != 0) {
    error = Why("cannot keep the mode of " + name);
    return false;
  }
  return true;
}

// SIGINT, SIGTERM and SIGHUP, from the lock on: whichever thread takes one
// notes it, and the folder's steps look at the note.
volatile sig_atomic_t g_signal = 0;
struct sigaction g_before[3];
constexpr int kHeld[3] = {SIGINT, SIGTERM, SIGHUP};

void Note(int sig) {
  g_signal = sig;
}

void HoldSignals() {
  g_signal = 0;
  struct sigaction note {};
  note.sa_handler = Note;
  sigemptyset(&note.sa_mask);
  note.sa_flags = 0;  // a wait for the lock is cut short
  for (int i = 0; i < 3; ++i) ::sigaction(kHeld[i], &note, &g_before[i]);
}

void ReleaseSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(kHeld[i], &g_before[i], nullptr);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
  if (held_) ReleaseSignals();
}

bool FolderLock::Take(const fs::path& folder, int& stopped_by, std::string& error) {
  stopped_by = 0;
  Where where;
  if (!Locate(folder, where, error)) return false;
  fd_ = ::open(where.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error = Why("cannot open the folder " + Quoted(where.parent));
    return false;
  }
  HoldSignals();
  held_ = true;
  int r;
  while ((r = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR && g_signal == 0) {
  }
  if (g_signal != 0) {
    stopped_by = g_signal;
    error = "stopped";
    return false;
  }
  if (r != 0) {
    error = Why("cannot lock the folder " + Quoted(where.parent));
    return false;
  }
  ClearLeftovers(where);
  return true;
}

bool ReplaceFolder(const fs::path& folder, const std::vector<NewFile>& files, int& stopped_by,
                   std::string& error) {
  stopped_by = 0;
  Where where;
  if (!Locate(folder, where, error)) return false;
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(where.folder, ec));
  if (existed && !fs::is_directory(fs::symlink_status(where.folder, ec))) {
    error = Quoted(folder) + " is not a folder";
    return false;
  }

  std::string hidden_name = (where.parent / (HiddenPrefix(where) + "XXXXXX")).string();
  if (::mkdtemp(hidden_name.data()) == nullptr) {
    error = Why("cannot make a folder beside " + Quoted(where.folder));
    return false;
  }
  const fs::path hidden = hidden_name;
  const auto fail = [&](const std::string& why) {
    RemoveNew(hidden);
    error = why;
    return false;
  };
  Fd parent_fd(::open(where.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Fd new_fd(::open(hidden.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Fd old_fd(existed ? ::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  if (parent_fd.get() < 0 || new_fd.get() < 0 || (existed && old_fd.get() < 0))
    return fail(Why("cannot open " + Quoted(existed ? where.folder : where.parent)));
  // The folder keeps its permissions (a new one gets the usual ones).
  struct stat st {};
  mode_t mode = 0777;
  if (existed && ::fstat(old_fd.get(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(new_fd.get(), mode);

  const auto stop = [&]() {
    stopped_by = g_signal;
    return stopped_by != 0;
  };
  const std::string in_new = " in " + Quoted(hidden);
  if (!WriteNewFile(new_fd.get(), kNewMark, "", error)) return fail(error + in_new);
  std::set<std::string> replaced = {kNewMark};
  for (const NewFile& f : files) replaced.insert(f.name);
  if (existed)
    for (const std::string& name : Names(where.folder)) {
      if (replaced.count(name) != 0) continue;
      if (!CarryOver(old_fd.get(), new_fd.get(), name, error)) return fail(error + in_new);
      if (stop()) return fail("stopped");
    }
  for (const NewFile& f : files) {
    if (!WriteNewFile(new_fd.get(), f.name, f.bytes, error)) return fail(error + in_new);
    if (stop()) return fail("stopped");
  }
  if (::fsync(new_fd.get()) != 0) return fail(Why("cannot write " + Quoted(hidden)));
  if (stop()) return fail("stopped");

  // The swap. A file system without RENAME_EXCHANGE gets two renames: were
  // the run stopped between them, the next one puts the old set back.
  const std::string base = where.base;
  const std::string hidden_base = hidden.filename().string();
  int swapped = existed ? ::renameat2(parent_fd.get(), hidden_base.c_str(), parent_fd.get(),
                                      base.c_str(), RENAME_EXCHANGE)
                        : ::renameat2(parent_fd.get(), hidden_base.c_str(), parent_fd.get(),
                                      base.c_str(), RENAME_NOREPLACE);
  if (swapped != 0 && existed && errno == EINVAL) {
    std::string aside = (where.parent / (HiddenPrefix(where) + "XXXXXX")).string();
    if (::mkdtemp(aside.data()) == nullptr || ::rmdir(aside.c_str()) != 0)
      return fail(Why("cannot make a folder beside " + Quoted(where.folder)));
    const std::string aside_base = fs::path(aside).filename().string();
    swapped = ::renameat(parent_fd.get(), base.c_str(), parent_fd.get(), aside_base.c_str());
    if (swapped == 0) {
      swapped = ::renameat(parent_fd.get(), hidden_base.c_str(), parent_fd.get(), base.c_str());
      if (swapped != 0) {
        const int err = errno;
        ::renameat(parent_fd.get(), aside_base.c_str(), parent_fd.get(), base.c_str());
        errno = err;
      } else {
        hidden_name = aside;
      }
    }
  }
  if (swapped != 0) return fail(Why("cannot replace " + Quoted(where.folder)));
  ::fsync(parent_fd.get());

  // Done: the old folder, now hidden, gives up what it still holds.
  ::unlinkat(new_fd.get(), kNewMark, 0);
  if (existed) MoveBackAndRemove(hidden_name, where.folder);
  fs::remove(where.folder / kNewMark, ec);
  ::fsync(parent_fd.get());
  g_signal = 0;  // what it would have stopped is done
  return true;
}

}  // namespace tools
