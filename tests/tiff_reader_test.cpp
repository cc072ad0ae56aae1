// The pictures read back by an independent reader, libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "slipkit/arrows.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid_io.hpp"
#include "support.hpp"

using namespace slipkit;

namespace {

// Runs the built fringemap and arrowmap programs on a grid file in a scratch folder, then reads
// their pictures through libtiff and checks size, depth, colours and each pixel. The fringe test
// makes a grid whose phases are known beforehand; the arrow test draws its expected picture with
// render_arrows. A file that cannot be opened or read comes back with zero sizes and no pixels,
// which the size checks report.
struct picture {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, photometric = 0;
  std::vector<std::uint8_t> pixels;  // row-major, as the reader hands out its scanlines
  std::vector<std::uint16_t> red, green, blue;
};

picture read_with_libtiff(const fs::path& file) {
  picture p;
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(file.c_str(), "r"), TIFFClose);
  if (!tiff) return p;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &p.photometric);
  std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // The three arrays belong to libtiff and go when the file is closed, so they are copied. 256
  // entries is the length for 8 bits per sample. Without a colour map the vectors stay empty.
  if (TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue)) {
    p.red.assign(red, red + 256);
    p.green.assign(green, green + 256);
    p.blue.assign(blue, blue + 256);
  }
  // One byte per pixel, which holds for a single 8-bit sample. Widening before the product keeps
  // it from overflowing 32 bits.
  p.pixels.resize(std::size_t{p.width} * p.height);
  for (std::uint32_t row = 0; row < p.height; ++row)
    if (TIFFReadScanline(tiff.get(), &p.pixels[std::size_t{row} * p.width], row) != 1) return {};
  return p;
}

// A phase that tells rows from columns, so a transposed picture cannot pass.
int fixture_phase(int row, int col) { return (3 * row + 5 * col + row / 7) & 255; }

TEST(LibtiffReads, TheFringePicture) {
  scratch_dir dir;
  auto grid = std::make_unique<disp_grid>();
  // Row 100, column 50 has phase (300 + 250 + 14) & 255 = 52, so v is 52.5 * (pi / 2) / 1024,
  // about 0.0805. The half keeps rounding from moving a value into the next band.
  for (int r = 0; r < 512; ++r)
    for (int c = 0; c < 512; ++c)  // the middle of the phase's band of v
      grid->records[record_index(r, c)].v =
          static_cast<float>((fixture_phase(r, c) + 0.5) * (pi / 2) / 1024);
  write_disp_grid(*grid, dir / "slipgrid.out");
  ASSERT_EQ(run_program_in(dir, FRINGEMAP_PATH, "").status, 0);

  const picture p = read_with_libtiff(dir / "fringemap.tif");
  EXPECT_EQ(p.width, 512u);
  EXPECT_EQ(p.height, 512u);
  EXPECT_EQ(p.bits, 8);
  EXPECT_EQ(p.photometric, PHOTOMETRIC_PALETTE);
  const fringe_palette palette = build_fringe_palette();
  // Stops the test here, since the loop below would read past the end of a shorter map.
  ASSERT_EQ(p.red.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    // TIFF colour maps hold 16-bit values, so an 8-bit 255 is stored as 65280.
    EXPECT_EQ(p.red[i], palette.red[i] * 256) << i;
    EXPECT_EQ(p.green[i], palette.green[i] * 256) << i;
    EXPECT_EQ(p.blue[i], palette.blue[i] * 256) << i;
  }
  ASSERT_EQ(p.pixels.size(), image_pixels);
  for (int row = 0; row < 512; ++row)
    for (int col = 0; col < 512; ++col)
      ASSERT_EQ(p.pixels[image8::index(row, col)], fixture_phase(row, col))
          << "row " << row << " column " << col;
}

TEST(LibtiffReads, TheArrowPicture) {
  scratch_dir dir;
  const auto grid = model_grid(fault_type::left_lateral, 60, 1.5);
  write_disp_grid(*grid, dir / "slipgrid.out");
  ASSERT_EQ(run_program_in(dir, ARROWMAP_PATH, "").status, 0);
  auto expected = std::make_unique<image8>();
  // Drawn from the grid's encoded bytes, the same form in which the program gets it from the file.
  render_arrows(encode(*grid).view(), *expected);

  const picture p = read_with_libtiff(dir / "arrowmap.tif");
  EXPECT_EQ(p.width, 512u);
  EXPECT_EQ(p.height, 512u);
  EXPECT_EQ(p.bits, 8);
  EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISBLACK);
  EXPECT_TRUE(p.red.empty());
  ASSERT_EQ(p.pixels.size(), image_pixels);
  // Stops at the first wrong pixel and turns its index back into a place: 1030 is row 2, column 6.
  for (std::size_t i = 0; i < image_pixels; ++i)
    ASSERT_EQ(p.pixels[i], expected->pixels[i]) << "row " << i / 512 << " column " << i % 512;
}

}  // namespace
