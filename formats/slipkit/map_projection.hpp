// The grid laid on the map, for the format worker: a lattice centred on its
// origin, x east and y north in km, in a local azimuthal-equidistant
// projection of WGS 84 centred there, or in a local frame with no place on
// the Earth when the origin is unknown.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "slipkit/format_protocol.hpp"
#include "slipkit/lattice.hpp"

namespace slipkit {

// The projection's name, as CF's grid_mapping_name says it.
inline constexpr const char* grid_mapping_name = "azimuthal_equidistant";

// The CRS's names: the projection's, and the local frame's without an origin.
inline constexpr std::string_view projection_name =
    "azimuthal equidistant centred on the grid's origin";
inline constexpr std::string_view local_frame_name =
    "the grid's own frame: km east and north of its centre";

// The farthest a point may lie from the origin, in km: WGS 84's half meridian,
// the shortest way to the antipode, past which the azimuthal projection
// folds back over places that nearer points already hold.
inline constexpr double projection_reach = 20003.931;

// The distance in km from a lattice's centre to its farthest point (a
// corner) for cells of `cell` km.
inline double lattice_reach(double cell) {
  const double side = std::max(lattice_centre, lattice_side - 1 - lattice_centre) * cell;
  return std::hypot(side, side);
}

// The CRS as WKT 2 (km as its unit): the projection centred on the origin, or
// a local engineering frame without one. Throws std::runtime_error.
std::string local_crs_wkt(const std::optional<geo_origin>& origin);

// The longitudes and latitudes (degrees) of `count` points x, y (km) in the
// projection centred on the origin. Throws std::runtime_error.
void lon_lat_of(const geo_origin& origin, const double* x, const double* y, double* lon,
                double* lat, std::size_t count);

}  // namespace slipkit
