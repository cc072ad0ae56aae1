// The misfit's pictures: north up in the km frame whatever the map's pixel
// order, one colour scale for the three panels, and the stations' arrows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "slipkit/plot.hpp"

namespace {

using slipkit::rgb_image;

struct rgb {
  int r, g, b;
};
rgb pixel(const rgb_image& image, int x, int y) {
  const std::uint8_t* at = &image.rgb[(std::size_t(y) * image.width + x) * 3];
  return {at[0], at[1], at[2]};
}
bool reddish(rgb c) { return c.r > c.b + 40; }
bool bluish(rgb c) { return c.b > c.r + 40; }
bool white(rgb c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// A map of 40 x 20 pixels of 1 km: +2 cm in its northern half and -2 cm in its
// western half's south, its rows from the north or (flipped) from the south.
struct test_map {
  std::vector<double> x, y, data, zero;
  explicit test_map(bool rows_from_south) {
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 40; ++c) {
        const double north = rows_from_south ? r - 9.5 : 9.5 - r, east = c - 19.5;
        x.push_back(east);
        y.push_back(north);
        data.push_back(north > 0 ? 0.02 : east < 0 ? -0.02 : 0);
      }
    zero.assign(data.size(), 0);
  }
};

TEST(MapPanels, AreNorthUpOnOneScaleWhateverTheRowOrder) {
  for (const bool from_south : {false, true}) {
    SCOPED_TRACE(from_south ? "rows from the south" : "rows from the north");
    const test_map m(from_south);
    const rgb_image image =
        slipkit::draw_map_panels({20, 40, m.x, m.y, m.data, m.data, m.zero});
    ASSERT_EQ(image.rgb.size(), std::size_t(image.width) * image.height * 3);
    // Panels of 320 x 160 from (20, 40), 16 apart.
    for (const int left : {20, 356}) {
      EXPECT_TRUE(reddish(pixel(image, left + 160, 40 + 40)));        // the north
      EXPECT_TRUE(bluish(pixel(image, left + 80, 40 + 120)));         // the south-west
      EXPECT_TRUE(white(pixel(image, left + 240, 40 + 120)));         // the south-east
    }
    // The residual is 0 everywhere: white.
    for (int y = 40; y < 200; y += 7)
      for (int x = 692 + 2; x < 692 + 318; x += 11)
        EXPECT_TRUE(white(pixel(image, x, y))) << x << ", " << y;
  }
}

TEST(StationArrows, DrawObservedBlackAndModelledRed) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const std::vector<slipkit::station_arrow> stations = {
      {0, 0, 0.01, 0, none, 0.001, 0.001, none, 0, 0.01, none},
      {10, 10, 0, 0, 0.02, none, none, none, 0, 0, -0.01}};
  const rgb_image image = slipkit::draw_station_arrows(stations);
  ASSERT_EQ(image.width, 640);
  // 12 km over 560 pixels about (5, 5) km: the first station at (87, 553),
  // its arrow 30 pixels east in black (0.02 m is the legend's 60), the
  // model's 30 pixels north in red.
  int black_east = 0, red_north = 0;
  for (int y = 0; y < 640; ++y)
    for (int x = 0; x < 640; ++x) {
      const rgb c = pixel(image, x, y);
      black_east += c.r == 0 && c.g == 0 && c.b == 0 && x > 95 && x < 125 && y > 545 && y < 560;
      red_north += reddish(c) && c.g < 100 && x > 80 && x < 95 && y > 515 && y < 545;
    }
  EXPECT_GT(black_east, 20);
  EXPECT_GT(red_north, 20);
}

}  // namespace
