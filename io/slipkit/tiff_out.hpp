// The picture files on disk.
#pragma once

#include <filesystem>

#include "slipkit/fringe.hpp"
#include "slipkit/image.hpp"

namespace slipkit {

inline constexpr const char* arrow_file_name = "arrowmap.tif";
inline constexpr const char* fringe_file_name = "fringemap.tif";

// Assemble the grayscale or palette TIFF file and replace `name` with it (see
// replace_file); throw std::runtime_error on failure.
void write_tiff_gray8(const std::filesystem::path& name, const image8& image);
void write_tiff_palette8(const std::filesystem::path& name, const image8& image,
                         const fringe_palette& palette);

}  // namespace slipkit
