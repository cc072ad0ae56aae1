// The picture files on disk.
#pragma once

#include <filesystem>

#include "slipkit/fringe.hpp"
#include "slipkit/image.hpp"

namespace slipkit {

// The pictures' names, in the current folder: arrowmap and thinarrows write
// the first, fringemap the second.
inline constexpr const char* arrow_file_name = "arrowmap.tif";
inline constexpr const char* fringe_file_name = "fringemap.tif";

// Assembles the grayscale TIFF file and replaces `name` with it (see
// replace_file); throws std::runtime_error on failure.
void write_tiff_gray8(const std::filesystem::path& name, const image8& image);

// Assembles the palette TIFF file and replaces `name` with it, as above.
void write_tiff_palette8(const std::filesystem::path& name, const image8& image,
                         const fringe_palette& palette);

}  // namespace slipkit
