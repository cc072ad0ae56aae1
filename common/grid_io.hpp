#pragma once

#include <array>
#include <filesystem>

#include "sizes.hpp"

// The displacement of one lattice point: u along increasing row (down),
// v along increasing column (right), w always 0.
struct disp_vector {
  float u;
  float v;
  float w;
};

// The whole lattice in file order: the grid file is column-major, so the 512
// records of column 0 come first. Allocate it with make_unique_for_overwrite:
// it is 3 MB and always filled whole.
using disp_grid = std::array<disp_vector, grid_records>;

constexpr std::size_t record_index(int row, int column) {
  return static_cast<std::size_t>(column) * grid_side + static_cast<std::size_t>(row);
}

// Replaces the grid file with the grid, safely (see replace_file); throws on failure.
void write_disp_grid(const disp_grid& grid, const std::filesystem::path& file = grid_file_name);

// Fills the grid from the grid file; throws std::runtime_error when the file is
// missing, unreadable or not exactly one grid long.
void read_disp_grid(disp_grid& grid, const std::filesystem::path& file = grid_file_name);
