// Places on the Earth and on the kit's map: km east and north of an origin in
// the azimuthal equidistant projection of WGS 84 centred there, the frame the
// tool's --origin gives its grids.
#pragma once

#include <optional>

namespace slipkit {

// A point on the Earth, in degrees.
struct geo_origin {
  double lon;
  double lat;
};

// A point on the map, km east and north of its centre.
struct map_point {
  double x;
  double y;
};

// The map point of `place` about `origin`: the geodesic's length from the
// origin along its starting azimuth (Vincenty's inverse, within a millimetre
// of the exact geodesic). Empty where the series does not converge, for
// places nearly opposite the origin on the Earth.
std::optional<map_point> map_point_of(const geo_origin& origin, const geo_origin& place);

}  // namespace slipkit
