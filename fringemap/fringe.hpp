#pragma once

#include <cstdint>

#include "grid_io.hpp"
#include "raster.hpp"

// The phase of one displacement component: 2048 / pi counts per unit, kept
// modulo 256, so one colour cycle spans pi / 8 of displacement.
std::uint8_t wrap_phase(double v);

// Pixel (row, column) gets the phase of v in the record of that row and column.
void fill_phase_raster(const disp_grid& grid, image8& raster);

// The cyclic map cyan -> yellow -> magenta -> cyan, without a seam at 255 -> 0.
void build_fringe_palette(fringe_palette& palette);
