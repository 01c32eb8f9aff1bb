// SPDX-License-Identifier: GPL-3.0-or-later
// Renders ShowFont for reading the glyphs by eye, at 4 picture pixels per font
// pixel:
//   - the sheet: a 16 x 16 grid of all 256 codes, each the full 8 x 8 stride
//     with the part the library never draws (columns 6-7, row 7) tinted;
//   - a sample page of the show's texts as the show draws them.
//
// Usage: fontsheet_png SHEET.png SAMPLE.png
// The pictures in docs/ come from: fontsheet_png docs/showfont.png docs/showfont-sample.png
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "platform/text.h"
#include "show/showfont.h"

namespace {

using platform::operator""_cp866;

constexpr int kScale = 4;

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kGrid{136, 136, 136};
constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kInk{0, 0, 0};
constexpr Rgb kUndrawnPaper{214, 224, 238};
constexpr Rgb kUndrawnInk{120, 140, 170};
constexpr Rgb kLabel{90, 90, 90};
constexpr Rgb kScreen{0, 0, 0};
constexpr Rgb kYellow{252, 252, 84};  // the show's colour 14

// Rows from the top down, three bytes a pixel with no padding, which is the layout the PNG rows
// are written from; rgb holds width * height * 3 bytes.
struct Picture {
  int width;
  int height;
  std::vector<uint8_t> rgb;

  Picture(int w, int h, Rgb fill) : width(w), height(h), rgb(static_cast<size_t>(w * h) * 3) {
    Fill(0, 0, w, h, fill);
  }
  // Clipped to the picture on all four sides, so a rectangle partly or wholly outside writes just
  // what falls inside.
  void Fill(int x, int y, int w, int h, Rgb c) {
    for (int j = std::max(y, 0); j < std::min(y + h, height); ++j)
      for (int i = std::max(x, 0); i < std::min(x + w, width); ++i) {
        uint8_t* p = &rgb[static_cast<size_t>(j * width + i) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
  }
};

bool WritePng(const Picture& pic, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to setjmp, which then returns non-zero: ok becomes
  // false and the writing is passed over. info is tested first, since it can't be set unless png
  // is, and png_jmpbuf needs png.
  bool ok = info != nullptr && setjmp(png_jmpbuf(png)) == 0;
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width),
                 static_cast<png_uint_32>(pic.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pic.height; ++y)
      png_write_row(png, &pic.rgb[static_cast<size_t>(y * pic.width) * 3]);
    png_write_end(png, nullptr);
  }
  // Runs after success and after an error alike, and takes null pointers.
  png_destroy_write_struct(&png, &info);
  // fclose stands first so that the file is closed whatever ok says. It also writes out the last
  // buffered bytes, and a failure there counts as a failed picture.
  return std::fclose(f) == 0 && ok;
}

// Takes columns and rows 0 to 7, the whole stored glyph, so the sheet can look beyond the part
// that is drawn. Column 0 is bit 0x80.
bool Bit(uint8_t code, int col, int row) {
  return (show::ShowFont.glyphs[code][row] & (0x80 >> col)) != 0;
}

// Draws the drawn 6 x 7 part of glyph `code` at (x, y), `scale` picture
// pixels per font pixel; clear pixels are left as they are.
void DrawChar(Picture& pic, int x, int y, int scale, Rgb fore, uint8_t code) {
  for (int row = 0; row < show::ShowFont.height; ++row)
    for (int col = 0; col < show::ShowFont.width; ++col)
      if (Bit(code, col, row)) pic.Fill(x + col * scale, y + row * scale, scale, scale, fore);
}

void DrawText(Picture& pic, int x, int y, int scale, Rgb fore, const platform::Text& text) {
  for (int i = 0; i < text.length; ++i)
    DrawChar(pic, x + i * show::ShowFont.width * scale, y, scale, fore,
             text.chars[static_cast<size_t>(i)]);
}

Picture RenderSheet() {
  constexpr int kCell = 8 * kScale;
  // A cell of 32 pixels and one grid line: 33.
  constexpr int kPitch = kCell + 1;
  constexpr int kLabelScale = 2;
  // Room for two label characters of 12 pixels and 8 more: 32. With kTop at 20 the picture is 561
  // x 549, where the extra 1 is the closing grid line.
  constexpr int kLeft = 2 * 6 * kLabelScale + 8;
  constexpr int kTop = 7 * kLabelScale + 6;
  Picture pic(kLeft + 16 * kPitch + 1, kTop + 16 * kPitch + 1, kPaper);
  constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    platform::Text column;
    column.chars[column.length++] = static_cast<uint8_t>(kHex[i]);
    DrawText(pic, kLeft + i * kPitch + (kPitch - 6 * kLabelScale) / 2, 2, kLabelScale, kLabel,
             column);
    platform::Text row;
    row.chars[row.length++] = static_cast<uint8_t>(kHex[i]);
    row.chars[row.length++] = '_';
    DrawText(pic, 2, kTop + i * kPitch + (kPitch - 7 * kLabelScale) / 2, kLabelScale, kLabel, row);
  }
  // Painted solid first; the cells then cover all but one pixel between them, and what is left is
  // the grid.
  pic.Fill(kLeft, kTop, 16 * kPitch + 1, 16 * kPitch + 1, kGrid);
  // An int, since a uint8_t counter would wrap to 0 and never reach 256.
  for (int code = 0; code < 256; ++code) {
    // Code 0xA5 is 165: column 5, row 10, so x0 = 33 + 5 * 33 = 198 and y0 = 21 + 10 * 33 = 351.
    int x0 = kLeft + 1 + (code % 16) * kPitch;
    int y0 = kTop + 1 + (code / 16) * kPitch;
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col) {
        bool drawn = col < show::ShowFont.width && row < show::ShowFont.height;
        bool set = Bit(static_cast<uint8_t>(code), col, row);
        // Bits set outside the drawn part still show, in a paler ink, so that they can be told
        // from the glyph proper.
        Rgb c = drawn ? (set ? kInk : kPaper) : (set ? kUndrawnInk : kUndrawnPaper);
        pic.Fill(x0 + col * kScale, y0 + row * kScale, kScale, kScale, c);
      }
  }
  return pic;
}

