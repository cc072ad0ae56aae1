#include "slipkit/vector_math.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// Every function is a template over the vector type V, of 2, 4 or 8 doubles,
// built from the helpers below; the lanes never meet, so a lane's bits do not
// depend on the width, nor on whether the target has vectors at all (the
// compiler splits what it cannot hold into what it can, down to scalars).
// The polynomials and split constants come from
// tests/tools/vector_math_coefficients.py.

namespace slipkit::vector_math {
namespace {

typedef double v2 __attribute__((vector_size(16)));
typedef std::uint64_t u2 __attribute__((vector_size(16)));
typedef std::int64_t i2 __attribute__((vector_size(16)));
typedef double v4 __attribute__((vector_size(32)));
typedef std::uint64_t u4 __attribute__((vector_size(32)));
typedef std::int64_t i4 __attribute__((vector_size(32)));
typedef double v8 __attribute__((vector_size(64)));
typedef std::uint64_t u8 __attribute__((vector_size(64)));
typedef std::int64_t i8 __attribute__((vector_size(64)));

template <class V>
struct bits_of;
template <>
struct bits_of<v2> {
  using type = u2;
  using signed_type = i2;
};
template <>
struct bits_of<v4> {
  using type = u4;
  using signed_type = i4;
};
template <>
struct bits_of<v8> {
  using type = u8;
  using signed_type = i8;
};

#define SLIPKIT_INLINE inline __attribute__((always_inline))

template <class V>
using bits_t = typename bits_of<V>::type;
template <class V>
using signed_t = typename bits_of<V>::signed_type;
template <class V>
constexpr int lane_count = sizeof(V) / sizeof(double);

template <class V>
SLIPKIT_INLINE V splat(double c) {
  V v;
  for (int i = 0; i < lane_count<V>; ++i) v[i] = c;
  return v;
}
template <class V>
SLIPKIT_INLINE bits_t<V> splat_bits(std::uint64_t c) {
  bits_t<V> v;
  for (int i = 0; i < lane_count<V>; ++i) v[i] = c;
  return v;
}
template <class V>
SLIPKIT_INLINE bits_t<V> bits(V v) {
  return (bits_t<V>)v;
}
template <class V, class U>
SLIPKIT_INLINE V real(U u) {
  return (V)u;
}
// All ones where a comparison holds; a comparison's lanes are 0 or -1.
template <class V, class M>
SLIPKIT_INLINE bits_t<V> mask(M m) {
  return (bits_t<V>)m;
}
// a where m is all ones, b where it is 0 (one blend instruction where there is one).
template <class V>
SLIPKIT_INLINE V select(bits_t<V> m, V a, V b) {
  return (signed_t<V>)m ? a : b;
}

constexpr std::uint64_t sign_bit = 0x8000000000000000;
constexpr std::uint64_t quiet_nan = 0x7ff8000000000000;
constexpr double infinity = __builtin_inf();

template <class V>
SLIPKIT_INLINE V magnitude(V v) {
  return real<V>(bits(v) & ~sign_bit);
}
// Every NaN as the one quiet NaN: targets differ in the NaN an invalid
// operation makes and in which NaN operand they pass on.
template <class V>
SLIPKIT_INLINE V plain_nan(V v) {
  return select<V>(mask<V>(v != v), real<V>(splat_bits<V>(quiet_nan)), v);
}

// A double's biased exponent as a double, by the bits of 2^52 + e.
template <class V>
SLIPKIT_INLINE V exponent_field(V v) {
  return real<V>((bits(v) >> 52) | 0x4330000000000000) - 0x1p52;
}
// v with its exponent replaced by that of 1: the significand, in [1, 2).
template <class V>
SLIPKIT_INLINE V significand(V v) {
  return real<V>((bits(v) & 0x000fffffffffffff) | 0x3ff0000000000000);
}

// ---- the arctangent

// atan(t) = t - t S(t^2), S(z) = z Q(z), on |t| <= 0.44.
constexpr double atan_q[] = {
    0x1.5555555555553p-2,  -0x1.999999999867fp-3, 0x1.249249239aaa4p-3, -0x1.c71c712a23ae3p-4,
    0x1.745cfda8699e8p-4,  -0x1.3b113dcf375d6p-4, 0x1.10eb5dbee936dp-4, -0x1.def066c82022ep-5,
    0x1.9be24238edf3cp-5,  -0x1.3495dc2899626p-5, 0x1.1cb3eaa244065p-6,
};

// The reduction atan(a) = atan(c) + atan((a - c) / (1 + a c)) about c = 0,
// 1/2, 1, 2 and infinity, with atan(c) (ahead, x > 0) and pi - atan(c)
// (behind, x < 0), each as a double and the rest.
struct split_constant {
  double hi, lo;
};
constexpr split_constant angle_ahead[] = {
    {0, 0},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
    {0x1.1b6e192ebbe44p+0, 0x1.b1b466a88828ep-54},
    {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},
};
constexpr split_constant angle_behind[] = {
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53},
    {0x1.56c6e7397f5aep+1, 0x1.660b64ece6f4bp-53},
    {0x1.2d97c7f3321d2p+1, 0x1.a79394c9e8a0ap-54},
    {0x1.0468a8ace4df6p+1, 0x1.0620bf7406affp-55},
    {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},
};

// The part of the constant of each lane's range, ahead or behind.
template <class V>
SLIPKIT_INLINE V range_constant(const bits_t<V> (&ranges)[4], bits_t<V> behind,
                                double split_constant::*part) {
  V ahead = splat<V>(angle_ahead[0].*part), back = splat<V>(angle_behind[0].*part);
  for (int i = 0; i < 4; ++i) {
    ahead = select<V>(ranges[i], splat<V>(angle_ahead[i + 1].*part), ahead);
    back = select<V>(ranges[i], splat<V>(angle_behind[i + 1].*part), back);
  }
  return select<V>(behind, back, ahead);
}

// a = p + e exactly for a product a of b and c, without a fused multiply-add
// (Dekker's product by Veltkamp's halves; |b|, |c| far below overflow).
template <class V>
SLIPKIT_INLINE void exact_product(V b, V c, V& p, V& e) {
  const V sb = b * 134217729.0, sc = c * 134217729.0;
  const V bh = sb - (sb - b), bl = b - bh;
  const V ch = sc - (sc - c), cl = c - ch;
  p = b * c;
  e = (((bh * ch - p) + bh * cl) + bl * ch) + bl * cl;
}

// atan(ay / ax) for ay, ax >= 0, not both 0 nor both infinite, or pi minus
// it in the lanes `behind`. With `exact_ratio` the quotient ay / ax of the
// range about 0 is taken as it is rounded (atan, where ax is 1); otherwise its
// rounding error is added back (atan2), which needs max(ax, ay) in
// [2^-970, 2^1020].
template <class V, bool exact_ratio>
SLIPKIT_INLINE V angle(V ay, V ax, bits_t<V> behind) {
  using U = bits_t<V>;
  // The range by the ratio's bounds 7/16, 11/16, 19/16, 39/16; each range's
  // t as one quotient whose numerator is exact.
  const U r1 = mask<V>(ay >= 0.4375 * ax), r2 = mask<V>(ay >= 0.6875 * ax),
          r3 = mask<V>(ay >= 1.1875 * ax), r4 = mask<V>(ay >= 2.4375 * ax);
  V num = ay, den = ax;
  num = select<V>(r1, (ay + ay) - ax, num);
  den = select<V>(r1, (ax + ax) + ay, den);
  num = select<V>(r2, ay - ax, num);
  den = select<V>(r2, ay + ax, den);
  num = select<V>(r3, ay - (ax + ax), num);
  den = select<V>(r3, ax + (ay + ay), den);
  num = select<V>(r4, -ax, num);
  den = select<V>(r4, ay, den);
  const V t = num / den;

  const U ranges[] = {r1, r2, r3, r4};
  const V hi = range_constant<V>(ranges, behind, &split_constant::hi);
  V lo = range_constant<V>(ranges, behind, &split_constant::lo);

  const V z = t * t;
  V q = splat<V>(atan_q[std::size(atan_q) - 1]);
  for (int i = static_cast<int>(std::size(atan_q)) - 2; i >= 0; --i) q = q * z + atan_q[i];
  const V s = z * q;
  const U flip = behind & sign_bit;
  const V tt = real<V>(bits(t) ^ flip);

  if constexpr (!exact_ratio) {
    // In the range about 0 t is the rounded ay / ax itself, whose error e / ax
    // = (ay - t ax) / ax adds e / ax / (1 + t^2) to the angle. Taken with
    // both scaled by 2^-exponent(ax), so that the halves neither overflow
    // nor underflow; not where t is so small that it does not count.
    const V scale = real<V>((0x7feull - (bits(ax) >> 52)) << 52);
    const V bx = ax * scale, by = ay * scale;
    V p, pe;
    exact_product(t, bx, p, pe);
    const V e = ((by - p) - pe) / bx;
    const V correction = e - e * z;
    const U used = ~r1 & mask<V>(t >= 0x1p-1000) & mask<V>(ax < infinity);
    lo = lo + real<V>((bits(correction) & used) ^ flip);
  }
  return hi + (tt - (tt * s - lo));
}

template <class V>
SLIPKIT_INLINE V atan_of(V x) {
  const V a = angle<V, true>(magnitude(x), splat<V>(1.0), splat_bits<V>(0));
  return plain_nan(real<V>(bits(a) | (bits(x) & sign_bit)));
}

template <class V>
SLIPKIT_INLINE V atan2_of(V y, V x) {
  using U = bits_t<V>;
  V ax = magnitude(x), ay = magnitude(y);
  const U behind = 0 - (bits(x) >> 63);  // all ones where x's sign is set
  // Both 0 or both infinite: the angle of (1, 0) or of (1, 1).
  const U zeros = mask<V>(ax == 0.0) & mask<V>(ay == 0.0);
  const U infinities = mask<V>(ax == infinity) & mask<V>(ay == infinity);
  ax = select<V>(zeros | infinities, splat<V>(1.0), ax);
  ay = select<V>(zeros, splat<V>(0.0), select<V>(infinities, splat<V>(1.0), ay));
  // Into [2^-970, 2^1020] by a power of two, which keeps the ratio (a part
  // that leaves that range is too small beside the other to count).
  const V larger = select<V>(mask<V>(ay > ax), ay, ax);
  const V scale = select<V>(mask<V>(larger > 0x1p1020), splat<V>(0x1p-8),
                            select<V>(mask<V>(larger < 0x1p-970), splat<V>(0x1p64), splat<V>(1.0)));
  ax = ax * scale;
  ay = ay * scale;
  const V a = angle<V, false>(ay, ax, behind);
  return plain_nan(real<V>(bits(a) | (bits(y) & sign_bit)));
}

// ---- the logarithms

// log(1 + f) = 2 atanh(s), s = f / (2 + f), as 2 s + s R(s^2), R(z) = z P(z),
// on |s| <= (sqrt2 - 1) / (sqrt2 + 1).
constexpr double log_p[] = {
    0x1.5555555555558p-1, 0x1.99999999952d7p-2, 0x1.2492492df281ap-2, 0x1.c71c62e3f11e6p-3,
    0x1.7462b51cb66b1p-3, 0x1.39fe51a7c18f9p-3, 0x1.2b5900de53b32p-3,
};
// ln 2 as a head of 42 bits, so that k ln2_hi is exact for every exponent k,
// and the rest.
constexpr double ln2_hi = 0x1.62e42fefa3800p-1, ln2_lo = 0x1.ef35793c76730p-45;
constexpr double sqrt2 = 0x1.6a09e667f3bcdp+0;
// The bounds of 1 + f in [sqrt2/2, sqrt2) for f itself.
constexpr double near_low = -0x1.2bec333018867p-2, near_high = 0x1.a827999fcef32p-2;

// k ln 2 + log(1 + f) + c, for f in [sqrt2/2 - 1, sqrt2 - 1], k an integer
// and c a small correction to it, written so that 2 s is never formed: f - s
// f is, with the square's half exact.
template <class V>
SLIPKIT_INLINE V log_kernel(V f, V k, V c) {
  const V s = f / (2.0 + f);
  const V z = s * s;
  V p = splat<V>(log_p[std::size(log_p) - 1]);
  for (int i = static_cast<int>(std::size(log_p)) - 2; i >= 0; --i) p = p * z + log_p[i];
  const V r = z * p;
  const V half_square = 0.5 * f * f;
  return k * ln2_hi + (f - (half_square - (s * (half_square + r) + (k * ln2_lo + c))));
}

// u = 2^k m with m in [sqrt2/2, sqrt2), for u > 0 normal.
template <class V>
SLIPKIT_INLINE void split_power(V u, V& k, V& m) {
  m = significand(u);
  const bits_t<V> high = mask<V>(m >= sqrt2);
  m = select<V>(high, 0.5 * m, m);
  k = (exponent_field(u) - 1023.0) + real<V>(high & bits(splat<V>(1.0)));
}

template <class V>
SLIPKIT_INLINE V log_of(V x) {
  // Subnormals up into the normal range first.
  const bits_t<V> tiny = mask<V>(x < 0x1p-1022);
  const V u = select<V>(tiny, x * 0x1p54, x);
  V k, m;
  split_power(u, k, m);
  k = k - real<V>(tiny & bits(splat<V>(54.0)));
  V v = log_kernel(m - 1.0, k, splat<V>(0.0));
  v = select<V>(mask<V>(x == infinity), x, v);
  v = select<V>(mask<V>(x >= 0.0), v, real<V>(splat_bits<V>(quiet_nan)));  // x < 0 or NaN
  v = select<V>(mask<V>(x == 0.0), splat<V>(-infinity), v);
  return plain_nan(v);
}

template <class V>
SLIPKIT_INLINE V log1p_of(V x) {
  // 1 + x = u + c exactly (Knuth's sum); log(1 + x) = log(u) + c / u.
  const V u = 1.0 + x;
  const V back = u - x;
  const V c = (1.0 - back) + (x - (u - back));
  V k, m;
  split_power(u, k, m);
  // Where 1 + x is already in [sqrt2/2, sqrt2), x itself is f, exact.
  const bits_t<V> near = mask<V>(x >= near_low) & mask<V>(x < near_high);
  const V f = select<V>(near, x, m - 1.0);
  k = select<V>(near, splat<V>(0.0), k);
  const V correction = select<V>(near, splat<V>(0.0), c / u);
  V v = log_kernel(f, k, correction);
  v = select<V>(mask<V>(magnitude(x) < 0x1p-54), x, v);  // log1p(x) rounds to x
  v = select<V>(mask<V>(x == infinity), x, v);
  v = select<V>(mask<V>(x >= -1.0), v, real<V>(splat_bits<V>(quiet_nan)));  // x < -1 or NaN
  v = select<V>(mask<V>(x == -1.0), splat<V>(-infinity), v);
  return plain_nan(v);
}

// ---- over arrays: whole vectors, then the rest padded with 1 (a harmless
// argument of every function) in one more vector.

template <class V>
SLIPKIT_INLINE V load(const double* p, std::size_t n) {
  V v = splat<V>(1.0);
  std::memcpy(&v, p, n * sizeof(double));
  return v;
}
template <class V>
SLIPKIT_INLINE void store(double* p, V v, std::size_t n) {
  std::memcpy(p, &v, n * sizeof(double));
}

template <class V, class F>
SLIPKIT_INLINE void each(F f, const double* x, double* out, std::size_t n) {
  constexpr std::size_t w = lane_count<V>;
  std::size_t i = 0;
  for (; i + w <= n; i += w) store<V>(out + i, f(load<V>(x + i, w)), w);
  if (i < n) store<V>(out + i, f(load<V>(x + i, n - i)), n - i);
}
template <class V, class F>
SLIPKIT_INLINE void each2(F f, const double* y, const double* x, double* out, std::size_t n) {
  constexpr std::size_t w = lane_count<V>;
  std::size_t i = 0;
  for (; i + w <= n; i += w) store<V>(out + i, f(load<V>(y + i, w), load<V>(x + i, w)), w);
  if (i < n) store<V>(out + i, f(load<V>(y + i, n - i), load<V>(x + i, n - i)), n - i);
}

// The functions as objects for the loops, inlined into each width's loop.
struct atan_f {
  template <class V>
  SLIPKIT_INLINE V operator()(V v) const { return atan_of(v); }
};
struct atan2_f {
  template <class V>
  SLIPKIT_INLINE V operator()(V y, V x) const { return atan2_of(y, x); }
};
struct log_f {
  template <class V>
  SLIPKIT_INLINE V operator()(V v) const { return log_of(v); }
};
struct log1p_f {
  template <class V>
  SLIPKIT_INLINE V operator()(V v) const { return log1p_of(v); }
};

// The widths: on x86-64 8 lanes where AVX-512 is and 4 where AVX2 is (known
// at compile time, or found at run time), else 2 (SSE2, NEON, SIMD128, or
// scalar code).
#define SLIPKIT_WIDTHS(name, V, attributes)                                               \
  attributes void atan_##name(const double* x, double* out, std::size_t n) {              \
    each<V>(atan_f{}, x, out, n);                                   \
  }                                                                                       \
  attributes void atan2_##name(const double* y, const double* x, double* out, std::size_t n) { \
    each2<V>(atan2_f{}, y, x, out, n);                      \
  }                                                                                       \
  attributes void log_##name(const double* x, double* out, std::size_t n) {               \
    each<V>(log_f{}, x, out, n);                                    \
  }                                                                                       \
  attributes void log1p_##name(const double* x, double* out, std::size_t n) {             \
    each<V>(log1p_f{}, x, out, n);                                  \
  }

