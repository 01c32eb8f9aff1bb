// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/output_file.h"
#include "platform/pictures_dir.h"
#include "platform/presenter.h"
#include "platform/vga.h"
#include "platform/words.h"

namespace platform {

// Gives the show its runtime services: waits, key reads, console lines, a heap with a limit, file
// reads and random numbers. Their state lives in the variables below and is shared by the whole
// process. A failed file call leaves a code that the caller must fetch with IoStatus, while a
// failed allocation or console write ends the program through RuntimeError. EndProgram and
// RuntimeError both let the presenter put the host back before anything is reported and the
// process exits.
uint32_t RandSeed = 0;

namespace {

// The second half of an extended key, returned by the next ReadKeyChar.
std::optional<uint8_t> g_pending_scan;
uint8_t g_text_attribute = kDefaultTextColor;
int g_io_status = 0;
int64_t g_heap_limit = 655'360;
// The sum of the sizes asked for, without the host allocator's overhead.
int64_t g_heap_in_use = 0;
// The blocks not yet freed, so that FreeEveryBlock can find them.
std::unordered_set<uint8_t*> g_blocks;
// Real clock: where the last pause was due to end, so that the time spent
// drawing between two pauses is taken out of the next one.
std::optional<int64_t> g_last_wait_deadline_us;
constexpr int64_t kCatchUpWindowUs = 5'000;
std::FILE* g_wait_log = nullptr;
std::vector<std::string> g_unusable_files;
ExitHook g_exit_hook = nullptr;
bool g_looping = false;
void (*volatile g_host_restore)() = nullptr;

// The hook runs before std::exit, so before static objects are destroyed.
[[noreturn]] void ExitProcess(int code) {
  if (g_exit_hook != nullptr) g_exit_hook(code);
  std::exit(code);
}

void ReportUnusableFiles() {
  if (g_unusable_files.empty()) return;
  std::string names;
  for (const std::string& n : g_unusable_files) names += (names.empty() ? "" : ", ") + n;
  std::fprintf(stderr, "tikholes: %zu picture%s could not be loaded from %s: %s\n",
               g_unusable_files.size(), g_unusable_files.size() == 1 ? "" : "s",
               PicturesFolderPath().c_str(), names.c_str());
}

void SetIoStatus(int code) {
  g_io_status = code;
}

int IoCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kIoFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kIoPathNotFound;
    case EMFILE:
    case ENFILE:
      return kIoTooManyOpenFiles;
    // Whatever has no closer code, such as a refused permission, counts as access denied.
    default:
      return kIoAccessDenied;
  }
}

void PutOnTextScreen(const Text& line) {
  vga::TextScreen& screen = vga::TextScreenState();
  // Where the line's first character is, moved up with every scroll.
  int first_cell = screen.cursor_y * vga::kTextColumns + screen.cursor_x;
  auto new_line = [&screen, &first_cell] {
    screen.cursor_x = 0;
    if (++screen.cursor_y == vga::kTextRows) {
      first_cell -= vga::kTextColumns;
      // Going upwards through the cells, each one is read before it is overwritten.
      for (int i = 0; i < vga::kTextColumns * (vga::kTextRows - 1); ++i)
        screen.cells[static_cast<std::size_t>(i)] =
            screen.cells[static_cast<std::size_t>(i + vga::kTextColumns)];
      for (int x = 0; x < vga::kTextColumns; ++x)
        screen.cells[static_cast<std::size_t>((vga::kTextRows - 1) * vga::kTextColumns + x)] =
            vga::TextCell{' ', 0x07};
      screen.cursor_y = vga::kTextRows - 1;
    }
  };
  for (int i = 0; i < line.length; ++i) {
    screen.cells[static_cast<std::size_t>(screen.cursor_y * vga::kTextColumns + screen.cursor_x)] =
        vga::TextCell{line.chars[static_cast<std::size_t>(i)], g_text_attribute};
    // The row wraps as soon as it is full, so a line that ends exactly at the right edge is
    // followed by an empty row.
    if (++screen.cursor_x == vga::kTextColumns) new_line();
  }
  new_line();
  // Told last, when first_cell has followed every scroll and matches the screen.
  words::LineWritten(line, first_cell, g_text_attribute);
}

}  // namespace

