// The grid as a netCDF-4 file that follows the CF conventions, built in memory
// with the netCDF-C library, so that GMT, xarray and GDAL (and so QGIS) read it
// as a grid, north up, with no option. Part of the format worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "slipkit/format_protocol.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/grid_chunks.hpp"
#include "slipkit/grid_layout.hpp"
#include "slipkit/grid_record.hpp"

namespace slipkit {

// Dimensions y and x of 512, with coordinate variables in km from the centre
// (x = (column - 256) x cell east, y = (256 - row) x cell north, y increasing),
// the float variables east (v) and north (-u), and up (w) for an elastic grid,
// each deflated with shuffle in chunks of whole rows, with its units and a NaN
// _FillValue; the global attribute `model` says which model. With an origin,
// a CF grid_mapping `crs` (the projection and its crs_wkt) and 2-D `lon` and
// `lat` place it on the Earth: the caller gives their text and values as
// `place` (gdal_module.hpp's place_of). The bytes are those netcdf_grid_file
// writes for the tool (made in a temporary file of the system's, its chunks
// packed on `threads` threads, and read back), so that the module's file is
// the tool's. Throws std::runtime_error with the library's or the system's
// reason when it fails.
std::vector<std::byte> encode_netcdf_grid(const grid_view& grid, const grid_description& about,
                                          const std::optional<grid_place>& place,
                                          unsigned threads);

// The variables of a grid file being written.
struct grid_variables {
  int y, x, lon = -1, lat = -1;
  std::vector<int> components;  // east, north and, for an elastic grid, up
};

// Throws std::invalid_argument unless a grid with an origin has its place.
void check_grid_place(const grid_description& about, const std::optional<grid_place>& place);

// In a netCDF-4 file just created, define_netcdf_grid defines encode_netcdf_grid's
// dimensions, variables and attributes, each component with its extremes as
// actual_range, and ends the definition; put_netcdf_coordinates then writes
// x and y, and lon and lat for a placed grid. netCDF-C's failure throws.
grid_variables define_netcdf_grid(int file, const grid_description& about, bool placed,
                                  const std::string& crs_wkt, std::span<const extremes> ranges);
void put_netcdf_coordinates(int file, const grid_variables& variables, double cell,
                            const std::optional<grid_place>& place);

// The same file for a grid placed on the Earth (hdf5_grid_file.hpp's writes
// one with no origin), written into the file `name` in steps, for the format
// worker: the constructor defines it with netCDF-C and writes its
// coordinates while the tool is still making the grid; put() writes chunks of
// the components as they come, in order (grid_chunk_rows rows each, packed by
// pack_chunk at grid_deflate_level: east's from the south, then north's, then
// up's for an elastic grid), as they are, by HDF5; finish() writes the chunks
// left, then each component's extremes as its actual_range, and closes the
// file. The file must be there already (the safe replace's temporary): it is
// opened as it is and never made anew, so that one the tool has removed (as it
// failed) stays removed. Each throws std::runtime_error with the library's or
// the system's reason, or "a damaged message" for chunks of other components.
class netcdf_grid_file {
 public:
  netcdf_grid_file(const std::string& name, const grid_description& about,
                   const std::optional<grid_place>& place);
  ~netcdf_grid_file();
  netcdf_grid_file(const netcdf_grid_file&) = delete;
  netcdf_grid_file& operator=(const netcdf_grid_file&) = delete;

  void put(std::span<const std::span<const std::byte>> chunks);
  void finish(std::span<const extremes> ranges,
              std::span<const std::span<const std::byte>> chunks = {});

 private:
  void define(const std::string& path, const grid_description& about,
              const std::optional<grid_place>& place);

  std::size_t components_;
  int descriptor_ = -1;     // the file, open from the start
  std::int64_t file_ = -1;  // HDF5's identifier
  std::size_t written_ = 0;  // chunks, in the order they come
};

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
