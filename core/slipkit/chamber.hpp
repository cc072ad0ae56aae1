// The point pressure source: the ground's displacement in metres, east, north
// and up, over a small spherical magma chamber that changes its volume in a
// homogeneous elastic half-space (Mogi 1958).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

#include "slipkit/elastic.hpp"
#include "slipkit/parameters.hpp"

namespace slipkit {

// One point source on the map: its centre `depth` km below the map point
// (x, y), km east and north of the lattice centre, its volume changed by
// `volume` m^3 (positive: inflating).
struct point_chamber {
  double depth;    // > 0
  double volume;
  double x, y;
  double poisson;  // 0 <= nu < 0.5
};

// The member each row of chamber_parameters sets, in the table's order.
inline constexpr double point_chamber::*chamber_fields[] = {
    &point_chamber::depth, &point_chamber::volume, &point_chamber::x, &point_chamber::y,
    &point_chamber::poisson};
static_assert(std::size(chamber_fields) == std::size(chamber_parameters));

// Every parameter at its table's default.
point_chamber default_point_chamber();

// "Ground displacement over a point pressure source in an elastic half-space:
// depth 4 km, volume change 1e+07 m^3": a grid's title.
std::string chamber_title(const point_chamber& c);

// The model of one point source, which must hold its table's ranges.
class chamber_model {
 public:
  explicit chamber_model(const point_chamber& c);

  // The displacement at a map point, km east and north of the lattice centre.
  enu_displacement at(double east_km, double north_km) const;

  // The displacements at n map points, with the same bits as at() each.
  void at_points(const double* east_km, const double* north_km, std::size_t n,
                 enu_displacement* out) const;

 private:
  double depth_m_, x_, y_;
  double strength_;  // (1 - nu) dV / pi, in m^3
};

}  // namespace slipkit
