#include "slipkit/elastic.hpp"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <span>

#include "slipkit/vector_math.hpp"

namespace slipkit {

elastic_fault default_elastic_fault() {
  elastic_fault f{};
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
    f.*elastic_fields[i] = elastic_parameters[i].fallback;
  return f;
}

std::string elastic_refusal(const elastic_fault& f, std::string_view prefix) {
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i) {
    const std::string why = range_refusal(elastic_parameters[i], f.*elastic_fields[i]);
    if (!why.empty()) return std::string(prefix) + std::string(elastic_parameters[i].name) + ": " + why;
  }
  return {};
}

std::string elastic_title(const elastic_fault& f) {
  return "Ground displacement over a rectangular fault in an elastic half-space: strike " +
         number_text(f.strike) + ", dip " + number_text(f.dip) + ", rake " + number_text(f.rake) +
         " degrees, slip " + number_text(f.slip) + " m";
}

sin_cos sin_cos_reduced(double t) {
  // Minimax polynomials in t^2 over [-pi/4, pi/4] (those of Sun's fdlibm),
  // each summed from its smallest term so that the rounding stays below an
  // ulp. The cosine near pi/4 takes 1 - t^2/2 in two parts, a quarter of
  // t^2 rounded down to its leading bits first, so that the subtraction from
  // 1 is exact.
  constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                   s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                   s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
  constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                   c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                   c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
  const double z = t * t;
  const double sr = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
  const double sine = t + z * t * (s1 + z * sr);
  const double cr = z * z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
  double cosine;
  if (std::fabs(t) < 0.3) {
    cosine = 1 - (0.5 * z - cr);
  } else {
    // A quarter of z with its low 32 bits of mantissa cleared: exact in 1 - q.
    std::uint64_t bits;
    const double quarter = 0.25 * z;
    __builtin_memcpy(&bits, &quarter, sizeof bits);
    bits &= 0xffffffff00000000ull;
    double q;
    __builtin_memcpy(&q, &bits, sizeof q);
    cosine = (1 - q) - ((0.5 * z - q) - cr);
  }
  return {sine, cosine};
}

sin_cos sin_cos_degrees(double degrees) {
  // Reduced exactly to [-45, 45] around the nearest multiple of 90 (the
  // difference of two numbers within a factor of two is exact), whose sine
  // and cosine are then swapped and signed without rounding.
  const double r = std::fmod(degrees, 360.0);  // exact, in (-360, 360)
  const int nearest = static_cast<int>(std::floor((r + 45) / 90));  // -4 to 4
  const int quadrant = (nearest % 4 + 4) % 4;
  const double t = (r - 90.0 * nearest) * (std::numbers::pi / 180);
  const sin_cos near = sin_cos_reduced(t);
  const double s = near.sin, c = near.cos;
  switch (quadrant) {
    case 0: return {s + 0.0, c};
    case 1: return {c, -s + 0.0};
    case 2: return {-s + 0.0, -c};
    default: return {-c, s + 0.0};
  }
}

