// The fringe picture: the east displacement v wrapped into an 8-bit phase and
// shown with a cyclic colour map, as a radar interferogram shows ground motion.
#pragma once

#include <array>
#include <cstdint>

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

// The cyclic map cyan -> yellow -> magenta -> cyan, without a seam at 255 -> 0.
fringe_palette build_fringe_palette();

}  // namespace slipkit
