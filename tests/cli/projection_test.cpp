// The core's map projection against GDAL's, which writes the grid files' CRS
// and their longitudes and latitudes: the same x and y for the same place.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "slipkit/map_place.hpp"
#include "slipkit/map_projection.hpp"

namespace {

TEST(MapPointOf, AgreesWithGdalsProjection) {
  const slipkit::geo_origin origins[] = {{10.5, 45}, {-70, -33.4}, {179.5, 60}, {0, 0}, {140, 89}};
  // From the centre to a continent's width, on every side (across the
  // antimeridian for the third origin).
  const std::vector<double> x = {0, 0.001, -3.25, 51.2, -51, 700, -2500, 4000, 0, 8000};
  const std::vector<double> y = {0, 0, 7.5, -51.2, 12, -300, 1800, 4000, -6000, 100};
  for (const slipkit::geo_origin& o : origins) {
    std::vector<double> lon(x.size()), lat(x.size());
    slipkit::lon_lat_of(o, x.data(), y.data(), lon.data(), lat.data(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const auto at = slipkit::map_point_of(o, {lon[i], lat[i]});
      ASSERT_TRUE(at) << i;
      // A micrometre, and 1e-11 of the distance (0.1 mm at 8000 km).
      const double tolerance = 1e-9 + 1e-11 * std::hypot(x[i], y[i]);
      EXPECT_NEAR(at->x, x[i], tolerance) << "origin " << o.lon << "," << o.lat << " point " << i;
      EXPECT_NEAR(at->y, y[i], tolerance) << "origin " << o.lon << "," << o.lat << " point " << i;
    }
  }
}

}  // namespace
