// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes from a terminal in raw mode to BIOS keystrokes: what each key sends,
// sequences split across reads, Esc on its own, Cyrillic typed in UTF-8 and
// Ctrl+C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/present/terminal/keys.h"

namespace {

using platform::keyboard::Key;
using platform::terminal::KeyDecoder;
using platform::terminal::TypedKey;

// Byte strings go into a KeyDecoder, and the keystrokes it appends to a vector are compared, as
// text, with the expected ones. No terminal or clock is involved: time is a plain number of
// microseconds passed to Feed and Expire, so a test can stand exactly on the edge of the timeout.
// The main order of calls is Expire, then Feed, for each read, and one late Expire to release what
// is still held back. The big table fixes what each sequence means; the later tests vary the
// timing, the character set, the cuts between reads and the length.
constexpr int64_t kTimeoutUs = KeyDecoder::kLoneEscTimeoutUs;

// Character first, scan code second: keys without a character have 0 in front, as K(0, 0x48) for
// the up arrow, while plain typed characters such as K('a', 0) are expected with scan code 0. The
// pause flag is left at its default.
TypedKey K(uint8_t character, uint8_t scan) {
  return TypedKey{false, Key{character, scan}};
}
// Break and Pause carry an empty key; only their flags tell them apart from a keystroke.
const TypedKey kBreak{true, {}};
const TypedKey kPause{false, {}, true};

// Text lets one EXPECT_EQ check number, order and kind of the keys, and a failure prints both
// lists. The flags are looked at before the key, so an empty key is never printed for them.
// Numbers come out in decimal: up arrow, then Break, gives "0/72 break ".
std::string Describe(const std::vector<TypedKey>& keys) {
  std::string s;
  for (const TypedKey& k : keys)
    s += k.is_break   ? "break "
         : k.is_pause ? "pause "
                      : std::to_string(k.key.character) + "/" + std::to_string(k.key.scan) + " ";
  return s;
}

struct Case {
  const char* what;
  // Reads, each arriving 1 ms after the one before.
  std::vector<std::string> reads;
  // Keys of all the reads together, with those the last Expire releases. An empty list means the
  // bytes must be swallowed whole.
  std::vector<TypedKey> expected;
};

TEST(TerminalKeysTest, ByteSequencesBecomeBiosKeys) {
  // A key after a dropped sequence shows where the dropping ends: in "\x1b[99~x" only the x may
  // come out. In the kitty rows the second parameter is one more than the sum of Shift 1, Alt 2
  // and Ctrl 4, so "97;5" is Ctrl with 'a' (97) and gives character 1, and "113;3" is Alt with
  // 'q'. A 3 after the colon marks a release. Arrows ignore the modifier: "\x1b[1;5C" is a plain
  // right arrow.
  const std::vector<Case> cases = {
      {"Esc alone, once nothing follows", {"\x1b"}, {K(27, 0x01)}},
      {"Esc twice", {"\x1b\x1b"}, {K(27, 0x01), K(27, 0x01)}},
      {"up, down, right, left",
       {"\x1b[A\x1b[B\x1b[C\x1b[D"},
       {K(0, 0x48), K(0, 0x50), K(0, 0x4D), K(0, 0x4B)}},
      {"arrows in application mode", {"\x1bOA\x1bOD"}, {K(0, 0x48), K(0, 0x4B)}},
      {"arrow with a modifier", {"\x1b[1;5C"}, {K(0, 0x4D)}},
      {"an arrow split after its ESC", {"\x1b", "[A"}, {K(0, 0x48)}},
      {"an arrow split after its [", {"\x1b[", "B"}, {K(0, 0x50)}},
      {"home and end, three ways",
       {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOF"},
       {K(0, 0x47), K(0, 0x4F), K(0, 0x47), K(0, 0x4F), K(0, 0x47), K(0, 0x4F)}},
      {"ins, del, pgup, pgdn",
       {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
       {K(0, 0x52), K(0, 0x53), K(0, 0x49), K(0, 0x51)}},
      {"F1-F4 as SS3",
       {"\x1bOP\x1bOQ\x1bOR\x1bOS"},
       {K(0, 0x3B), K(0, 0x3C), K(0, 0x3D), K(0, 0x3E)}},
      {"F5-F12",
       {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
       {K(0, 0x3F), K(0, 0x40), K(0, 0x41), K(0, 0x42), K(0, 0x43), K(0, 0x44), K(0, 0x85),
        K(0, 0x86)}},
      {"F1 of the Linux console", {"\x1b[[A"}, {K(0, 0x3B)}},
      {"F12 split inside its number", {"\x1b[2", "4~"}, {K(0, 0x86)}},
      {"an unknown sequence is dropped", {"\x1b[99~x"}, {K('x', 0)}},
      {"Alt+letter", {"\x1bq"}, {K(0, 0x10)}},
      {"Enter, Tab, Backspace (DEL and BS), space",
       {"\r\t\x7f\b "},
       {K(13, 0x1C), K(9, 0x0F), K(8, 0x0E), K(8, 0x0E), K(32, 0x39)}},
      {"printable ASCII", {"aZ~1"}, {K('a', 0), K('Z', 0), K('~', 0), K('1', 0)}},
      {"Ctrl+letter", {"\x01\x1a"}, {K(1, 0x1E), K(26, 0x2C)}},
      {"Ctrl+C is Ctrl+Break", {"\x03"}, {kBreak}},
      {"Cyrillic in UTF-8", {"Жё"}, {K(0x86, 0), K(0xF1, 0)}},
      {"a Cyrillic letter split across reads", {"\xd0", "\xaf"}, {K(0x9F, 0)}},
      {"a character code page 866 lacks is dropped", {"\u20ac\u00e9b"}, {K('b', 0)}},
      {"a broken UTF-8 byte is dropped", {"\xd0z"}, {K('z', 0)}},
      {"a huge parameter saturates", {"\x1b[99999999999~x"}, {K('x', 0)}},
      {"a huge parameter split across reads", {"\x1b[999999", "99999999", "~x"}, {K('x', 0)}},
      {"many parameters", {"\x1b[99;2;3;4;5;6;7;8;9~\x1b[3;5~"}, {K(0, 0x53)}},
      {"a report with a private marker is no key", {"\x1b[?1u\x1b[>1;2c"}, {}},
      {"a sequence broken off by Ctrl+C", {"\x1b[12\x03"}, {kBreak}},
      {"kitty: Pause", {"\x1b[57362u"}, {kPause}},
      {"kitty: Ctrl+Pause is Break", {"\x1b[57362;5u"}, {kBreak}},
      {"kitty: Pause released is no key", {"\x1b[57362;1:3u"}, {}},
      {"kitty: Esc, Enter, Tab, Backspace",
       {"\x1b[27u\x1b[13u\x1b[9u\x1b[127u"},
       {K(27, 0x01), K(13, 0x1C), K(9, 0x0F), K(8, 0x0E)}},
      {"kitty: Ctrl+A, Ctrl+C, Alt+Q, Shift+A",
       {"\x1b[97;5u\x1b[99;5u\x1b[113;3u\x1b[97;2u"},
       {K(1, 0x1E), kBreak, K(0, 0x10), K('A', 0)}},
      {"kitty: a Cyrillic letter", {"\x1b[1078u"}, {K(0xA6, 0)}},
      {"kitty: a huge key code", {"\x1b[99999999999u"}, {}},
      {"a late colour answer (OSC, ST) is no key",
       {"\x1b]4;1;rgb:aaaa/0000/0000\x1b\\x"},
       {K('x', 0)}},
      {"an OSC answer ended by BEL", {"\x1b]11;rgb:ffff/ffff/ffff\x07y"}, {K('y', 0)}},
      {"a DCS answer", {"\x1bP1$r48;2;1;2;3m\x1b\\z"}, {K('z', 0)}},
      {"a kitty graphics answer (APC)", {"\x1b_Gi=31;OK\x1b\\a"}, {K('a', 0)}},
      {"Alt+] and Alt+P alone", {"\x1b]", "\x1bP"}, {K(0, 0x1B), K(0, 0x19)}},
      {"Alt+] and Alt+P before letters",
       {"\x1b]a\x1bPq"},
       {K(0, 0x1B), K('a', 0), K(0, 0x19), K('q', 0)}},
      {"a string broken off by Ctrl+C", {"\x1b]4;1;rgb\x03"}, {kBreak}},
      {"an ESC in a string that is no ST", {"\x1b]4;1\x1b[A"}, {K(0, 0x48)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new decoder for each row, so bytes left pending by one cannot change the next.
    KeyDecoder decoder;
    std::vector<TypedKey> keys;
    int64_t now = 1'000'000;
    for (const std::string& read : c.reads) {
      // Expire comes first, so an Esc whose time is up becomes a key before new bytes can join it.
      // Here reads are 1 ms apart, within the timeout, and "\x1b" then "[A" must still make one
      // arrow.
      decoder.Expire(now, keys);
      decoder.Feed(read, now, keys);
      now += 1'000;
    }
    // Without this last call a lone Esc would stay pending and its row would come out empty.
    decoder.Expire(now + kTimeoutUs, keys);
    EXPECT_EQ(Describe(keys), Describe(c.expected));
    // No deadline means nothing is held back, so a caller has no timeout left to wait for.
    EXPECT_FALSE(decoder.DeadlineUs().has_value());
  }
}

TEST(TerminalKeysTest, EscWaitsForTheTimeoutBeforeItCounts) {
  KeyDecoder decoder;
  std::vector<TypedKey> keys;
  decoder.Feed("\x1b", 0, keys);
  // Fed at time 0, the Esc has its deadline at the timeout itself.
  ASSERT_EQ(decoder.DeadlineUs(), kTimeoutUs);
  decoder.Expire(kTimeoutUs - 1, keys);
  EXPECT_TRUE(keys.empty()) << "an escape sequence may still follow";
  // The deadline is inclusive: one microsecond earlier gave nothing, this very moment gives the
  // key.
  decoder.Expire(kTimeoutUs, keys);
  EXPECT_EQ(Describe(keys), Describe({K(27, 0x01)}));
}

// Unlike a lone Esc, an unfinished string gives no keys when its time is up: neither an Alt+] nor
// the characters after it.
TEST(TerminalKeysTest, AStringCutOffByTheTimeoutIsDropped) {
  KeyDecoder decoder;
  std::vector<TypedKey> keys;
  decoder.Feed("\x1b]4;1;rgb:aa", 0, keys);
  decoder.Expire(kTimeoutUs, keys);
  // This 'a' would also fit as the next hex digit of the colour. It counts as typed only because
  // Expire closed the string first, at the same moment.
  decoder.Feed("a", kTimeoutUs, keys);
  EXPECT_EQ(Describe(keys), Describe({K('a', 0)}));
}

TEST(TerminalKeysTest, BytesAfterTheTimeoutAreKeysOfTheirOwn) {
  // ESC, a pause longer than the timeout, then "[A": Esc, then '[' and 'A'.
  KeyDecoder decoder;
  std::vector<TypedKey> keys;
  decoder.Feed("\x1b", 0, keys);
  // Expire has to run before the late bytes are fed; it turns the Esc into a key, and "[A" can no
  // longer complete an up arrow.
  decoder.Expire(kTimeoutUs + 5'000, keys);
  decoder.Feed("[A", kTimeoutUs + 5'000, keys);
  EXPECT_EQ(Describe(keys), Describe({K(27, 0x01), K('[', 0), K('A', 0)}));
}

TEST(TerminalKeysTest, LettersOfASingleByteSetAreItsOwn) {
  struct CharsetCase {
    const char* what;
    platform::terminal::Charset charset;
    std::string bytes;
    std::vector<TypedKey> expected;
  };
  using platform::terminal::Charset;
  // Т, я and ё in code page 866: 0x92, 0xEF, 0xF1.
  const CharsetCase cases[] = {
      {"KOI8-R", Charset::kKoi8R, "\xf4\xd1\xa3x", {K(0x92, 0), K(0xEF, 0), K(0xF1, 0), K('x', 0)}},
      {"KOI8-R's pseudographics are no key", Charset::kKoi8R, "\x8b\x9b", {}},
      {"code page 866", Charset::kCp866, "\x92\xef", {K(0x92, 0), K(0xEF, 0)}},
      {"ASCII: what comes from 0x80 on is read as UTF-8",
       Charset::kAscii,
       "\xd0\xa2",
       {K(0x92, 0)}},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder decoder;
    // Set before the first byte. The other tests leave the set alone and have their Cyrillic read
    // as UTF-8. The same letter arrives in different ways: Т is 0xF4 in KOI8-R, 0x92 in code page
    // 866 and the pair 0xD0 0xA2 in UTF-8, and each must end as 0x92.
    decoder.SetCharset(c.charset);
    std::vector<TypedKey> keys;
    decoder.Feed(c.bytes, 0, keys);
    EXPECT_EQ(Describe(keys), Describe(c.expected));
  }
}

// Each byte string gives the same keys however it is cut into reads: at every
// single point, and byte by byte.
TEST(TerminalKeysTest, AnySplitAcrossReadsGivesTheSameKeys) {
  struct Split {
    const char* what;
    std::string bytes;
    std::vector<TypedKey> expected;
  };
  const std::vector<Split> cases = {
      {"arrows and F12", "\x1b[A\x1bOB\x1b[24~", {K(0, 0x48), K(0, 0x50), K(0, 0x86)}},
      {"Alt+Q between letters", "a\x1bqb", {K('a', 0), K(0, 0x10), K('b', 0)}},
      {"Cyrillic", "Жё", {K(0x86, 0), K(0xF1, 0)}},
      {"kitty's Pause and Ctrl+Pause", "\x1b[57362u\x1b[57362;5u", {kPause, kBreak}},
      {"a huge parameter", "\x1b[99999999999999999999~z", {K('z', 0)}},
      {"the Linux console's F5", "\x1b[[Ex", {K(0, 0x3F), K('x', 0)}},
      {"an unknown sequence, Ctrl+C", "\x1b[99~\x03", {kBreak}},
      {"answers of the terminal between keys",
       "a\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1bP1$r0m\x1b\\\x1b_Gi=1;OK\x1b\\b",
       {K('a', 0), K('b', 0)}},
  };
  for (const Split& c : cases) {
    // Both ends are included, so an empty read before or after the bytes must change nothing. The
    // four bytes of "Жё" give five cuts, 0 to 4; cuts 1 and 3 fall inside a letter.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(cut));
      KeyDecoder decoder;
      std::vector<TypedKey> keys;
      decoder.Feed(c.bytes.substr(0, cut), 0, keys);
      // No Expire in between: whatever the first part left open has to be carried over to this
      // read.
      decoder.Feed(c.bytes.substr(cut), 1'000, keys);
      decoder.Expire(1'000 + kTimeoutUs, keys);
      EXPECT_EQ(Describe(keys), Describe(c.expected));
    }
    SCOPED_TRACE(std::string(c.what) + ", byte by byte");
    KeyDecoder decoder;
    std::vector<TypedKey> keys;
    // The view points at the loop's own copy of the byte, gone after this turn, so the decoder
    // must keep what it needs itself and not the view.
    for (char b : c.bytes) decoder.Feed(std::string_view(&b, 1), 0, keys);
    decoder.Expire(kTimeoutUs, keys);
    EXPECT_EQ(Describe(keys), Describe(c.expected));
  }
}

// A paste of 4 MB that opens a control sequence and never ends it: read as
// the terminal delivers it, 256 bytes at a time. Each byte is looked at once
// (the benchmark shows the cost); the sanitizers see the numbers saturate.
TEST(TerminalKeysTest, AFourMegabytePastedSequenceIsReadWithoutOverflowAndThenDropped) {
  // Two opening bytes and 4,194,304 nines: one parameter far beyond what any integer type holds.
  std::string paste = "\x1b[" + std::string(4 << 20, '9');
  KeyDecoder decoder;
  std::vector<TypedKey> keys;
  // 16,385 reads, the last of only 2 bytes, since substr stops at the end. The time stays 0, so
  // the timeout cannot cut in.
  for (std::size_t at = 0; at < paste.size(); at += 256)
    decoder.Feed(std::string_view(paste).substr(at, 256), 0, keys);
  EXPECT_TRUE(keys.empty());
  // The '~' ends the sequence, whose number matches no key; the x proves that the decoder is back
  // to plain typing.
  decoder.Feed("~x", 0, keys);
  EXPECT_EQ(Describe(keys), Describe({K('x', 0)}));
  // Unfinished, it times out as a whole: too long to be read as keys.
  decoder.Feed(paste, 0, keys);
  decoder.Expire(kTimeoutUs, keys);
  // The vector was not cleared: this is still the x from before, and the second paste has added
  // nothing.
  EXPECT_EQ(Describe(keys), Describe({K('x', 0)}));
  EXPECT_FALSE(decoder.DeadlineUs().has_value());
}

}  // namespace
