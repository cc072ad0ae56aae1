/*
 * Reads a 2-D map from a netCDF file into per-pixel coordinates, bands of values and a coordinate
 * frame. One routine reads a single variable with its two axes and brings it to a fixed form: rows
 * of y, both coordinates rising, missing values as NaN, scale and offset applied. The map reader
 * picks the one variable that can be the map, reads it that way, adds the three look components
 * when they are present, and works out the frame. A file whose map is ambiguous or cannot be
 * placed is refused with an exception instead of being guessed at.
 */
#include "slipkit/netcdf_map.hpp"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "slipkit/netcdf_memory.hpp"

namespace slipkit {

namespace {

using netcdf::check;

// Closes the file on every way out, including the many throws; an id still at -1 was never opened.
struct open_file {
  int id = -1;
  ~open_file() {
    if (id >= 0) nc_close(id);
  }
};

// The text of a NC_CHAR attribute without trailing NULs, which some writers store as part of it.
// An attribute of another type, NC_STRING included, counts as absent.
std::optional<std::string> text_attribute(int file, int variable, const char* name) {
  std::size_t length = 0;
  nc_type type;
  if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || type != NC_CHAR)
    return std::nullopt;
  std::string text(length, '\0');
  if (nc_get_att_text(file, variable, name, text.data()) != NC_NOERR) return std::nullopt;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The numbers of a numeric attribute, none when there is none.
std::vector<double> number_attribute(int file, int variable, const char* name) {
  std::size_t length = 0;
  nc_type type;
  if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || type == NC_CHAR ||
      type == NC_STRING)
    return {};
  std::vector<double> values(length);
  if (nc_get_att_double(file, variable, name, values.data()) != NC_NOERR) return {};
  return values;
}

enum class axis_kind { unknown, x, y };

bool one_of(const std::string& word, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

// Which way a coordinate variable runs, from CF's axis, standard_name and
// units, or else its name.
axis_kind kind_of(int file, int variable, const std::string& name, bool& degrees) {
  // The first match wins: x is tested before y on the attributes, and the name is consulted only
  // when they settle neither. So a variable named "y" whose axis is "X" runs along x.
  const std::string axis = text_attribute(file, variable, "axis").value_or("");
  const std::string standard = text_attribute(file, variable, "standard_name").value_or("");
  const std::string units = text_attribute(file, variable, "units").value_or("");
  // Set whatever the direction turns out to be, so an axis of unknown kind can still be in
  // degrees.
  degrees = one_of(standard, {"longitude", "latitude"}) ||
            units.starts_with("degree") || one_of(name, {"lon", "lat", "longitude", "latitude"});
  if (axis == "X" || one_of(standard, {"longitude", "projection_x_coordinate", "grid_longitude"}) ||
      one_of(units, {"degrees_east", "degree_east", "degrees_E", "degreesE"}))
    return axis_kind::x;
  if (axis == "Y" || one_of(standard, {"latitude", "projection_y_coordinate", "grid_latitude"}) ||
      one_of(units, {"degrees_north", "degree_north", "degrees_N", "degreesN"}))
    return axis_kind::y;
  if (one_of(name, {"x", "lon", "longitude", "easting", "X"})) return axis_kind::x;
  if (one_of(name, {"y", "lat", "latitude", "northing", "Y"})) return axis_kind::y;
  return axis_kind::unknown;
}

struct axis_read {
  std::vector<double> values;
  axis_kind kind;
  bool degrees;
  bool km;
};

// Reads the coordinate variable of one dimension, which by netCDF's convention has the dimension's
// own name and is 1-D. variable_name serves only the error message.
axis_read read_axis(int file, int dimension, const std::string& variable_name) {
  char name[NC_MAX_NAME + 1];
  std::size_t length = 0;
  check(nc_inq_dim(file, dimension, name, &length));
  int variable = -1, rank = 0;
  if (nc_inq_varid(file, name, &variable) != NC_NOERR ||
      nc_inq_varndims(file, variable, &rank) != NC_NOERR || rank != 1)
    throw std::runtime_error("its variable " + variable_name + "'s dimension " + name +
                             " has no coordinate variable, so its pixels have no place");
  axis_read axis{std::vector<double>(length), axis_kind::unknown, false, false};
  check(nc_get_var_double(file, variable, axis.values.data()));
  axis.kind = kind_of(file, variable, name, axis.degrees);
  axis.km = text_attribute(file, variable, "units").value_or("") == "km";
  // Each step must have the sign of the first: 10, 8, 9 has steps -2 and +1, whose product is
  // negative, so it is refused. A repeated value gives 0 and a NaN compares false, so the negated
  // test refuses both. A single coordinate has no step to check.
  for (std::size_t i = 1; i < length; ++i)
    if (!((axis.values[i] - axis.values[i - 1]) * (axis.values[1] - axis.values[0]) > 0))
      throw std::runtime_error("the coordinates of " + std::string(name) +
                               " neither only rise nor only fall");
  // Still needed after the loop, which cannot see a lone NaN or an infinity at the end of a rising
  // axis.
  if (length == 0 || !std::all_of(axis.values.begin(), axis.values.end(),
                                  [](double v) { return std::isfinite(v); }))
    throw std::runtime_error("the coordinates of " + std::string(name) + " are not all numbers");
  return axis;
}

bool integer_type(nc_type type) {
  return type == NC_BYTE || type == NC_UBYTE || type == NC_SHORT || type == NC_USHORT ||
         type == NC_INT || type == NC_UINT || type == NC_INT64 || type == NC_UINT64;
}

}  // namespace

// Returns nothing only when the variable does not exist; one that exists but cannot serve as a map
// throws.
std::optional<netcdf_variable> read_netcdf_variable(int file, const std::string& name) {
  int variable;
  if (nc_inq_varid(file, name.c_str(), &variable) != NC_NOERR) return std::nullopt;
  int rank = 0;
  nc_type type;
  check(nc_inq_varndims(file, variable, &rank));
  check(nc_inq_vartype(file, variable, &type));
  if (rank != 2)
    throw std::runtime_error("its variable " + name + " has " + std::to_string(rank) +
                             " dimensions, not the 2 of a map");
  const std::vector<double> scale = number_attribute(file, variable, "scale_factor");
  const std::vector<double> offset = number_attribute(file, variable, "add_offset");
  if (type == NC_CHAR || type == NC_STRING || type >= NC_FIRSTUSERTYPEID)
    throw std::runtime_error("its variable " + name + " holds no numbers");
  // Either attribute alone is enough to mark the integers as packed measurements.
  if (integer_type(type) && scale.empty() && offset.empty())
    throw std::runtime_error("its variable " + name +
                             " holds integers with no scale_factor or add_offset: a picture or "
                             "a classification, not measured values");
  int dims[2];
  check(nc_inq_vardimid(file, variable, dims));
  axis_read first = read_axis(file, dims[0], name), second = read_axis(file, dims[1], name);
  // CF's order (y, x) unless the axes say otherwise.
  const bool transposed = first.kind == axis_kind::x || second.kind == axis_kind::y;
  if (first.kind != axis_kind::unknown && first.kind == second.kind)
    throw std::runtime_error("both dimensions of its variable " + name + " run the same way");
  std::vector<double> raw(first.values.size() * second.values.size());
  check(nc_get_var_double(file, variable, raw.data()));
  // Both attributes may be present, and a value equal to any number in either is missing.
  std::vector<double> missing = number_attribute(file, variable, "_FillValue");
  const std::vector<double> also = number_attribute(file, variable, "missing_value");
  missing.insert(missing.end(), also.begin(), also.end());
  // An absent attribute leaves the values as they are.
  const double factor = scale.empty() ? 1 : scale[0], shift = offset.empty() ? 0 : offset[0];

  const axis_read& x_axis = transposed ? first : second;
  const axis_read& y_axis = transposed ? second : first;
  netcdf_variable out;
  out.degrees = x_axis.degrees && y_axis.degrees;
  out.km = x_axis.km && y_axis.km;
  out.grid_mapping = text_attribute(file, variable, "grid_mapping").value_or("");
  const std::size_t nx = x_axis.values.size(), ny = y_axis.values.size();
  // The axes are known to be strictly monotonic, so the first two coordinates tell the direction
  // of the whole axis.
  const bool x_falls = nx > 1 && x_axis.values[1] < x_axis.values[0];
  const bool y_falls = ny > 1 && y_axis.values[1] < y_axis.values[0];
  out.x = x_axis.values;
  out.y = y_axis.values;
  if (x_falls) std::reverse(out.x.begin(), out.x.end());
  if (y_falls) std::reverse(out.y.begin(), out.y.end());
  out.values.resize(raw.size());
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      // i and j count along the rising output axes, fi and fj along the file's. With nx = 3 and a
      // falling x, output column 0 comes from file column 2, matching the reversed coordinates
      // above.
      const std::size_t fi = x_falls ? nx - 1 - i : i, fj = y_falls ? ny - 1 - j : j;
      // The file's last dimension varies fastest: that is y, of length ny, when transposed, and x
      // otherwise.
      const double value = transposed ? raw[fi * ny + fj] : raw[fj * nx + fi];
      // Compared before scaling, because the missing values are given in stored units. With a
      // factor of 0.001 and -9999 as missing, a stored 250 becomes 0.25 and a stored -9999 becomes
      // NaN.
      const bool absent = std::isnan(value) || std::find(missing.begin(), missing.end(), value) !=
                                                   missing.end();
      out.values[j * nx + i] =
          absent ? std::numeric_limits<double>::quiet_NaN() : value * factor + shift;
    }
  return out;
}

