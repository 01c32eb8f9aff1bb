// SPDX-License-Identifier: GPL-3.0-or-later
// The subtitles of recordings, read back with tools that are not ours: a
// video's subtitle track through FFmpeg's (its codec, language, cues, their
// times against the video's own frames, their text), the frames' and the
// lone WebVTT file, and the burnt-in band of a GIF, a WebP and an APNG
// through Pillow, the picture above it exactly the machine's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/machine_pictures.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using tikholes_test::ReadFile;
using tikholes_test::RgbPicture;
using tikholes_test::RunProgram;
using tikholes_test::RunTool;
using tikholes_test::ScratchDir;

constexpr const char* kPython = "/usr/bin/python3";  // python3, python3-pil
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFfprobe = "/usr/bin/ffprobe";
// This script does the decoding for GifAt: it is handed the recording, a folder and a list of
// moments, and leaves one picture file per moment for the test to read back.
constexpr const char* kDecoder = TIKHOLES_SOURCE_DIR "/tests/e2e/decode_recording.py";
// One refresh of the display, a video's frame: 1/70 s.
constexpr int64_t kFrameUs = 1'000'000 / 70 + 1;

// Both times are in microseconds from the start of the run, so cues compare directly with frame
// starts and with the moments given to the machine.
struct Cue {
  int64_t start_us = 0;
  int64_t end_us = 0;
  std::string text;
};

// The fields before the last are folded in base 60 into whole minutes, so the hours may be absent.
// "00:03:01.424" gives 3 minutes, then 180,000,000 + 1,424,000 = 181,424,000; "01:02.500" gives
// 62,500,000. The last field is rounded, not truncated, since a decimal such as 1.424 has no exact
// double and could land a microsecond short.
int64_t VttTimeUs(const std::string& t) {
  // [HH:]MM:SS.mmm
  int64_t us = 0;
  std::istringstream in(t);
  std::string part;
  std::vector<std::string> parts;
  while (std::getline(in, part, ':')) parts.push_back(part);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) us = us * 60 + std::stoll(parts[i]);
  return us * 60'000'000 + std::llround(std::stod(parts.back()) * 1e6);
}

// The cues of a WebVTT file (a cue's lines joined by '\n').
std::vector<Cue> ParseVtt(const std::string& vtt) {
  std::vector<Cue> cues;
  std::istringstream in(vtt);
  std::string line;
  // This check also consumes the header line. It is not fatal, so a file with a bad header is
  // still parsed and the caller's count of cues fails as well.
  EXPECT_TRUE(std::getline(in, line) && line.starts_with("WEBVTT")) << vtt.substr(0, 80);
  while (std::getline(in, line)) {
    const auto arrow = line.find(" --> ");
    // Blank lines, cue identifiers and anything else without an arrow are passed over; the text
    // lines of a cue never get here, because the inner loop below reads them up to the blank line.
    if (arrow == std::string::npos) continue;
    Cue c;
    c.start_us = VttTimeUs(line.substr(0, arrow));
    // The end time stops at the next space, which drops any cue settings after it. With no such
    // space find gives npos, and substr cuts the huge length to the rest of the line.
    c.end_us = VttTimeUs(line.substr(arrow + 5, line.find(' ', arrow + 5) - arrow - 5));
    while (std::getline(in, line) && !line.empty()) c.text += (c.text.empty() ? "" : "\n") + line;
    cues.push_back(c);
  }
  return cues;
}

// The show's subtitles alone, the run's own account of them.
std::vector<Cue> LoneSubtitles(const fs::path& folder, const std::string& language) {
  // The language is part of the name, so two languages asked for in one folder do not overwrite
  // each other.
  const fs::path vtt = folder / ("alone-" + language + ".vtt");
  auto run = RunProgram({"--subtitles-out", vtt.string(), "--subtitles", language});
  // An ASSERT cannot be used here, as it returns without a value; after a failed run the parse
  // goes on and the caller's size check stops the test.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return ParseVtt(ReadFile(vtt));
}

// ffmpeg extracts the subtitle track and ffprobe lists streams and packets, so the video test
// needs both and is skipped if either is absent.
bool HaveFfmpeg() {
  return ::access(kFfmpeg, X_OK) == 0 && ::access(kFfprobe, X_OK) == 0;
}

