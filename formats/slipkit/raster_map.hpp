// A measured map read from a file (a radar line-of-sight map, its look
// vectors, or a grid from another tool): its pixels placed in the kit's frame,
// km east and north of an origin, in the azimuthal-equidistant projection of
// map_projection.hpp. The format worker reads it (netCDF-C or GDAL); the tool
// gets it over the protocol.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "slipkit/format_protocol.hpp"

namespace slipkit {

struct raster_map {
  std::uint32_t columns = 0, rows = 0;
  std::vector<double> x, y;  // each pixel's centre, row by row
  std::vector<std::vector<float>> bands;  // columns x rows each, NaN where nothing was measured
  std::string frame;  // the file's CRS: its WKT while in the worker, then its name
  bool degrees = false;  // the file's coordinates are longitude and latitude
};

// The map as a reply carries it, and back.
void put_map(message_out& out, const raster_map& map);
raster_map get_map(message_in& in);

// Turns the map so that its first row is the northernmost and its first
// column the westernmost, by the placed coordinates.
void turn_north_up(raster_map& map);

// Reads a map (.nc, .tif or .tiff; read by this thread's format worker) and
// places it about the origin, north up. A map in a CRS needs the origin; one
// without is taken as the kit's own frame when its axes are in km. Throws
// usage_error for a name of no such format, and std::runtime_error "<name>:
// <reason>" for a file that is no such map (an RGB picture, integers with no
// scale_factor, no CRS, no origin).
raster_map read_raster_map(const std::filesystem::path& name,
                           const std::optional<geo_origin>& origin);

}  // namespace slipkit
