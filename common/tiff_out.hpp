#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "raster.hpp"
#include "sizes.hpp"

// Uncompressed little-endian TIFF files holding one 512 x 512 picture of 8-bit
// pixels in one strip, behind a fixed header.

// The grayscale file (0 black, 255 white), assembled into `file`.
void assemble_tiff_gray8(const image8& image, std::span<std::uint8_t, gray_file_bytes> file);

// The palette file: each pixel value indexes the colour map.
void assemble_tiff_palette8(const image8& image, const fringe_palette& palette,
                            std::span<std::uint8_t, palette_file_bytes> file);

// Assemble the file and replace `name` with it (see replace_file); throw on failure.
void write_tiff_gray8(const std::filesystem::path& name, const image8& image);
void write_tiff_palette8(const std::filesystem::path& name, const image8& image,
                         const fringe_palette& palette);
