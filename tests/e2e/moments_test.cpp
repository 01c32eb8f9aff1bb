// SPDX-License-Identifier: GPL-3.0-or-later
// The show at any moment and for ever, on the virtual clock: the chapters
// are where the machine's events put them, a run from any moment traces as
// the plain run does from there, a looping run plays the same pass again
// and again in the same memory, and an excerpt is the plain recording's own
// frames over its span.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;
using tikholes_test::RunProgram;
using tikholes_test::RunTool;
using tikholes_test::ScratchDir;

struct TraceLine {
  int64_t t_us;
  std::string rest;  // the event and its fields
  bool operator==(const TraceLine&) const = default;
};

std::vector<TraceLine> Trace(const std::string& text) {
  std::vector<TraceLine> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::size_t space = line.find(' ');
    lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
  }
  return lines;
}

// The plain run's trace from at_us on, its times counted from there.
std::vector<TraceLine> From(const std::vector<TraceLine>& trace, int64_t at_us) {
  std::vector<TraceLine> from;
  for (const TraceLine& l : trace)
    if (l.t_us >= at_us) from.push_back({l.t_us - at_us, l.rest});
  return from;
}

void ExpectSameTrace(const std::vector<TraceLine>& got, const std::vector<TraceLine>& want) {
  ASSERT_FALSE(want.empty());
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i)
    ASSERT_EQ(got[i].t_us, want[i].t_us)
        << "first difference at line " << i + 1 << ": " << got[i].rest << " / " << want[i].rest;
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i)
    ASSERT_EQ(got[i].rest, want[i].rest) << "first difference at line " << i + 1;
  EXPECT_EQ(got.size(), want.size());
}

const std::vector<TraceLine>& PlainTrace() {
  static const std::vector<TraceLine> trace = [] {
    auto run = RunProgram({"--trace", "-"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return Trace(run.out);
  }();
  return trace;
}

// The nth event of a trace (the plain one's) that begins with what
// ("wait 160").
int64_t NthEventUs(const std::string& what, int nth,
                   const std::vector<TraceLine>& trace = PlainTrace()) {
  for (const TraceLine& l : trace)
    if (l.rest.compare(0, what.size(), what) == 0 &&
        (l.rest.size() == what.size() || l.rest[what.size()] == ' ') && --nth == 0)
      return l.t_us;
  ADD_FAILURE() << "no " << what << " in the trace";
  return -1;
}

struct Listed {
  int64_t at_ms;
  std::string name;
  std::string others;
};

// --chapters' lines: "1:52.124  fire  (other, names)", the last "(the end)".
std::vector<Listed> ListChapters(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"--chapters"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto run = RunProgram(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<Listed> listed;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    int minutes = 0, seconds = 0, ms = 0;
    char name[64] = {};
    EXPECT_EQ(std::sscanf(line.c_str(), "%d:%d.%d  %63s", &minutes, &seconds, &ms, name), 4)
        << line;
    std::size_t open = line.find('(');
    listed.push_back({(minutes * 60 + seconds) * 1000 + ms, name,
                      open == std::string::npos ? "" : line.substr(open)});
  }
  return listed;
}

TEST(ChaptersTest, EachChapterIsWhereTheMachinesEventsPutIt) {
  struct Want {
    std::string name;
    std::string event;  // in the plain trace
    int nth;
    std::string others = "";
  };
  const std::vector<Want> want = {
      {"title", "mode 19", 1},
      {"crew.1", "wait 8000", 1, "(tobrek, crew)"},
      {"crew.2", "wait 8000", 2, "(melvist)"},
      {"crew.3", "wait 8000", 3, "(gorvint)"},
      {"crew.4", "wait 8000", 4, "(helmur)"},
      {"crew.5", "wait 8000", 5, "(orvel)"},
      {"crew.6", "wait 8000", 6, "(bulvex)"},
      {"crew.7", "wait 8000", 7, "(quiro)"},
      {"crew.8", "wait 8000", 8, "(zemfal)"},
      {"countdown", "wait 2000", 1},
      {"fire", "wait 160", 1},
      {"drip", "wait 5", 1},
      {"closing", "wait 12000", 1},
      {"sign-off", "mode 3", 1},
  };
  const auto listed = ListChapters();
  ASSERT_EQ(listed.size(), want.size() + 1);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(listed[i].name, want[i].name);
    EXPECT_EQ(listed[i].others, want[i].others);
    EXPECT_EQ(listed[i].at_ms, NthEventUs(want[i].event, want[i].nth) / 1000);
  }
  EXPECT_EQ(listed.back().others, "(the end)");
  EXPECT_EQ(listed.back().at_ms, PlainTrace().back().t_us / 1000);
}

TEST(ChaptersTest, ARunCutShortByEscHasOnlyTheChaptersItReaches) {
  // Esc before the second traveller's turn: read at its checkpoint.
  const auto listed = ListChapters({"--keys", "30000=esc"});
  std::vector<std::string> names;
  for (const Listed& l : listed) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"title", "crew.1", "crew.2", "sign-off", "(the"}));
  EXPECT_EQ(listed[3].at_ms, 35'200);
}

