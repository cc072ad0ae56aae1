// The corner plot: each histogram peaks where its samples gather, the truth
// and the best are marked where they lie, and a fit without samples still
// draws its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <limits>
#include <vector>

#include "slipkit/corner_plot.hpp"

namespace {

using slipkit::corner_axis;
using slipkit::rgb_image;

constexpr double none = std::numeric_limits<double>::quiet_NaN();

struct rgb {
  int r, g, b;
  bool operator==(const rgb&) const = default;
};
rgb pixel(const rgb_image& image, int x, int y) {
  const std::uint8_t* at = &image.rgb[(std::size_t(y) * image.width + x) * 3];
  return {at[0], at[1], at[2]};
}

// The columns of the picture holding a pixel of the colour, first to last.
std::vector<int> columns_with(const rgb_image& image, rgb colour) {
  std::vector<int> columns;
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y)
      if (pixel(image, x, y) == colour) {
        columns.push_back(x);
        break;
      }
  return columns;
}

// Two parameters: a uniform between 0 and 10, and another with half its
// samples near 8 and half uniform.
std::vector<double> two_clouds() {
  std::vector<double> samples;
  for (int k = 0; k < 1000; ++k) {
    samples.push_back(k / 100.0);
    samples.push_back(k % 2 == 0 ? k / 100.0 : 8 + (k % 7) / 100.0);
  }
  return samples;
}

TEST(CornerPlot, MarksTheTruthAndTheBestWhereTheyLie) {
  const std::vector<double> samples = two_clouds();
  const corner_axis axes[] = {{"strike", -5, 15, 5, 2.5}, {"dip", -5, 15, 8, none}};
  const rgb_image with_truth = slipkit::draw_corner_plot(axes, samples);
  const corner_axis no_truth[] = {{"strike", -5, 15, 5, none}, {"dip", -5, 15, 8, none}};
  const rgb_image without = slipkit::draw_corner_plot(no_truth, samples);
  ASSERT_EQ(with_truth.width, without.width);
  ASSERT_EQ(with_truth.height, without.height);
  // The truth adds red and nothing else.
  const rgb red{200, 16, 32};
  for (std::size_t k = 0; k < with_truth.rgb.size(); k += 3) {
    const rgb a{with_truth.rgb[k], with_truth.rgb[k + 1], with_truth.rgb[k + 2]};
    const rgb b{without.rgb[k], without.rgb[k + 1], without.rgb[k + 2]};
    if (!(a == b)) {
      ASSERT_EQ(a, red) << k / 3;
    }
  }
  EXPECT_TRUE(columns_with(without, red).empty());
  // Alone, the strike's histogram: its truth, 2.5, a quarter of the way
  // along its samples' 0 to 10, lies left of its best, 5, half way.
  const rgb_image alone = slipkit::draw_corner_plot(std::span(axes).first(1), [&] {
    std::vector<double> strikes;
    for (std::size_t k = 0; k < samples.size(); k += 2) strikes.push_back(samples[k]);
    return strikes;
  }());
  const std::vector<int> reds = columns_with(alone, red);
  const std::vector<int> blues = columns_with(alone, {33, 102, 172});
  ASSERT_EQ(reds.size(), 1u);
  ASSERT_EQ(blues.size(), 1u);
  EXPECT_LT(reds.front(), blues.front());
}

TEST(CornerPlot, AHistogramPeaksWhereItsSamplesGather) {
  // The dip of two_clouds alone: half its samples near 8 of 0 to 10.
  std::vector<double> dips;
  const std::vector<double> samples = two_clouds();
  for (std::size_t k = 1; k < samples.size(); k += 2) dips.push_back(samples[k]);
  const corner_axis axis[] = {{"dip", 0, 10, none, none}};
  const rgb_image image = slipkit::draw_corner_plot(axis, dips);
  // The bars' gray, from the first bar to the last: the column that reaches
  // highest is the tallest bar's.
  const rgb bar{150, 150, 150};
  int top = image.height, peak = -1, first = image.width, last = -1;
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y)
      if (pixel(image, x, y) == bar) {
        first = std::min(first, x), last = std::max(last, x);
        if (y < top) top = y, peak = x;
        break;
      }
  ASSERT_GT(last, first);
  EXPECT_NEAR(double(peak - first) / (last - first), 0.8, 0.05);
}

TEST(CornerPlot, WithoutSamplesDrawsTheBounds) {
  const corner_axis axes[] = {{"slip", 0.5, 3, 1.2, 1}, {"top", 0, 6, 2, 2}, {"width", 2, 30, 10, 12}};
  const rgb_image image = slipkit::draw_corner_plot(axes, {});
  EXPECT_GT(image.width, 300);
  EXPECT_EQ(image.rgb.size(), std::size_t(image.width) * image.height * 3);
  EXPECT_FALSE(columns_with(image, {200, 16, 32}).empty());
}

}  // namespace
