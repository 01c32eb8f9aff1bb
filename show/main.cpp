// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the start-up reads the command line and starts the machine
// with the way of showing it names, then the show plays.
#include "platform/startup/startup.h"
#include "show/show.h"

int main(int argc, char** argv) {
  platform::StartRuntime(argc, argv, show::PictureNames(), show::ShowChapters());
  show::PlayFromStart();
}
