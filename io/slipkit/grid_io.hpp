// The grid file on disk: written by slipgrid, read by the plotting programs.
#pragma once

#include <filesystem>
#include <memory>

#include "slipkit/grid.hpp"

namespace slipkit {

inline constexpr const char* grid_file_name = "slipgrid.out";

// Replaces the grid file with the grid, safely (see replace_file); throws
// std::runtime_error on failure.
void write_disp_grid(const disp_grid& grid, const std::filesystem::path& file = grid_file_name);

// The bytes of a grid file that has been read, held for the whole run.
class grid_file {
 public:
  grid_view view() const { return grid_view(grid_bytes(*bytes_)); }

 private:
  friend grid_file read_disp_grid(const std::filesystem::path& file);
  std::unique_ptr<std::array<std::byte, grid_file_bytes>> bytes_;
};

// Reads the grid file; throws std::runtime_error when it is missing,
// unreadable or not exactly one grid long.
grid_file read_disp_grid(const std::filesystem::path& file = grid_file_name);

}  // namespace slipkit
