// SPDX-License-Identifier: GPL-3.0-or-later
// `tikholes import ...`: photo import, a helper program of its own
// (tikholes-import, platform/startup/helpers.h), so that the show's own
// program never loads libvips and the hundred libraries behind it.
#pragma once

namespace platform {

inline constexpr const char* kImportCommand = "import";

// Runs the import program with the arguments after "import", in place of
// this process. Never returns: when it is not installed or cannot be
// started, one line on stderr and exit code 1.
[[noreturn]] void RunImportCommand(int argc, char** argv);

}  // namespace platform
