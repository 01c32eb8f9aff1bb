// SPDX-License-Identifier: GPL-3.0-or-later
// The whole show against its stored trace: every pause's time, window CRC
// and palette CRC, every key, line and exit. Any change to what the show
// draws shows here; the stored trace is only written anew on purpose
// (tests/golden/update.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/run_program.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(GoldenTraceTest, WholeShowMatchesTheStoredTraceLineByLine) {
  std::ifstream in(std::string(TIKHOLES_SOURCE_DIR) + "/tests/golden/show.trace");
  ASSERT_TRUE(in) << "no stored trace";
  std::stringstream stored;
  stored << in.rdbuf();
  auto run = tikholes_test::RunProgram({"--trace", "-"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");  // every picture loaded
  auto want = Lines(stored.str());
  auto got = Lines(run.out);
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "first difference at line " << i + 1;
  EXPECT_EQ(got.size(), want.size());
}

// --trace-words adds the words on the screen, and nothing else changes.
TEST(GoldenTraceTest, WordsComeOnlyWhenAskedAndTheRestStaysAsStored) {
  std::ifstream in(std::string(TIKHOLES_SOURCE_DIR) + "/tests/golden/show.trace");
  std::stringstream stored;
  stored << in.rdbuf();
  auto run = tikholes_test::RunProgram({"--trace", "-", "--trace-words"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> rest, words;
  for (const std::string& line : Lines(run.out))
    (line.find(" words-") != std::string::npos ? words : rest).push_back(line);
  EXPECT_EQ(rest, Lines(stored.str()));
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front(),
            "0 words-shown 1 picture 40 1 222 7 14 Сказ про то, как мы ездили в Тихолес!");
  EXPECT_EQ(words[1], "80000 words-moved 1 picture 40 2 222 7 14");
  EXPECT_EQ(words.back(),
            "178424285 words-shown 22 text 0 0 57 1 11    Кстати, эту небольшую программу написал "
            "Орвель, 2004v.");
  int shown = 0, gone = 0;
  for (const std::string& line : words) {
    shown += line.find(" words-shown ") != std::string::npos;
    gone += line.find(" words-gone ") != std::string::npos;
  }
  EXPECT_EQ(shown, 22);
  EXPECT_EQ(gone, 21) << "all but the sign-off go before the end";
}

}  // namespace
