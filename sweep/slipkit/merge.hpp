// slipkit merge: the cubes of one sweep's shards joined into the whole
// sweep's cube.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace slipkit {

// slipkit merge CUBE... -o FILE. The cubes must be of the same sweep and hold
// each combination once between them; the result is the cube the sweep makes
// on one machine. Throws usage_error for a bad command line and
// std::runtime_error for cubes that do not fit together or a failed write.
class merge_command {
 public:
  CLI::App* add_to(CLI::App& app);
  void run() const;

 private:
  std::vector<std::string> inputs_;
  std::string output_;
};

}  // namespace slipkit
