// The kit's two picture files: uncompressed little-endian TIFF holding one
// 512 x 512 picture of 8-bit pixels in one strip, behind a fixed header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "slipkit/fringe.hpp"
#include "slipkit/image.hpp"

namespace slipkit {

// The layout of each file; the header sizes follow from the directory table
// and are checked against these at compile time.
inline constexpr std::size_t gray_header_bytes = 174;
inline constexpr std::size_t gray_file_bytes = gray_header_bytes + image_pixels;  // 262,318
inline constexpr std::size_t palette_header_bytes = 186;
inline constexpr std::size_t colour_map_bytes = 3 * 256 * 2;  // red, green, blue SHORTs
inline constexpr std::size_t palette_raster_offset = palette_header_bytes + colour_map_bytes;
inline constexpr std::size_t palette_file_bytes = palette_raster_offset + image_pixels;  // 263,866

// The grayscale file (0 black, 255 white), assembled into `file`.
void assemble_tiff_gray8(const image8& image, std::span<std::uint8_t, gray_file_bytes> file);

// The palette file: each pixel value indexes the colour map, whose 16-bit
// entries are the palette's 8-bit values times 256.
void assemble_tiff_palette8(const image8& image, const fringe_palette& palette,
                            std::span<std::uint8_t, palette_file_bytes> file);

}  // namespace slipkit
