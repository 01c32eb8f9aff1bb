// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/captured_show.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/runtime.h"
#include "show/show.h"

namespace tikholes_test {

namespace {

// Runs in the forked child and must not return, or the child would carry on as a second copy of
// the test program. It leaves through _Exit: at once when the folder or the pipe fails, otherwise
// by the exit hook when the show ends.
[[noreturn]] void PlayInChild(int out, const std::string& folder,
                              std::vector<platform::keyboard::ScriptedKey> keys,
                              const MakeWatcher& make, int64_t start_at_us) {
  if (::chdir(folder.empty() ? TIKHOLES_PICTURES : folder.c_str()) != 0) std::_Exit(126);
  // A pipe may take only part of a block, so the rest is written in further rounds; an interrupted
  // call is simply repeated.
  const CaptureWrite write = [out](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(out, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) std::_Exit(1);
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
  };
  platform::StartMachine(platform::clock::Kind::kVirtual, make(write), std::move(keys),
                         start_at_us);
  // The child leaves without running the test program's exit handlers.
  platform::SetExitHook([](int code) { std::_Exit(code); });
  show::PlayFromStart();
}

}  // namespace

ChildShow PlayShowInChild(const std::string& folder,
                          std::vector<platform::keyboard::ScriptedKey> keys,
                          const MakeWatcher& make, int64_t start_at_us) {
  // Returned as it is, with no bytes and exit code -1, when the pipe or the fork fails.
  ChildShow run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  // Nothing buffered in the test program is written a second time by the
  // child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    PlayInChild(fds[1], folder, std::move(keys), make, start_at_us);
  }
  ::close(fds[1]);
  char buffer[1 << 16];
  // Read to the end before waiting: a child facing a full pipe blocks in write, and a parent
  // already in waitpid would never empty it. The end comes only once every write end is closed,
  // hence the parent's own close above.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit status, so exit_code stays -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

std::optional<std::string> CaptureShow(const StretchKept& kept) {
  // write is copied into the presenter's callback; kept is only referred to, since the child plays
  // inside this call.
  ChildShow run = PlayShowInChild("", {}, [&kept](const CaptureWrite& write) {
    return platform::MakeCapturePresenter(
        [&kept, write](const platform::Stretch& s) { return kept(s, write); });
  });
  // What a failed child had written so far is dropped, so a cut-off capture is never taken for a
  // whole one.
  if (run.exit_code != 0) return std::nullopt;
  return std::move(run.bytes);
}

}  // namespace tikholes_test
