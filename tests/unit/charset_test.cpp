// SPDX-License-Identifier: GPL-3.0-or-later
// The locale's character set, and text in it: the sign-off and the show's
// words in UTF-8, KOI8-R, code page 866 and ASCII, never a control byte, and
// never a C1 byte where a terminal may read one.
#include "platform/present/terminal/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using platform::operator""_cp866;
using platform::Text;
using platform::terminal::Charset;
using platform::terminal::CharsetOfCodeset;
using platform::terminal::DecodeUtf8;
using platform::terminal::Encode;
using platform::terminal::EncodeText;
using platform::terminal::LocaleCharset;

constexpr Text kSignOff = "   Кстати, эту небольшую программу написал Орвель, 2004v."_cp866;

TEST(CharsetTest, TheCodesetNamesTheSet) {
  struct Case {
    const char* codeset;
    Charset charset;
  };
  const Case cases[] = {
      {"UTF-8", Charset::kUtf8},           {"utf8", Charset::kUtf8},
      {"KOI8-R", Charset::kKoi8R},         {"koi8r", Charset::kKoi8R},
      {"CP866", Charset::kCp866},          {"IBM866", Charset::kCp866},
      {"ANSI_X3.4-1968", Charset::kAscii}, {"ISO-8859-5", Charset::kAscii},
      {"KOI8-U", Charset::kAscii},         {"", Charset::kAscii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    EXPECT_EQ(CharsetOfCodeset(c.codeset), c.charset);
  }
}

TEST(CharsetTest, TheLocaleIsReadFromTheEnvironmentInstalledOrNot) {
  struct Case {
    const char* lc_all;
    Charset charset;
  };
  // ru_RU.KOI8-R and xx_XX.UTF-8 need not be installed: their names say.
  const Case cases[] = {
      {"C", Charset::kAscii},
      {"C.UTF-8", Charset::kUtf8},
      {"ru_RU.KOI8-R", Charset::kKoi8R},
      {"xx_XX.UTF-8", Charset::kUtf8},
      {"xx_XX.CP866@cyrillic", Charset::kCp866},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lc_all);
    ::setenv("LC_ALL", c.lc_all, 1);
    EXPECT_EQ(LocaleCharset(), c.charset);
  }
  ::unsetenv("LC_ALL");
}

TEST(CharsetTest, TheSignOffInEachSet) {
  EXPECT_EQ(EncodeText(kSignOff, Charset::kUtf8),
            "   Кстати, эту небольшую программу написал Орвель, 2004v.");
  EXPECT_EQ(EncodeText(kSignOff, Charset::kCp866), std::string(kSignOff.View()));
  EXPECT_EQ(EncodeText(kSignOff, Charset::kAscii),
            "   Kstati, etu nebol'shuyu programmu napisal Orvel', 2004v.");
  // KOI8-R: К is 0xEB, с 0xD3, т 0xD4, а 0xC1, и 0xC9.
  EXPECT_EQ(EncodeText(kSignOff, Charset::kKoi8R).substr(0, 9), "   \xeb\xd3\xd4\xc1\xd4\xc9");
}

TEST(CharsetTest, WordsInCapitalsAreSpeltInCapitals) {
  struct Case {
    const char* utf8;
    const char* ascii;
  };
  const Case cases[] = {
      {"НО НИКТО НИКУДА НЕ ПОЕХАЛ!!!", "NO NIKTO NIKUDA NE POEKHAL!!!"},
      {"Хельмур", "Khel'mur"},
      {"Щ", "Shch"},
      {"ЖЖ", "ZHZH"},
      {"Ёлка №8", "Yolka No8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Encode(DecodeUtf8(c.utf8), Charset::kAscii), c.ascii);
  }
}

TEST(CharsetTest, NoCharacterBecomesAControlOrAC1Byte) {
  // Every code of code page 866, controls too, in every set.
  std::u32string all;
  for (int code = 0; code < 256; ++code)
    all += platform::Cp866ToUnicode(static_cast<uint8_t>(code));
  all += U"\u0085\u009b\u2580";  // C1 controls (NEL, CSI) given as characters, and a block
  for (Charset charset : {Charset::kUtf8, Charset::kKoi8R, Charset::kCp866, Charset::kAscii}) {
    SCOPED_TRACE(static_cast<int>(charset));
    std::string bytes = Encode(all, charset);
    std::u32string characters =
        charset == Charset::kUtf8 ? DecodeUtf8(bytes) : std::u32string(bytes.begin(), bytes.end());
    for (char32_t c : characters) {
      auto b = static_cast<uint32_t>(c) & (charset == Charset::kUtf8 ? 0x1FFFFF : 0xFF);
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "a control: " << b;
      if (charset == Charset::kUtf8 || charset == Charset::kKoi8R) {
        EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << "a C1 control: " << b;
      }
      if (charset == Charset::kAscii) {
        EXPECT_LT(b, 0x80u);
      }
    }
  }
}

}  // namespace
