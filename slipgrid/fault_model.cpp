#include "fault_model.hpp"

#include <cmath>

std::optional<fault_type> fault_type_from_word(std::string_view word) {
  if (word.starts_with('r')) return fault_type::reverse;
  if (word.starts_with('n')) return fault_type::normal;
  if (word.starts_with("tr")) return fault_type::right_lateral;
  if (word.starts_with("tl")) return fault_type::left_lateral;
  return std::nullopt;
}

namespace {

// The arctangent profile across the trace; d is the signed distance in cells.
double profile(double d, double alpha) { return std::atan(((d / 256) * pi) * alpha); }

}  // namespace

// The order of every operation below is part of the grid file's bytes.
disp_vector fault_displacement(fault_type kind, double strike, double cs, double sn, double alpha,
                               int r, int c) {
  const double x = c - grid_centre;
  const double y = grid_centre - r;
  const double theta = std::atan2(y, x);
  const double phi = (90 - strike) - ((theta * 180) / pi);
  const double rho = std::sqrt((x * x) + (y * y));
  const double d = std::sin((phi * pi) / 180) * rho;

  double a = 0;  // along the trace
  double b = 0;  // across it
  switch (kind) {
    case fault_type::normal: b = profile(d, alpha); break;
    case fault_type::reverse: b = profile(-d, alpha); break;
    case fault_type::right_lateral: a = profile(d, alpha); break;
    case fault_type::left_lateral: a = -profile(d, alpha); break;
  }
  const double u = (a * cs) + (b * sn);
  const double v = ((-a) * sn) + (b * cs);
  return {static_cast<float>(u), static_cast<float>(v), 0.0f};
}

void fill_disp_grid(disp_grid& grid, fault_type kind, double strike, double alpha) {
  const double cs = std::cos(strike * pi / 180);
  const double sn = std::sin(strike * pi / 180);
  // Columns outside, so the records are filled in memory order.
  for (int c = 0; c < grid_side; ++c)
    for (int r = 0; r < grid_side; ++r)
      grid[record_index(r, c)] = fault_displacement(kind, strike, cs, sn, alpha, r, c);
}
