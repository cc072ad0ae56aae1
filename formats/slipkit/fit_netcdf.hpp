// A fit's result as a netCDF-4 file: the free parameters and their estimates
// on `parameter`, the posterior's samples on `sample`, the search's minima on
// `minimum`, the data sets on `set`, every datum with its model and residual
// on `datum`, and the best model's grid on `y`, `x` as the single grid's file
// lays it out. The tool lays the result out as named variables (fit_layout),
// sends them over the protocol, and the format worker encodes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "slipkit/fit.hpp"
#include "slipkit/format_protocol.hpp"
#include "slipkit/grid_record.hpp"

namespace slipkit {

// What a variable holds: doubles, 32-bit integers, floats (a grid's
// components) or strings.
enum class fit_value_type : std::uint32_t { real = 0, whole = 1, single = 2, text = 3 };

// A variable: its name, its dimensions' names, its type, its text
// attributes (units, long_name, ...) and its values in C order (numbers for
// every type but text, words for text).
struct fit_variable {
  std::string name;
  std::vector<std::string> dimensions;
  fit_value_type type = fit_value_type::real;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<double> numbers;
  std::vector<std::string> words;
};

// The file's dimensions, variables and global attributes, in the order
// written; with an origin, the grid on y and x is placed on the Earth about
// it (2-D lon and lat, and the projection as `crs`), its cell `cell` km.
struct fit_file {
  std::optional<geo_origin> origin;
  double cell = 0;
  std::vector<std::pair<std::string, std::uint64_t>> dimensions;
  std::vector<fit_variable> variables;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, std::uint64_t>> counts;  // unsigned 64-bit
  std::vector<std::pair<std::string, double>> numbers;
};

// The best model's grid, rows from the south as the file holds them: x and y
// (km) and east, north and up (m) at lattice_points each, on a lattice of
// `cell` km about the map's centre, placed on the Earth when it has an origin.
struct fit_grid {
  double cell = 0;
  std::optional<geo_origin> origin;
  std::vector<double> x, y;
  std::vector<float> east, north, up;
};

// What the file says besides the result: the title, the command and the
// options the result depends on, and the truth when known (NaN where not).
struct fit_file_about {
  std::string title, history;
  std::uint64_t seed = 1;
  std::vector<double> truth;  // one for each free parameter, or empty
};

// The best model's grid on a lattice of `cell` km, filled on `threads` (the
// values do not depend on their number), placed about the origin when given.
fit_grid best_model_grid(std::span<const model_source> sources, double cell,
                         const std::optional<geo_origin>& origin, unsigned threads);

// The file's title: "A fit of strike, dip to gnss.csv, asc.tif", the free
// parameters and the data sets by name.
std::string fit_title(const fit_problem& problem, const fit_result& result);

// The result laid out as the file's variables and attributes.
fit_file fit_layout(const fit_problem& problem, const fit_result& result, const fit_grid& grid,
                    const fit_file_about& about);

// The file as a request's fields and back; get_fit_file throws
// std::runtime_error "a damaged message" for one whose sizes disagree.
void put_fit_file(message_out& out, const fit_file& file);
fit_file get_fit_file(message_in& in);

// The file's bytes, built in memory with netCDF-C; a grid's components are
// deflated. A file with an origin needs the grid's place (the worker's
// place_of). Throws std::runtime_error with the library's reason.
std::vector<std::byte> encode_fit_netcdf(const fit_file& file,
                                         const std::optional<grid_place>& place = std::nullopt);

}  // namespace slipkit
