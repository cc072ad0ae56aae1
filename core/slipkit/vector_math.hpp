// The kit's own elementary functions over arrays of doubles, in SIMD.
//
// Each function is written once over the compiler's vector types, of IEEE
// operations only (+ - * /, comparisons, selections, the bits of the
// representation) in one fixed order, with no fused multiply-add and no
// library call: every lane of every width (AVX2, SSE2, NEON, WebAssembly
// SIMD128, or plain scalar code where a target has no vectors) gives the same
// bits, so every build writes the same files. Each result is within 1 ulp of
// the correctly rounded value; a NaN result is always the quiet NaN of
// positive sign and no payload, whatever NaN went in.
//
// out must have the size of the arguments; it may be one of them (in place).
#pragma once

#include <cstdint>
#include <span>

namespace slipkit::vector_math {

// atan(x) for each x, in [-pi/2, pi/2]; atan(+-0) = +-0, atan(+-inf) = +-pi/2.
void atan(std::span<const double> x, std::span<double> out);

// atan2(y, x) for each pair, the angle of the point (x, y) in [-pi, pi], its
// sign that of y; on the axes and at infinity as in C's atan2: atan2(+-0, +0)
// = +-0, atan2(+-0, -0) = +-pi, atan2(+-inf, +-inf) = +-pi/4 or +-3pi/4.
void atan2(std::span<const double> y, std::span<const double> x, std::span<double> out);

// The natural logarithm: log(+-0) = -inf, log(x < 0) = NaN, log(+inf) = +inf.
void log(std::span<const double> x, std::span<double> out);

// log(1 + x), accurate near x = 0: log1p(+-0) = +-0, log1p(-1) = -inf,
// log1p(x < -1) = NaN, log1p(+inf) = +inf.
void log1p(std::span<const double> x, std::span<double> out);

// The square root, exactly rounded as IEEE's own; sqrt(x < 0) = NaN.
void sqrt(std::span<const double> x, std::span<double> out);

// The doubles the functions take at once on this processor: 8, 4 or 2.
int lanes();

// A fingerprint (FNV-1a) of the bits of all five functions over a fixed set of
// arguments, hard ones and a pseudo-random spread: every build must give the
// same, which the unit tests and the WebAssembly module's tests check.
std::uint64_t fingerprint();

// The same with the functions taken `lanes` at a time (2, 4 or 8, at most
// lanes()): where a build has several widths, each must give the same.
std::uint64_t fingerprint(int lanes);

}  // namespace slipkit::vector_math
