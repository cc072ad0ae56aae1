/*
 * Finds the geodesic between two points of the ellipsoid by iteration, then splits its length into
 * east and north parts by its starting azimuth. The latitudes are first reduced to an auxiliary
 * sphere, where the loop settles the longitude difference; the series after it turn the sphere's
 * arc into metres. The variables declared ahead of the loop carry its last pass into those series.
 */
#include "slipkit/map_place.hpp"

#include <cmath>

namespace slipkit {

namespace {

// WGS 84.
constexpr double semi_major_m = 6378137.0;
constexpr double flattening = 1 / 298.257223563;
constexpr double semi_minor_m = semi_major_m * (1 - flattening);
constexpr double degree = 3.14159265358979323846 / 180;
// The longitude on the auxiliary sphere settles to far below a millimetre.
constexpr double settled = 1e-13;
constexpr int most_steps = 200;

}  // namespace

std::optional<map_point> map_point_of(const geo_origin& origin, const geo_origin& place) {
  const double u1 = std::atan((1 - flattening) * std::tan(origin.lat * degree));
  const double u2 = std::atan((1 - flattening) * std::tan(place.lat * degree));
  const double sin_u1 = std::sin(u1), cos_u1 = std::cos(u1);
  const double sin_u2 = std::sin(u2), cos_u2 = std::cos(u2);
  // Folds the difference into -180 to 180, so the short way round is taken: from 179 to -179 the
  // raw -358 becomes 2.
  double dlon = std::remainder(place.lon - origin.lon, 360.0) * degree;
  double lambda = dlon;
  double sin_sigma = 0, cos_sigma = 1, sigma = 0, cos2_alpha = 1, cos_2sm = 0;
  int step = 0;
  for (;; ++step) {
    if (step == most_steps) return std::nullopt;
    const double sin_l = std::sin(lambda), cos_l = std::cos(lambda);
    const double a = cos_u2 * sin_l;
    const double b = cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_l;
    sin_sigma = std::sqrt(a * a + b * b);
    if (sin_sigma == 0) return map_point{0, 0};  // the origin itself
    cos_sigma = sin_u1 * sin_u2 + cos_u1 * cos_u2 * cos_l;
    sigma = std::atan2(sin_sigma, cos_sigma);
    const double sin_alpha = cos_u1 * cos_u2 * sin_l / sin_sigma;
    cos2_alpha = 1 - sin_alpha * sin_alpha;
    // cos2_alpha is 0 for a geodesic along the equator, where the quotient would be 0 / 0; the 0
    // put in its place has no effect, as c and k_b are then 0 too.
    cos_2sm = cos2_alpha != 0 ? cos_sigma - 2 * sin_u1 * sin_u2 / cos2_alpha : 0;
    const double c = flattening / 16 * cos2_alpha * (4 + flattening * (4 - 3 * cos2_alpha));
    const double previous = lambda;
    lambda = dlon + (1 - c) * flattening * sin_alpha *
                        (sigma + c * sin_sigma *
                                     (cos_2sm + c * cos_sigma * (-1 + 2 * cos_2sm * cos_2sm)));
    if (std::fabs(lambda - previous) < settled) break;
  }
  const double u_sq = cos2_alpha * (semi_major_m * semi_major_m - semi_minor_m * semi_minor_m) /
                      (semi_minor_m * semi_minor_m);
  const double k_a = 1 + u_sq / 16384 * (4096 + u_sq * (-768 + u_sq * (320 - 175 * u_sq)));
  const double k_b = u_sq / 1024 * (256 + u_sq * (-128 + u_sq * (74 - 47 * u_sq)));
  const double delta_sigma =
      k_b * sin_sigma *
      (cos_2sm + k_b / 4 *
                     (cos_sigma * (-1 + 2 * cos_2sm * cos_2sm) -
                      k_b / 6 * cos_2sm * (-3 + 4 * sin_sigma * sin_sigma) *
                          (-3 + 4 * cos_2sm * cos_2sm)));
  const double distance_km = semi_minor_m * k_a * (sigma - delta_sigma) / 1000;
  // Taken afresh because lambda moved once more after the loop's own sine and cosine. The azimuth
  // runs clockwise from north, so at 90 degrees the whole length goes to x.
  const double sin_l = std::sin(lambda), cos_l = std::cos(lambda);
  const double azimuth =
      std::atan2(cos_u2 * sin_l, cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_l);
  return map_point{distance_km * std::sin(azimuth), distance_km * std::cos(azimuth)};
}

}  // namespace slipkit