struct StartCase {
  std::string what;
  std::vector<std::string> args;  // beside --trace -
  std::vector<std::string> plain_args;
  int64_t at_us;  // the moment; -1: the chapter's own time in the plain trace
  std::string chapter_event = "";
  int nth = 0;
};

void PrintTo(const StartCase& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

class StartAtTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartAtTest, TheTraceFromThereIsThePlainRunsFromThatMoment) {
  const StartCase& c = GetParam();
  std::vector<std::string> plain = {"--trace", "-"};
  plain.insert(plain.end(), c.plain_args.begin(), c.plain_args.end());
  auto plain_run = RunProgram(plain);
  ASSERT_EQ(plain_run.exit_code, 0) << plain_run.err;
  const auto plain_trace = Trace(plain_run.out);
  int64_t at_us = c.at_us >= 0 ? c.at_us : NthEventUs(c.chapter_event, c.nth, plain_trace);
  std::vector<std::string> args = {"--trace", "-"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto run = RunProgram(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectSameTrace(Trace(run.out), From(plain_trace, at_us));
}

std::vector<StartCase> StartCases() {
  const std::vector<std::pair<std::string, std::pair<std::string, int>>> chapters = {
      {"title", {"mode 19", 1}},    {"crew.1", {"wait 8000", 1}},    {"crew", {"wait 8000", 1}},
      {"crew.2", {"wait 8000", 2}}, {"gorvint", {"wait 8000", 3}},   {"crew.4", {"wait 8000", 4}},
      {"crew.5", {"wait 8000", 5}}, {"crew.6", {"wait 8000", 6}},    {"crew.7", {"wait 8000", 7}},
      {"crew.8", {"wait 8000", 8}}, {"countdown", {"wait 2000", 1}}, {"fire", {"wait 160", 1}},
      {"drip", {"wait 5", 1}},      {"closing", {"wait 12000", 1}},  {"sign-off", {"mode 3", 1}},
  };
  std::vector<StartCase> cases;
  for (const auto& [name, cue] : chapters)
    cases.push_back({"chapter " + name, {"--start-at", name}, {}, -1, cue.first, cue.second});
  // Within a pause, within the fade, and the keys on the way there.
  cases.push_back({"95 s, within a digit's pause", {"--start-at", "95"}, {}, 95'000'000});
  cases.push_back({"1:24.5, within the fade", {"--start-at", "1:24.114"}, {}, 84'114'000});
  cases.push_back({"the fire, with keys before and after",
                   {"--start-at", "fire", "--keys", "20000=x,40000=pause,41000=y,130000=esc"},
                   {"--keys", "20000=x,40000=pause,41000=y,130000=esc"},
                   -1,
                   "wait 160",
                   1});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, StartAtTest, ::testing::ValuesIn(StartCases()),
                         tikholes_test::NameFromWhat());

struct Refused {
  std::string what;
  std::vector<std::string> args;
  std::string says;
};

void PrintTo(const Refused& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

class MomentRefusedTest : public ::testing::TestWithParam<Refused> {};

TEST_P(MomentRefusedTest, SaysWhyInOneLineBeforeAnythingRuns) {
  const Refused& c = GetParam();
  auto run = RunProgram(c.args);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, MomentRefusedTest,
    ::testing::Values(
        Refused{"a chapter the show does not have",
                {"--trace", "-", "--start-at", "crew.9"},
                "no chapter 'crew.9': the chapters are title, crew.1 (tobrek, crew)"},
        Refused{"a time that is none", {"--trace", "-", "--start-at", "1:75"}, "is no time"},
        Refused{"a chapter the run does not reach",
                {"--trace", "-", "--keys", "30000=esc", "--start-at", "fire"},
                "--start-at fire: the show ends before that chapter, at 0:38.200"},
        Refused{"an excerpt that ends before it begins",
                {"--record", "x.gif", "--from", "drip", "--to", "fire"},
                "--to must come after --from"},
        Refused{"an excerpt of no recording",
                {"--trace", "-", "--from", "fire"},
                "--from cannot be used with --trace"},
        Refused{"a start in a recording",
                {"--record", "x.gif", "--start-at", "fire"},
                "--start-at cannot be used with --record"},
        Refused{"a loop in a recording",
                {"--loop", "--frames", "f"},
                "--frames cannot be used with --loop"},
        Refused{"chapters of a window",
                {"--chapters", "--window"},
                "--window cannot be used with --chapters"}),
    tikholes_test::NameFromWhat());

// The process's resident memory in kB, from /proc.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(LoopTest, TwentyPassesTraceAsTheFirstInTheSameMemory) {
  constexpr int kPasses = 20;
  // Under AddressSanitizer, freed memory waits in quarantine before it is
  // used again: none here, so that the memory measured is the program's.
  const char* asan = std::getenv("ASAN_OPTIONS");
  tikholes_test::Child child = tikholes_test::Spawn(
      {TIKHOLES_BINARY, "--trace", "-", "--loop"},
      {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0"}}, true,
      TIKHOLES_PICTURES);
  ASSERT_GT(child.pid, 0);
  // The trace as it comes, cut into passes at each switch to graphics.
  std::vector<std::vector<TraceLine>> passes;
  std::map<int, long> memory_kb;  // at the start of a pass
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (static_cast<int>(passes.size()) <= kPasses &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{child.out, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[65536];
    ssize_t n = ::read(child.out, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      TraceLine l = Trace(line).front();
      if (l.rest == "mode 19") {
        passes.emplace_back();
        memory_kb[static_cast<int>(passes.size())] = ResidentKb(child.pid);
      }
      ASSERT_FALSE(passes.empty()) << line;
      passes.back().push_back(l);
    }
  }
  ::kill(child.pid, SIGKILL);
  tikholes_test::WaitFor(child.pid, std::chrono::seconds(10));
  ::close(child.out);
  ASSERT_GT(static_cast<int>(passes.size()), kPasses) << "the loop stopped";
  passes.pop_back();  // the one under way
  const std::vector<TraceLine> first = From(passes[0], passes[0].front().t_us);
  for (int i = 1; i < kPasses; ++i) {
    SCOPED_TRACE("pass " + std::to_string(i + 1));
    ExpectSameTrace(
        From(passes[static_cast<std::size_t>(i)], passes[static_cast<std::size_t>(i)].front().t_us),
        first);
    // The sign-off stays 3 s, then the next pass starts on the retrace's
    // 100 ms cycle.
    int64_t gap = passes[static_cast<std::size_t>(i)].front().t_us - passes[i - 1].back().t_us;
    EXPECT_GE(gap, 3'000'000);
    EXPECT_LT(gap, 3'100'000);
  }
  // The pass ends on the sign-off, and no key is read.
  EXPECT_EQ(first.back().rest.substr(0, 5), "line ");
  // The memory stays where it was once the first passes have made their
  // allocations (and the allocator its own books): over the last ten passes
  // it grows by less than a leak of 16 kB a pass would take.
  ASSERT_GT(memory_kb[kPasses / 2], 0);
  EXPECT_LE(memory_kb[kPasses], memory_kb[kPasses / 2] + 160)
      << "kB at the start of pass " << kPasses / 2 << " and of the last";
}

TEST(LoopTest, EscStillEndsALoopingRunWithTheSignOffAndAKey) {
  // Esc in the second pass: its next checkpoint, then the sign-off's key.
  auto run = RunProgram({"--trace", "-", "--loop", "--keys", "190000=esc"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto trace = Trace(run.out);
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[trace.size() - 3].rest, "key 13");  // Enter 3 s on
  EXPECT_EQ(trace.back().rest, "exit 0");
  EXPECT_LT(trace.back().t_us, 200'000'000);
  EXPECT_GT(trace.back().t_us, 181'500'000);
}

TEST(LoopTest, AKeyDuringTheSignOffBetweenPassesEndsTheProgram) {
  auto run = RunProgram({"--trace", "-", "--loop", "--keys", "180000=q"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto trace = Trace(run.out);
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[trace.size() - 3], (TraceLine{180'000'000, "key 113"}));
  EXPECT_EQ(trace.back().rest, "exit 0");
}

// --- Excerpts ---

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kGifFrames = TIKHOLES_SOURCE_DIR "/tests/e2e/gif_frames.py";

struct GifFrame {
  int delay_cs;
  std::string digest;  // of the whole picture as shown
  bool operator==(const GifFrame&) const = default;
};

// The GIF's frames as a decoder that is not ours shows them (Pillow), and
// how often it plays (0: for ever).
std::vector<GifFrame> GifFrames(const fs::path& gif, int& loop) {
  auto run = RunTool(kPython, {kGifFrames, gif.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<GifFrame> frames;
  std::istringstream in(run.out);
  std::string word;
  in >> word >> loop;
  EXPECT_EQ(word, "loop");
  for (GifFrame f; in >> f.delay_cs >> f.digest;) frames.push_back(f);
  return frames;
}

bool PillowAvailable() {
  return ::access(kPython, X_OK) == 0 && RunTool(kPython, {"-c", "import PIL"}).exit_code == 0;
}

TEST(ExcerptTest, AGifFromTheFireToTheDripIsThePlainRecordingsFramesOverThatSpan) {
  if (!PillowAvailable()) GTEST_SKIP() << "Pillow (python3-pil) is missing";
  ScratchDir scratch;
  const fs::path whole = scratch.path() / "whole.gif", part = scratch.path() / "fire.gif";
  auto a = RunProgram({"--record", whole.string(), "--record-size", "320x200"});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  auto b = RunProgram(
      {"--record", part.string(), "--record-size", "320x200", "--from", "fire", "--to", "drip"});
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const int64_t from_cs = NthEventUs("wait 160", 1) / 10'000;
  const int64_t to_cs = NthEventUs("wait 5", 1) / 10'000;
  int loop_whole = -1, loop_part = -1;
  std::vector<GifFrame> all = GifFrames(whole, loop_whole);
  std::vector<GifFrame> got = GifFrames(part, loop_part);
  // The plain recording's frames that start in the span.
  std::vector<GifFrame> want;
  int64_t t_cs = 0;
  for (const GifFrame& f : all) {
    if (t_cs >= from_cs && t_cs < to_cs) want.push_back(f);
    t_cs += f.delay_cs;
  }
  ASSERT_GT(want.size(), 200u);
  EXPECT_EQ(got, want);
  int64_t total_cs = 0;
  for (const GifFrame& f : got) total_cs += f.delay_cs;
  EXPECT_EQ(total_cs, to_cs - from_cs) << "the delays add up to the span";
  EXPECT_EQ(loop_part, 0) << "it plays for ever";

  // At the lossless limit still: gifsicle's hardest optimisation finds at
  // most 1% to take away.
  const std::string gifsicle = tikholes_test::FindInPath("gifsicle");
  if (gifsicle.empty()) GTEST_SKIP() << "gifsicle is missing";
  const fs::path squeezed = scratch.path() / "squeezed.gif";
  auto g = RunTool(gifsicle, {"-O3", part.string(), "-o", squeezed.string()});
  ASSERT_EQ(g.exit_code, 0) << g.err;
  EXPECT_GE(static_cast<double>(fs::file_size(squeezed)),
            0.99 * static_cast<double>(fs::file_size(part)));
}

TEST(ExcerptTest, FramesFromATimeToAChapterAreThePlainFramesOverThatSpan) {
  ScratchDir scratch;
  const fs::path whole = scratch.path() / "whole", part = scratch.path() / "part";
  auto a = RunProgram({"--frames", whole.string()});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  auto b = RunProgram({"--frames", part.string(), "--from", "94.5", "--to", "fire"});
  ASSERT_EQ(b.exit_code, 0) << b.err;
  // frames.txt: a frame a line, its file, start and length (us).
  struct ListedFrame {
    std::string file;
    int64_t start_us, length_us;
  };
  const auto read = [](const fs::path& folder) {
    std::vector<ListedFrame> frames;
    std::ifstream in(folder / "frames.txt");
    for (ListedFrame f; in >> f.file >> f.start_us >> f.length_us;) frames.push_back(f);
    return frames;
  };
  const auto all = read(whole);
  const auto got = read(part);
  const int64_t from_us = 94'500'000, to_us = NthEventUs("wait 160", 1);
  std::vector<ListedFrame> want;
  for (const ListedFrame& f : all) {
    int64_t start = std::max(f.start_us, from_us), end = std::min(f.start_us + f.length_us, to_us);
    if (end > start) want.push_back({f.file, start - from_us, end - start});
  }
  ASSERT_GT(want.size(), 5u);
  ASSERT_EQ(got.size(), want.size());
  int64_t total_us = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(got[i].file);
    EXPECT_EQ(got[i].start_us, want[i].start_us);
    EXPECT_EQ(got[i].length_us, want[i].length_us);
    EXPECT_EQ(tikholes_test::ReadFile(part / got[i].file),
              tikholes_test::ReadFile(whole / want[i].file));
    total_us += got[i].length_us;
  }
  EXPECT_EQ(total_us, to_us - from_us);
}

TEST(ExcerptTest, AVideoExcerptLastsItsSpanAndCarriesTheChaptersInIt) {
  const std::string ffprobe = tikholes_test::FindInPath("ffprobe");
  if (ffprobe.empty()) GTEST_SKIP() << "FFmpeg's tools (ffmpeg) are missing";
  ScratchDir scratch;
  for (const char* name : {"part.mp4", "part.webm"}) {
    SCOPED_TRACE(name);
    const fs::path video = scratch.path() / name;
    auto run = RunProgram(
        {"--record", video.string(), "--record-size", "640x480", "--from", "100", "--to", "drip"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto probe = RunTool(ffprobe, {"-v", "error", "-show_entries",
                                   "format=duration:chapter=start_time:chapter_tags=title", "-of",
                                   "compact", video.string()});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    // countdown (the moment is in it), fire (at 12.124 s), drip (at the end:
    // none, the excerpt ends there).
    EXPECT_NE(probe.out.find("chapter|start_time=0.000000|tag:title=countdown"), std::string::npos)
        << probe.out;
    EXPECT_NE(probe.out.find("|tag:title=fire"), std::string::npos) << probe.out;
    EXPECT_EQ(probe.out.find("tag:title=drip"), std::string::npos) << probe.out;
    std::size_t at = probe.out.find("format|duration=");
    ASSERT_NE(at, std::string::npos) << probe.out;
    EXPECT_NEAR(std::stod(probe.out.substr(at + 16)), 44.424, 0.05);
  }
}

}  // namespace
