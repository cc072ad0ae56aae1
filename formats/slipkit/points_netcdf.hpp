// Points as a netCDF-4 file: one dimension `point` and a variable for each
// column, as the quadtree's points are written. Part of the format worker;
// the tool sends the columns over the protocol.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "slipkit/format_protocol.hpp"

namespace slipkit {

// A column of values: its name, unit and what it holds.
struct point_column {
  std::string name, units, long_name;
  std::vector<double> values;
};

// The columns as a request's fields and back.
void put_columns(message_out& out, const std::vector<point_column>& columns);
std::vector<point_column> get_columns(message_in& in);

// The file's bytes: doubles on the dimension `point`, with units and
// long_name, and the global attributes Conventions, title and history.
// Throws std::runtime_error with the library's reason.
std::vector<std::byte> encode_points_netcdf(const std::vector<point_column>& columns,
                                            const std::string& title, const std::string& history);

// The columns of a file of points (every variable on the dimension `point`,
// read as doubles, with its units and long_name), or none when the file has
// no such dimension. Throws std::runtime_error with the library's reason.
std::optional<std::vector<point_column>> read_points_netcdf(const std::filesystem::path& name);

// The same, read by this thread's format worker.
std::optional<std::vector<point_column>> read_points_file(const std::filesystem::path& name);

}  // namespace slipkit
