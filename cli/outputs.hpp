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

#include "slipkit/fault.hpp"
#include "slipkit/grid.hpp"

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

// A grid made from the answers, as the grid file's bytes.
struct model_grid {
  fault answers;
  std::unique_ptr<std::array<std::byte, grid_file_bytes>> bytes;

  grid_view view() const { return grid_view(grid_bytes(*bytes)); }
};

// Evaluates the model for the answers, which must pass fault_is_finite, on
// `threads` threads (any count gives the same bits). Throws std::bad_alloc.
model_grid make_grid(const fault& answers, unsigned threads);

// Writes the grid: the classic grid file, or netCDF whose history is the
// answers. Throws std::runtime_error "cannot write <name>: <reason>".
void write_grid_output(const std::filesystem::path& name, file_format format,
                       const model_grid& grid);

// A picture of a grid: the fringes, or the arrows, every one or the share that
// `keep` selects as thinarrows does.
struct picture_job {
  output_kind kind;
  std::optional<double> keep;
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
