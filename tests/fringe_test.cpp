/*
 * Checks how a displacement component becomes a phase of 0 to 255 and what colours the 256-entry
 * palette holds. Scalars are wrapped directly, while whole grids are encoded first and turned into
 * a raster from a view of the encoded bytes. The grids start zeroed, so a record a test leaves
 * alone must give phase 0.
 */
#include "slipkit/fringe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "support.hpp"

using namespace slipkit;

namespace {

TEST(WrapPhase, WrapsTheScaledComponentModulo256) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int phase;
  } cases[] = {
      {0, 0},         {-0.0, 0},     {0.001, 0},    {-0.001, 0},   // x in (-1, 1): phase 0
      {0.002, 1},     {-0.002, 255}, {0.39, 254},   {-0.39, 2},
      {0.5, 69},      {-0.5, 187},   {1, 139},      {-1, 117},
      {2, 23},        {-2, 233},     {1e20, 0},     {-1e20, 0},
      {std::nan(""), 0}, {inf, 0},   {-inf, 0},
      // The band of 0 around zero is two counts wide, each later return one.
      {256.5 * (pi / 2) / 1024, 0}, {255.5 * (pi / 2) / 1024, 255},
      {-256.5 * (pi / 2) / 1024, 0}, {-257.5 * (pi / 2) / 1024, 255},
  };
  // The phase is v x 2048 / pi cut toward zero, then taken modulo 256: 0.5 gives 325.9, so 325 -
  // 256 = 69, and -0.5 gives -325, so 187. Rounding down instead would turn -0.001 into 255.
  for (const auto& c : cases) EXPECT_EQ(wrap_phase(c.v), c.phase) << "v = " << c.v;
}

TEST(FringePalette, FadesThroughThreeBandsWithoutASeam) {
  const fringe_palette p = build_fringe_palette();
  const struct {
    int i, red, green, blue;
  } cases[] = {{0, 0, 255, 255},     {42, 126, 255, 129}, {85, 255, 255, 0},
               {86, 255, 252, 0},    {128, 255, 126, 126}, {170, 255, 0, 252},
               {171, 252, 0, 255},   {213, 126, 126, 255}, {255, 0, 252, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(p.red[c.i], c.red) << c.i;
    EXPECT_EQ(p.green[c.i], c.green) << c.i;
    EXPECT_EQ(p.blue[c.i], c.blue) << c.i;
  }
  // A channel crosses 0 to 255 in 85 steps of 3, so a larger jump between neighbours would show as
  // a seam.
  for (int i = 0; i < 256; ++i) {
    const int next = (i + 1) % 256;  // 255 -> 0 included
    EXPECT_LE(std::abs(p.red[i] - p.red[next]), 3) << i;
    EXPECT_LE(std::abs(p.green[i] - p.green[next]), 3) << i;
    EXPECT_LE(std::abs(p.blue[i] - p.blue[next]), 3) << i;
  }
}

TEST(PhaseRaster, PixelTakesTheRecordOfItsRowAndColumn) {
  auto grid = std::make_unique<disp_grid>();
  grid->records[511 * 512].v = 0.5f;  // row 0, column 511
  grid->records[511].v = 1.0f;        // row 511, column 0
  grid->records[511 * 512].u = 7.0f;  // u and w play no part
  grid->records[3].w = -2.0f;
  auto raster = std::make_unique<image8>();
  fill_phase_raster(encode(*grid).view(), *raster);
  // Pixels run row by row but records column by column, so record 511 * 512 lands on pixel 511. A
  // transposed raster would swap 69 and 139.
  for (std::size_t i = 0; i < image_pixels; ++i) {
    const int expected = i == 511 ? 69 : i == 511 * 512 ? 139 : 0;
    ASSERT_EQ(raster->pixels[i], expected) << "pixel " << i;
  }
}

TEST(PhaseRaster, AnyGridContentGivesADefinedPhase) {
  // Each phase worked out apart from the code: 3e9 x 2048 / pi is
  // 1955695940713.08, which is 105 modulo 256 (and -105, so 151, below zero);
  // the others have no 64-bit value or lie within a count of zero.
  constexpr float fmax = std::numeric_limits<float>::max();
  const struct {
    float v;
    int phase;
  } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 0},
               {-std::numeric_limits<float>::infinity(), 0},
               {fmax, 0}, {-fmax, 0}, {1e20f, 0}, {3e9f, 105}, {-3e9f, 151},
               {std::numeric_limits<float>::denorm_min(), 0}};
  auto grid = std::make_unique<disp_grid>();
  // Nine values repeat along the records, and 512 is no multiple of 9, so neighbours differ across
  // columns too: row 6 has 3e9 in column 0 and 1e20 in column 1.
  for (std::size_t k = 0; k < lattice_points; ++k) grid->records[k].v = cases[k % std::size(cases)].v;
  auto raster = std::make_unique<image8>();
  fill_phase_raster(encode(*grid).view(), *raster);
  for (int r = 0; r < 512; ++r)
    for (int c = 0; c < 512; ++c)
      ASSERT_EQ(raster->at(r, c), cases[record_index(r, c) % std::size(cases)].phase)
          << "row " << r << " column " << c;
}

}  // namespace
