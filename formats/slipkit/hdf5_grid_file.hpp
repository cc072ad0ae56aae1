// A grid's netCDF-4 file with no place on the Earth, written by HDF5 alone:
// the format worker links HDF5 statically for it, so that a grid file needs
// none of netCDF-C's many libraries and the worker starts in a millisecond.
// netCDF-C, and so ncdump, GMT, GDAL and xarray, read it as a file of its
// own: the dimensions y and x, the coordinate variables as HDF5 dimension
// scales with netCDF-C's note of their numbers, the variables and attributes
// in the order they were made, with netCDF's types.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "slipkit/format_protocol.hpp"
#include "slipkit/grid_chunks.hpp"

namespace slipkit {

// The file of a grid so described (encode_netcdf_grid's layout, with no
// origin) written into the file `name` in steps: the constructor defines it
// and writes its coordinates while the tool is still making the grid; put()
// writes chunks of the components as they come, in order (grid_chunk_rows
// rows each, packed by pack_chunk at grid_deflate_level: east's from the
// south, then north's, then up's for an elastic grid), as they are; finish()
// writes the chunks left, then each component's extremes as its
// actual_range, and closes the file. The file must be there already (the safe
// replace's temporary): it is opened as it is and never made anew, so that
// one the tool has removed stays removed. The same bytes on every run and
// host, however the chunks come. Several may be written at once on several
// threads: HDF5's calls take turns. Throws std::invalid_argument for a grid
// with an origin or chunks of other components (more than the grid has, or at
// the end fewer), std::runtime_error with HDF5's or the system's reason.
class hdf5_grid_file {
 public:
  hdf5_grid_file(const std::string& name, const grid_description& about);
  ~hdf5_grid_file();
  hdf5_grid_file(const hdf5_grid_file&) = delete;
  hdf5_grid_file& operator=(const hdf5_grid_file&) = delete;

  void put(std::span<const std::span<const std::byte>> chunks);
  void finish(std::span<const extremes> ranges,
              std::span<const std::span<const std::byte>> chunks = {});

 private:
  struct open_file;
  std::unique_ptr<open_file> open_;
};

}  // namespace slipkit
