// SPDX-License-Identifier: GPL-3.0-or-later
// Readable, stable names for the cases of a parameterised suite, taken from
// the case's own description, so that ctest lists and a failure names the
// case ("CheckpointTest.KeysTakeEffectAtTheNextCheckpoint/EscInPhase1IsSeenAfterIt").
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace tikholes_test {

// "Esc in phase 1 is seen after it" -> "EscInPhase1IsSeenAfterIt": each
// word capitalised, everything but letters and digits dropped (GoogleTest
// takes nothing else in a name); an apostrophe does not start a word.
inline std::string CaseName(std::string_view description) {
  std::string name;
  bool word_start = true;
  for (char ch : description) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\'') continue;  // "crew's" -> "Crews"
    if (std::isalnum(c) == 0) {
      word_start = true;
      continue;
    }
    name += static_cast<char>(word_start ? std::toupper(c) : c);
    word_start = false;
  }
  return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P, for cases that carry
// their description in `what`. Beside it, each case type has a PrintTo
// that prints that description (tikholes_test::PrintWhat), so the test's
// parameter reads the same in a listing and in a failure.
struct NameFromWhat {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
    return CaseName(p.param.what);
  }
};

template <class Case>
void PrintWhat(const Case& c, std::ostream* os) {
  *os << '"' << c.what << '"';
}

}  // namespace tikholes_test
