// SPDX-License-Identifier: GPL-3.0-or-later
// Runtime services: the generator, the 48-bit reals, texts, the heap and
// the file steps with their status codes.
#include "platform/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using tikholes_test::MachineTest;

class RuntimeTest : public MachineTest {};

// Each draw starts from the seed the one before it left, so the order of the draws is part of the
// expected values. The final seed is checked too, because a result below 40 says little about the
// 32-bit state.
TEST_F(RuntimeTest, GeneratorGivesTheRuntimeSequenceFromSeedZero) {
  struct Draw {
    uint16_t n, expected;
  };
  const Draw draws[] = {{40, 0},   {40, 1},  {40, 34},    {320, 64},
                        {160, 43}, {60, 40}, {1000, 318}, {65535, 10603}};
  EXPECT_EQ(RandSeed, 0u);
  for (const Draw& d : draws) EXPECT_EQ(RandomBelow(d.n), d.expected) << "n " << d.n;
  EXPECT_EQ(RandSeed, 0x296B6D78u);
}

TEST_F(RuntimeTest, GeneratorStaysBelowN) {
  for (int i = 0; i < 10000; ++i) ASSERT_LT(RandomBelow(7), 7);
  // No number lies below zero, so an n of 0 has to give 0.
  EXPECT_EQ(RandomBelow(0), 0);
}

// The red level at frame t is (t - 1) sums of 2.93; the green one (t - 121)
// sums of 0.31 from frame 121 on.
int32_t SumOf(const char* step, int count) {
  Real48 sum{};
  Real48 s = RealFromDecimal(step);
  // Added step by step and not multiplied, because each addition may round, and the errors that
  // pile up decide cases close to a half.
  for (int i = 0; i < count; ++i) sum = RealAdd(sum, s);
  return RoundReal(sum);
}

TEST_F(RuntimeTest, RealSumsRoundLikeTheRuntime) {
  struct Case {
    const char* what;
    const char* step;
    int count;
    int32_t rounded;
  };
  // Fifty steps of 0.31 make 15.5 on paper, which would round to 16. The sum of reals falls just
  // short and gives 15, so this case tells the 48-bit arithmetic from exact arithmetic.
  const Case cases[] = {
      {"red, frame 22", "2.93", 21, 62},
      {"red, frame 23", "2.93", 22, 64},
      {"red, frame 24", "2.93", 23, 67},
      {"red, frame 51: just above 146.5", "2.93", 50, 147},
      {"red, frame 151: just above 439.5", "2.93", 150, 440},
      {"red, frame 200", "2.93", 199, 583},
      {"green, frame 122", "0.31", 1, 0},
      {"green, frame 171: just below 15.5", "0.31", 50, 15},
      {"green, frame 200", "0.31", 79, 24},
  };
  for (const Case& c : cases) EXPECT_EQ(SumOf(c.step, c.count), c.rounded) << c.what;
}

TEST_F(RuntimeTest, RealRoundingTakesHalvesAwayFromZero) {
  struct Case {
    const char* decimal;
    int32_t rounded;
  };
  // Halves are exact in binary and so are true ties: 2.5 gives 3, where rounding to even would
  // give 2. The last case does not fit in 16 bits.
  const Case cases[] = {{"0", 0},    {"0.5", 1},  {"1.5", 2},   {"2.5", 3},     {"-2.5", -3},
                        {"0.49", 0}, {"2.93", 3}, {"-0.31", 0}, {"146.4", 146}, {"70000.5", 70001}};
  for (const Case& c : cases)
    EXPECT_EQ(RoundReal(RealFromDecimal(c.decimal)), c.rounded) << c.decimal;
}

TEST_F(RuntimeTest, RealConstantsHaveFortyBitSignificands) {
  Real48 r = RealFromDecimal("2.93");
  // The significand is normalised, with its top bit always set for 2.93. The last of its 40 bits
  // is then worth 2^-38, about 3.6e-12, which is why 1e-11 is enough tolerance below.
  EXPECT_GE(r.significand, uint64_t{1} << 39);
  EXPECT_LT(r.significand, uint64_t{1} << 40);
  EXPECT_NEAR(RealToDouble(r), 2.93, 1e-11);
  EXPECT_NE(RealToDouble(r), 2.93);  // 2.93 has no exact binary form
  EXPECT_EQ(RealToDouble(RealAdd(RealFromInt(3), RealFromInt(-5))), -2.0);
}

