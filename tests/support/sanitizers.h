// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the tests are built with the sanitizers (the asan preset), whose
// runtimes need what some faults take away: address space (ulimit -v) and
// descriptors of their own (ulimit -n), to check and to report.
#pragma once

namespace tikholes_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizers = true;
#else
inline constexpr bool kUnderSanitizers = false;
#endif
#else
inline constexpr bool kUnderSanitizers = false;
#endif

inline constexpr const char* kNeedsNoSanitizers =
    "the sanitizers' runtimes need address space and descriptors of their own";

}  // namespace tikholes_test
