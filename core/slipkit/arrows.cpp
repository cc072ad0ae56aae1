#include "slipkit/arrows.hpp"

#include <algorithm>
#include <cmath>

#include "slipkit/real_to_int.hpp"

namespace slipkit {

namespace {

// The step per dot; the order of the operations decides where a dot truncates to.
double dot_step(double component, double reach) {
  return component / arrow_dots / reach * arrow_dots;
}

// Clamped so that no grid content can paint outside the picture.
int dot_position(int foot, int k, double step) {
  return std::clamp(real_to_int(foot + k * step), dot_min, dot_max);
}

}  // namespace

void draw_arrow(image8& image, int R, int C, double u, double v, double reach) {
  const double s = dot_step(u, reach);
  const double t = dot_step(v, reach);
  int row = R, column = C;
  for (int k = 1; k <= arrow_dots; ++k) {
    row = dot_position(R, k, s);
    column = dot_position(C, k, t);
    image.at(row, column) = arrow_pixel;
  }
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) image.at(row + i, column + j) = arrow_pixel;
}

double largest_sample_motion(const grid_view& grid) {
  double largest = 0;
  for (int R = sample_first; R < lattice_side; R += sample_step)
    for (int C = sample_first; C < lattice_side; C += sample_step) {
      const disp_vector d = grid.at(R, C);
      const double u = d.u, v = d.v;
      const double motion = std::sqrt(u * u + v * v);
      if (std::isfinite(motion)) largest = std::max(largest, motion);
    }
  return largest;
}

std::optional<length_bound> arrow_reach_refusal(const grid_view& grid, double reach) {
  double least = 0, most = 0;  // of the moving samples' motions
  for (int R = sample_first; R < lattice_side; R += sample_step)
    for (int C = sample_first; C < lattice_side; C += sample_step) {
      const disp_vector d = grid.at(R, C);
      const double u = d.u, v = d.v;
      const double motion = std::sqrt(u * u + v * v);
      if (!std::isfinite(motion) || motion == 0) continue;
      least = least == 0 ? motion : std::min(least, motion);
      most = std::max(most, motion);
    }
  if (most == 0) return std::nullopt;
  // An arrow is arrow_dots pixels per reach of motion.
  if (least / reach * arrow_dots > lattice_side)
    return length_bound{true, least * arrow_dots / lattice_side};
  if (most / reach * arrow_dots < 1) return length_bound{false, most * arrow_dots};
  return std::nullopt;
}

double round_scale(double motion) {
  if (!(motion > 0) || !std::isfinite(motion)) return 1;
  // Powers of ten by exact products (and one division for those below 1),
  // so that every libm gives the same scale.
  double power = 1;
  if (motion >= 1) {
    while (power * 10 <= motion) power *= 10;
  } else {
    double inverse = 1;
    while (1 / inverse > motion) inverse *= 10;
    power = 1 / inverse;
  }
  for (const double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= motion) return step * power;
  return 10 * power;
}

}  // namespace slipkit
