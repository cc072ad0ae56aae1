/*
 * Turns a georeferenced raster into float bands plus the x and y of each pixel's centre, then
 * moves those positions onto the kit's map. Reading refuses files without bands, georeferencing or
 * a CRS, and bands that are not measurements. It leaves the CRS as WKT in the map's frame, or
 * leaves the frame untouched for a local CRS. Placing takes that frame as input and overwrites it
 * with a readable name, so it must run after reading and only once per map.
 */
#include "slipkit/geotiff_map.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "slipkit/gdal_calls.hpp"
#include "slipkit/map_projection.hpp"

namespace slipkit {

namespace {

using gdal_calls::dataset;
using gdal_calls::fail;
using gdal_calls::open_raster;

// A band counts as a picture by its colour role or by an attached colour table. Grey and undefined
// roles pass, since a single band of measurements often carries them.
bool is_picture_band(GDALRasterBandH band) {
  const GDALColorInterp meaning = GDALGetRasterColorInterpretation(band);
  return meaning == GCI_RedBand || meaning == GCI_GreenBand || meaning == GCI_BlueBand ||
         meaning == GCI_AlphaBand || meaning == GCI_PaletteIndex ||
         GDALGetRasterColorTable(band) != nullptr;
}

}  // namespace

raster_map read_geotiff_map(const std::filesystem::path& name) {
  dataset file;
  open_raster(file, name.c_str());
  const int count = GDALGetRasterCount(file.handle);
  if (count < 1) throw std::runtime_error("it has no band");
  raster_map map;
  map.columns = static_cast<std::uint32_t>(GDALGetRasterXSize(file.handle));
  map.rows = static_cast<std::uint32_t>(GDALGetRasterYSize(file.handle));
  double transform[6];
  if (GDALGetGeoTransform(file.handle, transform) != CE_None)
    throw std::runtime_error("it has no georeferencing, so its pixels have no place");
  // The string belongs to GDAL and is not freed here. A missing CRS may come as an empty string,
  // so both forms are tested.
  const char* wkt = GDALGetProjectionRef(file.handle);
  if (!wkt || !*wkt)
    throw std::runtime_error("it has no CRS, so the map cannot be placed");
  OGRSpatialReference crs;
  if (crs.importFromWkt(wkt) != OGRERR_NONE) fail("GDAL does not know its CRS");
  // The kit's own frame: a local frame in km about the grid's centre.
  if (!crs.IsLocal()) map.frame = wkt;
  map.degrees = crs.IsGeographic();
  // Widened before multiplying: 70000 by 70000 pixels is 4.9e9, which would wrap in 32 bits.
  const std::size_t pixels = std::size_t(map.columns) * map.rows;
  map.x.resize(pixels);
  map.y.resize(pixels);
  for (std::uint32_t r = 0; r < map.rows; ++r)
    for (std::uint32_t c = 0; c < map.columns; ++c) {
      // The half steps give the pixel's centre, as the transform maps corners. With {100, 2, 0,
      // 50, 0, -2}, row 1, column 0 has i = 0.5 and j = 1.5, so x = 101 and y = 47. The cross
      // terms keep rotated rasters right.
      const double i = c + 0.5, j = r + 0.5;
      map.x[std::size_t(r) * map.columns + c] = transform[0] + i * transform[1] + j * transform[2];
      map.y[std::size_t(r) * map.columns + c] = transform[3] + i * transform[4] + j * transform[5];
    }
  for (int b = 1; b <= count; ++b) {
    const GDALRasterBandH band = GDALGetRasterBand(file.handle, b);
    const std::string which = count == 1 ? "it" : "its band " + std::to_string(b);
    if (is_picture_band(band))
      throw std::runtime_error(which + " is a picture's colour, not measured values");
    // The flags tell a value set in the file from the default GDAL returns when there is none.
    int has_scale = 0, has_offset = 0, has_nodata = 0;
    const double scale = GDALGetRasterScale(band, &has_scale);
    const double offset = GDALGetRasterOffset(band, &has_offset);
    const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
    const GDALDataType type = GDALGetRasterDataType(band);
    if (GDALDataTypeIsComplex(type))
      throw std::runtime_error(which + " holds complex numbers, not a map of values");
    // A scale of 1 with an offset of 0 counts as no scaling, even when the file states them.
    if (GDALDataTypeIsInteger(type) && !((has_scale && scale != 1) || (has_offset && offset != 0)))
      throw std::runtime_error(which +
                               " holds integers with no scale or offset: a picture or a "
                               "classification, not measured values");
    // Read as doubles so that 32-bit integers stay exact for the nodata comparison, which is made
    // on stored values before scaling. A stored 250 with scale 0.01 becomes 2.5.
    std::vector<double> raw(pixels);
    if (GDALRasterIO(band, GF_Read, 0, 0, static_cast<int>(map.columns),
                     static_cast<int>(map.rows), raw.data(), static_cast<int>(map.columns),
                     static_cast<int>(map.rows), GDT_Float64, 0, 0) != CE_None)
      fail("cannot read its values");
    std::vector<float> values(pixels);
    for (std::size_t k = 0; k < pixels; ++k)
      values[k] = std::isnan(raw[k]) || (has_nodata && raw[k] == nodata)
                      ? std::numeric_limits<float>::quiet_NaN()
                      : static_cast<float>(raw[k] * (has_scale ? scale : 1) +
                                           (has_offset ? offset : 0));
    map.bands.push_back(std::move(values));
  }
  return map;
}

void place_map(raster_map& map, const std::optional<geo_origin>& origin) {
  if (map.frame.empty()) {
    map.frame = "the kit's own frame, km about the centre";
    return;
  }
  OGRSpatialReference source;
  if (source.SetFromUserInput(map.frame.c_str()) != OGRERR_NONE)
    throw std::runtime_error("GDAL does not know its CRS");
  // Without this, a CRS whose authority puts latitude first would take the x array as latitudes.
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);  // x, y: lon, lat
  const char* said = source.GetName();
  // The readable name replaces the WKT before the checks below, whose messages use it.
  map.frame = said && *said ? said : "its CRS";
  if (!origin)
    throw std::runtime_error("it is in " + map.frame +
                             "; give --origin LON,LAT to place it on the kit's map");
  OGRSpatialReference target;
  if (target.importFromWkt(local_crs_wkt(origin).c_str()) != OGRERR_NONE)
    throw std::runtime_error("cannot set up the kit's projection");
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::unique_ptr<OGRCoordinateTransformation> to_map(
      OGRCreateCoordinateTransformation(&source, &target));
  if (!to_map) fail("cannot go from " + map.frame + " to the kit's map");
  // Works in place: x and y hold kit map coordinates afterwards.
  if (!to_map->Transform(map.x.size(), map.x.data(), map.y.data()))
    throw std::runtime_error("cannot place its pixels on the kit's map");
}

}  // namespace slipkit
