// A fit's posterior at a glance, drawn into memory: for each free parameter
// a histogram of its samples on the diagonal, and below it every pair's
// samples as a scatter, with the best values (blue) and the truth (red)
// marked and each axis named and ranged in the pictures' small font.
#pragma once

#include <span>
#include <string>

#include "slipkit/plot.hpp"

namespace slipkit {

// A free parameter as the plot shows it: its name, its bounds (the range
// drawn when there are no samples), its best value and its true value (NaN
// when not known).
struct corner_axis {
  std::string name;
  double low, high;
  double best;
  double truth;
};

// The corner plot of the samples (each sample the axes' values in turn): a
// square cell for each pair, about 720 pixels across in all. Each axis spans
// its samples, the best and the truth, with a little room; without samples,
// its bounds.
rgb_image draw_corner_plot(std::span<const corner_axis> axes, std::span<const double> samples);

}  // namespace slipkit