TEST_F(RuntimeTest, TextsConcatenateUpTo255Characters) {
  Text a = "Итак нас было "_cp866;
  EXPECT_EQ(TextToUtf8(Concat(a, IntToText(8))), "Итак нас было 8");
  Text long_text;
  for (int i = 0; i < 200; ++i) long_text = Concat(long_text, "x"_cp866);
  // 200 and 200 characters make 400, and the text is cut at 255 without failing.
  EXPECT_EQ(Concat(long_text, long_text).length, 255);
  struct Case {
    int32_t v;
    const char* text;
  };
  // The lowest value is written as a subtraction because 2147483648 does not fit an int. Its
  // magnitude has no 32-bit signed form, so IntToText cannot simply negate it.
  for (Case c : {Case{0, "0"}, Case{8, "8"}, Case{-17, "-17"}, Case{2147483647, "2147483647"},
                 Case{-2147483647 - 1, "-2147483648"}})
    EXPECT_EQ(TextToUtf8(IntToText(c.v)), c.text);
}

TEST_F(RuntimeTest, TextsBecomeCodePage866AtCompileTime) {
  constexpr Text t = "Ёё Тихолес!"_cp866;
  // The length counts code page bytes, one a character; the same text takes 20 bytes in UTF-8. The
  // static_assert makes the compiler do the conversion.
  static_assert(t.length == 11);
  EXPECT_EQ(t.chars[0], 0xF0);
  EXPECT_EQ(t.chars[1], 0xF1);
  EXPECT_EQ(t.chars[3], 0x92);  // Т
  EXPECT_EQ(t.chars[4], 0xA8);  // и
  // The code page splits the small letters, with the first half from A0h and the second from E0h,
  // so this letter and the one before it check both parts.
  EXPECT_EQ(t.chars[5], 0xE5);  // х
  EXPECT_EQ(TextToUtf8(t), "Ёё Тихолес!");
}

TEST_F(RuntimeTest, Utf8FromOutsideBecomesCodePage866OrSaysWhereItCannot) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string cp866;  // what comes before the first bad character
    // A byte offset into the UTF-8 text, not a count of characters: the cut sequence is at 2
    // because the letter before it takes two bytes. Without a value the whole text converts.
    std::optional<std::size_t> bad_at;
  };
  const Case cases[] = {
      {"ASCII and Cyrillic", "Ok Ёё Жя", "Ok \xF0\xF1 \x86\xEF", std::nullopt},
      {"box drawing and the no-break space", "\u2550\u00a0", "\xCD\xFF", std::nullopt},
      {"empty", "", "", std::nullopt},
      {"a character the code page lacks", "ab\u20ac", "ab", 2},
      {"a stray continuation byte", "a\x80", "a", 1},
      {"a cut sequence", "Ж\xD0", "\x86", 2},
      {"a lead byte before a letter", "\xD0z", "", 0},
      {"an overlong NUL", "\xC0\x80", "", 0},
      {"an overlong three-byte form", "\xE0\x81\x96", "", 0},
      {"a surrogate", "\xED\xA0\x80", "", 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "", 0},
      {"a valid four-byte character (not in the code page)", "\xF0\x9F\x98\x80", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    // A value no case expects, so a failed conversion that leaves it alone is noticed.
    std::size_t bad_at = 99;
    EXPECT_EQ(Cp866FromUtf8(c.utf8, out, bad_at), !c.bad_at.has_value());
    EXPECT_EQ(out, c.cp866);
    if (c.bad_at) {
      EXPECT_EQ(bad_at, *c.bad_at);
    }
  }
  // The same four bytes decode well here, so the failure in the table comes from the code page and
  // not from the decoder.
  EXPECT_EQ(Utf8CharAt("\xF0\x9F\x98\x80", 0).code_point, U'\U0001F600');
  EXPECT_EQ(Utf8CharAt("\xF0\x9F\x98\x80", 0).length, 4u);
}

TEST_F(RuntimeTest, HeapBlocksAreCountedAndFreed) {
  uint8_t* a = HeapAlloc(1000);
  uint8_t* b = HeapAlloc(64004);
  EXPECT_EQ(HeapInUse(), 65004);
  // The caller gives the size again when freeing, and it has to be the size allocated for the
  // count to return to zero. A null block of size 0 changes nothing.
  HeapFree(a, 1000);
  HeapFree(b, 64004);
  HeapFree(nullptr, 0);
  EXPECT_EQ(HeapInUse(), 0);
}

using RuntimeDeathTest = RuntimeTest;

