// The worker's side of the module: loaded once, on first use.
#include <cstddef>
#include <mutex>
#include <stdexcept>

#include "slipkit/gdal_module.hpp"
#include "slipkit/grid_layout.hpp"
#include "slipkit/module_loader.hpp"

namespace slipkit {

const gdal_functions& gdal() {
  // A module that failed to load is tried again by the next job, which says why.
  static const gdal_functions* table = nullptr;
  static std::mutex loading;
  const std::lock_guard lock(loading);
  if (!table)
    table = reinterpret_cast<decltype(&slipkit_gdal_functions)>(module_entry(
        "slipkit-formats-gdal.so", "slipkit_gdal_functions", "GDAL's formats"))();
  return *table;
}

std::optional<grid_place> place_of(const grid_description& about) {
  if (!about.origin) return std::nullopt;
  std::vector<double> every_x(lattice_points), every_y(lattice_points);
  for (std::size_t at = 0; at < lattice_points; ++at) {
    every_x[at] = lattice_x(static_cast<int>(at % lattice_side), about.cell);
    every_y[at] = lattice_y(static_cast<int>(at / lattice_side), about.cell);
  }
  grid_place place;
  place.lon.resize(lattice_points);
  place.lat.resize(lattice_points);
  gdal().lon_lat(*about.origin, every_x.data(), every_y.data(), place.lon.data(),
                 place.lat.data(), lattice_points);
  place.crs_wkt = gdal().crs_wkt(about.origin);
  return place;
}

}  // namespace slipkit
