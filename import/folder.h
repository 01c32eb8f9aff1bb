// SPDX-License-Identifier: GPL-3.0-or-later
// A picture folder changed all at once: the new set (pictures, digit
// pictures and crew.txt) is made whole in a new folder beside it, which then
// takes the old one's place in one step (renameat2 with RENAME_EXCHANGE), so
// that whatever happens, a full disk, a signal, a power cut, the folder holds
// either the whole old set or the whole new one.
//
// The new folder holds the old one's other files too, as hard links (copies
// where the file system has none); folders inside it, and anything that
// turns up in the old folder meanwhile, are moved across after the swap.
// Imports into folders of one parent take turns through a lock on the
// parent (flock), held from before the folder is read until it is replaced.
// A run that was stopped part way leaves a hidden folder beside it, which
// the next run clears away before it starts (moving back anything that was
// still to move).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Waits for the lock on folder's parent, then clears what a stopped run
  // left there for folder. From then until the lock is given up, SIGINT,
  // SIGTERM and SIGHUP do not end the program: ReplaceFolder looks for them.
  // False, with error set, when the parent cannot be opened or locked, or
  // such a signal came while waiting (stopped_by is then the signal).
  bool Take(const std::filesystem::path& folder, int& stopped_by, std::string& error);

 private:
  int fd_ = -1;
  bool held_ = false;
};

struct NewFile {
  std::string name;   // inside the folder
  std::string bytes;  // its whole contents
};

// Replaces folder (made when it does not exist) with one that holds files,
// new, and whatever else it held. Under the lock. SIGINT, SIGTERM or SIGHUP
// before the swap stops it with the new folder removed (stopped_by is then
// the signal); after it, the work is finished. False, with error set and the
// folder as it was, on any failure.
bool ReplaceFolder(const std::filesystem::path& folder, const std::vector<NewFile>& files,
                   int& stopped_by, std::string& error);

}  // namespace tools