namespace {

// Points are taken in blocks, each step of the formulas over every corner of
// the block before the next step: the library calls of one step are then
// independent of one another and overlap in the processor, where one
// corner's chain sqrt -> atan -> log -> log1p -> atan2 cannot, and the
// arithmetic between them runs on several corners at once. A single point is
// a block of one, so every point has the same bits either way.
constexpr int block_points = 32;

// The four corners of each point of a block, corner by corner: (x, p),
// (x, p - W), (x - L, p), (x - L, p - W), summed with the signs +, -, -, +.
// At the ground, the paper's y~ and d~ reduce to yt and dt (y or y - W
// cos(dip), and d or d - W sin(dip)), taken so rather than by the
// cancelling products.
using corner_values = double[4][block_points];
struct corner_block {
  double q[block_points], inv_q[block_points];  // inv_q 0 where q is 0
  double dt[4];
  corner_values xi, eta, yt, r, x, inv_r, theta, inv_r_eta, ln_r_eta, ln_ratio, i5_angle, inv_r_dt,
      i1, i3, i4, i5;
};
constexpr double corner_sign[4] = {1, -1, -1, 1};

// Below this cos(dip) I1 and I3 are taken in their forms for steep dips;
// above it the others lose at most 1e-14 of their digits.
constexpr double steep_cos = 1.0 / 64;

// The least dip the model computes with, in degrees (see elastic_model).
constexpr double least_dip = 1e-100;

// Fills the block's corners for points (x, y) of the paper's frame, given
// also as x - L and y - W cos(dip) (the offsets from the far end and from the
// upper edge, exact where the caller has them). The upper corners' eta and q
// are taken from the latter, so that on a trace (top 0) both are exactly 0
// and near it they keep their digits.
void place_corners(const okada_source& g, const okada_constants& k, const double* x,
                   const double* x_far, const double* y, const double* y_upper, int n,
                   corner_block& b) {
  const double top = g.depth - g.width * k.s;
  b.dt[0] = b.dt[2] = g.depth;
  b.dt[1] = b.dt[3] = top;
  for (int i = 0; i < n; ++i) {
    // q = y sin - d cos = (y - W cos) sin - top cos, as d = top + W sin.
    const double q = y_upper[i] * k.s - top * k.c;
    b.q[i] = q;
    b.inv_q[i] = q == 0 ? 0.0 : 1 / q;
    b.xi[0][i] = b.xi[1][i] = x[i];
    b.xi[2][i] = b.xi[3][i] = x_far[i];
    // eta = p = y cos + d sin, and p - W = (y - W cos) cos + top sin.
    b.eta[0][i] = b.eta[2][i] = y[i] * k.c + g.depth * k.s;
    b.eta[1][i] = b.eta[3][i] = y_upper[i] * k.c + top * k.s;
    b.yt[0][i] = b.yt[2][i] = y[i];
    b.yt[1][i] = b.yt[3][i] = y_upper[i];
  }
}

// The library calls, step by step. A corner at the point itself (R = 0)
// takes harmless arguments or values that are not finite; it adds nothing in
// the end.
void call_steps(const okada_constants& k, int n, corner_block& b) {
  // X = sqrt(xi^2 + q^2) is the same at the corners of equal xi.
  for (int j = 0; j < 4; j += 2)
    for (int i = 0; i < n; ++i)
      b.x[j][i] = b.x[j + 1][i] = std::sqrt(b.xi[j][i] * b.xi[j][i] + b.q[i] * b.q[i]);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi2 = b.xi[j][i] * b.xi[j][i], eta2 = b.eta[j][i] * b.eta[j][i],
                   q2 = b.q[i] * b.q[i];
      const double r = std::sqrt(xi2 + eta2 + q2);
      b.r[j][i] = r;
      // 1 / R and 1 / (R + d~) by one division (dt >= 0, so R + d~ > 0 where R is).
      const double r_dt = r + b.dt[j];
      const double both = 1 / (r * r_dt);
      b.inv_r[j][i] = r_dt * both;
      b.inv_r_dt[j][i] = r * both;
    }
  // The kit's own functions, over each corner's row of the block at once.
  corner_values arg, arg2;
  auto each_corner = [n](auto f, corner_values& in, corner_values& out) {
    for (int j = 0; j < 4; ++j) f(std::span<const double>(in[j], n), std::span<double>(out[j], n));
  };
  // theta = arctan(xi eta / (q R)), 0 where q is 0 (the mean of its values
  // either side, which cancel between the corners) except at an upper corner
  // on a trace (top 0: eta = q = 0). There, on the ground a distance t from
  // the trace, eta = t cos(dip) and q = t sin(dip), so xi eta / (q R) =
  // xi cot(dip) / R tends to sign(xi) cot(dip) from both sides: theta is
  // sign(xi) (90 degrees - dip), continuous across the trace.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) arg[j][i] = b.xi[j][i] * b.eta[j][i] * b.inv_q[i] * b.inv_r[j][i];
  each_corner(vector_math::atan, arg, b.theta);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi = b.xi[j][i], eta = b.eta[j][i];
      // Without short-circuits, so that the loop takes several corners at once.
      const bool on_trace = (b.q[i] == 0) & (eta == 0) & (xi != 0);
      b.theta[j][i] = on_trace ? (xi > 0 ? k.trace_theta : -k.trace_theta) : b.theta[j][i];
    }
  // 1 / (R + eta) without cancellation where eta is negative; 0 on the
  // fault's own extension (R + eta = 0), where ln(R + eta) becomes
  // -ln(R - eta).
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi = b.xi[j][i], eta = b.eta[j][i], q = b.q[i], r = b.r[j][i];
      const bool up = eta >= 0;
      const double numerator = up ? 1.0 : r - eta;
      const double denominator = up ? r + eta : xi * xi + q * q;
      const double inverse = numerator / denominator;  // taken whatever, then kept or not
      b.inv_r_eta[j][i] = denominator == 0 ? 0.0 : inverse;
    }
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double inv = b.inv_r_eta[j][i], r = b.r[j][i];
      arg[j][i] = inv != 0 ? inv : r != 0 ? r - b.eta[j][i] : 1.0;
    }
  each_corner(vector_math::log, arg, b.ln_r_eta);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) b.ln_r_eta[j][i] = -b.ln_r_eta[j][i];
  if (k.vertical) return;
  // ln((R + d~) / (R + eta)) as log1p(z), as d~ - eta = -cos(dip) k.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double kk = b.q[i] + b.eta[j][i] * k.c * k.inv_one_s;
      arg[j][i] = -k.c * kk * b.inv_r_eta[j][i];
    }
  each_corner(vector_math::log1p, arg, b.ln_ratio);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi = b.xi[j][i], eta = b.eta[j][i], q = b.q[i], r = b.r[j][i], x = b.x[j][i];
      arg[j][i] = xi * (r + x) * k.c;
      arg2[j][i] = eta * (x + q * k.c) + x * (r + x) * k.s;
    }
  for (int j = 0; j < 4; ++j)
    vector_math::atan2(std::span<const double>(arg[j], n), std::span<const double>(arg2[j], n),
                       std::span<double>(b.i5_angle[j], n));
}

