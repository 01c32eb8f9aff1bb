// SPDX-License-Identifier: GPL-3.0-or-later
// The helper programs: the show's own program (tikholes) has the terminal,
// the trace, GIF and PNG frames; what needs a large stack of libraries is a
// program of its own, built from the same sources, that tikholes runs in its
// place for the command lines that need it. So the show in a terminal, a GIF
// or --help maps a dozen shared libraries instead of some 160, and a
// distribution can ship the photo importer and the video recorder in
// packages of their own.
//
// Installed, the helpers are in a folder of their own (libexec/tikholes,
// beside the program's games folder); in the build tree they are beside the
// program. Either way they are found from this program's own file, never on
// PATH.
#pragma once

namespace platform {

struct Helper {
  const char* program;  // its file name
  const char* package;  // the Debian package that installs it
  const char* needs;    // "photo import needs ...", for the message
};

// SDL2 and X11 (some fifty libraries, mapped only when a window may show).
inline constexpr Helper kWindowHelper{"tikholes-window", "tikholes", "the window"};
// FFmpeg's libraries (over a hundred).
inline constexpr Helper kVideoHelper{"tikholes-video", "tikholes-video", "recording a video"};
// libvips and libimagequant.
inline constexpr Helper kImportHelper{"tikholes-import", "tikholes-import", "photo import"};

// Runs helper in place of this process with args (argv[0] excluded; an
// argument list that ends in nullptr is made here). Never returns: when the
// helper is not installed, one line names the package to install, and when
// it cannot be started, one line says why; both exit 1.
[[noreturn]] void RunHelper(const Helper& helper, int argc, char** argv);

}  // namespace platform
