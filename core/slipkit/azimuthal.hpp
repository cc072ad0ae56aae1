// Places on the Earth in the map's frame: the azimuthal equidistant
// projection of WGS 84 about the map's centre, the one the grid files' CRS
// names. A place's x and y are its geodesic distance from the centre (km)
// along the geodesic's azimuth there, east and north. The core computes it
// itself (Vincenty's inverse geodesic), so that placing a source needs no
// GDAL; it agrees with GDAL's to a micrometre within 100 km of the centre and to
// 1e-11 of the distance beyond.
#pragma once

#include <optional>

namespace slipkit {

struct map_point {
  double x;  // km east
  double y;  // km north
};

// The map point of (lon, lat) about the centre (lon0, lat0), all in degrees;
// none for a place so near the centre's antipode that the geodesic's azimuth
// is not determined (the series fails to settle there).
std::optional<map_point> azimuthal_forward(double lon0, double lat0, double lon, double lat);

}  // namespace slipkit