// -(ln(1 - v) + v) / v^2 = 1/2 + v/3 + v^2/4 + ..., for |v| < 1/2.
double log_series(double v) {
  double sum = 0.5, power = v;
  for (int n = 3; std::fabs(power) > 1e-17 * n; ++n, power *= v) sum += power / n;
  return sum;
}

// -(arctan(t) - t) / t^3 = 1/3 - t^2/5 + t^4/7 - ..., for |t| < 1/2.
double atan_series(double t) {
  const double u = -t * t;
  double sum = 1.0 / 3, power = u;
  for (int n = 5; std::fabs(power) > 1e-17 * n; n += 2, power *= u) sum += power / n;
  return sum;
}

// The terms I1, I3, I4 and I5 of every corner (I2 follows from I3). For a
// dipping fault they are taken in forms equal to the paper's but free of its
// cancellations near a vertical dip, so that a dip of 89.9999 degrees stays
// continuous with 90. I5 drops sign(xi) pi m / cos(dip), which the corners of
// equal xi cancel in the sum, and whose rounding would otherwise swamp the
// rest.
void i_terms(const okada_constants& g, int n, corner_block& b) {
  const double s = g.s, c = g.c, m = g.m;
  if (g.vertical) {
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < n; ++i) {
        const double xi = b.xi[j][i], q = b.q[i], inv = b.inv_r_dt[j][i];
        const double inv2 = inv * inv;
        b.i1[j][i] = -g.half_m * xi * q * inv2;
        b.i3[j][i] =
            g.half_m * (b.eta[j][i] * inv + b.yt[j][i] * q * inv2 - b.ln_r_eta[j][i]);
        b.i4[j][i] = -m * q * inv;
        b.i5[j][i] = -m * xi * s * inv;
      }
    return;
  }
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi = b.xi[j][i], ln = b.ln_r_eta[j][i], ln_ratio = b.ln_ratio[j][i];
      b.i4[j][i] = m * (ln_ratio * g.inv_c + c * ln * g.inv_one_s);
      b.i5[j][i] = xi == 0 ? 0.0 : -g.two_m_inv_c * b.i5_angle[j][i];
    }
  // Two loops, not one choice inside a loop, so that the usual dips' loop
  // takes several corners at once.
  if (!g.steep) {
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < n; ++i) {
        const double inv = b.inv_r_dt[j][i], ln = b.ln_r_eta[j][i], ln_ratio = b.ln_ratio[j][i];
        b.i3[j][i] = m * ((c * b.yt[j][i] * inv + s * ln_ratio) * g.inv_c2 - ln * g.inv_one_s);
        b.i1[j][i] = -m * b.xi[j][i] * g.inv_c * inv - g.tan_dip * b.i5[j][i];
      }
  } else {
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < n; ++i) {
        const double xi = b.xi[j][i], inv = b.inv_r_dt[j][i], ln = b.ln_r_eta[j][i],
                     ln_ratio = b.ln_ratio[j][i];
        // Near a vertical dip the two forms above lose digits as 1 / cos(dip):
        // their leading terms cancel. Taken apart, with E = R + eta, D = R + d~
        // = E (1 - v), v = cos(dip) k / E and k = q + eta cos(dip) / (1 + sin),
        // the paper's I3 is exactly
        //   m [eta / ((1 + sin) E) + y~ k / (E D) + sin (ln(1 - v) + v) / cos^2
        //      - ln(E) / (1 + sin)],
        // whose third term is -sin (k / E)^2 (1/2 + v/3 + ...): no cancellation,
        // and at cos(dip) = 0 the vertical fault's I3.
        const double eta = b.eta[j][i], q = b.q[i], inv_e = b.inv_r_eta[j][i];
        const double ke = (q + eta * c * g.inv_one_s) * inv_e, v = c * ke;
        const double log_term =
            std::fabs(v) < 0.5 ? -ke * ke * log_series(v) : (ln_ratio + v) * g.inv_c2;
        b.i3[j][i] =
            m * (eta * inv_e * g.inv_one_s + b.yt[j][i] * ke * inv + s * log_term - ln * g.inv_one_s);
        // I1 = -m xi / (cos D) + 2 m sin phi / cos^2 (phi the angle of I5, with
        // N its second argument, t = tan(phi) = xi (R + X) cos / N). Less
        // m xi / (cos X), which the corners of equal xi cancel, it is exactly
        //   -m xi Qn / (N D X) + 2 m sin (phi - t) / cos^2,
        // Qn = q sin (R X + X^2 + eta^2) + R eta q + cos eta (R X + xi^2), as
        // 2 sin (R + X) / N - 1 / D - 1 / X = -cos Qn / (N D X) (by R^2 = X^2
        // + eta^2); phi - t = -t^3 (1/3 - t^2/5 + ...) is of the order of cos^3.
        if (xi == 0) {
          b.i1[j][i] = 0;
          continue;
        }
        const double r = b.r[j][i], x = b.x[j][i];
        const double big_n = eta * (x + q * c) + x * (r + x) * s;
        const double t_over_c = xi * (r + x) / big_n, t = t_over_c * c;
        const double angle_term = std::fabs(t) < 0.5 ? -t_over_c * t_over_c * t * atan_series(t)
                                                     : (b.i5_angle[j][i] - t) * g.inv_c2;
        const double qn = q * s * (r * x + x * x + eta * eta) + r * eta * q +
                          c * eta * (r * x + xi * xi);
        b.i1[j][i] = -m * xi * qn * inv / (big_n * x) + 2 * m * s * angle_term;
      }
  }
  // On the fault's own extension ln(R + eta) is taken by its limit, so the
  // ratio's form does not hold there: the paper's own.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i)
      if (b.inv_r_eta[j][i] == 0 && b.r[j][i] != 0) {
        const double inv = b.inv_r_dt[j][i], ln = b.ln_r_eta[j][i];
        double ln_inv;
        vector_math::log(std::span<const double>(&inv, 1), std::span<double>(&ln_inv, 1));
        b.i4[j][i] = m * g.inv_c * (-ln_inv - s * ln);
        b.i3[j][i] = m * (b.yt[j][i] * g.inv_c * inv - ln) + g.tan_dip * b.i4[j][i];
      }
}

