// The tool's outputs: a grid or a picture, in the format its file name's
// extension selects, each written through the safe replace.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/arrows.hpp"

namespace slipkit {

// An output's format: the classic grid file, netCDF-4, the classic TIFF
// picture, or PNG.
enum class file_format { grid_out, netcdf, tiff, png };

// What an output holds; a format fits either a grid or a picture.
enum class output_kind { grid, fringes, arrows };

// The format of an output name: .out and .nc for a grid, .tif and .png for a
// picture. Throws usage_error "<flag>: '<name>' ..." for any other extension.
file_format output_format(std::string_view flag, const std::filesystem::path& name,
                          output_kind kind);

// What made a grid: the classic model's answers, or an elastic fault (whose
// grid is in metres on a lattice of its cell size).
struct grid_source {
  std::optional<fault> classic;
  std::optional<elastic_fault> elastic;
};

// A grid made by one of the models, as the grid file's bytes.
struct model_grid {
  grid_source source;
  std::unique_ptr<std::array<std::byte, grid_file_bytes>> bytes;

  grid_view view() const { return grid_view(grid_bytes(*bytes)); }
};

// Evaluates the classic model for the answers, which must pass
// fault_is_finite, on `threads` threads (any count gives the same bits).
// Throws std::bad_alloc.
model_grid make_grid(const fault& answers, unsigned threads);

// Evaluates the elastic model for a fault that passes elastic_refusal, as above.
model_grid make_elastic_grid(const elastic_fault& f, unsigned threads);

// Writes the grid: the classic grid file, or netCDF with the model's units,
// parameters and history. Throws std::runtime_error "cannot write <name>: <reason>".
void write_grid_output(const std::filesystem::path& name, file_format format,
                       const model_grid& grid);

// A grid read back from a file, and what is known of its model.
struct input_grid {
  bool elastic;  // metres east, north and up; else the classic model's units
  std::optional<double> cell;  // km, when the file says
  std::unique_ptr<std::array<std::byte, grid_file_bytes>> bytes;  // or, for .out:
  std::optional<grid_file> mapped;

  grid_view view() const { return mapped ? mapped->view() : grid_view(grid_bytes(*bytes)); }
};

// Reads a grid file: netCDF for a .nc name, else the classic grid file (taken
// as elastic when any record's w, its vertical part, is not 0). Throws
// std::runtime_error with a message that names the commands that make one.
input_grid read_grid_input(const std::filesystem::path& name);

// A picture of a grid: the fringes, or the arrows, every one or the share that
// `keep` selects as thinarrows does. For fringes, `rule` replaces the classic
// phase (2048 / pi counts per unit of v) by a cycle of any component; for
// arrows, `reach` is the horizontal motion that reaches 20 pixels.
struct picture_job {
  output_kind kind;
  std::optional<double> keep;
  std::optional<fringe_rule> rule = std::nullopt;
  double reach = classic_reach;
  std::string comment = {};  // said in the PNG's text, as "arrow scale: ..."
};

// Draws and writes the picture. Throws std::runtime_error on failure.
void write_picture_output(const std::filesystem::path& name, file_format format,
                          const picture_job& picture, const grid_view& grid);

// Writes the text to standard output. Throws std::runtime_error "cannot write
// to standard output: <reason>".
void write_to_stdout(std::string_view text);

// "slipkit 1.0.0": the tool and the kit's version.
std::string tool_version();

}  // namespace slipkit