TEST(LoneSubtitles, AreTheWholeShowAsWebVtt) {
  ScratchDir dir;
  const std::vector<Cue> cues = LoneSubtitles(dir.path(), "en");
  ASSERT_EQ(cues.size(), 21u);
  EXPECT_EQ(cues.front().text, "The tale of how we went to Tikholes!");
  EXPECT_EQ(cues.front().start_us, 0);
  EXPECT_EQ(cues.front().end_us, 8'800'000);
  EXPECT_EQ(cues[14].text, "THE COUNTDOWN HAS BEGUN...\nREMAINING");
  EXPECT_EQ(cues.back().text, "By the way, this little program was written by Orvel, 2004v.");
  // The file holds milliseconds, so a run of 181,424,285 microseconds ends its last cue at
  // 181,424,000.
  EXPECT_EQ(cues.back().end_us, 181'424'000) << "until the program ends";
  EXPECT_EQ(LoneSubtitles(dir.path(), "ru").back().text,
            "Кстати, эту небольшую программу написал Орвель, 2004v.");
}

TEST(LoneSubtitles, FollowTheRunsKeys) {
  ScratchDir dir;
  const fs::path vtt = dir.path() / "esc.vtt";
  auto run = RunProgram({"--subtitles-out", vtt.string(), "--keys", "30000=esc"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<Cue> cues = ParseVtt(ReadFile(vtt));
  // Esc during the second traveller ends the show at the third's
  // checkpoint: the sign-off follows the second.
  ASSERT_EQ(cues.size(), 7u);
  EXPECT_EQ(cues[5].text, "Melvist");
  EXPECT_EQ(cues[6].text, "By the way, this little program was written by Orvel, 2004v.");
  // The sign-off's cue takes over at the very moment the traveller's ends, with no gap and no
  // overlap.
  EXPECT_EQ(cues[6].start_us, cues[5].end_us);
}

// The start of every picture of a video's stream, in microseconds.
std::vector<int64_t> VideoFrameStarts(const fs::path& video) {
  // Packet times are read from the container without decoding the pictures, which is enough to
  // know when each one starts.
  auto run = RunTool(kFfprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "packet=pts_time", "-of", "csv=p=0", video.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<int64_t> starts;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) starts.push_back(std::llround(std::stod(line) * 1e6));
  // Packets come in stored order, which in a video with reordered frames is not the order of
  // display. The caller's binary search needs ascending times.
  std::sort(starts.begin(), starts.end());
  return starts;
}

// One recording to make and what ffprobe should report of it: codec is its name for the subtitle
// format, code the three-letter language tag, while language is the two-letter value for the
// command line.
struct VideoCase {
  const char* what;
  const char* file;
  const char* language;
  const char* codec;
  const char* code;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in the same namespace as the struct.
void PrintTo(const VideoCase& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

class VideoSubtitlesTest : public ::testing::TestWithParam<VideoCase> {};

// The track is judged against a second run that writes the subtitles alone: texts must be equal,
// while times may differ by one frame, because a track's cues follow the video's frames.
TEST_P(VideoSubtitlesTest, AreATrackOfTheShowsCuesOnTheVideosFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "FFmpeg's tools (ffmpeg) are missing";
  const VideoCase& c = GetParam();
  ScratchDir dir;
  const fs::path video = dir.path() / c.file;
  auto run = RunProgram(
      {"--record", video.string(), "--record-size", "320x200", "--subtitles", c.language});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  auto streams = RunTool(
      kFfprobe, {"-v", "error", "-select_streams", "s", "-show_entries",
                 "stream=codec_name:stream_tags=language", "-of", "default=nw=1", video.string()});
  ASSERT_EQ(streams.exit_code, 0) << streams.err;
  // Comparing the whole output also proves that there is just one subtitle stream, since a second
  // would add lines.
  EXPECT_EQ(streams.out, std::string("codec_name=") + c.codec + "\nTAG:language=" + c.code + "\n");

  const fs::path vtt = dir.path() / "track.vtt";
  // The .vtt extension makes ffmpeg convert the track to WebVTT whatever its codec, so one parser
  // serves both containers.
  auto extracted =
      RunTool(kFfmpeg, {"-v", "error", "-i", video.string(), "-map", "0:s:0", vtt.string()});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  const std::vector<Cue> got = ParseVtt(ReadFile(vtt));
  const std::vector<Cue> want = LoneSubtitles(dir.path(), c.language);
  // This must be fatal: the loop below indexes got by the positions of want.
  ASSERT_EQ(got.size(), want.size());
  const std::vector<int64_t> frames = VideoFrameStarts(video);
  ASSERT_FALSE(frames.empty());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].text);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_LE(std::abs(got[i].start_us - want[i].start_us), kFrameUs);
    EXPECT_LE(std::abs(got[i].end_us - want[i].end_us), kFrameUs);
    // The words change with the picture: a cue starts on one of the video's
    // frames.
    auto at = std::lower_bound(frames.begin(), frames.end(), got[i].start_us - kFrameUs);
    // The search starts one frame early, so a frame slightly before the cue counts too. For a cue
    // at 1,000,000 it looks from 985,714, and the frame found must start by 1,014,286. Reaching
    // the end means that no frame is that late, and the iterator must not be dereferenced then.
    ASSERT_NE(at, frames.end());
    EXPECT_LE(std::abs(*at - got[i].start_us), kFrameUs)
        << "no frame of the video starts with the cue";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VideoSubtitlesTest,
    ::testing::Values(VideoCase{"an MP4 in English", "show.mp4", "en", "mov_text", "eng"},
                      VideoCase{"a WebM in Russian", "show.webm", "ru", "webvtt", "rus"}),
    tikholes_test::NameFromWhat{});

// Unlike a video's track, this file must agree with the lone subtitles to the microsecond, since
// both are written on the run's own clock.
TEST(FramesSubtitles, AreBesideTheFramesOnTheirClock) {
  ScratchDir dir;
  const fs::path frames = dir.path() / "frames";
  auto run = RunProgram({"--frames", frames.string(), "--subtitles", "en"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<Cue> got = ParseVtt(ReadFile(frames / "subtitles.vtt"));
  const std::vector<Cue> want = LoneSubtitles(dir.path(), "en");
  ASSERT_EQ(got.size(), want.size());
  std::vector<int64_t> starts;
  std::istringstream list(ReadFile(frames / "frames.txt"));
  // Each entry has three fields; length is unused but must be read to keep the next name in step.
  // The loop ends when a full entry can no longer be read.
  for (std::string name, start, length; list >> name >> start >> length;)
    starts.push_back(std::stoll(start));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].start_us, want[i].start_us);
    EXPECT_EQ(got[i].end_us, want[i].end_us);
    // To the millisecond a frame starts with it (the file's precision).
    auto at = std::lower_bound(starts.begin(), starts.end(), got[i].start_us - 500);
    ASSERT_NE(at, starts.end());
    EXPECT_LE(std::abs(*at - got[i].start_us), 500) << got[i].text;
  }
  // Without subtitles, none.
  const fs::path off = dir.path() / "frames-off";
  run = RunProgram({"--frames", off.string(), "--keys", "1000=esc,2000=x"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The list of frames shows that the recording was really made, so the missing subtitle file
  // below is not just the result of a run that wrote nothing.
  EXPECT_TRUE(fs::exists(off / "frames.txt"));
  EXPECT_FALSE(fs::exists(off / "subtitles.vtt"));
}

// An animation's pictures at moments, through Pillow.
std::vector<RgbPicture> GifAt(const fs::path& gif, const fs::path& scratch,
                              const std::vector<int64_t>& moments_us) {
  std::vector<std::string> args = {kDecoder, "gif", gif.string(), scratch.string()};
  // The decoder takes its moments in milliseconds with a fraction: 135,060,000 microseconds
  // becomes 135060.
  for (int64_t us : moments_us) args.push_back(std::to_string(static_cast<double>(us) / 1000.0));
  auto run = RunTool(kPython, args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<RgbPicture> pictures;
  for (std::size_t i = 0; i < moments_us.size(); ++i) {
    // The decoder names its output by position: file 0 holds the picture at the first moment, as a
    // text width and height followed by raw RGB bytes.
    std::ifstream in(scratch / std::to_string(i), std::ios::binary);
    RgbPicture p;
    in >> p.width >> p.height;
    // Exactly one separator byte is skipped. Skipping whitespace in general would also eat leading
    // pixel bytes that happen to equal a space or a newline.
    in.get();
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    pictures.push_back(std::move(p));
  }
  return pictures;
}

struct BurntCase {
  const char* what;
  const char* file;
};

void PrintTo(const BurntCase& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

class BurntSubtitlesTest : public ::testing::TestWithParam<BurntCase> {};

TEST_P(BurntSubtitlesTest, AreABandUnderThePictureWhoseEveryPixelStays) {
  // The interpreter is checked first, so the import is tried only when there is something to run
  // it.
  if (::access(kPython, X_OK) != 0 || RunTool(kPython, {"-c", "import PIL"}).exit_code != 0)
    GTEST_SKIP() << "Pillow (python3-pil) is missing";
  ScratchDir dir;
  const fs::path gif = dir.path() / GetParam().file;
  auto run = RunProgram({"--record", gif.string(), "--subtitles", "en", "--subtitles-burn"});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  struct Moment {
    const char* what;
    int64_t us;
    // Whether text is on the screen at this moment, which decides if the band must hold lit pixels
    // or none.
    bool words;
  };
  const Moment moments[] = {
      {"the title", 5'000'000, true},      {"a traveller", 30'000'000, true},
      {"the fire", 135'060'000, true},     {"black, before the greeting", 83'600'000, false},
      {"the sign-off", 179'500'000, true},
  };
  std::vector<int64_t> us;
  for (const Moment& m : moments) us.push_back(m.us);
  const std::vector<RgbPicture> machine = tikholes_test::MachinePicturesAt(us);
  ASSERT_EQ(machine.size(), us.size());
  const std::vector<RgbPicture> got = GifAt(gif, dir.path(), us);
  for (std::size_t i = 0; i < us.size(); ++i) {
    SCOPED_TRACE(moments[i].what);
    ASSERT_EQ(got[i].width, 640);
    ASSERT_EQ(got[i].height, 576) << "the picture's 480 rows and a band of 96";
    // The machine's picture may be 320 or 640 wide; nearest scaling brings it to 640 x 480 without
    // mixing colours, which is what allows a byte-for-byte comparison.
    const RgbPicture want = tikholes_test::ScaledNearest(machine[i], 640, 480);
    const std::size_t picture_bytes = want.rgb.size();
    EXPECT_TRUE(std::equal(want.rgb.begin(), want.rgb.end(), got[i].rgb.begin()))
        << "the picture above the band is not the machine's";
    // The band: the text lighter than its ground, or nothing at all.
    std::size_t lit = 0, total = 0;
    // Rows are stored from the top down, so the band starts right after the picture's 640 x 480 x
    // 3 = 921,600 bytes.
    const uint8_t* band = got[i].rgb.data() + picture_bytes;
    // The band's first pixel stands for the ground, and a pixel is lit if the sum of its channels
    // is greater. This relies on no text reaching the top left corner.
    for (std::size_t k = 0; k + 2 < got[i].rgb.size() - picture_bytes; k += 3, ++total)
      lit += band[k] + band[k + 1] + band[k + 2] > band[0] + band[1] + band[2];
    if (moments[i].words) {
      // The band has 640 x 96 = 61,440 pixels, so more than 307 must be lit, enough to rule out
      // stray dots, and fewer than 30,720, so that a filled band does not pass for text.
      EXPECT_GT(lit, total / 200) << "no text in the band";
      EXPECT_LT(lit, total / 2);
    } else {
      EXPECT_EQ(lit, 0u) << "text in the band with no words on the screen";
    }
  }
}

// The animations, which have no subtitle track.
INSTANTIATE_TEST_SUITE_P(Animations, BurntSubtitlesTest,
                         ::testing::Values(BurntCase{"a GIF", "show.gif"},
                                           BurntCase{"a WebP", "show.webp"},
                                           BurntCase{"an APNG", "show.png"}),
                         tikholes_test::NameFromWhat{});

}  // namespace