// The kinds of dislocation the fault has; a kind of no slip adds nothing.
struct dislocation_kinds {
  bool strike, dip, tensile;
};

// Adds each corner's term to its point's sum, in corner order; a corner at
// the point (R = 0) adds 0.
template <class Term>
void sum_corners(const corner_block& b, int n, double* sum, Term term) {
  for (int i = 0; i < n; ++i) sum[i] = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double t = term(j, i);
      sum[i] += corner_sign[j] * (b.r[j][i] == 0 ? 0.0 : t);
    }
}

// The paper's (ux, uy, uz) at n <= block_points points (x, y) of its frame,
// given also as x - L and y - W cos(dip).
void surface_block(const okada_source& source, const okada_constants& constants,
                   const double* x, const double* x_far, const double* y, const double* y_upper,
                   int n, enu_displacement* out) {
  // Copies of the source's values, which the block's stores then cannot
  // overwrite as far as the compiler sees: it keeps them in registers and
  // takes the loops several corners at a time.
  const okada_source g = source;
  const okada_constants k = constants;
  corner_block b;
  place_corners(g, k, x, x_far, y, y_upper, n, b);
  call_steps(k, n, b);
  i_terms(k, n, b);
  const double s = k.s, c = k.c, m = k.m;
  const dislocation_kinds kinds{g.u1 != 0, g.u2 != 0, g.u3 != 0};
  // The quotients q / (R (R + eta)) and xi q / (R (R + eta)), and y~ and d~
  // times q / (R (R + xi)).
  corner_values b_eta, a, yt_bx, dt_bx;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi = b.xi[j][i], eta = b.eta[j][i], q = b.q[i], r = b.r[j][i];
      b_eta[j][i] = q * b.inv_r_eta[j][i] * b.inv_r[j][i];
      a[j][i] = xi * b_eta[j][i];
      // 1 / (R + xi) as 1 / (R + eta) is taken. R + xi is 0 only at an upper
      // corner on a trace behind it (top 0, eta = q = 0, xi < 0). On the
      // ground a distance t from the trace, q = t sin(dip), y~ = t and d~ = 0,
      // and R + xi = t^2 / (R - xi), so y~ q / (R (R + xi)) = sin(dip) (R -
      // xi) / R tends to 2 sin(dip) from both sides, and d~ q / (R (R + xi))
      // is 0.
      const bool ahead = xi >= 0;
      const double numerator = ahead ? 1.0 : r - xi;
      const double denominator = ahead ? r + xi : eta * eta + q * q;
      const double inverse = numerator / denominator;
      const bool on_trace = denominator == 0;
      const double bx = q * (on_trace ? 0.0 : inverse) * b.inv_r[j][i];
      yt_bx[j][i] = on_trace && r != 0 ? 2 * s : b.yt[j][i] * bx;
      dt_bx[j][i] = b.dt[j] * bx;
    }
  double sums[9][block_points] = {};  // strike x, y, z; dip x, y, z; tensile x, y, z
  if (kinds.strike) {
    sum_corners(b, n, sums[0], [&](int j, int i) { return a[j][i] + b.theta[j][i] + b.i1[j][i] * s; });
    sum_corners(b, n, sums[1], [&](int j, int i) {
      const double i2 = m * (-b.ln_r_eta[j][i]) - b.i3[j][i];
      // y~ q / (R (R + eta)) + q cos / (R + eta), as q cos / R + sin q^2 /
      // (R (R + eta)) (y~ + R cos = (R + eta) cos + q sin): for a shallow dip
      // the first two are near +-2 / sin(dip) where R + eta is small (xi = 0,
      // eta < 0) and cancel.
      return b.q[i] * c * b.inv_r[j][i] + s * b.q[i] * b_eta[j][i] + i2 * s;
    });
    sum_corners(b, n, sums[2], [&](int j, int i) {
      return b.dt[j] * b_eta[j][i] + b.q[i] * s * b.inv_r_eta[j][i] + b.i4[j][i] * s;
    });
  }
  if (kinds.dip) {
    sum_corners(b, n, sums[3], [&](int j, int i) { return b.q[i] * b.inv_r[j][i] - b.i3[j][i] * k.sc; });
    sum_corners(b, n, sums[4], [&](int j, int i) {
      return yt_bx[j][i] + c * b.theta[j][i] - b.i1[j][i] * k.sc;
    });
    sum_corners(b, n, sums[5], [&](int j, int i) {
      return dt_bx[j][i] + s * b.theta[j][i] - b.i5[j][i] * k.sc;
    });
  }
  if (kinds.tensile) {
    sum_corners(b, n, sums[6], [&](int j, int i) { return b.q[i] * b_eta[j][i] - b.i3[j][i] * k.s2; });
    sum_corners(b, n, sums[7], [&](int j, int i) {
      return -dt_bx[j][i] - s * (a[j][i] - b.theta[j][i]) - b.i1[j][i] * k.s2;
    });
    sum_corners(b, n, sums[8], [&](int j, int i) {
      return yt_bx[j][i] + c * (a[j][i] - b.theta[j][i]) - b.i5[j][i] * k.s2;
    });
  }
  for (int i = 0; i < n; ++i) {
    double u[3];
    for (int e = 0; e < 3; ++e)
      u[e] = k.inv_two_pi * (-g.u1 * sums[e][i] - g.u2 * sums[3 + e][i] + g.u3 * sums[6 + e][i]);
    out[i] = {u[0], u[1], u[2]};
  }
}

