// The grid as a netCDF-4 file that follows the CF conventions, built in memory
// with the netCDF-C library, so that GMT, xarray and GDAL (and so QGIS) read it
// as a grid, north up, with no option.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "slipkit/grid.hpp"

namespace slipkit {

// The file's global attributes besides Conventions.
struct grid_description {
  std::string title;
  std::string history;  // the answers that made the grid
  std::string source;   // the kit and its version
};

// Dimensions y and x of 512, with coordinate variables in lattice cells from
// the centre (x = column - 256 east, y = 256 - row north, y increasing), and
// the float variables east (v) and north (-u). Throws std::runtime_error
// with the library's reason when it fails. Safe to
// call from several threads: the library is not, so calls take turns.
std::vector<std::byte> encode_netcdf_grid(const grid_view& grid, const grid_description& about);

}  // namespace slipkit
