// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the runtime: the command line picks how the machine is
// presented (and so which clock it runs on); it never changes the show.
#pragma once

#include <span>

#include "platform/chapters.h"
#include "platform/text.h"

namespace platform {

// Reads the command line, finds the folder holding the pictures named (see
// platform/pictures_dir.h), resets the machine and installs the presenter.
// --help and --version print and exit 0; a bad command line prints one line
// on stderr and exits 2, before anything is drawn. Pictures missing from the
// folder are named on stderr, and the show goes on without them.
// The show's chapters are what --start-at, --from, --to and --chapters
// name.
void StartRuntime(int argc, char** argv, std::span<const Text> pictures,
                  std::span<const ChapterRule> chapters);

}  // namespace platform
