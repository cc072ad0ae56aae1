/*
 * Writes a displacement grid as a GeoTIFF through GDAL and reads such grids back, including ones
 * laid out differently by other tools. Encoding builds the file in GDAL's memory file system,
 * closes it so that its bytes are complete, and then takes over the buffer. Decoding undoes
 * scaling and nodata band by band, then puts rows and columns into the kit's order. The two sides
 * share the band order east, north, up and the "model" item, which tells elastic grids from
 * classic ones.
 */
#include "slipkit/geotiff_out.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_frmts.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "slipkit/gdal_calls.hpp"
#include "slipkit/grid_layout.hpp"
#include "slipkit/map_projection.hpp"
#include "slipkit/parameters.hpp"

namespace slipkit {

namespace {

using gdal_calls::dataset;
using gdal_calls::fail;
using gdal_calls::register_driver;

struct band_row {
  const char* name;
  const char* description;
};
// The index here is also the component number given to component_of, and GDAL's band number less
// one. Reordering the rows would mislabel the data.
constexpr band_row bands[] = {
    {"east", "eastward displacement"},
    {"north", "northward displacement"},
    {"up", "upward displacement"},
};

// Names under /vsimem are shared by the whole process, so the atomic counter keeps concurrent
// encodings apart: the first gets slipkit-0.tif, the next slipkit-1.tif.
std::string memory_file_name() {
  static std::atomic<unsigned> count{0};
  return "/vsimem/slipkit-" + std::to_string(count++) + ".tif";
}

}  // namespace

std::vector<std::byte> encode_geotiff_grid(const grid_view& grid, const grid_description& about) {
  register_driver();
  const GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) fail("GDAL has no GeoTIFF driver");
  const std::string name = memory_file_name();
  const int band_count = about.elastic ? 3 : 2;
  // The same compression, level, predictor and band-after-band order as the tag table in
  // formats/geotiff_grid.cpp. Predictor 3 works on floating-point samples, which the Float32 bands
  // below provide. GDAL reads the list up to the null pointer.
  const char* const options[] = {"COMPRESS=DEFLATE", "PREDICTOR=3", "ZLEVEL=4", "INTERLEAVE=BAND",
                                 nullptr};
  std::vector<std::byte> bytes;
  {
    // The inner block ends the dataset's life before the buffer is taken below.
    dataset file;
    file.handle = GDALCreate(driver, name.c_str(), lattice_side, lattice_side, band_count,
                             GDT_Float32, const_cast<char**>(options));
    if (!file.handle) fail("cannot make the GeoTIFF");
    // The top-left corner of the top-left pixel; rows go south.
    const double west = lattice_x(0, about.cell) - about.cell / 2;
    // lattice_y counts from the south, so the last index gives the northernmost row. With that
    // row's centre at 100 and a cell of 2, the top edge is 101, and the negative step in the
    // transform then goes down from it.
    const double top = lattice_y(lattice_side - 1, about.cell) + about.cell / 2;
    const double transform[6] = {west, about.cell, 0, top, 0, -about.cell};
    if (GDALSetGeoTransform(file.handle, const_cast<double*>(transform)) != CE_None)
      fail("cannot place the GeoTIFF");
    if (GDALSetProjection(file.handle, local_crs_wkt(about.origin).c_str()) != CE_None)
      fail("cannot give the GeoTIFF its CRS");
    // GDAL's GTiff driver stores the two TIFFTAG items as TIFF tags of their own; the other items
    // go into its metadata XML.
    GDALSetMetadataItem(file.handle, "TIFFTAG_IMAGEDESCRIPTION", about.title.c_str(), nullptr);
    GDALSetMetadataItem(file.handle, "TIFFTAG_SOFTWARE", about.source.c_str(), nullptr);
    GDALSetMetadataItem(file.handle, "history", about.history.c_str(), nullptr);
    GDALSetMetadataItem(file.handle, "model", about.elastic ? "elastic" : "classic", nullptr);
    for (const auto& [parameter, value] : about.parameters)
      GDALSetMetadataItem(file.handle, parameter.c_str(), number_text(value).c_str(), nullptr);
    for (const auto& [name, value] : about.words)
      GDALSetMetadataItem(file.handle, name.c_str(), value.c_str(), nullptr);
    // One buffer serves each band in turn, as GDALRasterIO is given a single component at a time
    // while the grid holds the components together in records.
    std::vector<float> values(lattice_points);
    for (int b = 0; b < band_count; ++b) {
      for (int row = 0; row < lattice_side; ++row)
        for (int column = 0; column < lattice_side; ++column)
          values[std::size_t(row) * lattice_side + column] = component_of(grid.at(row, column), b);
      const GDALRasterBandH band = GDALGetRasterBand(file.handle, b + 1);
      GDALSetDescription(band, bands[b].name);
      GDALSetMetadataItem(band, "long_name", bands[b].description, nullptr);
      GDALSetRasterUnitType(band, about.elastic ? "m" : "1");
      GDALSetRasterNoDataValue(band, std::numeric_limits<double>::quiet_NaN());
      if (GDALRasterIO(band, GF_Write, 0, 0, lattice_side, lattice_side, values.data(),
                       lattice_side, lattice_side, GDT_Float32, 0, 0) != CE_None)
        fail("cannot write the GeoTIFF's values");
    }
    // GDALClose says nothing itself: a failure shows as the last error.
    CPLErrorReset();
    // Closing flushes what GDAL still holds, so the memory file is complete only after this. The
    // error state is cleared just before, so that an earlier message is not taken for a failure to
    // close.
    GDALClose(file.handle);
    file.handle = nullptr;
    if (CPLGetLastErrorType() >= CE_Failure) fail("cannot finish the GeoTIFF");
  }
  vsi_l_offset length = 0;
  // TRUE also removes the name from /vsimem, so the buffer is now ours to free.
  GByte* data = VSIGetMemFileBuffer(name.c_str(), &length, TRUE);  // takes the buffer
  if (!data) fail("cannot find the GeoTIFF in memory");
  // GDAL allocated the buffer, so VSIFree must release it, also when the copy below throws.
  const std::unique_ptr<GByte, void (*)(void*)> owned(data, VSIFree);
  const auto* first = reinterpret_cast<const std::byte*>(data);
  bytes.assign(first, first + length);
  return bytes;
}

