#include "slipkit/tiff.hpp"

#include <algorithm>
#include <array>

namespace slipkit {

namespace {

// TIFF 6.0 field types.
enum : std::uint16_t { tiff_short = 3, tiff_long = 4, tiff_rational = 5 };

// A directory entry's value in one layout: a number, or an offset that follows
// from where the layout puts things, or no entry at all.
struct field {
  enum kind { number, absent, raster_at, xres_at, yres_at, colour_map_at };
  kind what;
  std::uint32_t value = 0;
};
constexpr field n(std::uint32_t value) { return {field::number, value}; }

// One directory entry as both layouts write it, in ascending tag order. A
// SHORT value sits in the low half of the value field; for RATIONALs and the
// colour map the field holds the file offset of the values.
struct ifd_entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  field gray;
  field palette;
};

// clang-format off
constexpr ifd_entry directory[] = {
  // tag  type           count  grayscale         palette
    {254, tiff_long,     1,     n(0),             n(0)},                  // NewSubfileType: a full-resolution image
    {256, tiff_short,    1,     n(image_side),    n(image_side)},         // ImageWidth
    {257, tiff_short,    1,     n(image_side),    n(image_side)},         // ImageLength
    {258, tiff_short,    1,     n(8),             n(8)},                  // BitsPerSample
    {259, tiff_short,    1,     n(1),             n(1)},                  // Compression: none
    {262, tiff_short,    1,     n(1),             n(3)},                  // PhotometricInterpretation: BlackIsZero, palette colour
    {273, tiff_short,    1,     {field::raster_at}, {field::raster_at}},  // StripOffsets (a SHORT: it fits)
    {278, tiff_short,    1,     n(image_side),    n(image_side)},         // RowsPerStrip: the whole picture
    {279, tiff_long,     1,     n(image_pixels),  n(image_pixels)},       // StripByteCounts
    {282, tiff_rational, 1,     {field::xres_at}, {field::xres_at}},      // XResolution, 1/1
    {283, tiff_rational, 1,     {field::yres_at}, {field::yres_at}},      // YResolution, 1/1
    {296, tiff_short,    1,     n(1),             n(1)},                  // ResolutionUnit: no absolute unit
    {320, tiff_short,    768,   {field::absent},  {field::colour_map_at}},// ColorMap: red, green, blue tables
};
// clang-format on

// Where things lie in one layout: "II", 42 and the directory's offset (8
// bytes), the entry count (2), the entries (12 each), no next directory (4),
// XResolution and YResolution (8 each), then the colour map, then the raster.
struct layout {
  field ifd_entry::*column;
  std::uint32_t entries = 0;
  std::uint32_t xres = 0, yres = 0, header = 0, colour_map = 0, raster = 0;

  constexpr explicit layout(field ifd_entry::*c) : column(c) {
    bool has_colour_map = false;
    for (const ifd_entry& e : directory) {
      entries += (e.*column).what != field::absent;
      has_colour_map = has_colour_map || (e.*column).what == field::colour_map_at;
    }
    xres = 8 + 2 + 12 * entries + 4;
    yres = xres + 8;
    header = yres + 8;
    colour_map = header;
    raster = header + (has_colour_map ? static_cast<std::uint32_t>(colour_map_bytes) : 0);
  }

  constexpr std::uint32_t value(const field& f) const {
    switch (f.what) {
      case field::raster_at: return raster;
      case field::xres_at: return xres;
      case field::yres_at: return yres;
      case field::colour_map_at: return colour_map;
      default: return f.value;
    }
  }
};

constexpr layout gray_layout(&ifd_entry::gray);
constexpr layout palette_layout(&ifd_entry::palette);
static_assert(gray_layout.header == gray_header_bytes);
static_assert(palette_layout.header == palette_header_bytes);
static_assert(palette_layout.raster == palette_raster_offset);
static_assert(gray_layout.raster <= 0xFFFF && palette_layout.raster <= 0xFFFF,
              "StripOffsets is written as a SHORT");

template <std::size_t bytes>
constexpr std::array<std::uint8_t, bytes> tiff_header(const layout& l) {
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
  put16('I' | ('I' << 8));  // byte order: little-endian
  put16(42);                // TIFF identifier
  put32(8);                 // offset of the directory
  put16(l.entries);
  for (const ifd_entry& e : directory) {
    const field& f = e.*l.column;
    if (f.what == field::absent) continue;
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    put32(l.value(f));
  }
  put32(0);  // no further directory
  for (int i = 0; i < 4; ++i) put32(1);  // both resolutions 1/1
  return header;
}

constexpr auto gray_header = tiff_header<gray_header_bytes>(gray_layout);
constexpr auto palette_header = tiff_header<palette_header_bytes>(palette_layout);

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
  std::copy(image.pixels.begin(), image.pixels.end(),
            std::copy(gray_header.begin(), gray_header.end(), file.begin()));
}

void assemble_tiff_palette8(const image8& image, const fringe_palette& palette,
                            std::span<std::uint8_t, palette_file_bytes> file) {
  std::uint8_t* out = std::copy(palette_header.begin(), palette_header.end(), file.data());
  out = put_colour_table(palette.red, out);
  out = put_colour_table(palette.green, out);
  out = put_colour_table(palette.blue, out);
  std::copy(image.pixels.begin(), image.pixels.end(), out);
}

}  // namespace slipkit
