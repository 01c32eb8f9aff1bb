#include "tests/support/show_frames.h"

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "platform/clock.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "show/show.h"
#include "vga13/dacport.h"
#include "vga13/vga13.h"

namespace tikholes_test {

namespace {

// Writes the screen at the start of every pause to a pipe.
class FrameWriter final : public platform::Presenter {
 public:
  FrameWriter(int fd, int64_t until_us) : fd_(fd), until_us_(until_us) {}
  void WaitBegins(uint16_t) override {
    int64_t now = platform::clock::NowUs();
    if (now >= until_us_) ::_exit(0);
    if (::write(fd_, &now, sizeof now) != sizeof now ||
        ::write(fd_, platform::vga::VideoMemory(), 64000) != 64000 ||
        ::write(fd_, platform::vga::Dac().data(), 768) != 768)
      ::_exit(1);
  }

 private:
  int fd_;
  int64_t until_us_;
};

}  // namespace

std::vector<Frame> ShowFrames(int64_t until_us) {
  std::vector<Frame> frames;
  ForEachShowFrame(until_us, [&frames](const Frame& f) { frames.push_back(f); });
  return frames;
}

void ForEachShowFrame(int64_t until_us, const std::function<void(const Frame&)>& each) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::chdir(TIKHOLES_PICTURES) != 0) ::_exit(126);
    platform::ResetMachine();
    platform::clock::Start(platform::clock::Kind::kVirtual);
    platform::InstallPresenter(std::make_unique<FrameWriter>(fds[1], until_us));
    dacport::InitDacPort();
    vga13::InitVga13();
    show::LastKey = ' ';
    vga13::SetMode13();
    show::RunShow();
    ::_exit(0);
  }
  ::close(fds[1]);
  auto read_all = [&](void* p, std::size_t n) {
    auto* b = static_cast<uint8_t*>(p);
    while (n > 0) {
      ssize_t got = ::read(fds[0], b, n);
      if (got <= 0) return false;
      b += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  };
  Frame f;
  f.window.resize(64000);
  while (read_all(&f.from_us, sizeof f.from_us) && read_all(f.window.data(), 64000) &&
         read_all(f.dac.data(), 768))
    each(f);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace tikholes_test
