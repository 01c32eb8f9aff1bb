// SPDX-License-Identifier: GPL-3.0-or-later
// The runtime's 48-bit floating type: sign, 8-bit exponent and a 40-bit
// significand (39 stored bits and the hidden one). Every sum, and every
// decimal constant, is rounded to the nearest value, ties to even.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct Real48 {
  bool negative = false;
  uint64_t significand = 0;  // 0, or 2^39 <= significand < 2^40
  int exponent = 0;          // value = significand * 2^exponent
  friend bool operator==(const Real48&, const Real48&) = default;
};

// A decimal constant such as "2.93", rounded to the nearest Real48.
// Digits with one optional point and an optional leading minus sign.
Real48 RealFromDecimal(std::string_view decimal);
Real48 RealFromInt(int32_t v);
Real48 RealAdd(const Real48& a, const Real48& b);
// The nearest 32-bit integer, halves away from zero.
int32_t RoundReal(const Real48& x);
// Exact value as a double (every Real48 fits one).
double RealToDouble(const Real48& x);

}  // namespace platform
