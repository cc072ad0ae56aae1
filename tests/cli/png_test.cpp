// The PNG pictures decoded by libpng: the TIFF pictures' pixels and colour map,
// and nothing that would change how a browser shows them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli_support.hpp"
#include "slipkit/tiff.hpp"

namespace {

// Draws each picture once as TIFF and once as PNG and checks that both hold the same pixels and
// colours. decode opens the PNG and has read_png fill a decoded_png through libpng, while
// raster_of_tiff and tiff_channel cut the matching bytes out of the TIFF at fixed offsets. chunks
// walks the PNG's raw bytes without libpng, to see which chunks come and in what order. The grid
// run must come first, because the picture commands draw the grid it leaves in the scratch
// directory.
struct decoded_png {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = -1;
  std::vector<std::uint8_t> pixels;  // row-major, as libpng hands out the rows
  std::vector<std::uint8_t> red, green, blue;
};

// Only C data in this frame, for libpng's longjmp.
bool read_png(std::FILE* file, png_structp png, png_infop info, decoded_png* out) {
  // libpng reports an error by jumping back here, where setjmp then returns nonzero; out may be
  // half filled by then, so decode resets it.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  // The identity transform leaves samples as stored, so a palette picture yields colour indices,
  // not RGB, to set against the TIFF's raster.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  int interlace, compression, filter;
  png_get_IHDR(png, info, &out->width, &out->height, &out->bit_depth, &out->colour_type, &interlace,
               &compression, &filter);
  png_colorp colours;
  int count = 0;
  // Without a palette the call returns 0, colours stays unset and the three channel vectors stay
  // empty.
  if (png_get_PLTE(png, info, &colours, &count) & PNG_INFO_PLTE)
    for (int i = 0; i < count; ++i) {
      out->red.push_back(colours[i].red);
      out->green.push_back(colours[i].green);
      out->blue.push_back(colours[i].blue);
    }
  // The rows belong to info and are freed with it in decode, so the pixels are copied out here.
  png_bytepp rows = png_get_rows(png, info);
  for (png_uint_32 row = 0; row < out->height; ++row)
    out->pixels.insert(out->pixels.end(), rows[row], rows[row] + out->width);
  return true;
}

decoded_png decode(const fs::path& name) {
  decoded_png picture;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  // The default picture's colour_type of -1 matches neither type the test expects; 0 would pass
  // for grey.
  if (!file) return picture;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (!read_png(file, png, info, &picture)) picture = {};
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
}

// The chunk types in file order, IDAT once however often it comes.
std::vector<std::string> chunks(const std::vector<std::byte>& file) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(file[at + i]); };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (types.empty() || type != "IDAT" || types.back() != "IDAT") types.push_back(type);
    // Length, type and checksum take 4 bytes each beside the data: IHDR, at 8 after the signature
    // with 13 data bytes, puts the next chunk at 8 + 12 + 13 = 33.
    at += 12 + std::size_t{length};
  }
  return types;
}

std::vector<std::uint8_t> raster_of_tiff(const std::vector<std::byte>& tiff, std::size_t offset) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(tiff.data()) + offset;
  return {first, first + image_pixels};
}

// One channel of a TIFF colour map: 256 little-endian SHORTs, each 8-bit value x 256.
std::vector<std::uint8_t> tiff_channel(const std::vector<std::byte>& tiff, int channel) {
  std::vector<std::uint8_t> values;
  // The high byte of each SHORT holds the value, hence the + 1: entry 2 of channel 1 lies (256 +
  // 2) * 2 + 1 = 517 bytes past the header.
  for (std::size_t i = 0; i < 256; ++i)
    values.push_back(
        static_cast<std::uint8_t>(tiff[palette_header_bytes + (channel * 256 + i) * 2 + 1]));
  return values;
}

TEST(PngPictures, HoldTheTiffPixelsAndColoursAndNoGammaOrTime) {
  scratch_dir dir;
  ASSERT_EQ(run_slipkit(dir, {"grid", "--type", "tr", "--strike", "30", "--alpha", "2"}).status, 0);
  const struct {
    std::vector<std::string> args;  // then -o with the name
    bool palette;
  } cases[] = {
      {{"fringes"}, true},
      {{"arrows"}, false},
      {{"arrows", "--keep", "0.5"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto args = c.args;
    args.insert(args.end(), {"-o", "picture.tif"});
    ASSERT_EQ(run_slipkit(dir, args).status, 0);
    args.back() = "picture.png";
    ASSERT_EQ(run_slipkit(dir, args).status, 0);
    const auto tiff = read_bytes(dir / "picture.tif");
    const auto png_bytes = read_bytes(dir / "picture.png");

    const decoded_png png = decode(dir / "picture.png");
    EXPECT_EQ(png.width, 512u);
    EXPECT_EQ(png.height, 512u);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, c.palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.pixels,
              raster_of_tiff(tiff, c.palette ? palette_raster_offset : gray_header_bytes));
    if (c.palette) {
      EXPECT_EQ(png.red, tiff_channel(tiff, 0));
      EXPECT_EQ(png.green, tiff_channel(tiff, 1));
      EXPECT_EQ(png.blue, tiff_channel(tiff, 2));
      // The whole list is compared, so an extra gAMA or tIME chunk fails here.
      EXPECT_EQ(chunks(png_bytes), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    } else {
      EXPECT_TRUE(png.red.empty());
      EXPECT_EQ(chunks(png_bytes), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    }
    // The same picture, the same bytes.
    ASSERT_EQ(run_slipkit(dir, args).status, 0);
    EXPECT_EQ(read_bytes(dir / "picture.png"), png_bytes);
  }
}

}  // namespace
