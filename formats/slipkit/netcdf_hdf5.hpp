// A grid's netCDF-4 file by HDF5 alone: the file the format worker writes
// through netCDF-C (netcdf_out.hpp's), for a grid with no origin, written in
// the tool's own process so that no worker need start. netCDF-C, and so
// ncdump, GMT, GDAL and xarray, read it as they read the worker's: the same
// dimensions, variables and attributes in the same order with the same
// types, the coordinates as HDF5 dimension scales.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "slipkit/format_protocol.hpp"
#include "slipkit/grid_chunks.hpp"

namespace slipkit {

// The bytes of the file of the grid so described, made in memory: dimensions
// y and x of 512 with coordinate variables y and x, then each component with
// its extremes as its actual_range and its chunks as pack_grid packs them
// (grid_chunk_rows rows at grid_deflate_level, east's from the south, then
// north's, then up's for an elastic grid), put in as they are. The same bytes
// on every run and host. Safe on several threads at once: every HDF5 call of
// the process is made under one lock, which only this file takes. Throws
// std::invalid_argument for a grid with an origin or chunks of other
// components, and std::runtime_error with HDF5's reason when it fails.
std::vector<std::byte> encode_hdf5_grid_file(const grid_description& about,
                                             std::span<const extremes> ranges,
                                             std::span<const std::span<const std::byte>> chunks);

}  // namespace slipkit
