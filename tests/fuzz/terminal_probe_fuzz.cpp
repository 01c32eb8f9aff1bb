// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's answers to the start-up probe: any bytes, split across
// reads anywhere. What is no answer is handed on unchanged in order, so
// that nothing typed is lost: the bytes handed on are always a
// subsequence of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/present/terminal/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses where the reads split.
  std::size_t step = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  platform::terminal::ProbeParser parser;
  std::string other;
  for (std::size_t at = 0; at < bytes.size(); at += step)
    parser.Feed(bytes.substr(at, step), other);
  parser.Finish(other);
  std::size_t k = 0;
  for (char c : bytes)
    if (k < other.size() && other[k] == c) ++k;
  if (k != other.size()) std::abort();
  const auto& a = parser.Answers();
  if (a.area_width < 0 || a.area_height < 0 || a.cell_width < 0 || a.cell_height < 0) std::abort();
  return 0;
}
