// The subcommands about measured motion: reduce (a radar map's quadtree) and
// misfit (a model against stations and radar maps), and what they share with
// fit: the data sets read from the flags, the pictures and the table. Each
// binds its flags to a CLI11 subcommand; run() checks the values (a
// usage_error) and does the job (std::runtime_error on failure).
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "slipkit/misfit.hpp"
#include "slipkit/parameters.hpp"
#include "slipkit/raster_map.hpp"
#include "slipkit/sources.hpp"

namespace slipkit {

// slipkit reduce -i MAP [--origin LON,LAT] [--heading H --incidence I | --look FILE[,FILE,FILE]]
// [--threshold V] [--smallest N] [--largest N] [--valid-share S] [-o POINTS.csv]
// [--picture LEAVES.png]
class reduce_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  std::optional<std::string> origin_, heading_, incidence_, look_, threshold_, smallest_,
      largest_, share_, picture_;
  std::string input_, output_;
};

// The flags misfit and fit share: the model (the fault's flags, or --model),
// the map's place, the stations and the radar maps with their look geometry
// and errors.
struct observation_flags {
  // Adds the flags to the command.
  void add_to(CLI::App* command);

  std::array<std::optional<std::string>, std::size(elastic_parameters)> values;
  std::optional<std::string> origin, stations, model;
  std::vector<std::string> maps, headings, incidences, looks, sigmas;
  bool ramp = false;
};

// A map with its look vectors: the value and a unit vector towards the
// satellite at every pixel, in doubles as the quadtree and misfit take them.
struct looked_map {
  raster_map map;
  std::vector<double> value, east, north, up;
};

// What the flags name, read: the model's sources and its lattice's cell, the
// data sets (the stations first, then each --los in turn), and each map's
// pixels that are data (none for a file of points, which has no picture).
struct observations {
  std::vector<model_source> sources;
  double cell = 0;
  std::optional<geo_origin> origin;  // --origin's
  std::vector<data_set> sets;
  bool stations = false;
  std::vector<std::optional<looked_map>> maps;   // one for each --los, when kept
  std::vector<std::vector<std::size_t>> pixels;  // each map's pixels that are data, in order
};

// Reads the model and the data. Throws usage_error for bad flags and
// std::runtime_error for files that cannot be read or hold no data (a map
// with no valid pixel, unless `empty_sets` lets its set be empty). With
// `keep_maps`, keeps each map for its picture.
observations read_observations(const observation_flags& flags, bool keep_maps,
                               bool empty_sets = false);

// The misfit's pictures, made in memory: PREFIX-stations.png and
// PREFIX-los1.png, ... (each radar map's data | model | residual), by name.
std::vector<std::pair<std::string, std::vector<std::byte>>> misfit_pictures(
    const std::string& prefix, const observations& data, const misfit_result& result);

// The misfit per set as the misfit command prints it: a header row, then a
// row of tab-separated columns for each set.
std::string misfit_table(const misfit_result& result);

// Writes each named file through the safe replace, in turn.
void write_files(const std::vector<std::pair<std::string, std::vector<std::byte>>>& files);

// slipkit misfit [--strike ... (the elastic fault's flags) | --model FILE] [--origin LON,LAT]
// [--stations FILE] [--los MAP ...] [--heading H ...] [--incidence I ...] [--look FILES ...]
// [--sigma MM ...] [--ramp] [--pictures PREFIX]
class misfit_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  observation_flags flags_;
  std::optional<std::string> pictures_;
};

}  // namespace slipkit