Picture RenderSample() {
  // Texts stand 9 rows apart; the box drawing stands at the font's own height,
  // so its lines join from row to row as well.
  const platform::Text texts[] = {
      "Сказ про то, как мы ездили в Тихолес!"_cp866,
      "В путешествии участвовали:"_cp866,
      "ВСТРЕЧАЙТЕ..."_cp866,
      "Итак нас было 8"_cp866,
      "ПОШЕЛ ОБРАТНЫЙ ОТСЧЕТ..."_cp866,
      "СПАСАЙСЯ, КТО МОЖЕТ!!!"_cp866,
      "НО НИКТО НИКУДА НЕ ПОЕХАЛ!!!"_cp866,
      "А ЖАЛЬ..."_cp866,
      "Тобрек Мелвист Горвинт Хельмур"_cp866,
      "Орвель Булвекс Квиро Земфаль"_cp866,
      ""_cp866,
      "Съешь же еще этих мягких французских"_cp866,
      "булок, да выпей чаю; ЩИ И БОРЩ?"_cp866,
      "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"_cp866,
      "абвгдежзийклмнопрстуфхцчшщъыьэюя"_cp866,
      "The quick brown fox jumps over"_cp866,
      "the lazy dog. 0123456789 (x+y)*2"_cp866,
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ #$%&@"_cp866,
      "abcdefghijklmnopqrstuvwxyz [_] {|}"_cp866,
      ""_cp866,
  };
  const platform::Text boxes[] = {
      "╔══╦══╗ ┌──┬──┐ ╒══╤══╕ ╓──╥──╖ ░░▒▒▓▓"_cp866,
      "║░▒║▓█║ │▀▄│▌▐│ │  │  │ ║  ║  ║ ░░▒▒▓▓"_cp866,
      "╠══╬══╣ ├──┼──┤ ╞══╪══╡ ╟──╫──╢ ██▀▀▄▄"_cp866,
      "║  ║  ║ │  │  │ │  │  │ ║  ║  ║ ██▄▄▀▀"_cp866,
      "╚══╩══╝ └──┴──┘ ╘══╧══╛ ╙──╨──╜ ▌▐▌▐▌▐"_cp866,
  };
  constexpr int kMargin = 4;
  constexpr int kTextPitch = 9;
  const int box_pitch = show::ShowFont.height;
  // The width comes from the longest line of both lists, so a longer line widens the picture
  // instead of being cut off. With 38 characters of 6 pixels it is (8 + 228) * 4 = 944.
  size_t longest = 0;
  for (const platform::Text& t : texts) longest = std::max<size_t>(longest, t.length);
  for (const platform::Text& t : boxes) longest = std::max<size_t>(longest, t.length);
  int w = (2 * kMargin + static_cast<int>(longest) * show::ShowFont.width) * kScale;
  int h = (2 * kMargin + static_cast<int>(std::size(texts)) * kTextPitch +
           static_cast<int>(std::size(boxes)) * box_pitch) *
          kScale;
  Picture pic(w, h, kScreen);
  // Counted in font pixels and scaled at each call. An empty text draws nothing but still moves y
  // on by 9, which makes the blank lines.
  int y = kMargin;
  for (const platform::Text& t : texts) {
    DrawText(pic, kMargin * kScale, y * kScale, kScale, kYellow, t);
    y += kTextPitch;
  }
  for (const platform::Text& t : boxes) {
    DrawText(pic, kMargin * kScale, y * kScale, kScale, kYellow, t);
    y += box_pitch;
  }
  return pic;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SHEET.png SAMPLE.png\n", argv[0]);
    return 2;
  }
  // The sheet goes first, and if it fails the sample is not rendered, since || stops there. Exit
  // code 1 means a failed write, 2 a wrong number of arguments.
  if (!WritePng(RenderSheet(), argv[1]) || !WritePng(RenderSample(), argv[2])) {
    std::fprintf(stderr, "%s: cannot write the pictures\n", argv[0]);
    return 1;
  }
  return 0;
}
