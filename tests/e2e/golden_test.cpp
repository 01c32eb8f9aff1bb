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

}  // namespace
