// SPDX-License-Identifier: GPL-3.0-or-later
// Animated recordings of the whole show (GIF, WebP, APNG) decoded frame by
// frame by decoders that are not ours (giflib and Pillow for the GIF,
// libwebp and Pillow for the WebP, Pillow and FFmpeg for the APNG), every
// frame against the pictures the machine showed.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <webp/demux.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/machine_frames.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using tikholes_test::MachinePicturesShown;
using tikholes_test::ReadFile;
using tikholes_test::RunProgram;
using tikholes_test::RunTool;
using tikholes_test::ScratchDir;
using tikholes_test::ShownPicture;

// Records the show into an animated file, decodes it with two independent decoders and compares
// both results with the machine's pictures and with each other. The decoder functions reduce a
// file to one common form, Animation, with a hash, a start and a duration for each full RGB
// picture. ExpectFramesAreTheMachines then walks the frames and the shown pictures forward
// together. The parameterised test drives this for each format, and Pillow's result has to come
// first in its list, because the FFmpeg path takes the animation's end from it. A separate test
// has gifsicle examine the GIF.
constexpr const char* kPython = "/usr/bin/python3";  // python3, python3-pil
constexpr const char* kDecoder = TIKHOLES_SOURCE_DIR "/tests/e2e/decode_recording.py";
// The whole run in milliseconds: 178.424285 s of show and the 3 s wait for a key at the sign-off.
// The last frame of each decoded recording has to end here, give or take a centisecond.
constexpr double kRunMs = 181'424.285;

// A decoded frame: its picture's hash (crc32, or FFmpeg's adler32) and
// when it shows, in milliseconds.
struct Decoded {
  // Two hashes compare only if the same algorithm made them, so FFmpeg's frames are matched
  // against ShownPicture's adler and the others against its crc.
  uint32_t hash = 0;
  double start_ms = 0;
  double duration_ms = 0;
};

struct Animation {
  std::vector<Decoded> frames;
  // Kept as text so that "none" and a number fit the same field. DecodeWithFfmpeg leaves it empty,
  // and the test does not compare it there.
  std::string loop;  // "none" without a loop count
};

uint32_t Crc(const uint8_t* rgb, std::size_t n) {
  return static_cast<uint32_t>(crc32(0, rgb, static_cast<uInt>(n)));
}

// giflib: each image drawn over the canvas (nothing disposed), the
// transparent number left out.
Animation DecodeWithGiflib(const fs::path& path, int width, int height) {
  Animation a;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  // A file that does not open leaves its error code in the local variable, while a failed read
  // leaves it in the handle, hence the choice in the message. The Animation returned here has no
  // frames, which ExpectFramesAreTheMachines also reports.
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib: " << GifErrorString(gif ? gif->Error : error);
    return a;
  }
  EXPECT_EQ(gif->SWidth, width);
  EXPECT_EQ(gif->SHeight, height);
  // The canvas lives across the loop because an image may cover only part of the screen or leave
  // pixels transparent; what it does not draw keeps the colour of the images before it, or black
  // at the start.
  std::vector<uint8_t> canvas(static_cast<std::size_t>(width) * height * 3, 0);
  double t = 0;
  a.loop = "none";
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& image = gif->SavedImages[k];
    // The loop count sits in the block after the NETSCAPE2.0 header, so the loop stops one short
    // of the end to keep e + 1 in range.
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e)
      if (image.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
          image.ExtensionBlocks[e].ByteCount == 11 &&
          std::memcmp(image.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0) {
        const GifByteType* count = image.ExtensionBlocks[e + 1].Bytes;
        // The count is little-endian after a leading byte, and the shift binds before the OR:
        // bytes 2 and 0 give 2, bytes 0 and 1 give 256.
        a.loop = std::to_string(count[1] | count[2] << 8);
      }
    GraphicsControlBlock control;
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, k, &control), GIF_OK);
    // An image's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const int number = image.RasterBits[y * d.Width + x];
        // giflib sets TransparentColor to -1 when an image has no transparent number, and no pixel
        // value equals that, so each pixel is then drawn.
        if (number == control.TransparentColor) continue;
        // A bad number fails the test without stopping it, so the lookup below wraps the number
        // into the table to stay within bounds.
        EXPECT_LT(number, map->ColorCount) << "a number outside the colour table";
        const GifColorType c = map->Colors[number % map->ColorCount];
        // Image coordinates are moved by the image's place on the canvas: at width 320, the first
        // pixel of an image at Left 5, Top 10 starts at byte (10 * 320 + 5) * 3 = 9615.
        uint8_t* at = &canvas[(static_cast<std::size_t>(d.Top + y) * width + d.Left + x) * 3];
        at[0] = c.Red;
        at[1] = c.Green;
        at[2] = c.Blue;
      }
    // The hash covers the whole canvas, not just the part this image drew, since the machine's
    // pictures are whole ones. Delays are in centiseconds, so a delay of 8 lasts 80 ms.
    a.frames.push_back({Crc(canvas.data(), canvas.size()), t, control.DelayTime * 10.0});
    t += control.DelayTime * 10.0;
  }
  DGifCloseFile(gif, &error);
  return a;
}

