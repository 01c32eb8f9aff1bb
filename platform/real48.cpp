// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/real48.h"

#include <limits>

namespace platform {

namespace {

// 128-bit integers hold every exact sum before it is rounded.
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

// One past the largest significand. Only a carry from rounding can reach it.
constexpr uint64_t kSignificandLimit = uint64_t{1} << 40;

// The position of the highest set bit counted from 1, and 0 for zero: 5 gives 3.
int BitLength(u128 v) {
  int n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

// magnitude * 2^exponent, rounded to a 40-bit significand, ties to even.
Real48 Normalize(bool negative, u128 magnitude, int exponent) {
  Real48 r;
  // Zero comes back as the default value, sign dropped, so there is one zero and == works on it.
  if (magnitude == 0) return r;
  int length = BitLength(magnitude);
  if (length > 40) {
    int shift = length - 40;
    u128 q = magnitude >> shift;
    u128 rest = magnitude & ((u128{1} << shift) - 1);
    u128 half = u128{1} << (shift - 1);
    // On an exact half, an odd q goes up and an even one stays.
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    exponent += shift;
    // Rounding up forty one-bits gives 2^40, a bit too long. Halving it is exact, and the exponent
    // makes up for it.
    if (q == kSignificandLimit) {
      q >>= 1;
      ++exponent;
    }
    magnitude = q;
  } else {
    // Short values move up without loss: 1 becomes 2^39 with exponent -39.
    magnitude <<= (40 - length);
    exponent -= 40 - length;
  }
  r.negative = negative;
  r.significand = static_cast<uint64_t>(magnitude);
  r.exponent = exponent;
  return r;
}

}  // namespace

Real48 RealFromInt(int32_t v) {
  // Widened first, because the negated smallest int32_t does not fit 32 bits.
  int64_t m = v;
  return Normalize(m < 0, static_cast<u128>(m < 0 ? -m : m), 0);
}

Real48 RealFromDecimal(std::string_view decimal) {
  bool negative = false;
  if (!decimal.empty() && decimal.front() == '-') {
    negative = true;
    decimal.remove_prefix(1);
  }
  // The constant is held as an exact fraction, digits / scale: "2.93" is 293 / 100. Both, and
  // their shifted forms below, must fit 128 bits.
  u128 digits = 0;
  u128 scale = 1;
  bool after_point = false;
  for (char c : decimal) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    digits = digits * 10 + static_cast<unsigned>(c - '0');
    if (after_point) scale *= 10;
  }
  if (digits == 0) return Real48{};
  // Find s with 2^39 <= digits * 2^s / scale < 2^40, then round the quotient.
  int s = 0;
  auto quotient_bits = [&](int shift) {
    u128 num = shift >= 0 ? digits << shift : digits;
    u128 den = shift >= 0 ? scale : scale << -shift;
    return BitLength(num / den);
  };
  while (quotient_bits(s) < 40) ++s;
  while (quotient_bits(s) > 40) --s;
  // For "2.93" the search ends at s = 38, as 2.93 * 2^38 lies between 2^39 and 2^40.
  u128 num = s >= 0 ? digits << s : digits;
  u128 den = s >= 0 ? scale : scale << -s;
  u128 q = num / den;
  u128 rest = num % den;
  // The remainder decides the rounding here. Normalize then gets 40 bits, or exactly 2^40 after a
  // carry, and does not round a second time.
  if (2 * rest > den || (2 * rest == den && (q & 1) != 0)) ++q;
  return Normalize(negative, q, -s);
}

Real48 RealAdd(const Real48& a, const Real48& b) {
  // Zero leaves before the exponents are compared, since its exponent says nothing of its size.
  if (a.significand == 0) return b;
  if (b.significand == 0) return a;
  const Real48& big = a.exponent >= b.exponent ? a : b;
  const Real48& small = a.exponent >= b.exponent ? b : a;
  int diff = big.exponent - small.exponent;
  // Below half a unit of the last place, the smaller term cannot change the
  // rounded sum.
  if (diff > 80) return big;
  // A shift of at most 80 makes at most 120 bits, so the signed sum below is exact and Normalize
  // rounds just once.
  auto big_m = static_cast<i128>(u128{big.significand} << diff);
  auto small_m = static_cast<i128>(small.significand);
  i128 sum = (big.negative ? -big_m : big_m) + (small.negative ? -small_m : small_m);
  bool negative = sum < 0;
  return Normalize(negative, static_cast<u128>(negative ? -sum : sum), small.exponent);
}

int32_t RoundReal(const Real48& x) {
  if (x.significand == 0) return 0;
  u128 magnitude;
  if (x.exponent >= 0) {
    // Bounds the shift below to 80 bits in all. Smaller exponents still give at least 2^39, which
    // the range check at the end catches.
    if (x.exponent > 40)
      return x.negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    magnitude = u128{x.significand} << x.exponent;
  } else {
    int shift = -x.exponent;
    if (shift > 41) return 0;  // below one half
    magnitude = u128{x.significand} >> shift;
    u128 rest = u128{x.significand} & ((u128{1} << shift) - 1);
    // 2.5 leaves a rest of exactly one half and becomes 3; with the sign put back, -2.5 becomes
    // -3.
    if (rest >= (u128{1} << (shift - 1))) ++magnitude;  // halves away from zero
  }
  // Values out of range stop at the nearest end of int32_t instead of wrapping.
  if (magnitude > static_cast<u128>(std::numeric_limits<int32_t>::max()))
    return x.negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  auto m = static_cast<int32_t>(magnitude);
  return x.negative ? -m : m;
}

double RealToDouble(const Real48& x) {
  double d = static_cast<double>(x.significand);
  for (int i = 0; i < x.exponent; ++i) d *= 2;
  for (int i = 0; i > x.exponent; --i) d /= 2;
  return x.negative ? -d : d;
}

}  // namespace platform