// --- Timing and keys ---

void WaitMs(uint16_t ms) {
  CurrentPresenter().WaitBegins(ms);
  int64_t now = clock::NowUs();
  int64_t start = now;
  // A pause that starts less than 5 ms after the last one was due counts from that due time. Due
  // at 100,000 us and called at 103,000, a 10 ms pause ends at 110,000, not 113,000. A longer gap
  // starts afresh from now.
  if (clock::Current() == clock::Kind::kReal && g_last_wait_deadline_us &&
      now >= *g_last_wait_deadline_us && now - *g_last_wait_deadline_us < kCatchUpWindowUs)
    start = *g_last_wait_deadline_us;
  int64_t deadline = start + int64_t{ms} * 1000;
  const int64_t held_before_us = clock::HeldUs();
  clock::SleepUntilUs(deadline);
  // A hold of the machine (Pause, Ctrl+Z) put the end off by its length.
  deadline += clock::HeldUs() - held_before_us;
  // The due time is kept, not the time of waking, so that a late wake-up can be made up in the
  // next pause.
  g_last_wait_deadline_us = deadline;
  if (g_wait_log != nullptr)
    std::fprintf(g_wait_log, "%lld %lld\n", static_cast<long long>(deadline),
                 static_cast<long long>(clock::NowUs()));
}

void ResetMachine() {
  vga::Reset();
  keyboard::Reset();
  ResetRuntime();
}

void SetWaitLog(std::FILE* log) {
  g_wait_log = log;
}

// The heap, its limit, the wait log, the hooks and the looping flag stay as they are. With
// RandSeed back at 0, a pass that does not seed it draws the same numbers again.
void ResetRuntime() {
  g_pending_scan.reset();
  g_text_attribute = kDefaultTextColor;
  g_io_status = 0;
  g_last_wait_deadline_us.reset();
  g_unusable_files.clear();
  RandSeed = 0;
}

bool KeyWaiting() {
  clock::TakeDueKeys();
  // After an extended key's 0 has been read, its scan code still counts as a waiting key.
  return g_pending_scan.has_value() || keyboard::BufferedKeys() > 0;
}

void BreakOut() {
  keyboard::Flush();
  // Half an extended key must not outlive the flushed buffer.
  g_pending_scan.reset();
  WriteConsoleLine("^C"_cp866);
  EndProgram(kExitBreak);
}

uint8_t ReadKeyChar() {
  clock::TakeDueKeys();
  // Ctrl+Break goes ahead of a pending scan code and of buffered keys.
  if (keyboard::BreakFlag()) BreakOut();
  uint8_t code;
  if (g_pending_scan) {
    code = *g_pending_scan;
    g_pending_scan.reset();
  } else {
    while (keyboard::BufferedKeys() == 0 && !keyboard::BreakFlag()) clock::SleepUntilKey();
    // The wait ends on a break or a key. With the break dealt with first, the buffer has a key for
    // Pop to return.
    if (keyboard::BreakFlag()) BreakOut();
    keyboard::Key key = *keyboard::Pop();
    code = key.character;
    // An extended key takes two calls: Up, with scan code 72, gives 0 and then 72.
    if (code == 0) g_pending_scan = key.scan;
  }
  CurrentPresenter().KeyRead(code);
  return code;
}

// --- A run that plays again ---

void SetLooping(bool looping) {
  g_looping = looping;
}

bool Looping() {
  return g_looping;
}

bool PassAgain() {
  if (!g_looping) return false;
  int64_t next_us = clock::NowUs() + kSignOffBetweenPassesUs;
  // Rounds up to a whole retrace cycle. The outer remainder keeps a time already on the boundary
  // from moving a full cycle on.
  next_us += (kRetraceCycleUs - next_us % kRetraceCycleUs) % kRetraceCycleUs;
  if (clock::SleepUntilKeyOrUs(next_us)) return false;
  // Unlike ResetMachine, this leaves the keyboard alone between passes.
  vga::Reset();
  ResetRuntime();
  return true;
}

// --- Console ---

