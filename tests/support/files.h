// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files read and written, as the tests look at what a run made.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tikholes_test {

// A file's bytes ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const std::filesystem::path& file, const std::string& contents) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
}

}  // namespace tikholes_test