// libwebp's own animation decoder.
Animation DecodeWithLibwebp(const fs::path& path, int width, int height) {
  Animation a;
  const std::string bytes = ReadFile(path);
  // WebPData only points at the string's bytes, so bytes has to stay alive and unchanged until the
  // decoder is deleted.
  WebPData data = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  // Init fills in all the options, so it has to run before color_mode is set or it would overwrite
  // that choice.
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) {
    ADD_FAILURE() << "libwebp cannot read it";
    return a;
  }
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  EXPECT_EQ(static_cast<int>(info.canvas_width), width);
  EXPECT_EQ(static_cast<int>(info.canvas_height), height);
  a.loop = std::to_string(info.loop_count);
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  int last_ms = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* rgba = nullptr;
    int end_ms = 0;  // libwebp gives each frame's end
    // Stopping here keeps the frames decoded so far; the comparison with Pillow's frame count then
    // shows how many are lost.
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &end_ms)) {
      ADD_FAILURE() << "libwebp cannot decode frame " << a.frames.size();
      break;
    }
    // The alpha byte is checked and then dropped, so that the hash is taken over the same packed
    // RGB layout as the other decoders' pictures.
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
      EXPECT_EQ(rgba[4 * i + 3], 255) << "a pixel not opaque";
      std::copy_n(rgba + 4 * i, 3, &rgb[3 * i]);
    }
    // A frame starts where the one before it ended: ends of 80 and 200 ms give a second frame that
    // starts at 80 and lasts 120.
    a.frames.push_back({Crc(rgb.data(), rgb.size()), double(last_ms), double(end_ms - last_ms)});
    last_ms = end_ms;
  }
  WebPAnimDecoderDelete(decoder);
  return a;
}

