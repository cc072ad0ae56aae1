// The subcommands that make one output each: grid, fringes and arrows. Each
// binds its flags to a CLI11 subcommand; run() then checks the values (a
// usage_error) and does the job (std::runtime_error on failure).
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <iterator>
#include <optional>
#include <string>

#include "slipkit/parameters.hpp"

namespace slipkit {

// slipkit grid --type WORD --strike NUMBER --alpha NUMBER [--origin LON,LAT]
// [-o FILE] [--format WORD]
class grid_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  std::optional<std::string> type_, strike_, alpha_, origin_, format_;
  std::string output_;
};

// slipkit elastic [--strike NUMBER --dip NUMBER ...] [--origin LON,LAT] [-o FILE]
// [--format WORD]: one flag for each row of elastic_parameters, each with its
// default.
class elastic_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  std::array<std::optional<std::string>, std::size(elastic_parameters)> values_;
  std::optional<std::string> origin_, format_;
  std::string output_;
};

// slipkit fringes [--component WORD] [--cycle LENGTH] [--heading ...] [-i GRID] [-o FILE]
// [--format WORD[,WORD]],
// slipkit arrows [--keep FRACTION] [--scale LENGTH] [-i GRID] [-o FILE] [--format ...]
class picture_command {
 public:
  explicit picture_command(bool arrows) : arrows_(arrows) {}
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  bool arrows_;
  std::optional<std::string> keep_, scale_, component_, cycle_, format_;
  std::array<std::optional<std::string>, std::size(radar_parameters)> radar_;
  std::string input_, output_;
};

}  // namespace slipkit
