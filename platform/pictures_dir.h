// SPDX-License-Identifier: GPL-3.0-or-later
// Where the show's pictures are read from: the folder given with --pictures;
// else the current folder when it holds any of them (as under DOS); else the
// pictures installed with the program, found from where the executable is,
// so that an installed copy moved elsewhere as a whole still finds them.
//
// The show's file names stay as they are: the file steps open each name
// inside the chosen folder.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The installed pictures' folder, relative to the folder of the executable
// (set by the build from the install layout).
std::filesystem::path InstalledPicturesFolder(const std::filesystem::path& executable);

// The show's own program seen from a helper program's file (installed in a
// folder of its own, or beside it in the build; platform/startup/helpers.h),
// from which a helper finds the installed pictures as the program does.
std::filesystem::path ShowProgramFromHelper(const std::filesystem::path& helper);

struct PicturesSearch {
  std::string option;                // --pictures' value; empty when not given
  std::filesystem::path current;     // the current folder
  std::filesystem::path executable;  // the program's own file
};

enum class PicturesFrom { kOption, kCurrentFolder, kInstalled };

struct PicturesFound {
  std::filesystem::path folder;
  PicturesFrom from = PicturesFrom::kCurrentFolder;
  std::vector<std::string> missing;  // names that are not readable files there
  // When neither the current folder nor the installed folder holds any of
  // them: the installed folder, which was looked in too.
  std::filesystem::path also_searched;
  // Why they could not even be looked for, when it was no fault of the
  // folder's (errno: too many open files), or 0.
  int open_error = 0;
};

// Picks the folder for the pictures named. False, with error set to one line,
// when --pictures names something that is not a readable folder.
bool FindPictures(const PicturesSearch& search, std::span<const std::string> names,
                  PicturesFound& found, std::string& error);

// The line said on stderr before the show starts when some are missing
// (empty when none is).
std::string MissingPicturesWarning(const PicturesFound& found, std::size_t total);

// From now on the file steps open relative names inside folder. False, with
// error set, when it cannot be opened.
bool UsePicturesFolder(const std::filesystem::path& folder, std::string& error);
// FindPictures and UsePicturesFolder in one, saying on stderr which
// pictures are missing; false, with error set, when either fails.
bool FindAndUsePictures(const PicturesSearch& search, std::span<const std::string> names,
                        std::string& error);

// The folder's descriptor for openat (AT_FDCWD until a folder is used) and its
// path as said in messages (the current folder's until then).
int PicturesFolderFd();
std::filesystem::path PicturesFolderPath();

}  // namespace platform
