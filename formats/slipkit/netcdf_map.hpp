// A 2-D variable of a netCDF file over its coordinate axes, read as CF says
// whatever the writer chose: dimensions in either order, axes increasing or
// decreasing, values packed (scale_factor, add_offset) and missing
// (_FillValue, missing_value). Part of the format worker.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "slipkit/raster_map.hpp"

namespace slipkit {

struct netcdf_variable {
  std::vector<double> x, y;    // the axes' coordinates, each increasing
  std::vector<double> values;  // row by row, y increasing, NaN where missing
  std::string grid_mapping;    // the variable the grid_mapping attribute names, or ""
  bool degrees = false;        // the axes are longitude and latitude
  bool km = false;             // the axes are in km
};

// The variable `name` of the open file, or none when the file has no such
// variable. Throws std::runtime_error "its variable <name> ..." for one that
// is no map: not 2-D, an axis with no coordinates, or integers with no
// scale_factor.
std::optional<netcdf_variable> read_netcdf_variable(int file, const std::string& name);

// The map of a netCDF file: its one 2-D variable of values, and look_east,
// look_north and look_up as three more bands when it has them, at their
// coordinates in the file's CRS, whose WKT is the frame (EPSG:4326 for
// longitude and latitude; empty for the kit's own km frame). Throws
// std::runtime_error with the reason.
raster_map read_netcdf_map(const std::filesystem::path& name);

}  // namespace slipkit
