#include "platform/startup/import_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exit_codes.h"

namespace platform {

void RunImportCommand(int argc, char** argv) {
  // The program file beside this one's own file, never one found on PATH.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string program = (self.parent_path() / kImportProgram).string();
  std::vector<char*> args = {program.data()};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  std::fprintf(stderr, "tikholes: import: cannot start %s: %s\n", program.c_str(),
               std::strerror(errno));
  std::exit(kExitFailure);
}

}  // namespace platform
