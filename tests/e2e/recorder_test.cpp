// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings of the whole show, decoded by decoders that are not ours
// (Pillow; FFmpeg's tools for video), against the machine's own picture at
// moments of each scene.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/machine_pictures.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using tikholes_test::MachinePicturesAt;
using tikholes_test::RgbPicture;
using tikholes_test::RunProgram;
using tikholes_test::RunTool;
using tikholes_test::ScratchDir;

constexpr const char* kPython = "/usr/bin/python3";  // python3, python3-pil
constexpr const char* kDecoder = TIKHOLES_SOURCE_DIR "/tests/e2e/decode_recording.py";
// A whole run: the graphics part, then the sign-off until the Enter 3 s on.
constexpr double kRunMs = 181'424.285;

struct Moment {
  const char* what;
  int64_t us;
};
// Each in the middle of a picture that lasts, away from any change.
const std::vector<Moment> kMoments = {
    {"the title falling", 5'000'000},
    {"a traveller", 30'000'000},
    {"the fire", 135'060'000},
    {"the last closing line", 172'000'000},
    {"the sign-off, cursor lit", 179'500'000},
    {"the sign-off, cursor dark", 180'050'000},
};

const std::vector<RgbPicture>& MachinePictures() {
  static const std::vector<RgbPicture> pictures = [] {
    std::vector<int64_t> us;
    for (const Moment& m : kMoments) us.push_back(m.us);
    return MachinePicturesAt(us);
  }();
  return pictures;
}

struct Decoded {
  std::map<std::string, std::string> info;  // "size" -> "640 480", ...
  std::vector<RgbPicture> pictures;
};