// A full block, with every loop's count known to the compiler, which then
// takes several points in one vector instruction (the same operations on
// each point, so the same bits); on x86-64 also in versions for AVX-512 (of
// x86-64-v4) and AVX2, chosen where the processor has them. Contraction stays
// off in every version, so the fused multiply-adds those have go unused.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__)
#define SLIPKIT_WIDER __attribute__((flatten, target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define SLIPKIT_WIDER __attribute__((flatten))
#endif
SLIPKIT_WIDER void surface_full_block(const okada_source& g, const okada_constants& k,
                                      const double* x, const double* x_far, const double* y,
                                      const double* y_upper, enu_displacement* out) {
  surface_block(g, k, x, x_far, y, y_upper, block_points, out);
}

}  // namespace

okada_constants okada_constants_of(const okada_source& g) {
  okada_constants k{};
  k.s = g.sin_dip;
  k.c = g.vertical ? 0.0 : g.cos_dip;
  k.vertical = g.vertical;
  k.m = g.rigidity_ratio;
  k.half_m = g.rigidity_ratio / 2;
  k.s2 = k.s * k.s;
  k.sc = k.s * k.c;
  if (!g.vertical) {
    k.inv_c = 1 / k.c;
    k.inv_c2 = 1 / (k.c * k.c);
    k.tan_dip = k.s / k.c;
    k.two_m_inv_c = k.m * 2 / k.c;
  }
  k.steep = !g.vertical && k.c < steep_cos;
  vector_math::atan2(std::span<const double>(&k.c, 1), std::span<const double>(&k.s, 1),
                     std::span<double>(&k.trace_theta, 1));
  k.inv_one_s = 1 / (1 + k.s);
  k.inv_two_pi = 1 / (2 * std::numbers::pi);
  return k;
}

