// What the GeoTIFF grid reader and the map reader share of GDAL: its one
// driver, its failures as exceptions, and a dataset closed when it goes.
#pragma once

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_frmts.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace slipkit::gdal_calls {

// Only the GeoTIFF driver: registering every driver would cost each start.
inline void register_driver() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALRegister_GTiff();
    CPLSetErrorHandler(CPLQuietErrorHandler);  // the reasons come back through CPLGetLastErrorMsg
  });
}

// Throws std::runtime_error "<what>: <GDAL's last reason>".
[[noreturn]] inline void fail(const std::string& what) {
  const char* reason = CPLGetLastErrorMsg();
  throw std::runtime_error(*reason ? what + ": " + reason : what);
}

// A GDAL dataset, closed when it goes.
struct dataset {
  GDALDatasetH handle = nullptr;
  dataset() = default;
  dataset(const dataset&) = delete;
  dataset& operator=(const dataset&) = delete;
  ~dataset() {
    if (handle) GDALClose(handle);
  }
};

// Opens the raster file `name` for reading into `file`, the driver
// registered and no earlier reason left to be taken for its own; throws
// std::runtime_error "GDAL cannot open it: <reason>".
inline void open_raster(dataset& file, const char* name) {
  register_driver();
  CPLErrorReset();
  file.handle = GDALOpenEx(name, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!file.handle) fail("GDAL cannot open it");
}

}  // namespace slipkit::gdal_calls
