// The worker's side of the module: loaded once, on first use.
#include <dlfcn.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <string_view>
#include <stdexcept>
#include <system_error>

#include "slipkit/gdal_module.hpp"
#include "slipkit/grid_layout.hpp"

namespace slipkit {

const gdal_functions& gdal() {
  static const gdal_functions* table = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code failed;
    const std::filesystem::path module =
        std::filesystem::read_symlink("/proc/self/exe", failed).parent_path() /
        "slipkit-formats-gdal.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        handle ? reinterpret_cast<decltype(&slipkit_gdal_functions)>(
                     dlsym(handle, "slipkit_gdal_functions"))
               : nullptr;
    if (entry) table = entry();
  });
  if (!table) {
    const char* reason = dlerror();
    // The loader's words when the address space is full.
    if (reason && std::string_view(reason).find("failed to map segment") != std::string_view::npos)
      throw std::bad_alloc();
    throw std::runtime_error(std::string("cannot load GDAL's formats: ") +
                             (reason ? reason : "the module has no table"));
  }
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
