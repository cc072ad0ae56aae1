/*
 * Solves the inverse geodesic on the ellipsoid by fixed-point iteration and turns the distance and
 * starting azimuth into plane kilometres. Latitudes are first reduced to an auxiliary sphere, then
 * the longitude difference on that sphere is iterated until it settles, and the distance series is
 * summed once from the last pass's values. Nothing is kept between calls.
 */
#include "slipkit/azimuthal.hpp"

#include <cmath>
#include <numbers>

namespace slipkit {

namespace {

// WGS 84.
constexpr double semi_major_m = 6378137;
constexpr double flattening = 1 / 298.257223563;
constexpr double semi_minor_m = semi_major_m * (1 - flattening);

constexpr double radians = std::numbers::pi / 180;
constexpr int most_iterations = 200;

}  // namespace

std::optional<map_point> azimuthal_forward(double lon0, double lat0, double lon, double lat) {
  // Vincenty (1975), "Direct and inverse solutions of geodesics on the
  // ellipsoid", Survey Review 23(176): the inverse problem.
  const double f = flattening;
  // remainder() takes the short way round: from 179 to -179 the difference -358 becomes 2 degrees.
  const double L = std::remainder(lon - lon0, 360.0) * radians;
  const double u1 = std::atan((1 - f) * std::tan(lat0 * radians));
  const double u2 = std::atan((1 - f) * std::tan(lat * radians));
  const double sin_u1 = std::sin(u1), cos_u1 = std::cos(u1);
  const double sin_u2 = std::sin(u2), cos_u2 = std::cos(u2);
  double lambda = L, sin_sigma = 0, cos_sigma = 1, sigma = 0, cos2_alpha = 1, cos_2sm = 0;
  double sin_lambda = 0, cos_lambda = 1;
  for (int i = 0;; ++i) {
    // A coordinate that is NaN ends here too, as none of the comparisons below can then succeed.
    if (i == most_iterations) return std::nullopt;
    sin_lambda = std::sin(lambda);
    cos_lambda = std::cos(lambda);
    const double a = cos_u2 * sin_lambda, b = cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_lambda;
    sin_sigma = std::sqrt(a * a + b * b);
    // Must come before the division by sin_sigma below, which would be 0 / 0 here.
    if (sin_sigma == 0) return map_point{0, 0};  // the centre itself
    cos_sigma = sin_u1 * sin_u2 + cos_u1 * cos_u2 * cos_lambda;
    sigma = std::atan2(sin_sigma, cos_sigma);
    const double sin_alpha = cos_u1 * cos_u2 * sin_lambda / sin_sigma;
    cos2_alpha = 1 - sin_alpha * sin_alpha;
    // On the equator cos2_alpha is 0; c and big_b are then 0 as well, so the stand-by 0 drops out.
    cos_2sm = cos2_alpha != 0 ? cos_sigma - 2 * sin_u1 * sin_u2 / cos2_alpha : 0;
    const double c = f / 16 * cos2_alpha * (4 + f * (4 - 3 * cos2_alpha));
    const double next =
        L + (1 - c) * f * sin_alpha *
                (sigma + c * sin_sigma * (cos_2sm + c * cos_sigma * (-1 + 2 * cos_2sm * cos_2sm)));
    // 1e-13 radians is under a micrometre at the Earth's radius.
    const bool settled = std::fabs(next - lambda) < 1e-13;
    lambda = next;
    if (settled) break;
  }
  // lambda moved after its sine and cosine were last taken, and the azimuth needs the settled
  // ones.
  sin_lambda = std::sin(lambda);
  cos_lambda = std::cos(lambda);
  const double u_sq = cos2_alpha * (semi_major_m * semi_major_m - semi_minor_m * semi_minor_m) /
                      (semi_minor_m * semi_minor_m);
  const double big_a = 1 + u_sq / 16384 * (4096 + u_sq * (-768 + u_sq * (320 - 175 * u_sq)));
  const double big_b = u_sq / 1024 * (256 + u_sq * (-128 + u_sq * (74 - 47 * u_sq)));
  const double delta_sigma =
      big_b * sin_sigma *
      (cos_2sm + big_b / 4 *
                     (cos_sigma * (-1 + 2 * cos_2sm * cos_2sm) -
                      big_b / 6 * cos_2sm * (-3 + 4 * sin_sigma * sin_sigma) *
                          (-3 + 4 * cos_2sm * cos_2sm)));
  const double s_km = semi_minor_m * big_a * (sigma - delta_sigma) / 1000;
  const double azimuth = std::atan2(cos_u2 * sin_lambda, cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_lambda);
  // The azimuth runs clockwise from north, so its sine gives east: at 90 degrees x is s_km and y
  // is 0.
  return map_point{s_km * std::sin(azimuth), s_km * std::cos(azimuth)};
}

}  // namespace slipkit