void SetTextColor(uint8_t color) {
  // Only the low four bits change: 0x17 with colour 0x0C becomes 0x1C.
  g_text_attribute = static_cast<uint8_t>((g_text_attribute & 0xF0) | (color & 0x0F));
  CurrentPresenter().TextColorSet(color);
}

void WriteConsoleLine(const Text& line) {
  // The machine's own screen gets the line first, so it is there even if the host write fails.
  PutOnTextScreen(line);
  if (!CurrentPresenter().LineWritten(line, g_text_attribute & 0x0F))
    RuntimeError(kRuntimeErrorDiskWrite, "WriteConsoleLine");
}

void EndProgram(int code) {
  // The screen the program leaves is a frame of its own.
  words::FrameBegins(clock::NowUs());
  // The presenter restores the host before the list of unusable pictures goes to stderr.
  CurrentPresenter().Exiting(code);
  std::fflush(stdout);
  ReportUnusableFiles();
  ExitProcess(code);
}

void SetExitHook(ExitHook hook) {
  g_exit_hook = hook;
}

void SetHostRestore(void (*restore)()) {
  g_host_restore = restore;
}

// _exit runs no exit hook or destructors and flushes no stdio, so the host's restore and the
// output files are seen to first.
void EndOnHostFailure(const char* reason) {
  // The volatile pointer is read once, so the test and the call use the same value.
  if (auto restore = g_host_restore) restore();
  AbandonOutputFiles(reason);
  ::_exit(kExitFailure);
}

// The code is both printed and used as the exit status.
void RuntimeError(int code, std::string_view where) {
  words::FrameBegins(clock::NowUs());
  CurrentPresenter().Exiting(code);
  std::fflush(stdout);
  std::fprintf(stderr, "Runtime error %d at %.*s\n", code, static_cast<int>(where.size()),
               where.data());
  ReportUnusableFiles();
  ExitProcess(code);
}

// --- Heap ---

uint8_t* HeapAlloc(uint16_t size) {
  // An empty request takes no memory, and HeapFree accepts the null it gets.
  if (size == 0) return nullptr;
  // Filling the heap to exactly its limit is allowed. RuntimeError does not return.
  if (g_heap_in_use + size > g_heap_limit) RuntimeError(kRuntimeErrorHeapOverflow, "HeapAlloc");
  auto* block = new (std::nothrow) uint8_t[size];
  if (block == nullptr) RuntimeError(kRuntimeErrorHeapOverflow, "HeapAlloc");
  g_heap_in_use += size;
  g_blocks.insert(block);
  return block;
}

// The size must be the one given to HeapAlloc, since it is taken off the count as it stands.
void HeapFree(uint8_t* block, uint16_t size) {
  if (block == nullptr) return;
  g_blocks.erase(block);
  delete[] block;
  g_heap_in_use -= size;
}

// A limit below what is in use frees nothing; it makes the next non-empty allocation fail.
void SetHeapLimit(int64_t bytes) {
  g_heap_limit = bytes;
}

int64_t HeapInUse() {
  return g_heap_in_use;
}

// Pointers still held by callers are dead after this and must not go to HeapFree.
void FreeEveryBlock() {
  for (uint8_t* block : g_blocks) delete[] block;
  g_blocks.clear();
  g_heap_in_use = 0;
}

// --- Files ---

void FileOpenExisting(File& f, const Text& name) {
  // Set before any check, so a failed open leaves the file closed and its read-ahead empty.
  f.handle = -1;
  f.size = f.position = f.ahead_at = f.ahead_length = 0;
  std::string path = TextToUtf8(name);
  // A NUL inside the name would cut the path short at the system call and open another file.
  if (path.empty() || path.find('\0') != std::string::npos) {
    SetIoStatus(kIoFileNotFound);
    return;
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Reads of the
  // regular files that are kept open never wait anyway, so it can stay set.
  // A relative name is one in the pictures' folder.
  const int folder = PicturesFolderFd();
  int fd = ::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    // The host reports ENOENT for a missing file and a missing directory alike. Looking up the
    // directory part tells them apart: for "A/B", a missing A gives path not found.
    if (err == ENOENT && path.find('/') != std::string::npos) {
      std::string dir = path.substr(0, path.rfind('/'));
      struct stat st {};
      if (!dir.empty() && ::fstatat(folder, dir.c_str(), &st, 0) != 0) err = ENOTDIR;
    }
    SetIoStatus(IoCodeFromErrno(err));
    return;
  }
  struct stat st {};
  // Directories, devices and FIFOs can be opened too, but the reads here need a fixed size and
  // offsets.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetIoStatus(kIoAccessDenied);
    return;
  }
  f.handle = fd;
  f.size = st.st_size;
}

