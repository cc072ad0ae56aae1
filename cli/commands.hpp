// The subcommands that make one output each: grid, fringes and arrows. Each
// binds its flags to a CLI11 subcommand; run() then checks the values (a
// usage_error) and does the job (std::runtime_error on failure).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace slipkit {

// slipkit grid --type WORD --strike NUMBER --alpha NUMBER [-o FILE]
class grid_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  std::optional<std::string> type_, strike_, alpha_;
  std::string output_;
};

// slipkit fringes [-i GRID] [-o FILE], slipkit arrows [--keep FRACTION] [-i GRID] [-o FILE]
class picture_command {
 public:
  explicit picture_command(bool arrows) : arrows_(arrows) {}
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  bool arrows_;
  std::optional<std::string> keep_;
  std::string input_, output_;
};

// The value of a required flag, or usage_error "<flag> is required".
const std::string& required(const std::optional<std::string>& value, const char* flag);

}  // namespace slipkit
