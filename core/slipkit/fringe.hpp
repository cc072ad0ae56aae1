// The fringe picture: the east displacement v wrapped into an 8-bit phase and
// shown with a cyclic colour map, as a radar interferogram shows ground motion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "slipkit/grid.hpp"
#include "slipkit/image.hpp"

namespace slipkit {

// The colour of each phase value.
struct fringe_palette {
  std::array<std::uint8_t, 256> red;
  std::array<std::uint8_t, 256> green;
  std::array<std::uint8_t, 256> blue;
};

// The phase of one displacement component: 2048 / pi counts per unit, kept
// modulo 256, so one colour cycle spans pi / 8 of displacement.
std::uint8_t wrap_phase(double v);

// Pixel (row, column) gets the phase of v in the record of that row and column.
void fill_phase_raster(const grid_view& grid, image8& raster);

// The components a fringe picture can show: the grid's east, north and up,
// and the motion towards a radar satellite along its line of sight.
enum class grid_component { east, north, up, los };

struct component_row {
  std::string_view word;
  std::string_view label;
  grid_component component;
};
inline constexpr component_row grid_components[] = {
    {"east", "east", grid_component::east},
    {"north", "north", grid_component::north},
    {"up", "up", grid_component::up},
    {"los", "line of sight", grid_component::los},
};

// The component a word names, or none.
std::optional<grid_component> component_from_word(std::string_view word);

// The unit vector from the ground to a satellite flying on `heading` (degrees
// clockwise from north) and looking to its right at `incidence` degrees from
// the vertical: (-sin i cos h, sin i sin h, cos i) in (east, north, up).
struct look_vector {
  double east, north, up;
};
look_vector radar_look(double heading, double incidence);

// How a fringe picture of the elastic kind is made: the component, and the
// displacement of one colour cycle in the grid's unit.
struct fringe_rule {
  grid_component component;
  double cycle;
  look_vector look;  // for the line of sight
};

// A record's value of the rule's component, in double from the floats: east
// v, north -u, up w, and the line of sight look.east x east + look.north x
// north + look.up x up (positive towards the satellite).
double component_value(const disp_vector& d, const fringe_rule& rule);

// floor(256 x value / cycle) mod 256, so that the index grows as the value
// does; a value whose quotient has no 64-bit integer (NaN, infinities) gives 0.
std::uint8_t wrap_cycle(double value, double cycle);

// Pixel (row, column) gets wrap_cycle of the rule's component at that point.
void fill_cycle_raster(const grid_view& grid, const fringe_rule& rule, image8& raster);

// Whether the rule's cycle would paint one colour where the component's
// values differ: a cycle more than 256 times their span (every value within
// one colour's step; the cycle must be at most the bound), or one so small against
// them that every quotient wraps to one index (at least the bound).
std::optional<length_bound> cycle_refusal(const grid_view& grid, const fringe_rule& rule);

// The displacement of one colour cycle along the line of sight: half the
// radar's wavelength, in metres for a wavelength in cm (5.546 cm gives 2.773 cm).
double half_wavelength_m(double wavelength_cm);

// The cyclic map cyan -> yellow -> magenta -> cyan, without a seam at 255 -> 0.
fringe_palette build_fringe_palette();

}  // namespace slipkit
