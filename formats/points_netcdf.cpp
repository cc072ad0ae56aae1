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
  const std::size_t count = columns.empty() ? 0 : columns.front().values.size();
  check(nc_create_mem("points.nc", NC_NETCDF4 | NC_CLOBBER, 4096 + count * 64, &file.id));
  int dimension;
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

}  // namespace slipkit
