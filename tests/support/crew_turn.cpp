// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/crew_turn.h"

#include <zlib.h>

#include <memory>
#include <sstream>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "show/crew.h"
#include "show/showfont.h"
#include "tests/support/run_program.h"

namespace tikholes_test {

namespace {

// 0 is the value a fresh zlib CRC starts from.
uint32_t Crc(const uint8_t* bytes, std::size_t n) {
  return static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(n)));
}

}  // namespace

// Draws turn i step by step with vga13 calls on a newly started machine, so nothing from an
// earlier turn reaches the CRCs.
TurnCrcs TurnOnScreen(int i, const std::filesystem::path& picture, const platform::Text& caption) {
  using namespace vga13;
  platform::StartMachine(platform::clock::Kind::kVirtual, std::make_unique<platform::Presenter>());
  InitVga13();
  SetFont(show::ShowFont);
  SetMode13();
  // CrewColors holds the background's colour eight entries after the caption's: for i = 2, entry
  // 10 here and entry 2 for the text.
  ClearScreen(show::CrewColors[static_cast<std::size_t>(i + 8)]);
  Image* image = nullptr;
  uint16_t size = 0;
  Palette pal{};
  LoadPcx(platform::TextFromBytes(picture.string()), image, size, pal);
  SetPalette(pal);
  PutImage(80, 1, image);
  Rectangle(80, 0, 147, 184, 140, false);
  // Drawn second from the same corner, so colour 0 wins wherever the two rectangles meet; swapping
  // them would change the CRC.
  Rectangle(80, 0, 146, 183, 0, false);
  const uint8_t colour = show::CrewColors[static_cast<std::size_t>(i)];
  DrawText(110, 190, colour, colour, caption);
  platform::HeapFree(image, size);
  Palette dac;
  GetPalette(dac);
  // The CRC takes in all 65536 bytes, not just the 64000 that 320x200 shows, and the palette as
  // read back, not as loaded.
  return {Crc(platform::vga::VideoMemory(), 65536), Crc(dac.data(), dac.size())};
}

TurnCrcs TurnInTrace(const std::string& trace, int i) {
  int seen = 0;
  // seen goes up only for a wait of 8000 with five fields, as the tests before it fail first; i =
  // 2 picks the third such line. Its last two fields are the CRCs in hex.
  for (const auto& f : TraceLines(trace))
    if (f.size() == 5 && f[1] == "wait" && f[2] == "8000" && seen++ == i)
      return {static_cast<uint32_t>(std::stoul(f[3], nullptr, 16)),
              static_cast<uint32_t>(std::stoul(f[4], nullptr, 16))};
  return {};
}

// Takes only the .pcx files and replaces those of the same name; other files already in dir stay.
void CopyBuiltPictures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const auto& entry : std::filesystem::directory_iterator(TIKHOLES_PICTURES))
    if (entry.path().extension() == ".pcx")
      std::filesystem::copy_file(entry.path(), dir / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
}

}  // namespace tikholes_test
