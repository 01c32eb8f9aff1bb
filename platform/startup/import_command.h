// `tikholes import ...`: photo import, a program of its own (tikholes-import)
// installed beside this one. The show's own program never loads libvips and
// the hundred libraries behind it, so it starts as fast as before.
#pragma once

namespace platform {

inline constexpr const char* kImportCommand = "import";
inline constexpr const char* kImportProgram = "tikholes-import";

// Runs the import program from this program's folder with the arguments
// after "import", in place of this process. Never returns: when it cannot
// be started, one line on stderr and exit code 1.
[[noreturn]] void RunImportCommand(int argc, char** argv);

}  // namespace platform
