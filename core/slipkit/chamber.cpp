#include "slipkit/chamber.hpp"

#include <cmath>
#include <numbers>

namespace slipkit {

namespace {

constexpr double metres_per_km = 1000;

}  // namespace

point_chamber default_point_chamber() {
  point_chamber c{};
  for (std::size_t i = 0; i < std::size(chamber_parameters); ++i)
    c.*chamber_fields[i] = chamber_parameters[i].fallback;
  return c;
}

std::string chamber_title(const point_chamber& c) {
  return "Ground displacement over a point pressure source in an elastic half-space: depth " +
         number_text(c.depth) + " km, volume change " + number_text(c.volume) + " m^3";
}

chamber_model::chamber_model(const point_chamber& c)
    : depth_m_(c.depth * metres_per_km),
      x_(c.x),
      y_(c.y),
      strength_((1 - c.poisson) * c.volume / std::numbers::pi) {}

enu_displacement chamber_model::at(double east_km, double north_km) const {
  // In metres inside the formula: u_r = k r / R^3, u_z = k d / R^3.
  const double e = (east_km - x_) * metres_per_km, n = (north_km - y_) * metres_per_km;
  const double r2 = e * e + n * n;
  const double big_r2 = r2 + depth_m_ * depth_m_;
  const double per_r3 = strength_ / (big_r2 * std::sqrt(big_r2));
  // east = u_r e / r = k e / R^3, and the same north: 0 above the source.
  return {per_r3 * e, per_r3 * n, per_r3 * depth_m_};
}

void chamber_model::at_points(const double* east_km, const double* north_km, std::size_t n,
                              enu_displacement* out) const {
  for (std::size_t i = 0; i < n; ++i) out[i] = at(east_km[i], north_km[i]);
}

}  // namespace slipkit
