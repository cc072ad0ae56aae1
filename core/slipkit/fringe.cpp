#include "slipkit/fringe.hpp"

#include <cmath>

#include "slipkit/elastic.hpp"
#include "slipkit/real_to_int.hpp"

namespace slipkit {

std::uint8_t wrap_phase(double v) {
  // Exactly this order: the truncation makes every rounding visible.
  const double x = v / (pi / 2) * 64 * 16;
  return static_cast<std::uint8_t>(real_to_int(x));
}

void fill_phase_raster(const grid_view& grid, image8& raster) {
  // Columns outside, so the grid is read in memory order.
  for (int c = 0; c < lattice_side; ++c)
    for (int r = 0; r < lattice_side; ++r) raster.at(r, c) = wrap_phase(grid.at(r, c).v);
}

std::optional<grid_component> component_from_word(std::string_view word) {
  for (const component_row& row : grid_components)
    if (row.word == word) return row.component;
  return std::nullopt;
}

look_vector radar_look(double heading, double incidence) {
  const sin_cos h = sin_cos_degrees(heading);
  const sin_cos i = sin_cos_degrees(incidence);
  return {-i.sin * h.cos, i.sin * h.sin, i.cos};
}

double component_value(const disp_vector& d, const fringe_rule& rule) {
  const double east = d.v, north = -static_cast<double>(d.u), up = d.w;
  switch (rule.component) {
    case grid_component::east: return east;
    case grid_component::north: return north;
    case grid_component::up: return up;
    case grid_component::los: break;
  }
  return rule.look.east * east + rule.look.north * north + rule.look.up * up;
}

std::uint8_t wrap_cycle(double value, double cycle) {
  // The floor is a whole number, so the kit's truncation keeps it; its low
  // byte is the index modulo 256, negatives included.
  return static_cast<std::uint8_t>(real_to_int(std::floor((256 * value) / cycle)));
}

void fill_cycle_raster(const grid_view& grid, const fringe_rule& rule, image8& raster) {
  for (int c = 0; c < lattice_side; ++c)
    for (int r = 0; r < lattice_side; ++r)
      raster.at(r, c) = wrap_cycle(component_value(grid.at(r, c), rule), rule.cycle);
}

std::optional<length_bound> cycle_refusal(const grid_view& grid, const fringe_rule& rule) {
  double least = INFINITY, most = -INFINITY;
  bool one_colour = true;
  int first = -1;
  for (int c = 0; c < lattice_side; ++c)
    for (int r = 0; r < lattice_side; ++r) {
      const double value = component_value(grid.at(r, c), rule);
      const int index = wrap_cycle(value, rule.cycle);
      if (first < 0) first = index;
      one_colour = one_colour && index == first;
      if (!std::isfinite(value)) continue;
      least = std::min(least, value);
      most = std::max(most, value);
    }
  if (!(most > least)) return std::nullopt;
  // Less than a colour's step over the whole span: one colour, or two
  // neighbours either side of a multiple of the cycle.
  const double span = most - least;
  if (256 * span / rule.cycle < 1) return length_bound{false, 256 * span};
  if (!one_colour) return std::nullopt;
  // Below 2^52 a quotient keeps the whole number that is its colour.
  return length_bound{true, 256 * std::max(std::fabs(least), std::fabs(most)) / 0x1p52};
}

double half_wavelength_m(double wavelength_cm) { return wavelength_cm / 100 / 2; }

fringe_palette build_fringe_palette() {
  fringe_palette palette;
  for (int i = 0; i < 256; ++i) {
    int red, green, blue;
    if (i <= 85) {
      red = 3 * i, green = 255, blue = 3 * (85 - i);
    } else if (i <= 170) {
      red = 255, green = 3 * (170 - i), blue = 3 * (i - 86);
    } else {
      red = 3 * (255 - i), green = 3 * (i - 171), blue = 255;
    }
    palette.red[i] = static_cast<std::uint8_t>(red);
    palette.green[i] = static_cast<std::uint8_t>(green);
    palette.blue[i] = static_cast<std::uint8_t>(blue);
  }
  return palette;
}

}  // namespace slipkit
