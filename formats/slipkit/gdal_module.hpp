// The format worker's jobs that need GDAL live in a module beside it,
// slipkit-formats-gdal.so, loaded on the first job that needs it: GDAL and its
// many libraries take several times as long to load as netCDF-C, and a
// sweep's netCDF grids without an origin never need them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "slipkit/format_protocol.hpp"
#include "slipkit/grid_record.hpp"
#include "slipkit/raster_map.hpp"

namespace slipkit {

// The module's functions: geotiff_read.hpp's, map_projection.hpp's and geotiff_map.hpp's.
struct gdal_functions {
  decoded_grid (*read_geotiff)(const std::filesystem::path&);
  std::string (*crs_wkt)(const std::optional<geo_origin>&);
  void (*lon_lat)(const geo_origin&, const double*, const double*, double*, double*,
                  std::size_t);
  raster_map (*read_geotiff_map)(const std::filesystem::path&);  // geotiff_map.hpp's
  void (*place_map)(raster_map&, const std::optional<geo_origin>&);
};

// The module's table, loaded on first use from the worker's own folder.
// Throws std::runtime_error "cannot load <module>: <reason>".
const gdal_functions& gdal();

// Where a grid so described lies on the Earth, from the module's crs_wkt and
// lon_lat; none (and the module not loaded) when it has no origin.
std::optional<grid_place> place_of(const grid_description& about);

}  // namespace slipkit

// The module's one entry point, which gdal() looks up.
extern "C" const slipkit::gdal_functions* slipkit_gdal_functions();
