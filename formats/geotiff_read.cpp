/*
 * Reads a raster through GDAL into a decoded grid, refusing one of another size or with fewer than
 * two bands. Metadata items settle the model and cell where present. Up to three bands are then
 * unpacked whole into float arrays in the file's own order, and a last pass turns them into
 * records, mirroring rows or columns as the geotransform's signs demand.
 */
#include "slipkit/geotiff_read.hpp"

#include <gdal.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "slipkit/gdal_calls.hpp"
#include "slipkit/grid_layout.hpp"

namespace slipkit {

using gdal_calls::dataset;
using gdal_calls::fail;
using gdal_calls::open_raster;

decoded_grid read_geotiff_grid(const std::filesystem::path& name) {
  dataset file;
  open_raster(file, name.c_str());
  const int band_count = GDALGetRasterCount(file.handle);
  if (GDALGetRasterXSize(file.handle) != lattice_side ||
      GDALGetRasterYSize(file.handle) != lattice_side || band_count < 2)
    throw std::runtime_error("it is not a grid of 512 x 512 with bands east and north");
  // The records start uninitialised; the last loop writes each one. A third band implies elastic
  // unless the metadata says otherwise.
  decoded_grid grid{band_count >= 3, std::nullopt, std::make_unique_for_overwrite<disp_grid>()};
  if (const char* model = GDALGetMetadataItem(file.handle, "model", nullptr))
    grid.elastic = std::string(model) == "elastic";
  if (const char* cell = GDALGetMetadataItem(file.handle, "cell", nullptr))
    grid.cell = std::strtod(cell, nullptr);
  // A grid from another tool may run south-up or west-ward, and be packed or have nodata.
  double transform[6] = {0, 1, 0, 0, 0, -1};
  GDALGetGeoTransform(file.handle, transform);
  // A positive row step means the file's first row is its southernmost.
  const bool rows_from_south = transform[5] > 0, columns_from_east = transform[1] < 0;
  std::vector<float> values[3];
  for (int b = 0; b < std::min(band_count, 3); ++b) {
    const GDALRasterBandH band = GDALGetRasterBand(file.handle, b + 1);
    // Read as doubles, so nodata is compared and scaling done before narrowing to float.
    std::vector<double> raw(lattice_points);
    if (GDALRasterIO(band, GF_Read, 0, 0, lattice_side, lattice_side, raw.data(), lattice_side,
                     lattice_side, GDT_Float64, 0, 0) != CE_None)
      fail("cannot read its values");
    int has_scale = 0, has_offset = 0, has_nodata = 0;
    const double scale = GDALGetRasterScale(band, &has_scale);
    const double offset = GDALGetRasterOffset(band, &has_offset);
    const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
    values[b].resize(lattice_points);
    // Nodata is matched against the stored value, before scale and offset; a NaN stays NaN through
    // the arithmetic.
    for (std::size_t k = 0; k < lattice_points; ++k)
      values[b][k] = has_nodata && raw[k] == nodata
                         ? std::numeric_limits<float>::quiet_NaN()
                         : static_cast<float>(raw[k] * (has_scale ? scale : 1) +
                                              (has_offset ? offset : 0));
  }
  for (int row = 0; row < lattice_side; ++row)
    for (int column = 0; column < lattice_side; ++column) {
      // With 512 rows from the south, row 0 takes file row 511.
      const int file_row = rows_from_south ? lattice_side - 1 - row : row;
      const int file_column = columns_from_east ? lattice_side - 1 - column : column;
      const std::size_t at = std::size_t(file_row) * lattice_side + file_column;
      grid.records->at(row, column) =
          record_of(values[0][at], values[1][at], values[2].empty() ? 0.0f : values[2][at]);
    }
  return grid;
}

}  // namespace slipkit
