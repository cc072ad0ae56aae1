// The elastic fill as it was before the kit's vector functions: the same
// formulas over blocks of 32 points, the library's sqrt, atan, log, log1p and
// atan2 called corner by corner. Kept here only as the peer the model is timed
// against; nothing else uses it.
#include "earlier_elastic.hpp"

#include <algorithm>
#include <cmath>

namespace bench::earlier {
namespace {

using namespace slipkit;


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

// Fills the block's corners for points (x, y) of the paper's frame.
void place_corners(const okada_source& g, const okada_constants& k, const double* x,
                   const double* y, int n, corner_block& b) {
  const double top = g.depth - g.width * k.s, w_cos = g.width * k.c;
  b.dt[0] = b.dt[2] = g.depth;
  b.dt[1] = b.dt[3] = top;
  for (int i = 0; i < n; ++i) {
    const double p = y[i] * k.c + g.depth * k.s;
    const double q = y[i] * k.s - g.depth * k.c;
    b.q[i] = q;
    b.inv_q[i] = q == 0 ? 0.0 : 1 / q;
    b.xi[0][i] = b.xi[1][i] = x[i];
    b.xi[2][i] = b.xi[3][i] = x[i] - g.length;
    b.eta[0][i] = b.eta[2][i] = p;
    b.eta[1][i] = b.eta[3][i] = p - g.width;
    b.yt[0][i] = b.yt[2][i] = y[i];
    b.yt[1][i] = b.yt[3][i] = y[i] - w_cos;
  }
}

// The library calls, step by step. A corner at the point itself (R = 0)
// takes harmless arguments or values that are not finite; it adds nothing in
// the end.
void call_steps(const okada_constants& k, int n, corner_block& b) {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi2 = b.xi[j][i] * b.xi[j][i], eta2 = b.eta[j][i] * b.eta[j][i],
                   q2 = b.q[i] * b.q[i];
      const double r = std::sqrt(xi2 + eta2 + q2);
      b.r[j][i] = r;
      b.x[j][i] = std::sqrt(xi2 + q2);
      // 1 / R and 1 / (R + d~) by one division (dt >= 0, so R + d~ > 0 where R is).
      const double r_dt = r + b.dt[j];
      const double both = 1 / (r * r_dt);
      b.inv_r[j][i] = r_dt * both;
      b.inv_r_dt[j][i] = r * both;
    }
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i)
      b.theta[j][i] = std::atan(b.xi[j][i] * b.eta[j][i] * b.inv_q[i] * b.inv_r[j][i]);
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
      b.ln_r_eta[j][i] = -std::log(inv != 0 ? inv : r != 0 ? r - b.eta[j][i] : 1.0);
    }
  if (k.vertical) return;
  // ln((R + d~) / (R + eta)) as log1p(z), as d~ - eta = -cos(dip) k.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double kk = b.q[i] + b.eta[j][i] * k.c * k.inv_one_s;
      b.ln_ratio[j][i] = std::log1p(-k.c * kk * b.inv_r_eta[j][i]);
    }
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi = b.xi[j][i], eta = b.eta[j][i], q = b.q[i], r = b.r[j][i], x = b.x[j][i];
      b.i5_angle[j][i] = std::atan2(xi * (r + x) * k.c, eta * (x + q * k.c) + x * (r + x) * k.s);
    }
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
      const double xi = b.xi[j][i], inv = b.inv_r_dt[j][i], ln = b.ln_r_eta[j][i],
                   ln_ratio = b.ln_ratio[j][i];
      b.i4[j][i] = m * (ln_ratio * g.inv_c + c * ln * g.inv_one_s);
      b.i3[j][i] = m * ((c * b.yt[j][i] * inv + s * ln_ratio) * g.inv_c2 - ln * g.inv_one_s);
      const double i5 = xi == 0 ? 0.0 : -g.two_m_inv_c * b.i5_angle[j][i];
      b.i5[j][i] = i5;
      b.i1[j][i] = -m * xi * g.inv_c * inv - g.tan_dip * i5;
    }
  // On the fault's own extension ln(R + eta) is taken by its limit, so the
  // ratio's form does not hold there: the paper's own.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i)
      if (b.inv_r_eta[j][i] == 0 && b.r[j][i] != 0) {
        const double inv = b.inv_r_dt[j][i], ln = b.ln_r_eta[j][i];
        b.i4[j][i] = m * g.inv_c * (-std::log(inv) - s * ln);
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

// The paper's (ux, uy, uz) at n <= block_points points (x, y) of its frame.
void surface_block(const okada_source& g, const okada_constants& k, const double* x,
                   const double* y, int n, enu_displacement* out) {
  corner_block b;
  place_corners(g, k, x, y, n, b);
  call_steps(k, n, b);
  i_terms(k, n, b);
  const double s = k.s, c = k.c, m = k.m;
  const dislocation_kinds kinds{g.u1 != 0, g.u2 != 0, g.u3 != 0};
  // The quotients q / (R (R + eta)), xi q / (R (R + eta)) and q / (R (R + xi)).
  corner_values b_eta, a, bx;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < n; ++i) {
      const double xi = b.xi[j][i], eta = b.eta[j][i], q = b.q[i], r = b.r[j][i];
      b_eta[j][i] = q * b.inv_r_eta[j][i] * b.inv_r[j][i];
      a[j][i] = xi * b_eta[j][i];
      // 1 / (R + xi) as 1 / (R + eta) is taken; 0 where R + xi is 0.
      const bool ahead = xi >= 0;
      const double numerator = ahead ? 1.0 : r - xi;
      const double denominator = ahead ? r + xi : eta * eta + q * q;
      const double inverse = numerator / denominator;
      bx[j][i] = q * (denominator == 0 ? 0.0 : inverse) * b.inv_r[j][i];
    }
  double sums[9][block_points] = {};  // strike x, y, z; dip x, y, z; tensile x, y, z
  if (kinds.strike) {
    sum_corners(b, n, sums[0], [&](int j, int i) { return a[j][i] + b.theta[j][i] + b.i1[j][i] * s; });
    sum_corners(b, n, sums[1], [&](int j, int i) {
      const double i2 = m * (-b.ln_r_eta[j][i]) - b.i3[j][i];
      return b.yt[j][i] * b_eta[j][i] + b.q[i] * c * b.inv_r_eta[j][i] + i2 * s;
    });
    sum_corners(b, n, sums[2], [&](int j, int i) {
      return b.dt[j] * b_eta[j][i] + b.q[i] * s * b.inv_r_eta[j][i] + b.i4[j][i] * s;
    });
  }
  if (kinds.dip) {
    sum_corners(b, n, sums[3], [&](int j, int i) { return b.q[i] * b.inv_r[j][i] - b.i3[j][i] * k.sc; });
    sum_corners(b, n, sums[4], [&](int j, int i) {
      return b.yt[j][i] * bx[j][i] + c * b.theta[j][i] - b.i1[j][i] * k.sc;
    });
    sum_corners(b, n, sums[5], [&](int j, int i) {
      return b.dt[j] * bx[j][i] + s * b.theta[j][i] - b.i5[j][i] * k.sc;
    });
  }
  if (kinds.tensile) {
    sum_corners(b, n, sums[6], [&](int j, int i) { return b.q[i] * b_eta[j][i] - b.i3[j][i] * k.s2; });
    sum_corners(b, n, sums[7], [&](int j, int i) {
      return -b.dt[j] * bx[j][i] - s * (a[j][i] - b.theta[j][i]) - b.i1[j][i] * k.s2;
    });
    sum_corners(b, n, sums[8], [&](int j, int i) {
      return b.yt[j][i] * bx[j][i] + c * (a[j][i] - b.theta[j][i]) - b.i5[j][i] * k.s2;
    });
  }
  for (int i = 0; i < n; ++i) {
    double u[3];
    for (int e = 0; e < 3; ++e)
      u[e] = k.inv_two_pi * (-g.u1 * sums[e][i] - g.u2 * sums[3 + e][i] + g.u3 * sums[6 + e][i]);
    out[i] = {u[0], u[1], u[2]};
  }
}


}  // namespace

