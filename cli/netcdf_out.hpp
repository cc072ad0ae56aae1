// The grid as a netCDF-4 file that follows the CF conventions, built in memory
// with the netCDF-C library, so that GMT, xarray and GDAL (and so QGIS) read it
// as a grid, north up, with no option.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "slipkit/grid.hpp"

namespace slipkit {

// The file's global attributes besides Conventions, and the grid's model.
struct grid_description {
  std::string title;
  std::string history;  // the command that made the grid
  std::string source;   // the kit and its version
  bool elastic = false;  // metres on a lattice of `cell` km, with up
  double cell = 1;
  std::vector<std::pair<std::string, double>> parameters;  // one attribute each
};

// Dimensions y and x of 512, with coordinate variables from the centre (x =
// column - 256 east, y = 256 - row north, y increasing) in lattice cells, or
// km for an elastic grid, the float variables east (v) and north (-u), and up
// (w) for an elastic grid; the global attribute `model` says which. Throws
// std::runtime_error with the library's reason when it fails. Safe to call
// from several threads: the library is not, so calls take turns.
std::vector<std::byte> encode_netcdf_grid(const grid_view& grid, const grid_description& about);

// A grid read back from such a file.
struct netcdf_grid {
  bool elastic;
  std::optional<double> cell;  // km, from the file's attribute
  std::unique_ptr<disp_grid> records;
};

// Reads east, north and (if there) up of a 512 x 512 grid from a netCDF file.
// Throws std::runtime_error with the library's reason, or "it holds no
// 512 x 512 variable east" and the like. Calls take turns as above.
netcdf_grid read_netcdf_grid(const std::filesystem::path& file);

}  // namespace slipkit