// Pillow, through decode_recording.py.
Animation DecodeWithPillow(const fs::path& path) {
  Animation a;
  auto run = RunTool(kPython, {kDecoder, "animation", path.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string word;
  // The script's output is read word by word: "frame" is followed by start, duration and hash, in
  // that order and not the struct's, and "loop" by its count. A line that starts with another word
  // is skipped whole.
  while (lines >> word) {
    if (word == "frame") {
      Decoded d;
      lines >> d.start_ms >> d.duration_ms >> d.hash;
      a.frames.push_back(d);
    } else if (word == "loop") {
      lines >> a.loop;
    } else {
      std::getline(lines, word);
    }
  }
  return a;
}

// FFmpeg's APNG decoder: each frame's adler32 as its framecrc muxer gives
// it, and when it starts as ffprobe reads it (the last one lasting until
// the animation's end, which only the other decoders know).
Animation DecodeWithFfmpeg(const fs::path& path, double end_ms) {
  Animation a;
  // The rgb24 format makes the adler32 cover plain RGB bytes, and passthrough stops FFmpeg from
  // repeating or dropping frames to even out the rate, which would break the pairing with
  // ffprobe's times.
  auto crcs = RunTool("/usr/bin/ffmpeg", {"-v", "error", "-i", path.string(), "-pix_fmt", "rgb24",
                                          "-fps_mode", "passthrough", "-f", "framecrc", "-"});
  EXPECT_EQ(crcs.exit_code, 0) << crcs.err;
  auto times = RunTool("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                            "frame=pts_time", "-of", "csv=p=0", path.string()});
  EXPECT_EQ(times.exit_code, 0) << times.err;
  std::istringstream crc_lines(crcs.out), time_lines(times.out);
  std::string line;
  double start_s = 0;
  while (std::getline(crc_lines, line)) {
    unsigned adler = 0;
    long long dts = 0, pts = 0, duration = 0, size = 0;
    // Header lines start with '#'. A data line counts only if it belongs to stream 0 and all five
    // fields parse; only its checksum is used.
    if (line[0] == '#' || std::sscanf(line.c_str(), "0, %lld, %lld, %lld, %lld, 0x%x", &dts, &pts,
                                      &duration, &size, &adler) != 5)
      continue;
    if (!(time_lines >> start_s)) ADD_FAILURE() << "ffprobe has fewer frames";
    // A frame's duration is known only once the next one's start is read: starts of 0 and 0.08 s
    // make the first frame last 80 ms. The last frame gets its duration after the loop.
    if (!a.frames.empty()) a.frames.back().duration_ms = start_s * 1000 - a.frames.back().start_ms;
    a.frames.push_back({adler, start_s * 1000, 0});
  }
  if (!a.frames.empty()) a.frames.back().duration_ms = end_ms - a.frames.back().start_ms;
  return a;
}

// Every frame is a picture the machine showed, in the machine's order and
// at the time it showed it (to the centisecond the delays are in), and
// every picture it showed for three centiseconds or more is a frame.
void ExpectFramesAreTheMachines(const Animation& a, const std::vector<ShownPicture>& shown,
                                bool adler) {
  ASSERT_FALSE(shown.empty());
  ASSERT_FALSE(a.frames.empty());
  std::vector<bool> seen(shown.size(), false);
  std::size_t j = 0;
  double end_ms = 0;
  for (std::size_t k = 0; k < a.frames.size(); ++k) {
    const Decoded& f = a.frames[k];
    // Half a centisecond is allowed on either side, as much as rounding a time to centiseconds can
    // move it. A frame at 80 ms lasting 80 ms accepts a picture with the right hash that was on
    // screen at some time between 75,000 and 165,000 us.
    const double from_us = (f.start_ms - 5) * 1000;
    const double to_us = (f.start_ms + f.duration_ms + 5) * 1000;
    // The search starts at the last match, not after it, so several frames in a row may show the
    // same picture, but none may go back to an earlier one. Pictures passed over stay unmarked in
    // seen.
    std::size_t at = j;
    auto matches = [&](const ShownPicture& s) {
      return (adler ? s.adler : s.crc) == f.hash && static_cast<double>(s.to_us) > from_us &&
             static_cast<double>(s.from_us) < to_us;
    };
    while (at < shown.size() && !matches(shown[at])) ++at;
    ASSERT_LT(at, shown.size()) << "frame " << k << " at " << f.start_ms
                                << " ms is no picture the machine showed then";
    seen[at] = true;
    j = at;
    end_ms = f.start_ms + f.duration_ms;
  }
  // Delays in centiseconds cannot carry every very short picture, so only those shown for at least
  // 30,000 us have to have been matched.
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i].to_us - shown[i].from_us >= 30'000) {
      EXPECT_TRUE(seen[i]) << "the picture shown from " << shown[i].from_us << " us is missing";
    }
  EXPECT_NEAR(end_ms, kRunMs, 10.0);
}

bool PillowAvailable() {
  // The interpreter is looked for first, so that nothing is started when it is absent; importing
  // PIL then fails with a nonzero exit code if the module is not installed.
  return ::access(kPython, X_OK) == 0 && RunTool(kPython, {"-c", "import PIL"}).exit_code == 0;
}

// The width and height have to agree with the --record-size in args, or with 640 x 480 where there
// is none, because the expected pictures and the canvas are made at that size.
struct FormatCase {
  const char* what;
  const char* file_name;
  std::vector<std::string> args;
  int width;
  int height;
  const char* loop;  // as its decoders give it
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

class AnimationTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AnimationTest, EveryFrameIsThePictureTheMachineShowedThen) {
  const FormatCase& c = GetParam();
  if (!PillowAvailable()) GTEST_SKIP() << "Pillow (python3-pil) is missing";
  ScratchDir scratch;
  const fs::path file = scratch.path() / c.file_name;
  std::vector<std::string> args = {"--record", file.string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto run = RunProgram(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // rfind with position 0 tests for a prefix: the summary on stderr has to begin with the bare
  // file name and the length of kRunMs rounded to a tenth of a second.
  EXPECT_EQ(run.err.rfind(std::string(c.file_name) + ": 181.4 s, ", 0), 0u) << run.err;
  const std::vector<ShownPicture> shown = MachinePicturesShown(c.width, c.height);

  const std::string ending = fs::path(c.file_name).extension().string();
  std::vector<std::pair<std::string, Animation>> decoded = {{"Pillow", DecodeWithPillow(file)}};
  if (ending == ".gif") {
    decoded.emplace_back("giflib", DecodeWithGiflib(file, c.width, c.height));
  } else if (ending == ".webp") {
    decoded.emplace_back("libwebp", DecodeWithLibwebp(file, c.width, c.height));
  } else {
    const Decoded& last = decoded[0].second.frames.back();
    decoded.emplace_back("FFmpeg", DecodeWithFfmpeg(file, last.start_ms + last.duration_ms));
  }
  for (const auto& [decoder, animation] : decoded) {
    SCOPED_TRACE(decoder);
    ExpectFramesAreTheMachines(animation, shown, decoder == "FFmpeg");
    if (decoder != "FFmpeg") {
      EXPECT_EQ(animation.loop, c.loop);
    }
  }
  // Both decoders see the same frames at the same times.
  const auto& [second, other] = decoded[1];
  // An assertion rather than an expectation, because the loop below indexes both lists with the
  // same k.
  ASSERT_EQ(other.frames.size(), decoded[0].second.frames.size());
  for (std::size_t k = 0; k < other.frames.size(); ++k) {
    // FFmpeg's adler32 cannot be compared with Pillow's crc32; its pictures were already checked
    // against the machine's above.
    if (second != "FFmpeg") {
      EXPECT_EQ(other.frames[k].hash, decoded[0].second.frames[k].hash) << k;
    }
    EXPECT_NEAR(other.frames[k].start_ms, decoded[0].second.frames[k].start_ms, 0.5) << k;
  }
}

// The expected loop count follows each format's own meaning: a GIF stores the repeats after the
// first showing, so 3 plays read back as 2, while WebP and APNG store the plays themselves, so 2
// and 1 read back unchanged. In all three, 0 means for ever.
INSTANTIATE_TEST_SUITE_P(
    Formats, AnimationTest,
    ::testing::Values(
        FormatCase{"a GIF at its own size", "show.gif", {}, 640, 480, "0"},
        FormatCase{"a GIF at 320 x 200 played 3 times",
                   "show.gif",
                   {"--record-size", "320x200", "--record-loops", "3"},
                   320,
                   200,
                   "2"},
        FormatCase{"a WebP at 320 x 200", "show.webp", {"--record-size", "320x200"}, 320, 200, "0"},
        FormatCase{"a WebP played twice", "show.webp", {"--record-loops", "2"}, 640, 480, "2"},
        FormatCase{"an APNG at 320 x 200", "show.png", {"--record-size", "320x200"}, 320, 200, "0"},
        FormatCase{"an APNG at 640 x 400 played once",
                   "show.png",
                   {"--record-size", "640x400", "--record-loops", "1"},
                   640,
                   400,
                   "1"}),
    tikholes_test::NameFromWhat());

TEST(AnimationTest, GifsicleFindsNothingWrongWithTheGif) {
  if (::access("/usr/bin/gifsicle", X_OK) != 0) GTEST_SKIP() << "gifsicle is missing";
  ScratchDir scratch;
  const fs::path gif = scratch.path() / "show.gif";
  auto run = RunProgram({"--record", gif.string(), "--record-size", "320x200"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto info = RunTool("/usr/bin/gifsicle", {"--info", gif.string()});
  EXPECT_EQ(info.exit_code, 0);
  EXPECT_EQ(info.err, "");
  // The count pins how many images the whole show takes at this size, so a change that adds, drops
  // or merges frames fails here even if every picture is right. Only the start of the listing is
  // printed on failure, as it has an entry for each image.
  EXPECT_NE(info.out.find("813 images"), std::string::npos) << info.out.substr(0, 200);
}

}  // namespace
