/*
 * Builds a NetCDF-4 file in memory from a fit_file and returns its bytes. The work falls into two
 * phases parted by nc_enddef: dimensions, variables and attributes are defined first, and the
 * values are written after. The ids collected while defining stand in the same order as the
 * fit_file's own lists, which is how the second phase finds each variable again.
 */
#include "slipkit/fit_netcdf.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "slipkit/netcdf_memory.hpp"
#include "slipkit/netcdf_out.hpp"

namespace slipkit {

using netcdf::check;
using netcdf::put_text;

namespace {

nc_type type_of(fit_value_type type) {
  switch (type) {
    case fit_value_type::whole: return NC_INT;
    case fit_value_type::single: return NC_FLOAT;
    case fit_value_type::text: return NC_STRING;
    case fit_value_type::real: break;
  }
  return NC_DOUBLE;
}

}  // namespace

std::vector<std::byte> encode_fit_netcdf(const fit_file& file,
                                         const std::optional<grid_place>& place) {
  // Checked before anything is created. The size tests run only when a place was given, and a file
  // without an origin ignores the place.
  if (file.origin && (!place || place->lon.size() != lattice_points ||
                      place->lat.size() != lattice_points))
    throw std::invalid_argument("a grid with an origin needs its place on the Earth");
  // A starting size for the buffer: 1000 numbers and 10 words give 4096 + 8000 + 320 = 12416
  // bytes.
  std::size_t guess = 4096;
  for (const fit_variable& v : file.variables) guess += v.numbers.size() * 8 + v.words.size() * 32;
  netcdf::memory_file out;
  check(nc_create_mem("fit.nc", NC_NETCDF4 | NC_CLOBBER, guess, &out.id));
  std::vector<int> dimensions;
  for (const auto& [name, length] : file.dimensions) {
    int id;
    check(nc_def_dim(out.id, name.c_str(), length, &id));
    dimensions.push_back(id);
  }
  // Finds a dimension's id by its position, since `dimensions` was filled in the order of
  // file.dimensions; an unknown name throws.
  const auto dimension_of = [&](const std::string& name) {
    const auto found = std::find_if(file.dimensions.begin(), file.dimensions.end(),
                                    [&](const auto& d) { return d.first == name; });
    if (found == file.dimensions.end()) throw std::invalid_argument("no dimension " + name);
    return dimensions[static_cast<std::size_t>(found - file.dimensions.begin())];
  };
  std::vector<int> variables;
  for (const fit_variable& v : file.variables) {
    // The order of the names is the storage order, with the last one varying fastest. No names at
    // all define a scalar.
    std::vector<int> shape;
    for (const std::string& d : v.dimensions) shape.push_back(dimension_of(d));
    int id;
    check(nc_def_var(out.id, v.name.c_str(), type_of(v.type), static_cast<int>(shape.size()),
                     shape.data(), &id));
    // Compression and the fill value belong to the definition, so they are set before nc_enddef.
    // The two ones turn on byte shuffling and deflate; the 0 keeps filling on, with NaN marking
    // cells without a value.
    if (v.type == fit_value_type::single && shape.size() == 2 && !v.numbers.empty()) {
      check(nc_def_var_deflate(out.id, id, 1, 1, fit_deflate_level));
      const float fill = std::numeric_limits<float>::quiet_NaN();
      check(nc_def_var_fill(out.id, id, 0, &fill));
    }
    for (const auto& [name, text] : v.texts) put_text(out.id, id, name.c_str(), text);
    variables.push_back(id);
  }
  int lon = -1, lat = -1;
  if (file.origin) {
    // A file with an origin must itself have dimensions named "y" and "x", or dimension_of throws
    // here.
    const int grid[2] = {dimension_of("y"), dimension_of("x")};
    lon = define_geographic(out.id, grid, "lon", "degrees_east");
    lat = define_geographic(out.id, grid, "lat", "degrees_north");
    define_crs(out.id, *file.origin, place->crs_wkt);
  }
  for (const auto& [name, text] : file.texts) put_text(out.id, NC_GLOBAL, name.c_str(), text);
  for (const auto& [name, value] : file.counts) {
    const unsigned long long count = value;
    check(nc_put_att_ulonglong(out.id, NC_GLOBAL, name.c_str(), NC_UINT64, 1, &count));
  }
  for (const auto& [name, value] : file.numbers)
    check(nc_put_att_double(out.id, NC_GLOBAL, name.c_str(), NC_DOUBLE, 1, &value));
  check(nc_enddef(out.id));
  for (std::size_t k = 0; k < file.variables.size(); ++k) {
    const fit_variable& v = file.variables[k];
    const int id = variables[k];
    // A variable without values stays defined but has nothing written to it.
    if (v.numbers.empty() && v.words.empty()) continue;
    switch (v.type) {
      case fit_value_type::real:
        // The nc_put_var calls take no count: they read as many values as the variable's
        // dimensions multiply to, so the vector must hold that many.
        check(nc_put_var_double(out.id, id, v.numbers.data()));
        break;
      case fit_value_type::whole: {
        // The conversion drops the fraction: 2.9 becomes 2.
        std::vector<int> values(v.numbers.begin(), v.numbers.end());
        check(nc_put_var_int(out.id, id, values.data()));
        break;
      }
      case fit_value_type::single: {
        std::vector<float> values(v.numbers.begin(), v.numbers.end());
        check(nc_put_var_float(out.id, id, values.data()));
        break;
      }
      case fit_value_type::text: {
        // These pointers borrow from v.words, which must stay unchanged until the write is done.
        std::vector<const char*> values;
        for (const std::string& w : v.words) values.push_back(w.c_str());
        check(nc_put_var_string(out.id, id, values.data()));
        break;
      }
    }
  }
  if (file.origin) {
    check(nc_put_var_double(out.id, lon, place->lon.data()));
    check(nc_put_var_double(out.id, lat, place->lat.data()));
  }
  return out.close_into_bytes();
}

}  // namespace slipkit
