// The lattice every grid and picture of the kit is laid on, and the kit's pi.
#pragma once

#include <cstddef>

namespace slipkit {

// 512 rows and 512 columns; the fault trace passes through the centre.
inline constexpr int lattice_side = 512;
inline constexpr int lattice_centre = 256;
inline constexpr std::size_t lattice_points = std::size_t{lattice_side} * lattice_side;

// Deliberately the short value: every grid and picture is defined with it.
inline constexpr double pi = 3.14159265359;

}  // namespace slipkit