TEST_F(RuntimeDeathTest, HeapExhaustionIsAFatalRuntimeError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the limit and the exit do not reach the other tests.
  // The first block fits in 100,000 bytes; the second would bring the total to 120,000.
  EXPECT_EXIT(
      {
        SetHeapLimit(100'000);
        HeapAlloc(60000);
        HeapAlloc(60000);
      },
      ::testing::ExitedWithCode(203), "^Runtime error 203 at HeapAlloc\n$");
}

class FileTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    Write("ten.bin", std::string("0123456789"));
  }
  void Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test opens it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  Text Name(const std::string& name) { return TextFromBytes((dir_ / name).string()); }

  // Must stay above dir_, which refers to a path inside it: members are initialised in the order
  // they are declared.
  tikholes_test::ScratchDir scratch_;
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(FileTest, OpenFailuresGiveDosCodes) {
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  std::filesystem::create_directory(dir_ / "sub");
  struct Case {
    const char* name;
    int code;
  };
  // A missing file and a missing directory on the way to it have different codes, and a plain file
  // used as a directory counts as the latter.
  const Case cases[] = {
      {"missing.pcx", kIoFileNotFound},    {"nodir/missing.pcx", kIoPathNotFound},
      {"ten.bin/inside", kIoPathNotFound}, {"sub", kIoAccessDenied},
      {"fifo", kIoAccessDenied},  // and no wait for a writer
  };
  for (const Case& c : cases) {
    File f;
    FileOpenExisting(f, Name(c.name));
    EXPECT_EQ(IoStatus(), c.code) << c.name;
    EXPECT_EQ(f.handle, -1) << c.name;
  }
  File f;
  FileOpenExisting(f, Text{});
  EXPECT_EQ(IoStatus(), kIoFileNotFound);
}

TEST_F(FileTest, UnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  std::filesystem::permissions(dir_ / "ten.bin", std::filesystem::perms::none);
  File f;
  FileOpenExisting(f, Name("ten.bin"));
  EXPECT_EQ(IoStatus(), kIoAccessDenied);
}

TEST_F(FileTest, ReadSeekSizeAndClose) {
  File f;
  FileOpenExisting(f, Name("ten.bin"));
  ASSERT_EQ(IoStatus(), 0);
  EXPECT_EQ(FileSizeOf(f), 10);
  uint8_t buf[4] = {};
  // Four bytes from offset 6 end exactly at the file's end, which is not a short read.
  FileSeek(f, 6);
  FileReadExact(f, buf, 4);
  EXPECT_EQ(IoStatus(), 0);
  EXPECT_EQ(std::string(buf, buf + 4), "6789");
  FileClose(f);
  EXPECT_EQ(IoStatus(), 0);
}

TEST_F(FileTest, ReadsThroughTheReadAheadMatchTheFile) {
  std::string bytes(10000, '\0');
  // Steps of 7 repeat every 256 bytes, so i / 256 shifts each block by one: byte 0 is 0 and byte
  // 256 is 1. Data taken from the wrong block then does not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  Write("big.bin", bytes);
  File f;
  FileOpenExisting(f, Name("big.bin"));
  ASSERT_EQ(IoStatus(), 0);
  struct Read {
    int32_t at;
    uint16_t n;
  };
  // In order: a refill, inside it, across its end, past the read-ahead's
  // size (read directly), back into the first part, the last byte.
  for (Read r : {Read{0, 128}, Read{128, 300}, Read{4000, 200}, Read{128, 5000}, Read{10, 20},
                 Read{9232, 768}, Read{9999, 1}}) {
    std::vector<uint8_t> buf(r.n);
    // The last two reads, 9232 + 768 and 9999 + 1, both stop at 10,000, the exact end of the file,
    // and must still give status 0.
    FileSeek(f, r.at);
    FileReadExact(f, buf.data(), r.n);
    EXPECT_EQ(IoStatus(), 0) << r.at;
    EXPECT_EQ(std::string(buf.begin(), buf.end()),
              bytes.substr(static_cast<std::size_t>(r.at), r.n))
        << r.at;
  }
  // Reads go on from where the last one ended.
  uint8_t two[2];
  FileSeek(f, 500);
  FileReadExact(f, two, 1);
  FileReadExact(f, two + 1, 1);
  EXPECT_EQ(std::string(two, two + 2), bytes.substr(500, 2));
  FileClose(f);
}

TEST_F(FileTest, ShortReadsAndClosedFilesFail) {
  File f;
  FileOpenExisting(f, Name("ten.bin"));
  uint8_t buf[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
  FileSeek(f, 7);
  FileReadExact(f, buf, 8);
  EXPECT_EQ(IoStatus(), kIoReadFault);
  EXPECT_EQ(std::string(buf, buf + 4), "789-");  // what did arrive is kept
  FileSeek(f, -268);                             // far past the end
  // The seek itself succeeds wherever it points; the read that follows is what fails.
  EXPECT_EQ(IoStatus(), 0);
  FileReadExact(f, buf, 1);
  EXPECT_EQ(IoStatus(), kIoReadFault);
  FileClose(f);
  // Drops the status of the close, so that the next check sees the read's own.
  IoStatus();
  FileReadExact(f, buf, 1);
  EXPECT_EQ(IoStatus(), kIoFileNotOpen);
  FileClose(f);
  EXPECT_EQ(IoStatus(), kIoFileNotOpen);
}

TEST_F(FileTest, ReadingTheStatusClearsIt) {
  File f;
  FileOpenExisting(f, Name("missing"));
  EXPECT_EQ(IoStatus(), kIoFileNotFound);
  // A caller that needs the code twice has to keep it, as the first call sets the status back to
  // 0.
  EXPECT_EQ(IoStatus(), 0);
}

}  // namespace
