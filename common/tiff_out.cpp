#include "tiff_out.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

#include "file_replace.hpp"

namespace {

// TIFF 6.0 field types.
enum : std::uint16_t { tiff_short = 3, tiff_long = 4, tiff_rational = 5 };

// One directory entry as both layouts write it, in ascending tag order. A
// SHORT value sits in the low half of the value field; for RATIONALs and the
// colour map the field holds the file offset of the values.
struct ifd_entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t gray;     // value in the grayscale layout, or no_entry
  std::uint32_t palette;  // value in the palette layout
};

constexpr std::uint32_t no_entry = 0xFFFFFFFF;

// Where the resolution values follow each directory (numerator, denominator).
constexpr std::uint32_t gray_xres_at = 158, gray_yres_at = 166;
constexpr std::uint32_t palette_xres_at = 170, palette_yres_at = 178;

// clang-format off
constexpr ifd_entry directory[] = {
  // tag  type           count  grayscale           palette
    {254, tiff_long,     1,     0,                  0},                      // NewSubfileType: a full-resolution image
    {256, tiff_short,    1,     image_side,         image_side},             // ImageWidth
    {257, tiff_short,    1,     image_side,         image_side},             // ImageLength
    {258, tiff_short,    1,     8,                  8},                      // BitsPerSample
    {259, tiff_short,    1,     1,                  1},                      // Compression: none
    {262, tiff_short,    1,     1,                  3},                      // PhotometricInterpretation: BlackIsZero, palette colour
    {273, tiff_short,    1,     gray_raster_offset, palette_raster_offset},  // StripOffsets (a SHORT: it fits)
    {278, tiff_short,    1,     image_side,         image_side},             // RowsPerStrip: the whole picture
    {279, tiff_long,     1,     image_pixels,       image_pixels},           // StripByteCounts
    {282, tiff_rational, 1,     gray_xres_at,       palette_xres_at},        // XResolution, 1/1
    {283, tiff_rational, 1,     gray_yres_at,       palette_yres_at},        // YResolution, 1/1
    {296, tiff_short,    1,     1,                  1},                      // ResolutionUnit: no absolute unit
    {320, tiff_short,    768,   no_entry,           colour_map_offset},      // ColorMap: red, green, blue tables
};
// clang-format on

// Lays out one layout's header: "II", 42, the directory at offset 8, no next
// directory, then XResolution and YResolution, both 1/1.
template <std::size_t bytes>
constexpr std::array<std::uint8_t, bytes> tiff_header(std::uint32_t ifd_entry::*layout,
                                                      std::uint32_t xres_at) {
  std::array<std::uint8_t, bytes> header{};
  std::size_t at = 0;
  const auto put16 = [&](std::uint32_t v) {
    header[at++] = static_cast<std::uint8_t>(v);
    header[at++] = static_cast<std::uint8_t>(v >> 8);
  };
  const auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  std::uint32_t entries = 0;
  for (const ifd_entry& e : directory) entries += e.*layout != no_entry;
  put16('I' | ('I' << 8));  // byte order: little-endian
  put16(42);                // TIFF identifier
  put32(8);                 // offset of the directory
  put16(entries);
  for (const ifd_entry& e : directory) {
    if (e.*layout == no_entry) continue;
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    put32(e.*layout);
  }
  put32(0);  // no further directory
  if (at != xres_at) throw "resolution values misplaced";
  for (int i = 0; i < 4; ++i) put32(1);
  if (at != bytes) throw "header length wrong";
  return header;
}

constexpr auto gray_header = tiff_header<gray_header_bytes>(&ifd_entry::gray, gray_xres_at);
constexpr auto palette_header =
    tiff_header<palette_header_bytes>(&ifd_entry::palette, palette_xres_at);

// A colour-map entry is a SHORT whose high byte is the 8-bit value: e x 256.
std::uint8_t* put_colour_table(const std::array<std::uint8_t, 256>& table, std::uint8_t* out) {
  for (const std::uint8_t e : table) {
    *out++ = 0;
    *out++ = e;
  }
  return out;
}

}  // namespace

void assemble_tiff_gray8(const image8& image, std::span<std::uint8_t, gray_file_bytes> file) {
  std::copy(image.begin(), image.end(),
            std::copy(gray_header.begin(), gray_header.end(), file.begin()));
}

void assemble_tiff_palette8(const image8& image, const fringe_palette& palette,
                            std::span<std::uint8_t, palette_file_bytes> file) {
  std::uint8_t* out = std::copy(palette_header.begin(), palette_header.end(), file.data());
  out = put_colour_table(palette.red, out);
  out = put_colour_table(palette.green, out);
  out = put_colour_table(palette.blue, out);
  std::copy(image.begin(), image.end(), out);
}

void write_tiff_gray8(const std::filesystem::path& name, const image8& image) {
  const auto file = std::make_unique_for_overwrite<std::array<std::uint8_t, gray_file_bytes>>();
  assemble_tiff_gray8(image, *file);
  replace_file(name, std::as_bytes(std::span(*file)));
}

void write_tiff_palette8(const std::filesystem::path& name, const image8& image,
                         const fringe_palette& palette) {
  const auto file = std::make_unique_for_overwrite<std::array<std::uint8_t, palette_file_bytes>>();
  assemble_tiff_palette8(image, palette, *file);
  replace_file(name, std::as_bytes(std::span(*file)));
}
