#pragma once

#include <cmath>
#include <cstdint>

namespace slipkit {

// Turns a real into an integer the one way the pictures allow: truncate toward
// zero to 64 bits and keep the low 32 bits as a signed number. NaN, infinities
// and magnitudes of 2^63 or more, which have no 64-bit value, give 0.
inline std::int32_t real_to_int(double x) {
  constexpr double two_to_63 = 9223372036854775808.0;
  if (!(std::fabs(x) < two_to_63)) return 0;
  const auto wide = static_cast<std::int64_t>(x);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

}  // namespace slipkit
