// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/startup/import_command.h"

#include "platform/startup/helpers.h"

namespace platform {

void RunImportCommand(int argc, char** argv) {
  // The arguments after "import" go to the import program.
  argv[1] = argv[0];
  RunHelper(kImportHelper, argc - 1, argv + 1);
}

}  // namespace platform