enu_displacement okada_surface(const okada_source& g, double x, double y) {
  const okada_constants k = okada_constants_of(g);
  const double x_far = x - g.length, y_upper = y - g.width * k.c;
  enu_displacement u;
  surface_block(g, k, &x, &x_far, &y, &y_upper, 1, &u);
  return u;
}

elastic_model::elastic_model(const elastic_fault& f) {
  const sin_cos strike = sin_cos_degrees(f.strike);
  // Below least_dip the dip is taken as least_dip: the motion changes with
  // the dip by a fraction of the slip of the order of the dip in radians, far
  // below a double's resolution there, while the sine of smaller dips would
  // leave too few digits in products of it (and underflow past 1e-306).
  const sin_cos dip = sin_cos_degrees(std::max(f.dip, least_dip));
  const sin_cos rake = sin_cos_degrees(f.rake);
  const bool vertical = f.dip == 90;
  const double cos_dip = vertical ? 0.0 : dip.cos;
  source_ = {f.length,           f.width, f.top + f.width * dip.sin, dip.sin,
             cos_dip,            vertical, 1 - 2 * f.poisson,          f.slip * rake.cos,
             f.slip * rake.sin, f.opening};
  constants_ = okada_constants_of(source_);
  sin_strike_ = strike.sin;
  cos_strike_ = strike.cos;
  half_length_ = f.length / 2;
  width_cos_dip_ = f.width * cos_dip;
  x_ = f.x;
  y_ = f.y;
  cell_ = f.cell;
}

