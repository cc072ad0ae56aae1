#pragma once

#include <functional>

#include "grid_io.hpp"
#include "raster.hpp"

// Paints one arrow from the lattice point (row R, column C): 20 dots along
// (u, v), a component of pi / 2 reaching 20 pixels, then a 3 x 3 tip.
void draw_arrow(image8& image, int R, int C, double u, double v);

// Answers, once per lattice sample and in lattice order, whether to draw it.
using keep_test = std::function<bool()>;

// Fills the image with the background, then draws the arrow of each sample of
// the 20 x 20 lattice that `keep` (when given) keeps.
void render_arrows(const disp_grid& grid, image8& image, const keep_test& keep = nullptr);
