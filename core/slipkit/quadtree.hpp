// The quadtree that reduces a radar map to a few hundred or thousand points
// (Jonsson, Zebker, Segall and Amelung 2002): squares split while their valid
// pixels vary more than a threshold, each leaf the mean of its valid pixels.
#pragma once

#include <cstddef>
#include <vector>

namespace slipkit {

// A map of rows x columns pixels, row-major. x and y (km on the map) are given
// for every pixel, so that any orientation or projection serves; a pixel is
// valid where its value, place and look vector are finite. look_east,
// look_north, look_up are per-pixel unit vectors towards the satellite, or
// all null for one look vector (`look`) over the whole map.
struct radar_map {
  std::size_t rows = 0, columns = 0;
  const double* value = nullptr;
  const double* x = nullptr;
  const double* y = nullptr;
  const double* look_east = nullptr;
  const double* look_north = nullptr;
  const double* look_up = nullptr;
  double look[3] = {0, 0, 1};
};

struct quadtree_options {
  double threshold;    // split while the valid pixels' variance is above it (value^2)
  std::size_t smallest = 4;   // pixels: a square this small is never split
  std::size_t largest = 256;  // pixels: the map is first cut into squares this large
  double valid_share = 0.5;   // a leaf needs at least this share of its map pixels valid
};

// Why the options are refused ("the smallest square must be at least 1
// pixel"), or empty.
const char* quadtree_refusal(const quadtree_options& options);

// One leaf: the mean of its valid pixels' values, placed at their mean
// position, their mean look vector and their count; and the square
// (first row and column, side in pixels) it covers.
struct quadtree_leaf {
  double x, y, value;
  double look_east, look_north, look_up;
  std::size_t count;
  std::size_t row, column, size;
};

// The leaves, square by square from the map's first row and column, each
// square's quarters in row order. A square is split while it is larger than
// the smallest and its valid pixels vary more than the threshold or fill less
// than the valid share; a smallest square short of the share, or any square
// without a valid pixel, is dropped. The options must pass quadtree_refusal.
std::vector<quadtree_leaf> quadtree(const radar_map& map, const quadtree_options& options);

}  // namespace slipkit
