// The grid as a netCDF-4 file that follows the CF conventions, built in memory
// with the netCDF-C library, so that GMT, xarray and GDAL (and so QGIS) read it
// as a grid, north up, with no option. Part of the format worker.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "slipkit/format_protocol.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/grid_layout.hpp"
#include "slipkit/grid_record.hpp"

namespace slipkit {

// The deflate level of a grid file's variables, and of a fit's result file.
inline constexpr int grid_deflate_level = 4;

// Dimensions y and x of 512, with coordinate variables in km from the centre
// (x = (column - 256) x cell east, y = (256 - row) x cell north, y increasing),
// the float variables east (v) and north (-u), and up (w) for an elastic grid,
// each deflated with shuffle in chunks of whole rows, with its units and a NaN
// _FillValue; the global attribute `model` says which model. With an origin,
// a CF grid_mapping `crs` (the projection and its crs_wkt) and 2-D `lon` and
// `lat` place it on the Earth: the caller gives their text and values as
// `place` (gdal_module.hpp's place_of). Throws std::runtime_error with the
// library's reason when it fails.
std::vector<std::byte> encode_netcdf_grid(const grid_view& grid, const grid_description& about,
                                          const std::optional<grid_place>& place);

// The coordinates' and components' text attributes of a grid so described
// (lattice_variable_texts), as encode_netcdf_grid writes them; the Python
// module gives its datasets the same.
std::vector<variable_texts> grid_variable_texts(const grid_description& about);

// In a file being defined: a grid's 2-D float `lon` or `lat` on the
// dimensions y and x, deflated in chunks of rows, with its names and units;
// and the scalar `crs`, CF's description of the projection centred on the
// origin with its WKT. Each returns the variable; netCDF-C's failure throws.
int define_geographic(int file, const int (&dimensions)[2], const char* name, const char* units);
int define_crs(int file, const geo_origin& origin, const std::string& wkt);

// Reads east, north and (if there) up of a 512 x 512 grid from a netCDF file.
// Throws std::runtime_error with the library's reason, or "it holds no grid
// of variables east and north" and the like.
decoded_grid read_netcdf_grid(const std::filesystem::path& file);

}  // namespace slipkit
