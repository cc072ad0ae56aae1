// A picture: 512 rows of 512 8-bit pixels, the same size as the lattice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "slipkit/lattice.hpp"

namespace slipkit {

inline constexpr int image_side = lattice_side;
inline constexpr std::size_t image_pixels = std::size_t{image_side} * image_side;  // 262,144

// Row-major, row 0 (the top) first, as the picture files hold it.
// A length (an arrow scale, a colour cycle) that would make a picture of one
// blob or one colour, and the bound that would show the grid: the length
// must be at least `bound` (at_least) or at most it.
struct length_bound {
  bool at_least;
  double bound;
};

struct image8 {
  std::array<std::uint8_t, image_pixels> pixels;

  std::uint8_t& at(int row, int column) { return pixels[index(row, column)]; }
  std::uint8_t at(int row, int column) const { return pixels[index(row, column)]; }

  bool operator==(const image8&) const = default;

  static constexpr std::size_t index(int row, int column) {
    return static_cast<std::size_t>(row) * image_side + static_cast<std::size_t>(column);
  }
};

}  // namespace slipkit
