/*
 * Defines the variables, axes and attributes of a netCDF grid with two or three components, writes
 * its coordinates, and reads such a grid back into records. define_netcdf_grid does all the
 * defining, leaves define mode and returns the variable ids that put_netcdf_coordinates needs, so
 * the two run in that order on one open file. check_grid_place tests the longitudes and latitudes
 * that put_netcdf_coordinates relies on. read_netcdf_grid works on its own: it opens the file by
 * name, gathers the values, closes the file and then fills the records.
 */
#include "slipkit/netcdf_out.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/map_projection.hpp"
#include "slipkit/netcdf_map.hpp"
#include "slipkit/netcdf_memory.hpp"

namespace slipkit {

namespace {

using netcdf::check;
using netcdf::put_text;

// x and y in km from the centre.
void axis_values(double cell, double (&x)[lattice_side], double (&y)[lattice_side]) {
  for (int i = 0; i < lattice_side; ++i) {
    x[i] = lattice_x(i, cell);
    y[i] = lattice_y(i, cell);
  }
}

void put_double(int file, int variable, const char* name, double value) {
  check(nc_put_att_double(file, variable, name, NC_DOUBLE, 1, &value));
}

// Deflated with shuffle, in chunks of whole rows.
void compress(int file, int variable, int rank) {
  // For rank 2 the chunk is grid_chunk_rows by lattice_side; any other rank starts one entry
  // later, which leaves lattice_side values along a single dimension.
  const std::size_t chunk[2] = {grid_chunk_rows, lattice_side};
  check(nc_def_var_chunking(file, variable, NC_CHUNKED, rank == 2 ? chunk : chunk + 1));
  check(nc_def_var_deflate(file, variable, 1, 1, grid_deflate_level));
}

// Writes a variable's text attributes, as grid_variable_texts gives them.
void put_texts(int file, int variable, const variable_texts& texts) {
  for (const auto& [name, value] : texts.texts) put_text(file, variable, name.c_str(), value);
}

// Returns the id through which the coordinate values are later written. The range is simply the
// first and last value, so it runs from low to high only when the values ascend.
int define_axis(int file, int dimension, const variable_texts& texts,
                const double (&values)[lattice_side]) {
  int variable;
  check(nc_def_var(file, texts.name.c_str(), NC_DOUBLE, 1, &dimension, &variable));
  put_texts(file, variable, texts);
  const double range[2] = {values[0], values[lattice_side - 1]};
  check(nc_put_att_double(file, variable, "actual_range", NC_DOUBLE, 2, range));
  return variable;
}

// The actual_range gives GMT the extremes without a pass over the values.
int define_component(int file, const int (&dimensions)[2], const variable_texts& texts,
                     extremes range) {
  int variable;
  check(nc_def_var(file, texts.name.c_str(), NC_FLOAT, 2, dimensions, &variable));
  compress(file, variable, 2);
  const float fill = std::numeric_limits<float>::quiet_NaN();
  // The 0 keeps filling on, so a cell that is never written reads back as NaN.
  check(nc_def_var_fill(file, variable, 0, &fill));  // also writes _FillValue
  put_texts(file, variable, texts);
  const float pair[2] = {range.low, range.high};
  check(nc_put_att_float(file, variable, "actual_range", NC_FLOAT, 2, pair));
  return variable;
}

}  // namespace

// The second letter of the name picks the texts: the o of lon gives longitude, and anything else,
// such as the a of lat, gives latitude.
int define_geographic(int file, const int (&dimensions)[2], const char* name, const char* units) {
  int variable;
  check(nc_def_var(file, name, NC_FLOAT, 2, dimensions, &variable));
  compress(file, variable, 2);
  put_text(file, variable, "standard_name", name[1] == 'o' ? "longitude" : "latitude");
  put_text(file, variable, "long_name", name[1] == 'o' ? "longitude" : "latitude");
  put_text(file, variable, "units", units);
  return variable;
}

// The variable has no dimensions; its attributes carry the projection, as the CF conventions have
// it for a grid mapping. The ellipsoid's figures are those of WGS 84, the axis in metres.
int define_crs(int file, const geo_origin& origin, const std::string& wkt) {
  int variable;
  check(nc_def_var(file, "crs", NC_INT, 0, nullptr, &variable));
  put_text(file, variable, "grid_mapping_name", grid_mapping_name);
  put_double(file, variable, "longitude_of_projection_origin", origin.lon);
  put_double(file, variable, "latitude_of_projection_origin", origin.lat);
  put_double(file, variable, "false_easting", 0);
  put_double(file, variable, "false_northing", 0);
  put_double(file, variable, "semi_major_axis", 6378137);
  put_double(file, variable, "inverse_flattening", 298.257223563);
  put_text(file, variable, "crs_wkt", wkt);
  return variable;
}

std::vector<variable_texts> grid_variable_texts(const grid_description& about) {
  return lattice_variable_texts(about.elastic, about.origin.has_value());
}

// Needs a file still in define mode, and an origin in the description whenever placed is true,
// because the origin is dereferenced here. The number of ranges also decides how many components
// are defined.
grid_variables define_netcdf_grid(int file, const grid_description& about, bool placed,
                                  const std::string& crs_wkt, std::span<const extremes> ranges) {
  if (ranges.size() != (about.elastic ? 3u : 2u))
    throw std::invalid_argument("a grid's ranges for other components than its own");
  int dims[2];
  check(nc_def_dim(file, "y", lattice_side, &dims[0]));
  check(nc_def_dim(file, "x", lattice_side, &dims[1]));
  const std::vector<variable_texts> texts = grid_variable_texts(about);
  const auto texts_of = [&](std::string_view name) -> const variable_texts& {
    // Each name asked for has to be among the texts, since the result of the search is
    // dereferenced as it is.
    return *std::find_if(texts.begin(), texts.end(),
                         [&](const variable_texts& t) { return t.name == name; });
  };
  double x[lattice_side], y[lattice_side];
  axis_values(about.cell, x, y);
  // Defined in the order of their names, the order in which readers have
  // always listed a grid file's variables.
  grid_variables variables;
  // With components named east, north and up, as read_netcdf_grid looks them up, the full order is
  // crs, east, lat, lon, north, up, x, y.
  if (placed) define_crs(file, *about.origin, crs_wkt);
  const auto component = [&](std::size_t k) {
    // A number past the ranges defines nothing, so the call for component 2 adds a variable to an
    // elastic grid and leaves a classic one, with two ranges, alone.
    if (k < ranges.size())
      variables.components.push_back(
          define_component(file, dims, texts_of(component_names[k]), ranges[k]));
  };
  component(0);
  if (placed) {
    variables.lat = define_geographic(file, dims, "lat", "degrees_north");
    variables.lon = define_geographic(file, dims, "lon", "degrees_east");
  }
  component(1);
  component(2);
  variables.x = define_axis(file, dims[1], texts_of("x"), x);
  variables.y = define_axis(file, dims[0], texts_of("y"), y);
  put_text(file, NC_GLOBAL, "Conventions", "CF-1.8");
  put_text(file, NC_GLOBAL, "title", about.title);
  put_text(file, NC_GLOBAL, "history", about.history);
  put_text(file, NC_GLOBAL, "source", about.source);
  // read_netcdf_grid compares this word with elastic, so both places have to agree on the
  // spelling.
  put_text(file, NC_GLOBAL, "model", about.elastic ? "elastic" : "classic");
  for (const auto& [name, value] : about.parameters)
    put_double(file, NC_GLOBAL, name.c_str(), value);
  for (const auto& [name, value] : about.words) put_text(file, NC_GLOBAL, name.c_str(), value);
  check(nc_enddef(file));
  return variables;
}

void put_netcdf_coordinates(int file, const grid_variables& variables, double cell,
                            const std::optional<grid_place>& place) {
  double x[lattice_side], y[lattice_side];
  axis_values(cell, x, y);
  check(nc_put_var_double(file, variables.y, y));
  check(nc_put_var_double(file, variables.x, x));
  // lon and lat are defined together, so one test covers both. The library reads a double for
  // every lattice point from each vector, the length that check_grid_place demands for a grid with
  // an origin.
  if (variables.lon >= 0) {
    check(nc_put_var_double(file, variables.lon, place->lon.data()));
    check(nc_put_var_double(file, variables.lat, place->lat.data()));
  }
}

void check_grid_place(const grid_description& about, const std::optional<grid_place>& place) {
  if (about.origin && (!place || place->lon.size() != lattice_points ||
                       place->lat.size() != lattice_points))
    throw std::invalid_argument("a grid with an origin needs its place on the Earth");
}

namespace {

// Closes a file opened for reading.
struct read_file {
  // Stays -1 until nc_open stores an id, so the destructor has nothing to close before that.
  int id = -1;
  ~read_file() {
    if (id >= 0) nc_close(id);
  }
};

// The variable's values, rows from the south, or false when the file has no
// such variable; throws when it has one that is not 512 x 512.
bool read_component(int file, const char* name, std::vector<float>& values) {
  const std::optional<netcdf_variable> read = read_netcdf_variable(file, name);
  if (!read) return false;
  if (read->x.size() != lattice_side || read->y.size() != lattice_side)
    throw std::runtime_error(std::string("its variable ") + name + " is not 512 x 512");
  values.assign(read->values.begin(), read->values.end());
  return true;
}

}  // namespace

decoded_grid read_netcdf_grid(const std::filesystem::path& name) {
  std::vector<float> east, north, up;
  decoded_grid grid{false, std::nullopt, std::make_unique_for_overwrite<disp_grid>()};
  {
    read_file file;
    check(nc_open(name.c_str(), NC_NOWRITE, &file.id));
    if (!read_component(file.id, "east", east) || !read_component(file.id, "north", north))
      throw std::runtime_error("it holds no grid of variables east and north");
    // A first answer from the presence of up, which the model attribute below overrides when it
    // can be read.
    grid.elastic = read_component(file.id, "up", up);
    std::size_t length = 0;
    char model[16] = {};
    // Text in netCDF need not end with a zero, so one of the 16 zeroed bytes has to stay free: up
    // to 15 characters fit. A missing or longer attribute keeps the answer from up.
    if (nc_inq_attlen(file.id, NC_GLOBAL, "model", &length) == NC_NOERR && length < sizeof model &&
        nc_get_att_text(file.id, NC_GLOBAL, "model", model) == NC_NOERR)
      grid.elastic = std::string_view(model) == "elastic";
    double cell;
    if (nc_get_att_double(file.id, NC_GLOBAL, "cell", &cell) == NC_NOERR) grid.cell = cell;
  }
  for (int j = 0; j < lattice_side; ++j)
    for (int column = 0; column < lattice_side; ++column) {
      // The file's rows run from the south. With a side of 512, j = 2 and column = 3 give 2 * 512
      // + 3 = 1027, and lattice_row turns j into the row of the records.
      const std::size_t at = std::size_t{static_cast<unsigned>(j)} * lattice_side + column;
      grid.records->at(lattice_row(j), column) =
          record_of(east[at], north[at], up.empty() ? 0.0f : up[at]);
    }
  return grid;
}

}  // namespace slipkit
