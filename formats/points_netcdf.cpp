/*
 * Writes a table of points as a netCDF-4 file in memory and reads one back from disk. Each column
 * is a double variable over the one dimension named point, with its units and long_name as text.
 * encode_points_netcdf defines every variable before it leaves define mode and puts the values;
 * read_points_netcdf picks out the variables that lie on point alone.
 */
#include "slipkit/points_netcdf.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "slipkit/netcdf_memory.hpp"

namespace slipkit {

using netcdf::check;
using netcdf::put_text;

std::vector<std::byte> encode_points_netcdf(const std::vector<point_column>& columns,
                                            const std::string& title, const std::string& history) {
  netcdf::memory_file file;
  // The first column sets the length, and the library reads that many values from each, so all
  // columns have to be equally long.
  const std::size_t count = columns.empty() ? 0 : columns.front().values.size();
  check(nc_create_mem("points.nc", NC_NETCDF4 | NC_CLOBBER, 4096 + count * 64, &file.id));
  int dimension;
  // NC_UNLIMITED is 0, so a table without rows gets an unlimited dimension, still of length 0.
  check(nc_def_dim(file.id, "point", count, &dimension));
  std::vector<int> variables;
  for (const point_column& c : columns) {
    int variable;
    check(nc_def_var(file.id, c.name.c_str(), NC_DOUBLE, 1, &dimension, &variable));
    put_text(file.id, variable, "units", c.units);
    put_text(file.id, variable, "long_name", c.long_name);
    variables.push_back(variable);
  }
  put_text(file.id, NC_GLOBAL, "Conventions", "CF-1.8");
  put_text(file.id, NC_GLOBAL, "title", title);
  put_text(file.id, NC_GLOBAL, "history", history);
  check(nc_enddef(file.id));
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (count) check(nc_put_var_double(file.id, variables[k], columns[k].values.data()));
  return file.close_into_bytes();
}

namespace {

std::string text_of(int file, int variable, const char* name) {
  std::size_t length = 0;
  // An attribute that is missing or cannot be read as text gives an empty string, not an error.
  if (nc_inq_attlen(file, variable, name, &length) != NC_NOERR) return {};
  std::string text(length, '\0');
  if (nc_get_att_text(file, variable, name, text.data()) != NC_NOERR) return {};
  return text;
}

}  // namespace

std::optional<std::vector<point_column>> read_points_netcdf(const std::filesystem::path& name) {
  struct opened {
    int id = -1;
    ~opened() {
      if (id >= 0) nc_close(id);
    }
  } file;
  check(nc_open(name.c_str(), NC_NOWRITE, &file.id));
  int dimension;
  // A file without this dimension is answered with nullopt, not an exception.
  if (nc_inq_dimid(file.id, "point", &dimension) != NC_NOERR) return std::nullopt;
  std::size_t count = 0;
  check(nc_inq_dimlen(file.id, dimension, &count));
  int variables = 0;
  check(nc_inq_nvars(file.id, &variables));
  std::vector<point_column> columns;
  for (int v = 0; v < variables; ++v) {
    int rank = 0, first = -1;
    check(nc_inq_varndims(file.id, v, &rank));
    if (rank != 1) continue;
    check(nc_inq_vardimid(file.id, v, &first));
    // Variables over another dimension are passed over, so count is the right size for the values
    // read below.
    if (first != dimension) continue;
    char variable_name[NC_MAX_NAME + 1];
    check(nc_inq_varname(file.id, v, variable_name));
    point_column column{variable_name, text_of(file.id, v, "units"),
                        text_of(file.id, v, "long_name"), std::vector<double>(count)};
    if (count) check(nc_get_var_double(file.id, v, column.values.data()));
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace slipkit
