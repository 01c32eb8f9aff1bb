// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pictures_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef TIKHOLES_PICTURES_FROM_BINDIR
// Taken from the executable's folder when the build gives no value: a program at
// /usr/games/tikholes looks in /usr/share/games/tikholes/pictures.
#define TIKHOLES_PICTURES_FROM_BINDIR "../share/games/tikholes/pictures"
#endif
#ifndef TIKHOLES_BINDIR_FROM_HELPERS
// Counted from the helper's own folder: a helper in /usr/lib/tikholes reaches /usr/games.
#define TIKHOLES_BINDIR_FROM_HELPERS "../../games"
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

// AT_FDCWD makes openat resolve names in the current folder. Any other value is a descriptor owned
// here, closed when another folder replaces it.
int g_folder_fd = AT_FDCWD;
fs::path g_folder_path;

// As messages show it: absolute, without "." and ".." steps.
fs::path Shown(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  fs::path shown = (ec ? p : absolute).lexically_normal();
  // Normalising keeps a trailing slash ("/a/b/"), which parent_path drops. The root has no
  // relative part, so "/" stays as it is.
  if (shown.has_relative_path() && !shown.has_filename()) shown = shown.parent_path();
  return shown;
}

// Opens a folder whose files can be read; -1 with errno set when it cannot.
int OpenFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Opening a folder takes read permission only; opening files inside it takes search permission
  // as well, so both are checked here.
  if (::faccessat(fd, ".", R_OK | X_OK, 0) != 0) {
    // close may change errno, which callers read to tell the reason.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The process's own limit (EMFILE) or the whole system's (ENFILE): either says nothing about
// whether a picture exists.
bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

// The names that are not readable regular files inside the folder (all of
// them when it cannot be opened); open_error set when the process had no
// descriptor left to look with.
std::vector<std::string> Missing(const fs::path& folder, std::span<const std::string> names,
                                 int& open_error) {
  std::vector<std::string> missing;
  int dir = OpenFolder(folder);
  if (dir < 0 && OutOfDescriptors(errno)) open_error = errno;
  for (const std::string& name : names) {
    bool readable = false;
    if (dir >= 0) {
      // O_NONBLOCK keeps a pipe of that name from holding up the open until a writer comes;
      // O_NOCTTY keeps a terminal from becoming the controlling one.
      int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0 && OutOfDescriptors(errno)) open_error = errno;
      struct stat st {};
      // A folder can be opened for reading too, so the type is checked, on the descriptor just
      // opened.
      readable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
      if (fd >= 0) ::close(fd);
    }
    if (!readable) missing.push_back(name);
  }
  if (dir >= 0) ::close(dir);
  return missing;
}

}  // namespace

fs::path InstalledPicturesFolder(const fs::path& executable) {
  // The ".." steps are folded as text, without looking at the disk.
  return (executable.parent_path() / TIKHOLES_PICTURES_FROM_BINDIR).lexically_normal();
}

fs::path ShowProgramFromHelper(const fs::path& helper) {
  std::error_code ec;
  fs::path installed =
      (helper.parent_path() / TIKHOLES_BINDIR_FROM_HELPERS / "tikholes").lexically_normal();
  // The error_code overload does not throw; a path that cannot be examined counts as absent,
  // leaving the program beside the helper.
  if (fs::exists(installed, ec)) return installed;
  return helper.parent_path() / "tikholes";
}

bool FindPictures(const PicturesSearch& search, std::span<const std::string> names,
                  PicturesFound& found, std::string& error) {
  // Also sets from to kCurrentFolder, which the search below changes only for the installed
  // folder.
  found = PicturesFound{};
  if (!search.option.empty()) {
    fs::path folder = search.option;
    int fd = OpenFolder(folder);
    if (fd < 0) {
      int err = errno;
      error = err == ENOTDIR ? "--pictures " + search.option + ": not a folder"
                             : "--pictures " + search.option +
                                   ": cannot read the folder: " + std::strerror(err);
      return false;
    }
    ::close(fd);
    found.folder = folder;
    found.from = PicturesFrom::kOption;
    // A folder given by option is final: even with every name missing, no other is tried.
    found.missing = Missing(folder, names, found.open_error);
    return true;
  }
  found.folder = search.current;
  found.missing = Missing(search.current, names, found.open_error);
  // One picture is enough: with 9 of 10 missing the current folder is still chosen. Running out of
  // descriptors ends the search too, since the count then proves nothing.
  if (found.missing.size() < names.size() || found.open_error != 0) return true;
  fs::path installed = InstalledPicturesFolder(search.executable);
  std::vector<std::string> missing_there = Missing(installed, names, found.open_error);
  if (missing_there.size() < names.size() || found.open_error != 0) {
    found.folder = installed;
    found.from = PicturesFrom::kInstalled;
    found.missing = std::move(missing_there);
  } else {
    // folder and missing still describe the current folder, so the warning names that one first.
    found.also_searched = installed;
  }
  return true;
}

std::string MissingPicturesWarning(const PicturesFound& found, std::size_t total) {
  if (found.missing.empty()) return "";
  if (found.open_error != 0)
    return "tikholes: cannot open the pictures in " + Shown(found.folder).string() + ": " +
           std::strerror(found.open_error) + "; the show plays without them";
  std::string line = "tikholes: " + std::to_string(found.missing.size()) + " of the " +
                     std::to_string(total) + " pictures " +
                     (found.missing.size() == 1 ? "is" : "are") + " missing from " +
                     Shown(found.folder).string();
  if (!found.also_searched.empty())
    line += " (and from " + Shown(found.also_searched).string() + ")";
  line += ":";
  for (std::size_t i = 0; i < found.missing.size(); ++i)
    line += (i == 0 ? " " : ", ") + found.missing[i];
  line += "; the show plays without them";
  return line;
}

bool FindAndUsePictures(const PicturesSearch& search, std::span<const std::string> names,
                        std::string& error) {
  PicturesFound found;
  // The folder is put to use only after a successful search; missing pictures alone bring a
  // warning, not a failure.
  if (!FindPictures(search, names, found, error) || !UsePicturesFolder(found.folder, error))
    return false;
  std::string warning = MissingPicturesWarning(found, names.size());
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  return true;
}

bool UsePicturesFolder(const fs::path& folder, std::string& error) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error =
        "cannot open the picture folder " + Shown(folder).string() + ": " + std::strerror(errno);
    return false;
  }
  // The old descriptor is closed only once the new folder is open, so a failure leaves the former
  // folder in use.
  if (g_folder_fd != AT_FDCWD) ::close(g_folder_fd);
  g_folder_fd = fd;
  g_folder_path = Shown(folder);
  return true;
}

// The descriptor is lent: callers must not close it, and it holds only until the next successful
// UsePicturesFolder.
int PicturesFolderFd() {
  return g_folder_fd;
}

fs::path PicturesFolderPath() {
  return g_folder_path.empty() ? Shown(".") : g_folder_path;
}

}  // namespace platform
