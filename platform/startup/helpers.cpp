// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/startup/helpers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exit_codes.h"

// The helpers' folder seen from the program's, as installed (set by the
// build).
#ifndef TIKHOLES_HELPERS_FROM_BINDIR
#define TIKHOLES_HELPERS_FROM_BINDIR "../libexec/tikholes"
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

// The installed place first, then beside the program (the build tree).
fs::path Find(const fs::path& folder, const char* name) {
  std::error_code ec;
  // From /usr/bin this gives /usr/libexec/tikholes/name: the ".." is folded away as text, without
  // following symlinks.
  fs::path in_place = (folder / TIKHOLES_HELPERS_FROM_BINDIR / name).lexically_normal();
  if (fs::exists(in_place, ec)) return in_place;
  // Returned unchecked, so the caller must test that it exists.
  return folder / name;
}

}  // namespace

void RunHelper(const Helper& helper, int argc, char** argv) {
  std::error_code ec;
  // The link gives the running file's real path, however the program was called.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const std::string program = Find(self.parent_path(), helper.program).string();
  if (!fs::exists(program, ec)) {
    std::fprintf(stderr, "tikholes: %s needs %s, which is not installed: install the package %s\n",
                 helper.needs, helper.program, helper.package);
    std::exit(kExitFailure);
  }
  // The pointers in args borrow from program and argv, which must stay alive until execv; its own
  // path becomes the helper's argv[0].
  std::vector<char*> args = {const_cast<char*>(program.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  // A successful execv discards unwritten stdio buffers, so pending output must go out first.
  std::fflush(nullptr);
  ::execv(program.c_str(), args.data());
  // Reached only when execv fails, since on success it doesn't return.
  std::fprintf(stderr, "tikholes: %s: cannot start %s: %s\n", helper.needs, program.c_str(),
               std::strerror(errno));
  std::exit(kExitFailure);
}

}  // namespace platform
