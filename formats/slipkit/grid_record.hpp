// The records the grid formats hand between them: a grid read back from a
// file, and where a grid placed on the Earth lies, which GDAL's module works
// out for the netCDF encoder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "slipkit/grid.hpp"

namespace slipkit {

// A grid read back from one of the format worker's files.
struct decoded_grid {
  bool elastic;
  std::optional<double> cell;  // km, from the file's attribute
  std::unique_ptr<disp_grid> records;
};

// A placed grid's projection as WKT, and the lon and lat of each of its
// lattice_points in the netCDF file's order (rows from the south).
struct grid_place {
  std::string crs_wkt;
  std::vector<double> lon, lat;
};

}  // namespace slipkit
