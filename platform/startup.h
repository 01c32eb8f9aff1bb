// Start-up of the runtime: the command line picks how the machine is
// presented (and so which clock it runs on); it never changes the show.
#pragma once

namespace platform {

// Reads the command line, resets the machine and installs the presenter.
// --help and --version print and exit 0; a bad command line prints one line
// on stderr and exits 2, before anything is drawn.
void StartRuntime(int argc, char** argv);

// The whole machine and runtime back to their state at program start.
void ResetMachine();

}  // namespace platform
