// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots: numbered PNGs in the current directory, never over an old one.
#include "platform/present/window/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::screenshot::SaveNextPng;

// Gives each test an empty current directory of its own, since the numbering depends on which
// files are already there. The process id and test name keep parallel runs apart.
class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("tikholes-screenshot-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id would shift the expected numbers.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Steps out before deleting. This also works when the test has removed the folder itself, as
    // remove_all accepts a missing path.
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }
  fs::path old_dir_, dir_;
};

TEST_F(ScreenshotTest, SavesNumberedPngsWithThePixelsAndSkipsTakenNames) {
  const std::vector<uint32_t> argb = {0xFFFFFF55, 0xFF000000, 0xFF55FFFF,
                                      0xFF0000AA, 0xFF123456, 0xFFFFFFFF};
  std::string name, error;
  ASSERT_TRUE(SaveNextPng(argb.data(), 3, 2, name, error)) << error;
  EXPECT_EQ(name, "tikholes-0001.png");
  { std::ofstream("tikholes-0002.png") << "someone else's"; }
  // Number 2 is now taken by a foreign file, so the next save must land on 3 and leave that file's
  // contents alone.
  ASSERT_TRUE(SaveNextPng(argb.data(), 3, 2, name, error)) << error;
  EXPECT_EQ(name, "tikholes-0003.png");
  std::ifstream other("tikholes-0002.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "someone else's");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, "tikholes-0001.png"));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // Set after the header is read, because that call fills in the file's own format. PNG_IMAGE_SIZE
  // depends on it: 3 * 2 pixels of 3 bytes make 18.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (std::size_t i = 0; i < argb.size(); ++i) {
    EXPECT_EQ(rgb[i * 3], (argb[i] >> 16) & 0xFF) << i;
    EXPECT_EQ(rgb[i * 3 + 1], (argb[i] >> 8) & 0xFF) << i;
    EXPECT_EQ(rgb[i * 3 + 2], argb[i] & 0xFF) << i;
  }
}

TEST_F(ScreenshotTest, UnwritableFolderIsReportedWithTheName) {
  // Works only because the folder is still empty; afterwards no file can be created through a
  // relative name.
  fs::remove(dir_);  // the current directory is gone
  const uint32_t pixel = 0xFF000000;
  std::string name, error;
  EXPECT_FALSE(SaveNextPng(&pixel, 1, 1, name, error));
  EXPECT_NE(error.find("tikholes-0001.png"), std::string::npos) << error;
}

}  // namespace
