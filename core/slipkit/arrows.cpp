#include "slipkit/arrows.hpp"

#include <algorithm>

#include "slipkit/real_to_int.hpp"

namespace slipkit {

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
    image.at(row, column) = arrow_pixel;
  }
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) image.at(row + i, column + j) = arrow_pixel;
}

}  // namespace slipkit
