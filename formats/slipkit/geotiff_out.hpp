// The grid as a float32 GeoTIFF, written with GDAL into memory: one band for
// each component, for GDAL, QGIS and the tools on them. Part of the format
// worker.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "slipkit/format_protocol.hpp"
#include "slipkit/grid_record.hpp"
#include "slipkit/grid.hpp"

namespace slipkit {

// Bands east (v), north (-u) and, for an elastic grid, up (w), north up, each
// with its description and unit, deflated with the floating-point predictor;
// NaN as NoData. The pixels are `cell` km squares centred on the lattice
// points, in the projection centred on the origin, or in a local frame in km
// without one. The model, the cell and the parameters go into GDAL's
// metadata, which read_geotiff_grid reads back. Throws std::runtime_error with
// GDAL's reason.
std::vector<std::byte> encode_geotiff_grid(const grid_view& grid, const grid_description& about);

// Reads such a file's bands east, north and (if there) up, 512 x 512. Throws
// std::runtime_error with GDAL's reason, or "it is not a grid of 512 x 512
// with bands east and north".
decoded_grid read_geotiff_grid(const std::filesystem::path& file);

}  // namespace slipkit
