#include "slipkit/fringe.hpp"

#include "slipkit/real_to_int.hpp"

namespace slipkit {

std::uint8_t wrap_phase(double v) {
  // Exactly this order: the truncation makes every rounding visible.
  const double x = v / (pi / 2) * 64 * 16;
  return static_cast<std::uint8_t>(real_to_int(x));
}

void fill_phase_raster(const grid_view& grid, image8& raster) {
  // Columns outside, so the grid is read in memory order.
  for (int c = 0; c < lattice_side; ++c)
    for (int r = 0; r < lattice_side; ++r) raster.at(r, c) = wrap_phase(grid.at(r, c).v);
}

fringe_palette build_fringe_palette() {
  fringe_palette palette;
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
  return palette;
}

}  // namespace slipkit
