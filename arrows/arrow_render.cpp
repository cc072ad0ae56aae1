#include "arrow_render.hpp"

#include <algorithm>

#include "real_to_int.hpp"

namespace {

// The step per dot; the order of the operations decides where a dot truncates to.
double dot_step(double component) { return component / arrow_dots / (pi / 2) * arrow_dots; }

// Clamped so that no grid content can paint outside the picture.
int dot_position(int foot, int k, double step) {
  return std::clamp(real_to_int(foot + k * step), dot_min, dot_max);
}

}  // namespace

void draw_arrow(image8& image, int R, int C, double u, double v) {
  const double s = dot_step(u);
  const double t = dot_step(v);
  int row = R, column = C;
  for (int k = 1; k <= arrow_dots; ++k) {
    row = dot_position(R, k, s);
    column = dot_position(C, k, t);
    image[pixel_index(row, column)] = arrow_pixel;
  }
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) image[pixel_index(row + i, column + j)] = arrow_pixel;
}

void render_arrows(const disp_grid& grid, image8& image, const keep_test& keep) {
  image.fill(background_pixel);
  for (int R = sample_first; R < grid_side; R += sample_step)
    for (int C = sample_first; C < grid_side; C += sample_step) {
      if (keep && !keep()) continue;
      const disp_vector& d = grid[record_index(R, C)];
      draw_arrow(image, R, C, d.u, d.v);
    }
}
