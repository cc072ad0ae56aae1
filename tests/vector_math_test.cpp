// The kit's vector functions against the long double library (x87's 64-bit
// significand here, IEEE quad on aarch64 and s390x): within 1 ulp, the
// special values exactly, and the same bits on every build.
#include "slipkit/vector_math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

namespace vm = slipkit::vector_math;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = std::numbers::pi;
constexpr double tiny = std::numeric_limits<double>::denorm_min();
constexpr double least_normal = std::numeric_limits<double>::min();
constexpr double largest = std::numeric_limits<double>::max();

// The error of got in units of the last place of the exact value ref.
double ulps(double got, long double ref) {
  if (std::isnan(ref)) return std::isnan(got) ? 0 : inf;
  if (std::isinf(ref)) return got == ref ? 0 : inf;
  int e = 0;
  std::frexp(ref, &e);  // ref = m 2^e, m in [0.5, 1)
  const long double unit = std::ldexp(1.0L, std::max(e - 53, -1074));
  return static_cast<double>(std::fabs((static_cast<long double>(got) - ref) / unit));
}

using unary = void (*)(std::span<const double>, std::span<double>);
struct function {
  std::string name;
  unary vector;
  long double (*reference)(long double);
};
const function unary_functions[] = {
    {"atan", vm::atan, [](long double x) { return std::atan(x); }},
    {"log", vm::log, [](long double x) { return std::log(x); }},
    {"log1p", vm::log1p, [](long double x) { return std::log1p(x); }},
    {"sqrt", vm::sqrt, [](long double x) { return std::sqrt(x); }},
};