#if defined(__AVX512F__) && defined(__AVX512DQ__)
SLIPKIT_WIDTHS(wide, v8, )
#define SLIPKIT_ONLY_WIDTH v8
#elif defined(__x86_64__) && defined(__GNUC__)
#define SLIPKIT_CHOSEN_AT_RUN_TIME
SLIPKIT_WIDTHS(widest, v8, __attribute__((target("avx512f,avx512dq"))))
SLIPKIT_WIDTHS(wide, v4, __attribute__((target("avx2"))))
SLIPKIT_WIDTHS(narrow, v2, )
#else
SLIPKIT_WIDTHS(wide, v2, )
#define SLIPKIT_ONLY_WIDTH v2
#endif

#if defined(SLIPKIT_CHOSEN_AT_RUN_TIME)
// The lanes of the widest version the processor runs. Initialised before
// main, perhaps before the library's own reading of the processor: so it
// reads it first.
int lanes_of_processor() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) return 8;
  return __builtin_cpu_supports("avx2") ? 4 : 2;
}
const int lanes_here = lanes_of_processor();
#define SLIPKIT_CHOOSE(lanes, name, ...)                  \
  ((lanes) == 8   ? name##_widest(__VA_ARGS__)            \
   : (lanes) == 4 ? name##_wide(__VA_ARGS__)              \
                  : name##_narrow(__VA_ARGS__))
#else
const int lanes_here = lane_count<SLIPKIT_ONLY_WIDTH>;
#define SLIPKIT_CHOOSE(lanes, name, ...) ((void)(lanes), name##_wide(__VA_ARGS__))
#endif

// The functions at a width, `lanes` at most lanes_here.
void atan_at(int lanes, std::span<const double> x, std::span<double> out) {
  SLIPKIT_CHOOSE(lanes, atan, x.data(), out.data(), x.size());
}
void atan2_at(int lanes, std::span<const double> y, std::span<const double> x,
              std::span<double> out) {
  SLIPKIT_CHOOSE(lanes, atan2, y.data(), x.data(), out.data(), y.size());
}
void log_at(int lanes, std::span<const double> x, std::span<double> out) {
  SLIPKIT_CHOOSE(lanes, log, x.data(), out.data(), x.size());
}
void log1p_at(int lanes, std::span<const double> x, std::span<double> out) {
  SLIPKIT_CHOOSE(lanes, log1p, x.data(), out.data(), x.size());
}

}  // namespace

