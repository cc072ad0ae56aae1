/*
 * Describes a grid's kilometre plane as a coordinate reference system and turns its points into
 * degrees. With an origin the system is an azimuthal equidistant projection on WGS 84 centred
 * there; without one it is a bare local frame. The WKT text and the inverse conversion share one
 * projection builder, so they agree on centre and unit.
 */
#include "slipkit/map_projection.hpp"

#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace slipkit {

namespace {

void check(OGRErr status, const char* what) {
  if (status != OGRERR_NONE) throw std::runtime_error(std::string("cannot ") + what);
}

// The zeros are the false easting and northing, so x = 0, y = 0 is the origin itself and x = 3, y
// = 4 lies 5 km from it.
OGRSpatialReference projection_at(const geo_origin& origin) {
  OGRSpatialReference crs;
  check(crs.SetWellKnownGeogCS("WGS84"), "set up WGS 84");
  check(crs.SetAE(origin.lat, origin.lon, 0, 0), "set up the projection");
  check(crs.SetLinearUnits("kilometre", 1000), "set the projection's unit");
  crs.SetProjCS(std::string(projection_name).c_str());
  return crs;
}

}  // namespace

std::string local_crs_wkt(const std::optional<geo_origin>& origin) {
  OGRSpatialReference crs;
  if (origin) {
    crs = projection_at(*origin);
  } else {
    check(crs.SetLocalCS(std::string(local_frame_name).c_str()), "set up a frame");
    check(crs.SetLinearUnits("kilometre", 1000), "set the frame's unit");
  }
  char* text = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  check(crs.exportToWkt(&text, options), "write the CRS as WKT");
  // GDAL allocated the text; it is freed only after the returned string has copied it.
  const std::unique_ptr<char, void (*)(void*)> owned(text, CPLFree);
  return text;
}

void lon_lat_of(const geo_origin& origin, const double* x, const double* y, double* lon,
                double* lat, std::size_t count) {
  const OGRSpatialReference projected = projection_at(origin);
  OGRSpatialReference geographic;
  check(geographic.SetWellKnownGeogCS("WGS84"), "set up WGS 84");
  // Without this WGS 84's own order, latitude first, would swap the two outputs.
  geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);  // lon, lat
  const std::unique_ptr<OGRCoordinateTransformation> to_degrees(
      OGRCreateCoordinateTransformation(&projected, &geographic));
  if (!to_degrees) throw std::runtime_error("cannot set up the projection's inverse");
  // Transform works in place, so the outputs start out holding the kilometres.
  std::copy(x, x + count, lon);
  std::copy(y, y + count, lat);
  if (!to_degrees->Transform(count, lon, lat))
    throw std::runtime_error("cannot place the grid's points on the Earth");
}

}  // namespace slipkit
