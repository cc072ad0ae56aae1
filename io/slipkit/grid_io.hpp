// The grid file on disk: written by slipgrid, read by the plotting programs.
#pragma once

#include <filesystem>
#include <string_view>

#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/sources.hpp"
#include "slipkit/grid.hpp"

namespace slipkit {

// The grid file's name, in the current folder.
inline constexpr const char* grid_file_name = "slipgrid.out";

// Replaces the grid file with the grid, safely (see replace_file); throws
// std::runtime_error on failure.
void write_disp_grid(const disp_grid& grid, const std::filesystem::path& file = grid_file_name);

// Fills `grid` with the model on fill_threads() threads and replaces the grid
// file with it as above, each stretch of columns written as soon as it is
// filled, so that the write overlaps the model. The file is the one that
// fill_disp_grid and write_disp_grid make.
void fill_and_write_disp_grid(const fault& f, disp_grid& grid,
                              const std::filesystem::path& file = grid_file_name);

// The same for the elastic model, whose fault must pass elastic_refusal: the
// file that fill_elastic_columns and write_disp_grid make.
void fill_and_write_elastic_grid(const elastic_fault& f, disp_grid& grid,
                                 const std::filesystem::path& file);

// The same for a model of sources.
void fill_and_write_model_grid(const source_model& model, disp_grid& grid,
                               const std::filesystem::path& file);

// A grid file mapped read-only for the whole run; the view reads its records
// straight from the mapping. Should the file be cut short under the reader
// (the kit's own writers replace it whole, never in place), the program says
// "program: <file> changed while it was being read" and exits with status 1
// instead of dying of SIGBUS.
class grid_file {
 public:
  grid_file(grid_file&& other) noexcept;
  grid_file& operator=(grid_file&&) = delete;
  ~grid_file();

  // The records, valid while this object lives.
  grid_view view() const { return grid_view(grid_bytes(bytes_, grid_file_bytes)); }

 private:
  friend grid_file read_disp_grid(const std::filesystem::path& file, std::string_view remedy);
  grid_file(const std::byte* bytes, int guard) : bytes_(bytes), guard_(guard) {}

  const std::byte* bytes_;
  int guard_;  // the bus-error guard of the mapping, or -1
};

// Maps the grid file; throws std::runtime_error when it is missing,
// unreadable, not a regular file or not exactly one grid long. Opening never
// waits: a FIFO or a device is refused at once. Each such message ends with
// `remedy`, what makes the file.
inline constexpr std::string_view grid_remedy = "; run slipgrid to make it";
grid_file read_disp_grid(const std::filesystem::path& file = grid_file_name,
                         std::string_view remedy = grid_remedy);

}  // namespace slipkit