void atan(std::span<const double> x, std::span<double> out) { atan_at(lanes_here, x, out); }

void atan2(std::span<const double> y, std::span<const double> x, std::span<double> out) {
  atan2_at(lanes_here, y, x, out);
}

void log(std::span<const double> x, std::span<double> out) { log_at(lanes_here, x, out); }

void log1p(std::span<const double> x, std::span<double> out) { log1p_at(lanes_here, x, out); }

void sqrt(std::span<const double> x, std::span<double> out) {
  // Exactly rounded, so the target's own instruction gives the same bits
  // everywhere (this file is compiled without errno, so it is one).
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double r = std::sqrt(x[i]);
    out[i] = r != r ? std::bit_cast<double>(quiet_nan) : r;
  }
}

int lanes() { return lanes_here; }

std::uint64_t fingerprint() { return fingerprint(lanes_here); }

std::uint64_t fingerprint(int lanes) {
  lanes = std::clamp(lanes, 2, lanes_here);
  // Hard arguments of every function, then a spread over all exponents and
  // signs from a fixed linear congruential sequence.
  constexpr double hard[] = {
      0.0, -0.0, 0x1p-1074, -0x1p-1074, 0x1p-1022, 0x0.fffffffffffffp-1022, 0x1p-54, 0x1p-30,
      0.4375, 0.6875, 1.1875, 2.4375, 0.5, 1.0, -1.0, 2.0, 0x1.fffffffffffffp-1, 0x1.0000000000001p0,
      -0x1.fffffffffffffp-1, 0x1.6a09e667f3bcdp+0, -0x1.2bec333018867p-2, 0x1.a827999fcef32p-2,
      1e300, -1e300, 0x1.fffffffffffffp1023, -0x1.fffffffffffffp1023, infinity, -infinity,
      __builtin_nan(""), -__builtin_nan(""), 3.0, -7.25, 1e-300, 1e10, -1e-10, 0.1,
  };
  constexpr std::size_t hard_count = std::size(hard), spread = 4000;
  constexpr std::size_t count = hard_count + spread;
  std::vector<double> x(count), y(count), out(count);
  std::uint64_t state = 0x2545f4914f6cdd1d;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < hard_count) {
      x[i] = hard[i];
      y[i] = hard[(i * 7 + 3) % hard_count];
      continue;
    }
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::uint64_t b = state;
    // Mostly exponents near 1, the rest anywhere (NaNs included).
    if ((b >> 60) < 12) b = (b & 0x800fffffffffffff) | ((0x3ff - 40 + ((b >> 52) & 0x3f) + 0ull) << 52);
    x[i] = std::bit_cast<double>(b);
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    y[i] = std::bit_cast<double>((state & 0x800fffffffffffff) | ((0x3ff - 20 + ((state >> 52) & 0x1f)) << 52));
  }
  std::uint64_t h = 0xcbf29ce484222325;
  auto take = [&] {
    for (double v : out) {
      const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
      for (int k = 0; k < 8; ++k) h = (h ^ ((b >> (8 * k)) & 0xff)) * 0x100000001b3;
    }
  };
  atan_at(lanes, x, out), take();
  atan2_at(lanes, y, x, out), take();
  atan2_at(lanes, x, y, out), take();
  log_at(lanes, x, out), take();
  log1p_at(lanes, x, out), take();
  sqrt(x, out), take();
  return h;
}

}  // namespace slipkit::vector_math
