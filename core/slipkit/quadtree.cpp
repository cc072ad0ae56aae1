/*
 * Reduces a radar map to averaged points by cutting it into large squares and splitting each one
 * recursively. At every level reduce measures the valid pixels' mean and variance, then drops the
 * square, splits it or appends one leaf to the shared list. The order of the recursive calls is
 * therefore the order of the leaves. quadtree relies on options that quadtree_refusal accepts.
 */
#include "slipkit/quadtree.hpp"

#include <algorithm>
#include <cmath>

namespace slipkit {

namespace {

struct square {
  std::size_t row, column, size;
};

bool valid(const radar_map& map, std::size_t i) {
  if (!std::isfinite(map.value[i]) || !std::isfinite(map.x[i]) || !std::isfinite(map.y[i]))
    return false;
  // Only look_east is tested for null, so the three look arrays must be given together or not at
  // all.
  return !map.look_east || (std::isfinite(map.look_east[i]) && std::isfinite(map.look_north[i]) &&
                            std::isfinite(map.look_up[i]));
}

void reduce(const radar_map& map, const quadtree_options& options, square s,
            std::vector<quadtree_leaf>& leaves) {
  // Squares may reach past the map; only the part inside counts, and one wholly outside ends here.
  const std::size_t row_end = std::min(s.row + s.size, map.rows);
  const std::size_t column_end = std::min(s.column + s.size, map.columns);
  if (s.row >= row_end || s.column >= column_end) return;
  std::size_t count = 0;
  double sum = 0;
  for (std::size_t r = s.row; r < row_end; ++r)
    for (std::size_t c = s.column; c < column_end; ++c)
      if (const std::size_t i = r * map.columns + c; valid(map, i)) {
        ++count;
        sum += map.value[i];
      }
  if (count == 0) return;
  const double mean = sum / static_cast<double>(count);
  double squares = 0;
  for (std::size_t r = s.row; r < row_end; ++r)
    for (std::size_t c = s.column; c < column_end; ++c)
      if (const std::size_t i = r * map.columns + c; valid(map, i))
        squares += (map.value[i] - mean) * (map.value[i] - mean);
  const double variance = squares / static_cast<double>(count);
  // Counted after the cut at the map's edge: a square of 256 with only 10 x 20 pixels on the map
  // needs 100 valid ones at a share of 0.5.
  const double pixels = static_cast<double>((row_end - s.row) * (column_end - s.column));
  const bool full = static_cast<double>(count) >= options.valid_share * pixels;
  // A square with too many gaps is split even if it is even in value, so that its well-filled
  // parts can still become leaves. The smallest size stops the splitting but is no lower limit:
  // with 4, a square of 6 becomes squares of 3.
  if (s.size > options.smallest && (variance > options.threshold || !full)) {
    const std::size_t half = (s.size + 1) / 2;
    const std::size_t rest = s.size - half;
    reduce(map, options, {s.row, s.column, half}, leaves);
    reduce(map, options, {s.row, s.column + half, rest}, leaves);
    reduce(map, options, {s.row + half, s.column, half}, leaves);
    reduce(map, options, {s.row + half, s.column + half, rest}, leaves);
    return;
  }
  if (!full) return;
  // The size is stored uncut, so a leaf at the edge may name rows or columns beyond the map.
  quadtree_leaf leaf{0, 0, mean, 0, 0, 0, count, s.row, s.column, s.size};
  for (std::size_t r = s.row; r < row_end; ++r)
    for (std::size_t c = s.column; c < column_end; ++c)
      if (const std::size_t i = r * map.columns + c; valid(map, i)) {
        leaf.x += map.x[i];
        leaf.y += map.y[i];
        if (map.look_east) {
          leaf.look_east += map.look_east[i];
          leaf.look_north += map.look_north[i];
          leaf.look_up += map.look_up[i];
        }
      }
  const double n = static_cast<double>(count);
  // The place is the mean of the valid pixels' places, which gaps can pull away from the square's
  // centre.
  leaf.x /= n;
  leaf.y /= n;
  if (map.look_east) {
    leaf.look_east /= n;
    leaf.look_north /= n;
    leaf.look_up /= n;
  } else {
    leaf.look_east = map.look[0];
    leaf.look_north = map.look[1];
    leaf.look_up = map.look[2];
  }
  leaves.push_back(leaf);
}

}  // namespace

const char* quadtree_refusal(const quadtree_options& options) {
  // The negated comparisons here and for the share also refuse NaN.
  if (!(options.threshold >= 0)) return "the threshold must be at least 0";
  if (options.smallest < 1) return "the smallest square must be at least 1 pixel";
  if (options.largest < options.smallest)
    return "the largest square must be at least the smallest";
  if (!(options.valid_share > 0 && options.valid_share <= 1))
    return "the share of valid pixels must be more than 0 and at most 1";
  return nullptr;
}

std::vector<quadtree_leaf> quadtree(const radar_map& map, const quadtree_options& options) {
  std::vector<quadtree_leaf> leaves;
  // A largest size of 0 would never advance these loops; quadtree_refusal rules it out.
  for (std::size_t row = 0; row < map.rows; row += options.largest)
    for (std::size_t column = 0; column < map.columns; column += options.largest)
      reduce(map, options, {row, column, options.largest}, leaves);
  return leaves;
}

}  // namespace slipkit