enu_displacement elastic_model::at(double east_km, double north_km) const {
  enu_displacement u;
  at_points(&east_km, &north_km, 1, &u);
  return u;
}

void elastic_model::at_points(const double* east_km, const double* north_km, std::size_t n,
                              enu_displacement* out) const {
  for (std::size_t first = 0; first < n; first += block_points) {
    const int count = static_cast<int>(std::min<std::size_t>(block_points, n - first));
    double x[block_points], x_far[block_points], y[block_points], left[block_points];
    for (int i = 0; i < count; ++i) {
      // Exact for a fault at (0, 0): e - 0 is e.
      const double e = east_km[first + i] - x_, n_ = north_km[first + i] - y_;
      const double along = e * sin_strike_ + n_ * cos_strike_;
      left[i] = -e * cos_strike_ + n_ * sin_strike_;
      x[i] = along + half_length_;
      x_far[i] = along - half_length_;
      y[i] = left[i] + width_cos_dip_;
    }
    enu_displacement u[block_points];  // the paper's (ux, uy, uz)
    if (count == block_points)
      surface_full_block(source_, constants_, x, x_far, y, left, u);
    else
      surface_block(source_, constants_, x, x_far, y, left, count, u);
    for (int i = 0; i < count; ++i)
      out[first + i] = {u[i].east * sin_strike_ - u[i].north * cos_strike_,
                        u[i].east * cos_strike_ + u[i].north * sin_strike_, u[i].up};
  }
}

enu_displacement elastic_model::at_lattice(int row, int column) const {
  return at((column - lattice_centre) * cell_, (lattice_centre - row) * cell_);
}

disp_vector elastic_record(const enu_displacement& d) {
  return {static_cast<float>(-d.north), static_cast<float>(d.east), static_cast<float>(d.up)};
}

void fill_elastic_columns(const elastic_model& model, disp_grid& grid, int first, int end) {
  // A block of rows at a time, so that the stack stays small (a WebAssembly
  // module's is 64 kB unless it asks for more).
  static_assert(lattice_side % block_points == 0);
  double east[block_points], north[block_points];
  enu_displacement d[block_points];
  for (int c = first; c < end; ++c)
    for (int first_row = 0; first_row < lattice_side; first_row += block_points) {
      for (int k = 0; k < block_points; ++k) {
        east[k] = (c - lattice_centre) * model.cell();
        north[k] = (lattice_centre - (first_row + k)) * model.cell();
      }
      model.at_points(east, north, block_points, d);
      for (int k = 0; k < block_points; ++k) grid.at(first_row + k, c) = elastic_record(d[k]);
    }
}

}  // namespace slipkit
