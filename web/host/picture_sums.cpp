// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the C++ table of the pictures the page packs (platform/startup/
// packed_pictures.h): each file's name, size and CRC-32, in name order.
//
//   picture_sums PICTURES_DIR OUT_FILE
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crc32.h"

namespace fs = std::filesystem;

// Collects the .pcx files of one folder, sorts them and builds C++ source in a string: a fixed
// head, one table row per picture and a fixed tail. The output file is opened only after the loop
// over the pictures, so one that cannot be opened leaves an earlier table untouched. A wrong
// argument count returns 2; an empty folder returns 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: picture_sums PICTURES_DIR OUT_FILE\n");
    return 2;
  }
  std::vector<fs::path> files;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(argv[1], error))
    if (e.is_regular_file() && e.path().extension() == ".pcx") files.push_back(e.path());
  if (error || files.empty()) {
    std::fprintf(stderr, "picture_sums: no pictures in %s\n", argv[1]);
    return 1;
  }
  // Directory order is unspecified, so sorting keeps the table the same from run to run.
  std::sort(files.begin(), files.end());
  std::string out =
      "// Made by web/host/picture_sums from the pictures the page packs.\n"
      "#include \"platform/startup/packed_pictures.h\"\n\n"
      "namespace platform {\n\nnamespace {\nconstexpr PackedPicture kPictures[] = {\n";
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Reading through buffer iterators sets no stream flags, so this catches a file that failed to
    // open.
    if (!in.eof() && in.fail()) {
      std::fprintf(stderr, "picture_sums: cannot read %s\n", file.c_str());
      return 1;
    }
    char line[160];
    std::snprintf(line, sizeof line, "    {\"%s\", %zuu, 0x%08Xu},\n", file.filename().c_str(),
                  bytes.size(), platform::Crc32(0, bytes.data(), bytes.size()));
    out += line;
  }
  out +=
      "};\n}  // namespace\n\n"
      "std::span<const PackedPicture> PackedPictures() {\n  return kPictures;\n}\n\n"
      "}  // namespace platform\n";
  std::ofstream written(argv[2], std::ios::binary | std::ios::trunc);
  written << out;
  // Closing flushes the buffered text, so a late write failure still shows in the test below.
  written.close();
  if (!written) {
    std::fprintf(stderr, "picture_sums: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
