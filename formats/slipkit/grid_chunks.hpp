// A float variable's chunks as netCDF-4's shuffle and deflate filters store
// them: a chunk's floats as little-endian bytes, shuffled (every float's first
// byte, then every second byte, ...) and deflated into a zlib stream. The tool
// packs them, side by side, for a grid file or a cube; the format worker writes
// them into the file as they are, and any reader inflates them as its own.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "slipkit/cube_layout.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/lattice.hpp"

namespace slipkit {

// The deflate level of a grid file's variables: the fastest, as for a cube
// (below); a higher one saves a hundredth of the file for half again the time.
inline constexpr int grid_deflate_level = 1;

// The deflate level of a fit's result file, which netCDF-C deflates itself.
inline constexpr int fit_deflate_level = 4;

// Rows in a chunk of a grid file's variable: 64 KB of floats, so that a reader
// of a few rows inflates little.
inline constexpr std::size_t grid_chunk_rows = 32;
inline constexpr std::size_t grid_chunks_per_component = lattice_side / grid_chunk_rows;

// Where a grid file's chunk goes, by its number in pack_grid's order: its
// component (east's chunks from the south, then north's, then up's) and its
// first row.
struct grid_chunk_place {
  std::size_t component, first_row;
};
inline grid_chunk_place place_of_grid_chunk(std::size_t number) {
  return {number / grid_chunks_per_component,
          number % grid_chunks_per_component * grid_chunk_rows};
}

// A cube's deflate level, for chunks of a whole grid each: the grids are
// smooth, so after the shuffle the fastest level already packs them well, and
// a higher one costs far more time than it saves room.
inline constexpr int cube_deflate_level = 1;

// Chunks in order, each its own bytes (sent on as they lie, never gathered
// into one block: that would only copy them).
struct packed_grid {
  std::vector<std::vector<std::byte>> pieces;

  // Views of the chunks, in order.
  std::vector<std::span<const std::byte>> chunks() const;
};

// The grid's first `components` components (east, north, up) as the files
// hold them, rows from the south.
std::vector<std::vector<float>> file_values(const grid_view& grid, std::size_t components);

// The least and the greatest of a component's values, as std::minmax_element
// finds them: its actual_range.
struct extremes {
  float low, high;
};
extremes extremes_of(std::span<const float> values);

// One chunk of these floats, shuffled and deflated at zlib level `level`
// (by zlib_deflated_after_noise, the two low byte planes as the noise); the
// same bytes on every host. Throws std::bad_alloc when memory runs out.
std::vector<std::byte> pack_chunk(std::span<const float> values, int level);

// The bytes deflated by libdeflate at `level` in zlib's wrapping, by one of
// the compressors kept for the process (one made for each thread that needs
// one at a time); safe on several threads at once. Throws std::bad_alloc.
std::vector<std::byte> zlib_deflated(std::span<const unsigned char> raw, int level);

// The same zlib stream's worth of bytes, but when the first `noise` bytes are
// noise to deflate (no byte value in them twice as frequent as in even
// bytes), they go in as stored blocks and the rest is deflated after them:
// any inflater gives the bytes back, and deflate's time is not spent where it
// would find nothing. Throws std::bad_alloc.
std::vector<std::byte> zlib_deflated_after_noise(std::span<const unsigned char> raw,
                                                 std::size_t noise, int level);

// Each component of the grid (lattice_points floats, rows from the south) cut
// into chunks of `chunk_rows` whole rows, each packed by pack_chunk: the first
// component's chunks from the south, then the next component's. The chunks
// are packed on `threads` threads of the process's pool (1: the caller's
// alone); any count gives the same bytes. Safe on several threads at once.
packed_grid pack_grid(grid_values values, std::size_t chunk_rows, int level, unsigned threads);

// Chunks packed in order, handed on as soon as they are: the number of the
// first, and the run of them, which follows the last call's run.
using chunks_ready =
    std::function<void(std::size_t first, std::span<const std::span<const std::byte>> chunks)>;

// The same for the grid's first `components` components as file_values gives
// them, taken from the grid chunk by chunk on the threads; `ranges` is set to
// each component's extremes, as extremes_of gives them for a grid without NaN.
// With `ready`, the caller's thread hands it every chunk once, in runs in
// order as they are packed (so that they can be written while the rest are),
// before this returns; an exception from it stops the packing and passes on.
packed_grid pack_grid(const grid_view& grid, std::size_t components, std::size_t chunk_rows,
                      int level, unsigned threads, std::vector<extremes>& ranges,
                      const chunks_ready& ready = {});

}  // namespace slipkit
