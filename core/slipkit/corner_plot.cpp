/*
 * Lays out a lower triangle of square cells and paints it on a canvas, reading the samples as one
 * flat array in which sample s holds axis k at s * n + k. Each axis first gets a span that is
 * finite for ordinary values and never empty, and every histogram, scatter and marker line is then
 * placed through that same span, so cells in a column or row line up. Each cell is painted under a
 * clip, which is lifted before its frame; the labels go into the margins outside.
 */
#include "slipkit/corner_plot.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <vector>

#include "slipkit/canvas.hpp"

namespace slipkit {

namespace {

using namespace drawing;

constexpr colour sample_ink{90, 90, 90}, bar_ink{150, 150, 150}, best_ink{33, 102, 172};
constexpr int bins = 30;
// At most this many samples are drawn in a scatter, evenly spread over them
// all: more only darken the cloud.
constexpr std::size_t most_drawn = 20000;

struct span_of {
  double low, high;
};

// The range an axis shows: its samples, best and truth with a twentieth
// more on each side, or its bounds when it has nothing to show.
span_of axis_span(const corner_axis& axis, std::span<const double> samples, std::size_t n,
                  std::size_t k) {
  // Starts inside out, so that low <= high holds only once some finite value has been taken.
  double low = std::numeric_limits<double>::infinity(), high = -low;
  // Skips NaN and infinities, so an unknown truth does not spoil the range.
  const auto take = [&](double v) {
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  };
  for (std::size_t s = k; s < samples.size(); s += n) take(samples[s]);
  // Less than one whole sample counts as no samples.
  if (samples.size() < n) take(axis.low), take(axis.high);
  take(axis.best);
  take(axis.truth);
  if (!(low <= high)) return {0, 1};
  // A single value still needs a width, as across() divides by it: 5 becomes 4.995 to 5.005, and 0
  // becomes -1 to 1.
  if (low == high) {
    const double pad = low == 0 ? 1 : std::abs(low) * 1e-3;
    return {low - pad, high + pad};
  }
  const double pad = (high - low) / 20;
  return {low - pad, high + pad};
}

std::string upper(std::string_view words) {
  std::string out(words);
  // The cast matters: toupper() is undefined for a negative char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A range's end in four digits, which tell the axes apart.
std::string tick(double value) {
  if (value == 0) value = 0;  // no "-0"
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

}  // namespace

rgb_image draw_corner_plot(std::span<const corner_axis> axes, std::span<const double> samples) {
  const std::size_t n = axes.size();
  // At least 1, so that a plot without axes does not divide by 0.
  const int count = static_cast<int>(std::max<std::size_t>(n, 1));
  // Five axes get cells of 128 pixels; two are held at 200 and twenty at 48, where the picture
  // grows instead.
  const int cell = std::clamp(640 / count, 48, 200), gap = 6;
  int name_width = 0;
  for (const corner_axis& a : axes)
    name_width = std::max(name_width, canvas::text_width(upper(a.name)));
  const int left = std::max(name_width, canvas::text_width("-0.0000")) + 16, top = 16;
  const int width = left + count * (cell + gap) + 40;
  // The three text rows below the cells hold the low ends, the high ends and the names.
  const int height = top + count * (cell + gap) + 3 * text_height + 24;
  canvas c(width, height);
  // Whole samples only; a trailing part of one is ignored.
  const std::size_t drawn = n ? samples.size() / n : 0;
  // Rounded up, so the cap holds: 50000 samples give a stride of 3 and 16667 dots.
  const std::size_t stride = std::max<std::size_t>(1, (drawn + most_drawn - 1) / most_drawn);
  std::vector<span_of> spans;
  for (std::size_t k = 0; k < n; ++k) spans.push_back(axis_span(axes[k], samples, n, k));
  // A value's place across a cell, 0 to cell - 1, and up it, cell - 1 to 0.
  const auto across = [&](std::size_t k, double v) {
    return (v - spans[k].low) / (spans[k].high - spans[k].low) * (cell - 1);
  };
  const auto cell_left = [&](std::size_t column) { return left + int(column) * (cell + gap); };
  const auto cell_top = [&](std::size_t row) { return top + int(row) * (cell + gap); };
  // Draws a value's line right across the cell at (x, y), upright for the column's axis and level
  // for the row's; a value that is not finite draws nothing.
  const auto mark = [&](std::size_t k, double v, int x, int y, bool vertical, colour ink) {
    if (!std::isfinite(v)) return;
    const double at = across(k, v);
    if (vertical)
      c.line(x + at, y, x + at, y + cell - 1, ink);
    else
      c.line(x, y + cell - 1 - at, x + cell - 1, y + cell - 1 - at, ink);
  };

  for (std::size_t row = 0; row < n; ++row) {
    for (std::size_t column = 0; column <= row; ++column) {
      const int x = cell_left(column), y = cell_top(row);
      c.clip(x, y, cell, cell);
      if (row == column) {
        std::vector<std::size_t> counts(bins, 0);
        for (std::size_t s = 0; s < drawn; ++s) {
          // Divided by cell, not cell - 1, so the span's high end still falls below bins. A NaN
          // sample fails both tests and is not counted.
          const double at = across(row, samples[s * n + row]) / cell * bins;
          if (at >= 0 && at < bins) ++counts[std::size_t(at)];
        }
        const std::size_t tallest = *std::max_element(counts.begin(), counts.end());
        // With nothing counted tallest is 0, and the loop is skipped before its division.
        for (int b = 0; b < bins && tallest; ++b) {
          // Edges come from the product, so rounding does not add up: in a cell of 128 the first
          // bars start at 0, 4 and 8 and the last ends at 128.
          const int x0 = x + b * cell / bins, x1 = x + (b + 1) * cell / bins;
          // The tallest bar stops four pixels short of the cell's top.
          const int h = static_cast<int>(counts[b] * std::size_t(cell - 4) / tallest);
          c.box(x0, y + cell - h, std::max(1, x1 - x0 - 1), h, bar_ink);
        }
        // The truth goes on last and covers the best value where they coincide.
        mark(row, axes[row].best, x, y, true, best_ink);
        mark(row, axes[row].truth, x, y, true, red);
      } else {
        for (std::size_t s = 0; s < drawn; s += stride) {
          const double u = across(column, samples[s * n + column]);
          const double v = across(row, samples[s * n + row]);
          // Pixel rows count downwards, so v is taken from the cell's bottom row.
          c.set(x + static_cast<int>(u), y + cell - 1 - static_cast<int>(v), sample_ink);
        }
        for (const auto& [best, ink] : {std::pair{true, best_ink}, std::pair{false, red}}) {
          const double a = best ? axes[column].best : axes[column].truth;
          const double b = best ? axes[row].best : axes[row].truth;
          mark(column, a, x, y, true, ink);
          mark(row, b, x, y, false, ink);
        }
      }
      // The frame lies outside the cell, so the clip must be lifted first.
      c.unclip();
      c.frame(x, y, cell, cell, black);
    }
    // The row's name and range on the left, but the first's, whose cell is a histogram.
    const int y = cell_top(row);
    if (row > 0) {
      const std::string high = tick(spans[row].high), low = tick(spans[row].low);
      c.text(left - 6 - canvas::text_width(high), y, high, black);
      c.text(left - 6 - canvas::text_width(low), y + cell - text_height, low, black);
    }
    const std::string name = upper(axes[row].name);
    c.text(left - 6 - canvas::text_width(name), y + (cell - text_height) / 2, name, black);
  }
  // The columns' names and ranges below the last row.
  const int bottom = cell_top(n ? n - 1 : 0) + cell + 6;
  for (std::size_t column = 0; column < n; ++column) {
    const int x = cell_left(column);
    const std::string low = tick(spans[column].low), high = tick(spans[column].high);
    c.text(x, bottom, low, black);
    // The high end sits a line below the low end, so the two cannot collide in a narrow cell.
    c.text(x + cell - canvas::text_width(high), bottom + text_height + 4, high, black);
    const std::string name = upper(axes[column].name);
    c.text(x + (cell - canvas::text_width(name)) / 2, bottom + 2 * text_height + 10, name, black);
  }
  return c.take();
}

}  // namespace slipkit
