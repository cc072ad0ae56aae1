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

// The row of the table with that name, at compile time.
template <std::size_t n>
constexpr std::size_t row_index(const parameter (&table)[n], std::string_view name) {
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].name == name) return i;
  return n;
}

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

// slipkit elastic [--strike NUMBER --dip NUMBER ...] [--lon DEGREES --lat
// DEGREES] [--origin LON,LAT] [-o FILE] [--format WORD]: one flag for each row
// of elastic_parameters, each with its default.
class elastic_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  static constexpr std::size_t x_row = row_index(elastic_parameters, "x"),
                               y_row = row_index(elastic_parameters, "y");
  std::array<std::optional<std::string>, std::size(elastic_parameters)> values_;
  std::array<std::optional<std::string>, 2> place_;  // --lon, --lat
  std::optional<std::string> origin_, format_;
  std::string output_;
};

// slipkit chamber [--depth NUMBER --volume NUMBER ...] [--lon DEGREES --lat
// DEGREES] [--cell NUMBER] [--origin LON,LAT] [-o FILE] [--format WORD]: one
// flag for each row of chamber_parameters.
class chamber_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  static constexpr std::size_t x_row = row_index(chamber_parameters, "x"),
                               y_row = row_index(chamber_parameters, "y");
  std::array<std::optional<std::string>, std::size(chamber_parameters)> values_;
  std::array<std::optional<std::string>, 2> place_;
  std::optional<std::string> cell_, origin_, format_;
  std::string output_;
};

// slipkit model FILE [--cell NUMBER] [--origin LON,LAT] [-o FILE] [--format
// WORD]: the sources of a JSON file (read_source_list), summed.
class model_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  std::optional<std::string> file_, cell_, origin_, format_;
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
