// A cube's grid as its file stores it: one chunk for each component, the
// lattice_points floats as little-endian bytes, shuffled (every float's first
// byte, then every second byte, ...) and deflated by zlib, as netCDF-4's
// shuffle and deflate filters store a chunk. The tool's threads pack grids side
// by side; the format worker writes the chunks into the file as they are.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "slipkit/cube_layout.hpp"

namespace slipkit {

// Deflate's fastest level after the byte shuffle: the grids are smooth, so it
// already packs them well, and a higher level costs far more time than it
// saves room.
inline constexpr int cube_deflate_level = 1;

// A grid's chunks, one after another in `bytes`, `sizes` long each.
struct packed_grid {
  std::vector<std::byte> bytes;
  std::vector<std::size_t> sizes;

  // The chunks, each a view into `bytes`.
  std::vector<std::span<const std::byte>> chunks() const;
};

// Packs each component of the grid into its chunk; safe on any number of
// threads at once. Throws std::bad_alloc when memory runs out.
packed_grid pack_grid(grid_values values);

}  // namespace slipkit
