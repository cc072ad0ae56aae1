// The module's entry point: the table of its functions.
#include "slipkit/gdal_module.hpp"

#include "slipkit/geotiff_map.hpp"
#include "slipkit/geotiff_read.hpp"
#include "slipkit/map_projection.hpp"

// Gives the module's loader one constant table of GDAL-backed functions, reached through an
// unmangled C name.
extern "C" __attribute__((visibility("default"))) const slipkit::gdal_functions*
slipkit_gdal_functions() {
  // The entries are positional, so their order must follow the members of gdal_functions.
  static constexpr slipkit::gdal_functions table{slipkit::read_geotiff_grid,
                                                 slipkit::local_crs_wkt, slipkit::lon_lat_of,
                                                 slipkit::read_geotiff_map, slipkit::place_map};
  return &table;
}
