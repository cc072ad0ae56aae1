// The subcommands about measured motion: reduce (a radar map's quadtree) and
// misfit (a model against stations and radar maps). Each binds its flags to a
// CLI11 subcommand; run() checks the values (a usage_error) and does the job
// (std::runtime_error on failure).
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "slipkit/parameters.hpp"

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

// slipkit misfit [--strike ... (the elastic fault's flags) | --model FILE] [--origin LON,LAT]
// [--stations FILE] [--los MAP ...] [--heading H ...] [--incidence I ...] [--look FILES ...]
// [--sigma MM ...] [--ramp] [--pictures PREFIX]
class misfit_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  std::array<std::optional<std::string>, std::size(elastic_parameters)> values_;
  std::optional<std::string> origin_, stations_, pictures_, model_;
  std::vector<std::string> maps_, headings_, incidences_, looks_, sigmas_;
  bool ramp_ = false;
};

}  // namespace slipkit
