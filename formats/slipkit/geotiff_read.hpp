// A float32 GeoTIFF grid read by GDAL: the tool's own (geotiff_grid.hpp) or
// another tool's. Part of the format worker.
#pragma once

#include <filesystem>

#include "slipkit/grid_record.hpp"

namespace slipkit {

// Reads a GeoTIFF grid's bands east, north and (if there) up, 512 x 512, and
// the model and the cell where GDAL's metadata says them. Throws
// std::runtime_error with GDAL's reason, or "it is not a grid of 512 x 512
// with bands east and north".
decoded_grid read_geotiff_grid(const std::filesystem::path& file);

}  // namespace slipkit
