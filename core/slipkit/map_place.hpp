// Places on the Earth, for the readers of measured motion and the format
// worker: a point in degrees, and its place on the kit's map about an origin
// (the azimuthal equidistant frame of azimuthal.hpp, that of --origin).
#pragma once

#include <optional>

#include "slipkit/azimuthal.hpp"

namespace slipkit {

// A point on the Earth, in degrees.
struct geo_origin {
  double lon;
  double lat;
};

// The map point of `place` about `origin`; empty for places nearly opposite
// the origin on the Earth.
inline std::optional<map_point> map_point_of(const geo_origin& origin, const geo_origin& place) {
  return azimuthal_forward(origin.lon, origin.lat, place.lon, place.lat);
}

}  // namespace slipkit
