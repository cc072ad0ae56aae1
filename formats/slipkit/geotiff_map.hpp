// A measured map from a GeoTIFF, and any map placed in the kit's frame, by
// GDAL. Part of the format worker's GDAL module.
#pragma once

#include <filesystem>
#include <optional>

#include "slipkit/raster_map.hpp"

namespace slipkit {

// Every band of a GeoTIFF of floats (or of integers with a scale or offset),
// scaled and offset, nodata as NaN, at its pixels' centres in its CRS, whose
// WKT is the frame (empty for the kit's own local frame in km). Throws
// std::runtime_error for what is no such map: an RGB or palette picture,
// integers with no scale, no georeferencing.
raster_map read_geotiff_map(const std::filesystem::path& name);

// Moves the map's coordinates from its frame into km east and north of the
// origin (map_projection.hpp's projection), and names the frame. A map in the
// kit's own frame stays as it is. Throws std::runtime_error for a map in a
// CRS without an origin, or a CRS GDAL does not know.
void place_map(raster_map& map, const std::optional<geo_origin>& origin);

}  // namespace slipkit
