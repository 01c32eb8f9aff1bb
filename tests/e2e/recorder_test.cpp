// Recording the show to an animated GIF.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/run_program.h"

namespace {

using tikholes_test::RunProgram;

TEST(RecorderTest, RecordingLastsAsLongAsTheShowAndKeepsItsColors) {
  auto path = std::filesystem::temp_directory_path() /
              ("tikholes-record-" + std::to_string(::getpid()) + ".gif");
  auto run = RunProgram({"--record", path.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 320);
  EXPECT_EQ(gif->SHeight, 200);
  ASSERT_GT(gif->ImageCount, 100);
  long total_cs = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock gcb{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    EXPECT_GE(gcb.DelayTime, 2) << "frame " << i;  // no frame browsers would slow down
    total_cs += gcb.DelayTime;
  }
  // The graphics part of the show: 178.424285 s of pauses and fade.
  EXPECT_EQ(total_cs, 17842);
  // The first frame is the title's first step: yellow letters on black.
  const SavedImage& first = gif->SavedImages[0];
  ASSERT_NE(first.ImageDesc.ColorMap, nullptr);
  bool yellow = false;
  for (int i = 0; i < first.ImageDesc.Width * first.ImageDesc.Height; ++i) {
    GifColorType c = first.ImageDesc.ColorMap->Colors[first.RasterBits[i]];
    yellow |= c.Red == 255 && c.Green == 255 && c.Blue == 85;
  }
  EXPECT_TRUE(yellow);
  DGifCloseFile(gif, &error);
  std::filesystem::remove(path);
}

}  // namespace
