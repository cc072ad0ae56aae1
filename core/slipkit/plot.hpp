// The misfit's pictures, drawn into memory: a radar map's data, model and
// residual side by side on one diverging colour scale with a ticked colour
// bar, a north arrow and a scale; stations as observed (black) and modelled
// (red) arrows with one-sigma ellipses and their vertical as bars. Labels in a
// tiny built-in bitmap font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace slipkit {

// Rows of red, green, blue bytes, the top row first.
struct rgb_image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// A square of a map's pixels: its first row and column and its side.
struct pixel_square {
  std::size_t row, column, size;
};

// A north-up map of rows x columns pixels, its pixels' places (km) and the
// three values at each (m; NaN where nothing was measured). Without a model
// and a residual, the data alone, with the squares outlined on it.
struct map_panels {
  std::size_t rows, columns;
  std::span<const double> x, y;
  std::span<const double> data, model = {}, residual = {};
  std::span<const pixel_square> squares = {};
};

// data | model | residual (or the data and its squares, "LEAVES"), each about
// 320 pixels on its longer side, in the km frame (the map's pixels resampled
// by the nearest), coloured blue to white to red over +-the largest |data| in
// cm rounded up to 1, 2 or 5 times a power of ten, with the colour bar's
// ticks, a north arrow and a scale bar.
rgb_image draw_map_panels(const map_panels& map);

// One station's motion, observed and modelled (m), with sigmas (m, NaN when
// not given) and a place (km).
struct station_arrow {
  double x, y;
  double east, north, up;
  double sigma_east, sigma_north, sigma_up;
  double model_east, model_north, model_up;
};

// The stations on a white square of 640 pixels framing their places: arrows
// from each station, black observed with its one-sigma ellipse, red
// modelled, the vertical as two bars beside it (black observed, red
// modelled); a legend arrow, a north arrow and a scale bar.
rgb_image draw_station_arrows(std::span<const station_arrow> stations);

// "5", "0.02", "-1e-05": a tick's value as the font writes it.
std::string_view tick_text(double value, char (&buffer)[32]);

}  // namespace slipkit
