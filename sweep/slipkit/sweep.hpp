// slipkit sweep: every combination of fault types, strikes and alphas, each
// grid and picture named from a template, spread over the machine's cores.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "slipkit/cube.hpp"

namespace slipkit {

// Runs each combination once: its grid is made in memory, written when
// --grids names it, then drawn as each picture; the folders the names ask for
// are made. A failed output is reported
// and the others are still written; a line on standard output sums up.
// run() returns 1 when any output failed, else 0.
class sweep_command {
 public:
  CLI::App* add_to(CLI::App& app);
  int run() const;

 private:
  std::optional<std::string> types_, strikes_, alphas_, keep_, grids_, jobs_;
  std::string pictures_ = "fringes,arrows";
  std::string output_ = "{type}-{strike}-{alpha}-{picture}.png";
  cube_options cube_;  // --cube, --shard, --model and their flags
};

}  // namespace slipkit
