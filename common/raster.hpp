#pragma once

#include <array>
#include <cstdint>

#include "sizes.hpp"

// A picture: 512 rows of 512 pixels, row 0 (the top) first; index = row * 512 + column.
using image8 = std::array<std::uint8_t, image_pixels>;

constexpr std::size_t pixel_index(int row, int column) {
  return static_cast<std::size_t>(row) * image_side + static_cast<std::size_t>(column);
}

// The colour of each 8-bit pixel value of a palette picture.
struct fringe_palette {
  std::array<std::uint8_t, 256> red;
  std::array<std::uint8_t, 256> green;
  std::array<std::uint8_t, 256> blue;
};
