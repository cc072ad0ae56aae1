#include "slipkit/elastic.hpp"

#include <cmath>
#include <numbers>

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

sin_cos sin_cos_degrees(double degrees) {
  // Reduced exactly to [-45, 45] around a multiple of 90, whose sine and
  // cosine are then swapped and signed without rounding.
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360;
  const int quadrant = static_cast<int>(std::floor((r + 45) / 90)) % 4;
  const double t = (r - 90.0 * quadrant) * (std::numbers::pi / 180);
  const double s = std::sin(t), c = std::cos(t);
  switch (quadrant) {
    case 0: return {s + 0.0, c};
    case 1: return {c, -s + 0.0};
    case 2: return {-s + 0.0, -c};
    default: return {-c, s + 0.0};
  }
}

namespace {

// The Chinnery sum of the three kinds of dislocation, per unit of each.
struct unit_sums {
  double strike[3]{}, dip[3]{}, tensile[3]{};
};

// Adds one corner's terms with the sign `sign`. At the ground, the paper's y~
// and d~ reduce to `yt` and `dt` (y or y - W cos(dip), and d or d - W
// sin(dip)), taken so rather than by the cancelling products.
void add_corner(const okada_source& g, double xi, double eta, double q, double yt, double dt,
                double sign, unit_sums& sums) {
  const double s = g.sin_dip, c = g.vertical ? 0.0 : g.cos_dip, m = g.rigidity_ratio;
  const double xi2 = xi * xi, eta2 = eta * eta, q2 = q * q;
  const double r2 = xi2 + eta2 + q2;
  if (r2 == 0) return;
  const double r = std::sqrt(r2);
  const double x = std::sqrt(xi2 + q2);
  const double theta = q == 0 ? 0.0 : std::atan((xi * eta) / (q * r));

  // R + eta and R + xi without cancellation where eta or xi is negative.
  const double r_eta = eta >= 0 ? r + eta : (xi2 + q2) / (r - eta);
  const double r_xi = xi >= 0 ? r + xi : (eta2 + q2) / (r - xi);
  const double inv_r_eta = r_eta == 0 ? 0.0 : 1 / r_eta;
  const double ln_r_eta = r_eta == 0 ? -std::log(r - eta) : std::log(r_eta);
  const double inv_r_xi = r_xi == 0 ? 0.0 : 1 / r_xi;
  const double r_dt = r + dt;  // dt >= 0 at the ground, so r_dt > 0 here

  // For a dipping fault I3, I4 and I5 are taken in forms equal to the
  // paper's but free of its cancellations near a vertical dip, so that a dip
  // of 89.9999 degrees stays continuous with 90. ln((R + d~) / (R + eta)) is
  // log1p(z), as d~ - eta = -cos(dip) k. I5 drops sign(xi) pi m / cos(dip),
  // which the corners of equal xi cancel in the sum, and whose rounding would
  // otherwise swamp the rest.
  double i1, i2, i3, i4, i5;
  if (g.vertical) {
    const double r_dt2 = r_dt * r_dt;
    i1 = -(m / 2) * xi * q / r_dt2;
    i3 = (m / 2) * (eta / r_dt + yt * q / r_dt2 - ln_r_eta);
    i4 = -m * q / r_dt;
    i5 = -m * xi * s / r_dt;
  } else {
    const double tan_dip = s / c;
    const double one_s = 1 + s;
    if (r_eta == 0) {
      i4 = m / c * (std::log(r_dt) - s * ln_r_eta);
      i3 = m * (yt / (c * r_dt) - ln_r_eta) + tan_dip * i4;
    } else {
      const double k = q + eta * c / one_s;
      const double ln_ratio = std::log1p(-c * k / r_eta);
      i4 = m * (ln_ratio / c + c * ln_r_eta / one_s);
      i3 = m * ((c * yt / r_dt + s * ln_ratio) / (c * c) - ln_r_eta / one_s);
    }
    i5 = xi == 0 ? 0.0
                 : -(m * 2 / c) * std::atan2(xi * (r + x) * c, eta * (x + q * c) + x * (r + x) * s);
    i1 = m * (-xi / (c * r_dt)) - tan_dip * i5;
  }
  i2 = m * (-ln_r_eta) - i3;

  const double a = xi * q * inv_r_eta / r;  // xi q / (R (R + eta))
  const double b = q * inv_r_xi / r;        // q / (R (R + xi))
  const double b_eta = q * inv_r_eta / r;   // q / (R (R + eta))
  const double s2 = s * s;
  const double strike[3] = {a + theta + i1 * s, yt * b_eta + q * c * inv_r_eta + i2 * s,
                            dt * b_eta + q * s * inv_r_eta + i4 * s};
  const double dip[3] = {q / r - i3 * s * c, yt * b + c * theta - i1 * s * c,
                         dt * b + s * theta - i5 * s * c};
  const double tensile[3] = {q * q * inv_r_eta / r - i3 * s2, -dt * b - s * (a - theta) - i1 * s2,
                             yt * b + c * (a - theta) - i5 * s2};
  for (int k = 0; k < 3; ++k) {
    sums.strike[k] += sign * strike[k];
    sums.dip[k] += sign * dip[k];
    sums.tensile[k] += sign * tensile[k];
  }
}

}  // namespace