// Runs the decoder of kind (gif, frames, video) on path.
Decoded Decode(const std::string& kind, const fs::path& path, const fs::path& scratch) {
  std::vector<std::string> args = {kDecoder, kind, path.string(), scratch.string()};
  for (const Moment& m : kMoments)
    args.push_back(std::to_string(static_cast<double>(m.us) / 1000.0));
  auto run = RunTool(kPython, args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Decoded d;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    auto space = line.find(' ');
    d.info[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  for (std::size_t i = 0; i < kMoments.size(); ++i) {
    std::ifstream in(scratch / std::to_string(i), std::ios::binary);
    RgbPicture p;
    in >> p.width >> p.height;
    in.get();
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    d.pictures.push_back(std::move(p));
  }
  return d;
}

bool DecodersAvailable() {
  return ::access(kPython, X_OK) == 0 && RunTool(kPython, {"-c", "import PIL"}).exit_code == 0;
}

// The decoded pictures against the machine's at the recording's size:
// exactly (scaled the nearest way), or, for a video, (scaled the window's
// sharp way) to a PSNR of at least min_psnr.
void ExpectPicturesMatch(const Decoded& d, int width, int height, double min_psnr = 0) {
  ASSERT_EQ(MachinePictures().size(), kMoments.size());
  for (std::size_t i = 0; i < kMoments.size(); ++i) {
    SCOPED_TRACE(kMoments[i].what);
    RgbPicture want = tikholes_test::ScaledNearest(MachinePictures()[i], width, height);
    const RgbPicture& got = d.pictures[i];
    ASSERT_EQ(got.width, width);
    ASSERT_EQ(got.height, height);
    ASSERT_EQ(got.rgb.size(), want.rgb.size());
    if (min_psnr == 0) {
      std::size_t wrong = 0;
      for (std::size_t k = 0; k < want.rgb.size(); k += 3)
        wrong += want.rgb[k] != got.rgb[k] || want.rgb[k + 1] != got.rgb[k + 1] ||
                 want.rgb[k + 2] != got.rgb[k + 2];
      EXPECT_EQ(wrong, 0u) << "pixels that differ";
    } else {
      auto psnr = d.info.find("psnr-" + std::to_string(i));
      ASSERT_NE(psnr, d.info.end());
      EXPECT_GE(std::stod(psnr->second), min_psnr);
    }
  }
}

// The wanted pictures of a video, for the decoder to measure against.
void WriteVideoReferences(const fs::path& folder, int width, int height) {
  ASSERT_EQ(MachinePictures().size(), kMoments.size());
  for (std::size_t i = 0; i < kMoments.size(); ++i) {
    RgbPicture want = tikholes_test::ScaledSharp(MachinePictures()[i], width, height);
    std::ofstream(folder / ("reference-" + std::to_string(i) + ".rgb"), std::ios::binary)
        .write(reinterpret_cast<const char*>(want.rgb.data()),
               static_cast<std::streamsize>(want.rgb.size()));
  }
}

TEST(RecorderTest, TheMachinesPicturesAreThoseOfEachScene) {
  // Guards the comparisons below: the moments show different pictures.
  const auto& p = MachinePictures();
  ASSERT_EQ(p.size(), kMoments.size());
  for (std::size_t i = 0; i + 1 < p.size(); ++i) EXPECT_NE(p[i].rgb, p[i + 1].rgb) << i;
  EXPECT_EQ(p.back().width, 640);
  EXPECT_EQ(p.front().width, 320);
}

struct GifCase {
  std::vector<std::string> args;
  int width;
  int height;
  const char* loop;  // the NETSCAPE2.0 count as Pillow reads it
};

TEST(RecorderTest, GifFramesAreTheMachinesPicturesForTheWholeRun) {
  if (!DecodersAvailable()) GTEST_SKIP() << "Pillow (python3-pil) is missing";
  const std::vector<GifCase> cases = {
      {{}, 640, 480, "0"},
      {{"--record-size", "320x200", "--record-loops", "3"}, 320, 200, "2"},
      {{"--record-size", "640x400", "--record-loops", "1"}, 640, 400, "none"},
  };
  for (const GifCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ScratchDir scratch;
    fs::path gif = scratch.path() / "show.gif";
    std::vector<std::string> args = {"--record", gif.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = RunProgram(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // One summary line.
    EXPECT_EQ(run.err.rfind("show.gif: 181.4 s, ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    Decoded d = Decode("gif", gif, scratch.path());
    EXPECT_EQ(d.info["size"], std::to_string(c.width) + " " + std::to_string(c.height));
    EXPECT_EQ(d.info["loop"], c.loop);
    EXPECT_NEAR(std::stod(d.info["duration_ms"]), kRunMs, 10.0);
    // No frame shorter than browsers show (they stretch those to 0.1 s).
    EXPECT_GE(std::stoi(d.info["shortest_ms"]), 20);
    ExpectPicturesMatch(d, c.width, c.height);
  }
}

struct FramesCase {
  std::vector<std::string> args;
  int width;
  int height;
  const char* aspect;  // pHYs: pixels per unit across, down
};

TEST(RecorderTest, FramesArePalettedPngsOfTheMachinesPicturesForTheWholeRun) {
  if (!DecodersAvailable()) GTEST_SKIP() << "Pillow (python3-pil) is missing";
  const std::vector<FramesCase> cases = {
      {{}, 320, 200, "6 5"},
      {{"--record-size", "640x480"}, 640, 480, "1 1"},
  };
  for (const FramesCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ScratchDir scratch;
    fs::path folder = scratch.path() / "frames";
    std::vector<std::string> args = {"--frames", folder.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = RunProgram(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.rfind("frames/: 181.4 s, ", 0), 0u) << run.err;

    Decoded d = Decode("frames", folder, scratch.path());
    EXPECT_EQ(d.info["size"], std::to_string(c.width) + " " + std::to_string(c.height));
    EXPECT_EQ(d.info["mode"], "P");
    EXPECT_EQ(d.info["aspect"], c.aspect);
    EXPECT_DOUBLE_EQ(std::stod(d.info["duration_ms"]), kRunMs);
    ExpectPicturesMatch(d, c.width, c.height);
  }
}

struct VideoCase {
  const char* file_name;
  std::vector<std::string> args;
  int width;
  int height;
  const char* codec;  // and pixel format, as ffprobe names them
};

TEST(RecorderTest, VideoFramesAreCloseToTheMachinesPicturesForTheWholeRun) {
  if (!DecodersAvailable() || ::access("/usr/bin/ffprobe", X_OK) != 0)
    GTEST_SKIP() << "Pillow (python3-pil) or FFmpeg's tools (ffmpeg) are missing";
  const std::vector<VideoCase> cases = {
      {"show.mp4", {}, 1440, 1080, "h264 yuv420p"},
      {"show.webm", {"--record-size", "640x480"}, 640, 480, "vp9 yuv420p"},
      {"show.webm",
       {"--record-size", "640x480", "--record-chroma", "444"},
       640,
       480,
       "vp9 yuv444p"},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.file_name);
    ScratchDir scratch;
    fs::path video = scratch.path() / c.file_name;
    std::vector<std::string> args = {"--record", video.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = RunProgram(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.rfind(std::string(c.file_name) + ": 181.4 s, ", 0), 0u) << run.err;

    WriteVideoReferences(scratch.path(), c.width, c.height);
    Decoded d = Decode("video", video, scratch.path());
    EXPECT_EQ(d.info["size"], std::to_string(c.width) + " " + std::to_string(c.height));
    EXPECT_EQ(d.info["codec"], c.codec);
    // To the display's refresh (1/70 s) after the run's last microsecond.
    EXPECT_NEAR(std::stod(d.info["duration_ms"]), kRunMs, 1000.0 / 70);
    ExpectPicturesMatch(d, c.width, c.height, 40.0);
  }
}

TEST(RecorderTest, AProgressBarShowsOnlyWhenStandardErrorIsATerminal) {
  ScratchDir scratch;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);
  tikholes_test::RunHooks hooks;
  hooks.in_child = [&slave] {
    int fd = ::open(slave.c_str(), O_RDWR);
    ::dup2(fd, 2);
  };
  // The terminal is read while the recording runs: a full one would hold
  // the program in its next write. The reader ends when the program has
  // closed its side (the read fails with EIO then).
  std::string shown;
  std::thread reader([master, &shown] {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
  });
  // The largest GIF: a recording that takes long enough, on any machine,
  // for the bar to be drawn again with some of the run done.
  auto run = tikholes_test::RunProgramWith(
      {"--record", (scratch.path() / "show.gif").string(), "--record-size", "1600x1200"}, hooks);
  reader.join();
  ::close(master);
  EXPECT_EQ(run.exit_code, 0);
  // The bar, redrawn in place, then the summary in its stead.
  EXPECT_NE(shown.find("\rshow.gif [#"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 181.4 s, "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\x1b[Kshow.gif: 181.4 s, "), std::string::npos) << shown;
}

TEST(RecorderTest, AFramesFolderThatCannotBeMadeSaysWhy) {
  ScratchDir scratch;
  std::ofstream(scratch.path() / "file") << "a file";
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {scratch.path() / "missing" / "frames", "No such file or directory"},
      {scratch.path() / "file", "Not a directory"},
  };
  for (const auto& [folder, reason] : cases) {
    auto run = RunProgram({"--frames", folder.string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "tikholes: cannot write the frames '" + folder.string() + "': " + reason + "\n");
  }
}

TEST(RecorderTest, ARecordingSizeOutsideTheListIsRefusedBeforeAnythingRuns) {
  ScratchDir scratch;
  auto run =
      RunProgram({"--record", (scratch.path() / "show.gif").string(), "--record-size", "800x600"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("320x200|640x400|640x480|1280x960|1600x1200"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}  // namespace