namespace {

// Reads up to count bytes at offset; returns how many arrived before the end
// of the file or an error.
int64_t ReadAt(int fd, uint8_t* buffer, int64_t count, int64_t offset) {
  int64_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd, buffer + done, static_cast<std::size_t>(count - done),
                          static_cast<off_t>(offset + done));
    // A signal before any data arrived is no error, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

}  // namespace

void FileReadExact(File& f, uint8_t* buffer, uint16_t n) {
  if (f.handle < 0) {
    SetIoStatus(kIoFileNotOpen);
    return;
  }
  if (n == 0) return;
  int64_t done = 0;
  // A request larger than the buffer goes straight to the caller and leaves the read-ahead as it
  // was.
  if (n > kFileReadAheadBytes) {
    done = ReadAt(f.handle, buffer, n, f.position);
  } else {
    // The buffer serves only requests that lie wholly inside it. Near the end of the file at least
    // n bytes are still asked for, and the short result shows the shortage.
    if (f.position < f.ahead_at || f.position + n > f.ahead_at + f.ahead_length) {
      // Refill from here: a buffer's worth, or up to the end of the file.
      int64_t want = std::clamp<int64_t>(f.size - f.position, n, kFileReadAheadBytes);
      f.ahead_at = f.position;
      f.ahead_length = ReadAt(f.handle, f.ahead.data(), want, f.position);
    }
    int64_t offset = f.position - f.ahead_at;
    done = std::min<int64_t>(n, f.ahead_length - offset);
    std::memcpy(buffer, f.ahead.data() + offset, static_cast<std::size_t>(done));
  }
  // The bytes that did arrive are delivered and passed over, even when the read is then marked as
  // a fault.
  f.position += done;
  if (done < n) SetIoStatus(kIoReadFault);
}

// No check against the size is made here; a position past the end shows up as a read fault.
void FileSeek(File& f, int32_t position) {
  if (f.handle < 0) {
    SetIoStatus(kIoFileNotOpen);
    return;
  }
  // The position is a 32-bit DOS offset: a negative one is far past the end,
  // where the next read finds nothing.
  f.position = static_cast<uint32_t>(position);
}

int32_t FileSizeOf(File& f) {
  if (f.handle < 0) {
    SetIoStatus(kIoFileNotOpen);
    return 0;
  }
  constexpr int64_t kMax = 0x7FFFFFFF;
  return static_cast<int32_t>(f.size > kMax ? kMax : f.size);
}

void FileClose(File& f) {
  if (f.handle < 0) {
    SetIoStatus(kIoFileNotOpen);
    return;
  }
  int rc = ::close(f.handle);
  // Cleared even if the close failed, as the number may soon belong to another file.
  f.handle = -1;
  if (rc != 0 && errno != EINTR) SetIoStatus(kIoReadFault);
}

// Reading the code clears it. Until then a later failure replaces an earlier one, and a success
// leaves it standing.
int IoStatus() {
  int code = g_io_status;
  g_io_status = 0;
  return code;
}

void NoteUnusableFile(const Text& name) {
  std::string n = TextToUtf8(name);
  // A picture that is tried repeatedly is reported once.
  for (const std::string& known : g_unusable_files)
    if (known == n) return;
  g_unusable_files.push_back(n);
}

// --- Random ---

uint16_t RandomBelow(uint16_t n) {
  // The product wraps at 32 bits, which is part of the sequence.
  RandSeed = RandSeed * 134775813u + 1u;
  // Scales the seed to 0 up to n - 1 by taking the product's upper half; n = 0 gives 0. From seed
  // 0, two calls with n = 100 give 0 and 3.
  return static_cast<uint16_t>((uint64_t{RandSeed} * n) >> 32);
}

}  // namespace platform
