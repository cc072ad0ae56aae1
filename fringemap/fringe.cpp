#include "fringe.hpp"

#include "real_to_int.hpp"

std::uint8_t wrap_phase(double v) {
  // Exactly this order: the truncation makes every rounding visible.
  const double x = v / (pi / 2) * 64 * 16;
  return static_cast<std::uint8_t>(real_to_int(x));
}

void fill_phase_raster(const disp_grid& grid, image8& raster) {
  // Columns outside, so the grid is read in memory order.
  for (int c = 0; c < grid_side; ++c)
    for (int r = 0; r < grid_side; ++r)
      raster[pixel_index(r, c)] = wrap_phase(grid[record_index(r, c)].v);
}

void build_fringe_palette(fringe_palette& palette) {
  for (int i = 0; i < 256; ++i) {
    int red, green, blue;
    if (i <= 85) {
      red = 3 * i, green = 255, blue = 3 * (85 - i);
    } else if (i <= 170) {
      red = 255, green = 3 * (170 - i), blue = 3 * (i - 86);
    } else {
      red = 3 * (255 - i), green = 3 * (i - 171), blue = 255;
    }
    palette.red[i] = static_cast<std::uint8_t>(red);
    palette.green[i] = static_cast<std::uint8_t>(green);
    palette.blue[i] = static_cast<std::uint8_t>(blue);
  }
}
