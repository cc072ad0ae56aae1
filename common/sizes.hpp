// The fixed sizes, offsets and constants that every program of the kit shares.
#pragma once

#include <cstddef>

// Lattice of the displacement grid; the pictures have the same size.
inline constexpr int grid_side = 512;
inline constexpr int grid_centre = 256;
inline constexpr std::size_t grid_records = std::size_t{grid_side} * grid_side;
inline constexpr std::size_t grid_record_bytes = 12;  // u, v, w as binary32
inline constexpr std::size_t grid_file_bytes = grid_records * grid_record_bytes;  // 3,145,728
inline constexpr const char* grid_file_name = "slipgrid.out";

inline constexpr int image_side = grid_side;
inline constexpr std::size_t image_pixels = grid_records;  // 262,144

// Deliberately the short value: every picture and grid is defined with it.
inline constexpr double pi = 3.14159265359;

// Grayscale TIFF: header, then the raster.
inline constexpr std::size_t gray_header_bytes = 174;
inline constexpr std::size_t gray_raster_offset = gray_header_bytes;
inline constexpr std::size_t gray_file_bytes = gray_raster_offset + image_pixels;  // 262,318

// Palette TIFF: header, colour map (red, green, blue: 256 SHORTs each), then the raster.
inline constexpr std::size_t palette_header_bytes = 186;
inline constexpr std::size_t colour_map_offset = palette_header_bytes;
inline constexpr std::size_t colour_table_bytes = 256 * 2;
inline constexpr std::size_t colour_map_bytes = 3 * colour_table_bytes;  // 1,536
inline constexpr std::size_t palette_raster_offset = colour_map_offset + colour_map_bytes;  // 1,722
inline constexpr std::size_t palette_file_bytes = palette_raster_offset + image_pixels;  // 263,866

inline constexpr const char* arrow_file_name = "arrowmap.tif";
inline constexpr const char* fringe_file_name = "fringemap.tif";

// Arrow pictures: a 20 x 20 sample lattice, 20 dots and a 3 x 3 tip per arrow.
inline constexpr int sample_first = 25;
inline constexpr int sample_step = 25;
inline constexpr int arrow_dots = 20;
inline constexpr int dot_min = 2;    // dots stay in rows and columns 2..510,
inline constexpr int dot_max = 510;  // so a tip block never leaves the picture
inline constexpr unsigned char arrow_pixel = 255;
inline constexpr unsigned char background_pixel = 1;