decoded_grid read_geotiff_grid(const std::filesystem::path& name) {
  register_driver();
  dataset file;
  file.handle = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                           nullptr);
  if (!file.handle) fail("GDAL cannot open it");
  // Two bands are the least accepted. A third is read as up, and further ones are ignored.
  const int band_count = GDALGetRasterCount(file.handle);
  if (GDALGetRasterXSize(file.handle) != lattice_side ||
      GDALGetRasterYSize(file.handle) != lattice_side || band_count < 2)
    throw std::runtime_error("it is not a grid of 512 x 512 with bands east and north");
  // Three or more bands suggest an elastic grid, but a "model" item overrides this guess. The
  // records start uninitialised; the last loop fills every one.
  decoded_grid grid{band_count >= 3, std::nullopt, std::make_unique_for_overwrite<disp_grid>()};
  if (const char* model = GDALGetMetadataItem(file.handle, "model", nullptr))
    grid.elastic = std::string(model) == "elastic";
  if (const char* cell = GDALGetMetadataItem(file.handle, "cell", nullptr))
    grid.cell = std::strtod(cell, nullptr);
  // A grid from another tool may run south-up or west-ward, and be packed or have nodata.
  double transform[6] = {0, 1, 0, 0, 0, -1};
  GDALGetGeoTransform(file.handle, transform);
  // A positive row step means y grows down the file, so its first row is the southernmost. A
  // negative column step means its first column is the easternmost.
  const bool rows_from_south = transform[5] > 0, columns_from_east = transform[1] < 0;
  std::vector<float> values[3];
  for (int b = 0; b < std::min(band_count, 3); ++b) {
    const GDALRasterBandH band = GDALGetRasterBand(file.handle, b + 1);
    // Doubles keep the stored values exact enough to compare with nodata, which is given in stored
    // units, before scale and offset apply.
    std::vector<double> raw(lattice_points);
    if (GDALRasterIO(band, GF_Read, 0, 0, lattice_side, lattice_side, raw.data(), lattice_side,
                     lattice_side, GDT_Float64, 0, 0) != CE_None)
      fail("cannot read its values");
    int has_scale = 0, has_offset = 0, has_nodata = 0;
    const double scale = GDALGetRasterScale(band, &has_scale);
    const double offset = GDALGetRasterOffset(band, &has_offset);
    const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
    values[b].resize(lattice_points);
    for (std::size_t k = 0; k < lattice_points; ++k)
      values[b][k] = has_nodata && raw[k] == nodata
                         ? std::numeric_limits<float>::quiet_NaN()
                         : static_cast<float>(raw[k] * (has_scale ? scale : 1) +
                                              (has_offset ? offset : 0));
  }
  for (int row = 0; row < lattice_side; ++row)
    for (int column = 0; column < lattice_side; ++column) {
      // The grid is filled from the north-west, so a reversed axis is read from its far end: for a
      // south-up file, row 0 comes from file row 511.
      const int file_row = rows_from_south ? lattice_side - 1 - row : row;
      const int file_column = columns_from_east ? lattice_side - 1 - column : column;
      const std::size_t at = std::size_t(file_row) * lattice_side + file_column;
      // Without a third band, up is zero.
      grid.records->at(row, column) =
          record_of(values[0][at], values[1][at], values[2].empty() ? 0.0f : values[2][at]);
    }
  return grid;
}

}  // namespace slipkit