std::vector<double> each(unary f, const std::vector<double>& x) {
  std::vector<double> out(x.size());
  f(x, out);
  return out;
}
std::vector<double> each_atan2(const std::vector<double>& y, const std::vector<double>& x) {
  std::vector<double> out(x.size());
  vm::atan2(y, x, out);
  return out;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The values the functions must give exactly, signs of zero and NaN's bits
// included.
TEST(VectorMath, SpecialValuesExactly) {
  struct unary_case {
    unary f;
    const char* name;
    double x, want;
  };
  const double plain_nan = std::bit_cast<double>(std::uint64_t{0x7ff8000000000000});
  const double odd_nan = std::bit_cast<double>(std::uint64_t{0xfff4000000000123});  // signalling, payload
  const unary_case unary_cases[] = {
      {vm::atan, "atan", 0.0, 0.0},         {vm::atan, "atan", -0.0, -0.0},
      {vm::atan, "atan", tiny, tiny},       {vm::atan, "atan", -least_normal, -least_normal},
      {vm::atan, "atan", inf, pi / 2},      {vm::atan, "atan", -inf, -pi / 2},
      {vm::atan, "atan", largest, pi / 2},  {vm::atan, "atan", 1.0, pi / 4},
      {vm::atan, "atan", nan, plain_nan},   {vm::atan, "atan", odd_nan, plain_nan},
      {vm::log, "log", 1.0, 0.0},           {vm::log, "log", 0.0, -inf},
      {vm::log, "log", -0.0, -inf},         {vm::log, "log", -tiny, plain_nan},
      {vm::log, "log", -inf, plain_nan},    {vm::log, "log", inf, inf},
      {vm::log, "log", odd_nan, plain_nan}, {vm::log, "log", tiny, -0x1.74385446d71c3p+9},
      {vm::log1p, "log1p", 0.0, 0.0},       {vm::log1p, "log1p", -0.0, -0.0},
      {vm::log1p, "log1p", tiny, tiny},     {vm::log1p, "log1p", -tiny, -tiny},
      {vm::log1p, "log1p", 0x1p-60, 0x1p-60}, {vm::log1p, "log1p", -1.0, -inf},
      {vm::log1p, "log1p", -1.0 - 0x1p-52, plain_nan}, {vm::log1p, "log1p", -inf, plain_nan},
      {vm::log1p, "log1p", inf, inf},       {vm::log1p, "log1p", odd_nan, plain_nan},
      {vm::sqrt, "sqrt", -0.0, -0.0},       {vm::sqrt, "sqrt", -1.0, plain_nan},
      {vm::sqrt, "sqrt", inf, inf},         {vm::sqrt, "sqrt", odd_nan, plain_nan},
  };
  for (const unary_case& c : unary_cases) {
    const double got = each(c.f, {c.x})[0];
    EXPECT_EQ(bits(got), bits(c.want)) << c.name << "(" << c.x << ") = " << got;
  }
  // atan2's axes, branch points and infinities, by quadrant.
  struct binary_case {
    double y, x, want;
  };
  const binary_case atan2_cases[] = {
      {0.0, 0.0, 0.0},         {-0.0, 0.0, -0.0},       {0.0, -0.0, pi},       {-0.0, -0.0, -pi},
      {0.0, 1.0, 0.0},         {-0.0, 5.0, -0.0},       {0.0, -1.0, pi},       {-0.0, -tiny, -pi},
      {1.0, 0.0, pi / 2},      {1.0, -0.0, pi / 2},     {-1.0, 0.0, -pi / 2},  {-tiny, -0.0, -pi / 2},
      {inf, inf, pi / 4},      {inf, -inf, 3 * pi / 4}, {-inf, inf, -pi / 4}, {-inf, -inf, -3 * pi / 4},
      {1.0, inf, 0.0},         {-1.0, inf, -0.0},       {1.0, -inf, pi},       {-largest, -inf, -pi},
      {inf, 1.0, pi / 2},      {-inf, -largest, -pi / 2}, {1.0, 1.0, pi / 4},  {-1.0, -1.0, -3 * pi / 4},
      {tiny, tiny, pi / 4},    {largest, largest, pi / 4}, {tiny, largest, 0.0}, {largest, -tiny, pi / 2},
      {nan, 1.0, plain_nan},   {1.0, odd_nan, plain_nan}, {nan, inf, plain_nan}, {0.0, nan, plain_nan},
  };
  for (const binary_case& c : atan2_cases) {
    const double got = each_atan2({c.y}, {c.x})[0];
    EXPECT_EQ(bits(got), bits(c.want)) << "atan2(" << c.y << ", " << c.x << ") = " << got;
  }
}

// Arguments where reductions and kernels meet, or precision is easily lost:
// near 0 and 1, the bounds of the ranges, the extremes of the exponent.
TEST(VectorMath, HardArgumentsWithinOneUlp) {
  std::vector<double> hard = {tiny, 3 * tiny, 0x1p-1023, least_normal, 0x1.0000000000001p-1022,
                              0x1p-54, 0x1p-53, 0x1.8p-27, 1e-10, 0.1, 0.25, 0.5, 1.0, 2.0, 1e10,
                              1e300, largest, 0.4375, 0.6875, 1.1875, 2.4375, 1.5, 3.0, 7.0, 1e-300,
                              std::numbers::sqrt2, std::numbers::sqrt2 / 2, std::numbers::sqrt2 - 1,
                              std::numbers::sqrt2 / 2 - 1, std::numbers::e, 0x1p-970, 0x1p1020};
  for (std::size_t i = 0, n = hard.size(); i < n; ++i) {
    const double v = hard[i];
    for (double neighbour : {std::nextafter(v, 0.0), std::nextafter(v, inf)})
      if (neighbour != 0 && std::isfinite(neighbour)) hard.push_back(neighbour);
  }
  for (std::size_t i = 0, n = hard.size(); i < n; ++i) hard.push_back(-hard[i]);
  for (double near_one : {1 - 0x1p-53, 1 + 0x1p-52, 1 - 1e-9, 1 + 1e-9, 0.9999, 1.0001}) {
    hard.push_back(near_one);
    hard.push_back(near_one - 1);  // log1p's neighbourhood of -1 and 0
    hard.push_back(-near_one);
  }

  for (const function& f : unary_functions) {
    const std::vector<double> got = each(f.vector, hard);
    for (std::size_t i = 0; i < hard.size(); ++i)
      EXPECT_LE(ulps(got[i], f.reference(hard[i])), 1.0) << f.name << "(" << std::hexfloat << hard[i] << ")";
  }
  // atan2 at every pair: ratios at the range bounds, far apart or near 1,
  // tiny and huge together, in all four quadrants.
  std::vector<double> y, x;
  for (double a : hard)
    for (double b : hard) y.push_back(a), x.push_back(b);
  const std::vector<double> got = each_atan2(y, x);
  for (std::size_t i = 0; i < y.size(); ++i)
    EXPECT_LE(ulps(got[i], std::atan2(static_cast<long double>(y[i]), static_cast<long double>(x[i]))), 1.0)
        << "atan2(" << std::hexfloat << y[i] << ", " << x[i] << ")";
}

// A random double of exponent in [low, high), either sign.
double random_double(std::mt19937_64& g, int low, int high) {
  const std::uint64_t b = g();
  const int e = low + static_cast<int>(b % static_cast<std::uint64_t>(high - low));
  const double v = std::ldexp(1.0 + static_cast<double>(g() >> 12) * 0x1p-52, e);
  return (b >> 40) & 1 ? -v : v;
}

// 10^6 arguments in all, over the exponents near 0 (where the elastic model
// lives) and over the whole range; the worst error of each function shows.
TEST(VectorMath, RandomSweepWithinOneUlp) {
  std::mt19937_64 g(20261226);
  constexpr int count = 62500;
  for (auto [low, high] : {std::pair{-4, 4}, std::pair{-1074, 1024}}) {
    std::vector<double> x(count), y(count);
    for (int i = 0; i < count; ++i) x[i] = random_double(g, low, high), y[i] = random_double(g, low, high);
    for (const function& f : unary_functions) {
      // log and sqrt of magnitudes; log1p of x and of |x| - 1 (its range above -1)
      std::vector<double> args = x;
      if (f.name != "atan")
        for (double& v : args) v = f.name == "log1p" && v < 0 ? -v - 1 : std::fabs(v);
      const std::vector<double> got = each(f.vector, args);
      double worst = 0;
      for (int i = 0; i < count; ++i) {
        const double u = ulps(got[i], f.reference(args[i]));
        EXPECT_LE(u, 1.0) << f.name << "(" << std::hexfloat << args[i] << ")";
        worst = std::max(worst, u);
      }
      RecordProperty(f.name + "_worst_ulps_" + std::to_string(high), std::to_string(worst));
    }
    for (int turn = 0; turn < 4; ++turn) {  // 4 x count pairs, new ones each turn
      const std::vector<double> got = each_atan2(y, x);
      for (int i = 0; i < count; ++i)
        EXPECT_LE(ulps(got[i], std::atan2(static_cast<long double>(y[i]), static_cast<long double>(x[i]))), 1.0)
            << "atan2(" << std::hexfloat << y[i] << ", " << x[i] << ")";
      for (int i = 0; i < count; ++i) x[i] = random_double(g, low, high), y[i] = random_double(g, low, high);
    }
  }
}

// A lane's bits do not depend on its place in the array nor on the array's
// length (the tail is done in a vector of its own).
TEST(VectorMath, SameBitsAtEveryPlaceAndLength) {
  std::mt19937_64 g(7);
  std::vector<double> x(11), y(11);
  for (int i = 0; i < 11; ++i) x[i] = random_double(g, -3, 3), y[i] = random_double(g, -3, 3);
  for (const function& f : unary_functions) {
    const std::vector<double> whole = each(f.vector, x);
    for (std::size_t first = 0; first < x.size(); ++first)
      for (std::size_t n = 1; first + n <= x.size(); ++n) {
        std::vector<double> part(x.begin() + first, x.begin() + first + n);
        f.vector(part, part);  // in place, too
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(bits(part[i]), bits(whole[first + i])) << f.name;
      }
  }
  const std::vector<double> whole = each_atan2(y, x);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(bits(each_atan2({y[i]}, {x[i]})[0]), bits(whole[i]));
}

// The same bits on every build (SSE2, AVX2, NEON, s390x's scalar code, the
// sanitizers'); the WebAssembly module's tests check the same value.
TEST(VectorMath, FingerprintOfEveryBuild) {
  EXPECT_EQ(vm::fingerprint(), 0xab91750c919b0240) << std::hex << vm::fingerprint();
}

// On x86-64 the width is the processor's widest: the narrower ones, which
// other processors take, must give the same bits.
TEST(VectorMath, FingerprintOfEveryWidthThisProcessorRuns) {
  for (const int lanes : {2, 4, 8}) {
    if (lanes > vm::lanes()) continue;
    EXPECT_EQ(vm::fingerprint(lanes), 0xab91750c919b0240) << lanes << " lanes: " << std::hex
                                                          << vm::fingerprint(lanes);
  }
}

}  // namespace