void fill_elastic(const elastic_fault& f, disp_grid& grid) {
  const sin_cos strike = sin_cos_degrees(f.strike);
  const sin_cos dip = sin_cos_degrees(f.dip);
  const sin_cos rake = sin_cos_degrees(f.rake);
  const bool vertical = f.dip == 90;
  const double cos_dip = vertical ? 0.0 : dip.cos;
  const okada_source source{f.length,          f.width,  f.top + f.width * dip.sin, dip.sin,
                            cos_dip,           vertical, 1 - 2 * f.poisson,         f.slip * rake.cos,
                            f.slip * rake.sin, f.opening};
  const okada_constants constants = okada_constants_of(source);
  const double half_length = f.length / 2, width_cos_dip = f.width * cos_dip;
  for (int c = 0; c < lattice_side; ++c)
    for (int first_row = 0; first_row < lattice_side; first_row += block_points) {
      double x[block_points], y[block_points];
      for (int k = 0; k < block_points; ++k) {
        const double e = (c - lattice_centre) * f.cell, n = (lattice_centre - (first_row + k)) * f.cell;
        x[k] = e * strike.sin + n * strike.cos + half_length;
        y[k] = -e * strike.cos + n * strike.sin + width_cos_dip;
      }
      enu_displacement u[block_points];  // the paper's (ux, uy, uz)
      surface_block(source, constants, x, y, block_points, u);
      for (int k = 0; k < block_points; ++k)
        grid.at(first_row + k, c) =
            elastic_record({u[k].east * strike.sin - u[k].north * strike.cos,
                            u[k].east * strike.cos + u[k].north * strike.sin, u[k].up});
    }
}

}  // namespace bench::earlier
