/*
 * Checks how arrows are drawn and thinned, by comparing the exact pixels painted. A picture is
 * reduced to the set of its pixels at 255, and the expected set is built from dots and 3 x 3
 * blocks. The tests go from one arrow to the 400 samples of a whole grid, then to the random draws
 * that decide which samples stay. The thinning tests rest on the draws starting afresh with each
 * new keep test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "slipkit/arrows.hpp"
#include "support.hpp"

using namespace slipkit;

namespace {

using pixel_set = std::set<std::pair<int, int>>;  // (row, column)

pixel_set painted(const image8& image) {
  pixel_set set;
  for (int row = 0; row < 512; ++row)
    for (int col = 0; col < 512; ++col)
      if (image.pixels[image8::index(row, col)] == 255) set.insert({row, col});
  return set;
}

// The block reaches one pixel to each side of its centre, so a centre at 510 still paints within
// the last row or column, 511.
void add_block(pixel_set& set, int row, int col) {
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) set.insert({row + i, col + j});
}

std::unique_ptr<image8> background() {
  auto image = std::make_unique<image8>();
  image->pixels.fill(1);
  return image;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The lists hold distinct pixels, since dots that round to the same place count once in a set:
// rows 25 to 37 are 13 pixels. Leftward, the sample's own column 25 is not painted; the dots run
// from 24 to 12. The corner case stops at 510, which keeps the tip's block inside the picture.
TEST(DrawArrow, PaintsTwentyDotsAndATip) {
  const struct {
    const char* what;
    int R, C;
    double u, v;
    std::vector<std::pair<int, int>> dots;
    std::pair<int, int> tip;  // centre of the 3 x 3 block
  } cases[] = {
      {"at rest", 25, 25, 0, 0, {{25, 25}}, {25, 25}},
      {"down", 25, 25, 1, 0,
       {{25, 25}, {26, 25}, {27, 25}, {28, 25}, {29, 25}, {30, 25}, {31, 25}, {32, 25},
        {33, 25}, {34, 25}, {35, 25}, {36, 25}, {37, 25}},
       {37, 25}},
      {"left", 25, 25, 0, -1,
       {{25, 24}, {25, 23}, {25, 22}, {25, 21}, {25, 20}, {25, 19}, {25, 18}, {25, 17},
        {25, 16}, {25, 15}, {25, 14}, {25, 13}, {25, 12}},
       {25, 12}},
      {"into the corner", 500, 500, 1.5, 1.5,
       {{500, 500}, {501, 501}, {502, 502}, {503, 503}, {504, 504}, {505, 505}, {506, 506},
        {507, 507}, {508, 508}, {509, 509}, {510, 510}},
       {510, 510}},
      {"no 64-bit value", 25, 25, 1e30, nan, {{2, 2}}, {2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = background();
    draw_arrow(*image, c.R, c.C, c.u, c.v);
    pixel_set expected(c.dots.begin(), c.dots.end());
    add_block(expected, c.tip.first, c.tip.second);
    EXPECT_EQ(painted(*image), expected);
    // The set sees pixels at 255 alone; this shows that the others kept the background's 1.
    EXPECT_TRUE(std::all_of(image->pixels.begin(), image->pixels.end(), [](int p) { return p == 1 || p == 255; }));
  }
}

// The blocks of the samples at rest, all but `moving`.
pixel_set rest_blocks(std::pair<int, int> moving = {0, 0}) {
  // The default (0, 0) is no sample, as rows and columns start at 25, so a plain call gives all 20
  // x 20 blocks.
  pixel_set set;
  for (int R = 25; R <= 500; R += 25)
    for (int C = 25; C <= 500; C += 25)
      if (std::pair(R, C) != moving) add_block(set, R, C);
  return set;
}

TEST(RenderArrows, GridAtRestGives400Blocks) {
  const auto grid = std::make_unique<disp_grid>();
  auto image = std::make_unique<image8>();
  image->pixels.fill(77);  // the renderer sets every pixel itself
  render_arrows(encode(*grid).view(), *image);
  EXPECT_EQ(painted(*image), rest_blocks());
  // Samples lie 25 apart, so their blocks never overlap: 400 x 9 = 3600 pixels of 512 x 512 =
  // 262144.
  EXPECT_EQ(std::count(image->pixels.begin(), image->pixels.end(), 255), 3600);
  EXPECT_EQ(std::count(image->pixels.begin(), image->pixels.end(), 1), 262144 - 3600);
}

TEST(RenderArrows, SampleTakesTheRecordOfItsRowAndColumn) {
  auto grid = std::make_unique<disp_grid>();
  grid->records[record_index(50, 25)] = {1.0f, 0.0f, 0.0f};  // index 25 * 512 + 50
  auto image = std::make_unique<image8>();
  render_arrows(encode(*grid).view(), *image);
  pixel_set expected = rest_blocks({50, 25});  // (25, 50) stays a block
  // A u of 1 reaches 12 rows down, here from 50 to 62.
  for (int row = 50; row <= 62; ++row) expected.insert({row, 25});
  add_block(expected, 62, 25);
  EXPECT_EQ(painted(*image), expected);
}

TEST(RenderArrows, WIsIgnoredAndExtremeValuesStayInsideThePicture) {
  const float extremes[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            1e30f, 3e9f, -3e9f, 2e8f, -2e8f, 1.5f};
  auto grid = std::make_unique<disp_grid>();
  // u changes with each record and v with every seventh, so the extremes meet in many pairs; w
  // differs in each record, so that any use of it would show.
  for (std::size_t k = 0; k < lattice_points; ++k)
    grid->records[k] = {extremes[k % std::size(extremes)], extremes[(k / 7) % std::size(extremes)],
                  static_cast<float>(k)};
  auto image = std::make_unique<image8>();
  render_arrows(encode(*grid).view(), *image);
  for (const auto& [row, col] : painted(*image)) {
    // A block centred on row or column 2, the least a tip gets, begins at 1.
    ASSERT_GE(row, 1);
    ASSERT_GE(col, 1);
  }
  // The two counts add up to the whole picture, so no third value was painted.
  EXPECT_EQ(std::count(image->pixels.begin(), image->pixels.end(), 255) +
                std::count(image->pixels.begin(), image->pixels.end(), 1),
            262144);

  for (auto& d : grid->records) d.w = -d.w;
  auto again = std::make_unique<image8>();
  render_arrows(encode(*grid).view(), *again);
  EXPECT_EQ(*again, *image);
}

TEST(LcgRand, StartsWithTheKnownSequence) {
  lcg_rand rand;
  for (const int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464})
    EXPECT_EQ(rand(), expected);
}

TEST(KeepByFraction, KeepsTheKnownCountsOutOf400) {
  const struct {
    double fraction;
    int kept;
  } cases[] = {{-1, 0},       {0, 0},      {0.001, 0},   {0.1, 34},    {0.25, 100},
               {0.5, 191},    {0.75, 311}, {0.9, 369},   {0.99, 395},  {1, 400},
               {50, 400},     {41 / 32768.0, 1}};  // a tie keeps
  for (const auto& c : cases) {
    // Each case has a new keep test, whose draws start again from 41.
    keep_by_fraction keep(c.fraction);
    int kept = 0;
    for (int n = 0; n < 400; ++n) kept += keep();
    EXPECT_EQ(kept, c.kept) << "fraction " << c.fraction;
  }
}

// The samples whose block shows, for a grid at rest and a fraction.
std::vector<std::pair<int, int>> kept_samples(double fraction) {
  const auto grid = std::make_unique<disp_grid>();
  auto image = std::make_unique<image8>();
  render_arrows(encode(*grid).view(), *image, keep_by_fraction(fraction));
  std::vector<std::pair<int, int>> kept;
  for (int R = 25; R <= 500; R += 25)
    for (int C = 25; C <= 500; C += 25)
      if (image->pixels[image8::index(R, C)] == 255) kept.push_back({R, C});
  return kept;
}

TEST(RenderArrows, KeepTestDecidesEachSampleInLatticeOrder) {
  std::vector<int> first_row;
  for (const auto& [R, C] : kept_samples(0.5))
    if (R == 25) first_row.push_back(C);
  // A draw over 32768 must be at most the fraction. At 0.5 the limit is 16384: 41 keeps column 25,
  // 18467 drops 50, 6334 keeps 75, 26500 and 19169 drop 100 and 125.
  EXPECT_EQ(first_row, (std::vector<int>{25, 75, 150, 175, 275, 375, 400, 425, 450, 475, 500}));

  using samples = std::vector<std::pair<int, int>>;
  EXPECT_EQ(kept_samples(0.001), samples{});
  // 0.0013 x 32768 is about 42.6, just enough for the first draw, 41; 0.001 gives 32.8 and keeps
  // nothing.
  EXPECT_EQ(kept_samples(0.0013), (samples{{25, 25}}));
  EXPECT_EQ(kept_samples(0.002), (samples{{25, 25}, {250, 75}}));

  int asked = 0;
  const auto grid = std::make_unique<disp_grid>();
  auto image = std::make_unique<image8>();
  // The comma counts the call and then answers false: every sample is asked about once, and none
  // is painted.
  render_arrows(encode(*grid).view(), *image, [&] { return ++asked, false; });
  EXPECT_EQ(asked, 400);
  EXPECT_EQ(std::count(image->pixels.begin(), image->pixels.end(), 1), 262144);
}

}  // namespace
