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

[[noreturn]] void PlayInChild(int out, const StretchKept& kept) {
  if (::chdir(TIKHOLES_PICTURES) != 0) std::_Exit(126);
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
  platform::StartMachine(
      platform::clock::Kind::kVirtual,
      platform::MakeCapturePresenter([&](const platform::Stretch& s) { return kept(s, write); }));
  // The child leaves without running the test program's exit handlers.
  platform::SetExitHook([](int code) { std::_Exit(code); });
  show::PlayFromStart();
}

}  // namespace

std::optional<std::string> CaptureShow(const StretchKept& kept) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  // Nothing buffered in the test program is written a second time by the
  // child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    PlayInChild(fds[1], kept);
  }
  ::close(fds[1]);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return bytes;
}

}  // namespace tikholes_test