namespace {

constexpr const char* look_names[] = {"look_east", "look_north", "look_up"};

// The variables that are the map's place, not its values.
bool place_variable(const std::string& name) {
  return one_of(name, {"lon", "lat", "longitude", "latitude", "x", "y", "crs", "spatial_ref",
                       "look_east", "look_north", "look_up"});
}

}  // namespace

raster_map read_netcdf_map(const std::filesystem::path& name) {
  open_file file;
  check(nc_open(name.c_str(), NC_NOWRITE, &file.id));
  int count = 0;
  check(nc_inq_nvars(file.id, &count));
  std::vector<std::string> candidates;
  for (int v = 0; v < count; ++v) {
    char variable[NC_MAX_NAME + 1];
    int rank = 0;
    check(nc_inq_varname(file.id, v, variable));
    check(nc_inq_varndims(file.id, v, &rank));
    if (rank == 2 && !place_variable(variable)) candidates.emplace_back(variable);
  }
  if (candidates.empty()) throw std::runtime_error("it holds no 2-D variable of values");
  if (candidates.size() > 1) {
    std::string list;
    for (const std::string& c : candidates) list += (list.empty() ? "" : ", ") + c;
    throw std::runtime_error("it holds several maps (" + list + "), not one");
  }
  // The name came from the file's own list, so the optional is never empty here.
  const netcdf_variable values = *read_netcdf_variable(file.id, candidates[0]);
  raster_map map;
  map.columns = static_cast<std::uint32_t>(values.x.size());
  map.rows = static_cast<std::uint32_t>(values.y.size());
  const std::size_t pixels = values.values.size();
  map.x.resize(pixels);
  map.y.resize(pixels);
  // The axes are spread out so that each pixel carries its own x and y, in the same row order as
  // the values.
  for (std::size_t j = 0; j < map.rows; ++j)
    for (std::size_t i = 0; i < map.columns; ++i) {
      map.x[j * map.columns + i] = values.x[i];
      map.y[j * map.columns + i] = values.y[j];
    }
  // Band 0 is the map's values; the look components follow as bands 1 to 3, in the order of
  // look_names.
  map.bands.emplace_back(values.values.begin(), values.values.end());
  std::size_t looks = 0;
  for (const char* look : look_names) {
    int variable;
    looks += nc_inq_varid(file.id, look, &variable) == NC_NOERR;
  }
  if (looks != 0 && looks != 3)
    throw std::runtime_error("it has some of look_east, look_north and look_up, not all three");
  // With no looks the range is empty; otherwise all three exist, so the dereference below holds.
  for (const char* look : looks ? look_names : std::span<const char* const>{}) {
    const netcdf_variable band = *read_netcdf_variable(file.id, look);
    // Both have been brought to rising order, so a look band stored in the other direction or
    // transposed still matches. The comparison is exact, with no tolerance.
    if (band.x != values.x || band.y != values.y)
      throw std::runtime_error(std::string("its ") + look + " lies on other coordinates than " +
                               candidates[0]);
    map.bands.emplace_back(band.values.begin(), band.values.end());
  }
  map.degrees = values.degrees;
  // A named grid mapping takes precedence: crs_wkt first, then spatial_ref, and plain longitude
  // and latitude only when both are missing or empty. Axes in km do not excuse a mapping without a
  // CRS.
  if (!values.grid_mapping.empty()) {
    int mapping = -1;
    if (nc_inq_varid(file.id, values.grid_mapping.c_str(), &mapping) != NC_NOERR)
      throw std::runtime_error("its grid_mapping " + values.grid_mapping + " is not in it");
    const auto wkt = text_attribute(file.id, mapping, "crs_wkt");
    map.frame = wkt ? *wkt : text_attribute(file.id, mapping, "spatial_ref").value_or("");
    if (map.frame.empty() && values.degrees) map.frame = "EPSG:4326";
    if (map.frame.empty())
      throw std::runtime_error("its grid_mapping " + values.grid_mapping +
                               " has no crs_wkt, so the map cannot be placed");
  } else if (values.degrees) {
    map.frame = "EPSG:4326";
  } else if (!values.km) {
    throw std::runtime_error(
        "it has no CRS (no grid_mapping, no longitude and latitude, no axes in km), so the map "
        "cannot be placed");
  }
  return map;
}

}  // namespace slipkit