enu_displacement okada_surface(const okada_source& g, double x, double y) {
  const double c = g.vertical ? 0.0 : g.cos_dip, s = g.sin_dip;
  const double p = y * c + g.depth * s;
  const double q = y * s - g.depth * c;
  const double w_cos = g.width * c;
  const double top = g.depth - g.width * s;
  unit_sums sums;
  add_corner(g, x, p, q, y, g.depth, 1, sums);
  add_corner(g, x, p - g.width, q, y - w_cos, top, -1, sums);
  add_corner(g, x - g.length, p, q, y, g.depth, -1, sums);
  add_corner(g, x - g.length, p - g.width, q, y - w_cos, top, 1, sums);
  const double k = 1 / (2 * std::numbers::pi);
  double u[3];
  for (int i = 0; i < 3; ++i)
    u[i] = k * (-g.u1 * sums.strike[i] - g.u2 * sums.dip[i] + g.u3 * sums.tensile[i]);
  return {u[0], u[1], u[2]};
}

elastic_model::elastic_model(const elastic_fault& f) {
  const sin_cos strike = sin_cos_degrees(f.strike);
  const sin_cos dip = sin_cos_degrees(f.dip);
  const sin_cos rake = sin_cos_degrees(f.rake);
  const bool vertical = f.dip == 90;
  const double cos_dip = vertical ? 0.0 : dip.cos;
  source_ = {f.length,           f.width, f.top + f.width * dip.sin, dip.sin,
             cos_dip,            vertical, 1 - 2 * f.poisson,          f.slip * rake.cos,
             f.slip * rake.sin, f.opening};
  sin_strike_ = strike.sin;
  cos_strike_ = strike.cos;
  half_length_ = f.length / 2;
  width_cos_dip_ = f.width * cos_dip;
  cell_ = f.cell;
}

enu_displacement elastic_model::at(double east_km, double north_km) const {
  const double along = east_km * sin_strike_ + north_km * cos_strike_;
  const double left = -east_km * cos_strike_ + north_km * sin_strike_;
  const enu_displacement u = okada_surface(source_, along + half_length_, left + width_cos_dip_);
  // u holds the paper's (ux, uy, uz).
  return {u.east * sin_strike_ - u.north * cos_strike_, u.east * cos_strike_ + u.north * sin_strike_,
          u.up};
}

enu_displacement elastic_model::at_lattice(int row, int column) const {
  return at((column - lattice_centre) * cell_, (lattice_centre - row) * cell_);
}

disp_vector elastic_record(const enu_displacement& d) {
  return {static_cast<float>(-d.north), static_cast<float>(d.east), static_cast<float>(d.up)};
}

void fill_elastic_columns(const elastic_model& model, disp_grid& grid, int first, int end) {
  for (int c = first; c < end; ++c)
    for (int r = 0; r < lattice_side; ++r) grid.at(r, c) = elastic_record(model.at_lattice(r, c));
}

}  // namespace slipkit
