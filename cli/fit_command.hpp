// slipkit fit: the free parameters of a model fitted to stations and radar
// maps, from their bounds alone, with their posterior; a summary on standard
// output, the result as a netCDF file and, when asked, the pictures.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "observe_commands.hpp"

namespace slipkit {

// slipkit fit [the misfit command's flags] --free NAME=LOW:HIGH ... [--weight W ...]
// [--seed N] [--samples N] [--chains N] [--starts N] [-j N] [--truth NAME=VALUE ...]
// [-o RESULT.nc] [--pictures PREFIX]
class fit_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  CLI::App* command_ = nullptr;
  observation_flags flags_;
  std::vector<std::string> free_, truths_, weights_;
  std::optional<std::string> seed_, samples_, chains_, starts_, threads_, pictures_;
  std::string output_;
};

}  // namespace slipkit
