// An independent evaluation of the elastic fault for the tests: the paper's
// formulas as printed, with only its own limits (q = 0: theta = 0; xi = 0:
// I5 = 0), in quadruple precision (__float128 on x86-64, long double where
// that is already quadruple), so that near-cancelling geometries keep enough
// digits to judge the model's doubles.
#pragma once

#include <cmath>

#include "slipkit/elastic.hpp"

#if defined(__x86_64__) && __has_include(<quadmath.h>)
#include <quadmath.h>
#elif defined(__x86_64__)
// clang does not see GCC's quadmath.h; the libquadmath functions used here.
extern "C" {
__float128 sqrtq(__float128);
__float128 atanq(__float128);
__float128 logq(__float128);
__float128 sinq(__float128);
__float128 cosq(__float128);
}
#endif

namespace okada_reference {

#if defined(__x86_64__)
using real = __float128;
inline real sqrt(real x) { return sqrtq(x); }
inline real atan(real x) { return atanq(x); }
inline real log(real x) { return logq(x); }
inline real sin(real x) { return sinq(x); }
inline real cos(real x) { return cosq(x); }
#else
using real = long double;
static_assert(sizeof(long double) == 16, "the reference wants a quadruple-precision type");
inline real sqrt(real x) { return std::sqrt(x); }
inline real atan(real x) { return std::atan(x); }
inline real log(real x) { return std::log(x); }
inline real sin(real x) { return std::sin(x); }
inline real cos(real x) { return std::cos(x); }
#endif

inline const real pi = 4 * atan(real(1));

struct motion {
  real east, north, up;
};

// The displacement over fault f at the map point (east, north) km; the map's
// angles are taken in the reference's precision (so 90 - 1e-13 is that, not
// the double nearest cos of it).
inline motion at(const slipkit::elastic_fault& f, real east, real north) {
  const real deg = pi / 180;
  const bool vertical = f.dip == 90;
  const real s = vertical ? real(1) : sin(real(f.dip) * deg);
  const real c = vertical ? real(0) : cos(real(f.dip) * deg);
  const real ss = sin(real(f.strike) * deg), cs = cos(real(f.strike) * deg);
  const real rake = real(f.rake) * deg;
  const real u1 = real(f.slip) * cos(rake), u2 = real(f.slip) * sin(rake), u3 = f.opening;
  const real m = 1 - 2 * real(f.poisson), L = f.length, W = f.width;
  const real along = east * ss + north * cs, left = -east * cs + north * ss;
  const real x = along + L / 2, y = left + W * c, d = real(f.top) + W * s;
  const real p = y * c + d * s, q = y * s - d * c;
  real u[3] = {0, 0, 0};
  const real xis[2] = {x, x - L}, etas[2] = {p, p - W};
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      const real xi = xis[a], eta = etas[b], sign = (a + b) % 2 ? -1 : 1;
      const real R = sqrt(xi * xi + eta * eta + q * q), X = sqrt(xi * xi + q * q);
      if (R == 0) continue;
      const real yt = eta * c + q * s, dt = eta * s - q * c;
      const real th = q == 0 ? real(0) : atan(xi * eta / (q * R));
      real i1, i3, i4, i5;
      if (vertical) {
        i1 = -(m / 2) * xi * q / ((R + dt) * (R + dt));
        i3 = (m / 2) * (eta / (R + dt) + yt * q / ((R + dt) * (R + dt)) - log(R + eta));
        i4 = -m * q / (R + dt);
        i5 = -m * xi * s / (R + dt);
      } else {
        i5 = xi == 0 ? real(0)
                     : m * 2 / c * atan((eta * (X + q * c) + X * (R + X) * s) / (xi * (R + X) * c));
        i4 = m / c * (log(R + dt) - s * log(R + eta));
        i3 = m * (yt / (c * (R + dt)) - log(R + eta)) + s / c * i4;
        i1 = m * (-xi / (c * (R + dt))) - s / c * i5;
      }
      const real i2 = m * (-log(R + eta)) - i3;
      const real re = R + eta, rx = R + xi;
      const real strike[3] = {xi * q / (R * re) + th + i1 * s,
                              yt * q / (R * re) + q * c / re + i2 * s,
                              dt * q / (R * re) + q * s / re + i4 * s};
      const real dip[3] = {q / R - i3 * s * c, yt * q / (R * rx) + c * th - i1 * s * c,
                           dt * q / (R * rx) + s * th - i5 * s * c};
      const real open[3] = {q * q / (R * re) - i3 * s * s,
                            -dt * q / (R * rx) - s * (xi * q / (R * re) - th) - i1 * s * s,
                            yt * q / (R * rx) + c * (xi * q / (R * re) - th) - i5 * s * s};
      for (int e = 0; e < 3; ++e)
        u[e] += sign * (-u1 * strike[e] - u2 * dip[e] + u3 * open[e]) / (2 * pi);
    }
  return {u[0] * ss - u[1] * cs, u[0] * cs + u[1] * ss, u[2]};
}

}  // namespace okada_reference
