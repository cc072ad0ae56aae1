// The tool's outputs and inputs: a grid or a picture, in the format of one
// table of formats, chosen by the file name's extension or by --format, each
// output written through the safe replace or to standard output ("-").
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/format_protocol.hpp"
#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/sources.hpp"
#include "slipkit/arrows.hpp"

namespace slipkit {

// A format of the table: the classic grid file, netCDF-4, a GeoTIFF grid, the
// classic TIFF picture, or PNG.
enum class file_format { grid_out, netcdf, geotiff, tiff, png };

// What an output holds; a format fits either a grid or a picture.
enum class output_kind { grid, fringes, arrows };

// The name that stands for standard output (-o) or standard input (-i).
inline constexpr std::string_view stream_name = "-";

// The format of an output: the --format word's when `word` is given, else the
// name's extension's (.out, .nc or .tif for a grid; .tif or .png for a
// picture). Standard output takes only a format that can stream, and no
// terminal; without --format, the one such format of a grid (.out), while a
// picture's must be named. Throws usage_error "<flag>: '<name>' ..." or
// "--format: ..." otherwise.
file_format output_format(std::string_view flag, const std::filesystem::path& name,
                          output_kind kind, const std::optional<std::string>& word = std::nullopt);

// The format of a grid to read, by the same rules as output_format.
file_format input_format(std::string_view flag, const std::filesystem::path& name,
                         const std::optional<std::string>& word = std::nullopt);

// "the grid file: .out (the classic grid), .nc (...) or .tif (...); - for
// standard output with --format": a flag's help, made from the table.
std::string format_help(bool grid, bool output);

// ".out, .nc or .tif": the extensions of a grid's or a picture's formats.
std::string format_extensions(bool grid);

// "out, nc or tif": the words --format takes for a grid or a picture.
std::string format_words(bool grid);

// A model of sources that pass source_refusal, on a lattice of `cell` km, and
// the command that named it ("slipkit chamber --depth 4 ...").
struct source_list {
  std::vector<model_source> sources;
  double cell;
  std::string history;
};

// What made a grid: the classic model's answers, or an elastic fault (whose
// grid is in metres on a lattice of its cell size), or a model of sources
// (in metres too), and where on the Earth its centre is, when the command
// line says. A model's grid file records its sources: one source's parameters
// by their names and its kind as `kind`; several as `sources`, their count,
// and each one's as source1_kind, source1_depth, ... in the list's order.
struct grid_source {
  std::optional<fault> classic;
  std::optional<elastic_fault> elastic;
  std::optional<geo_origin> origin = std::nullopt;
  std::optional<source_list> model = std::nullopt;
};

// A grid made by one of the models, and the grid file's bytes.
struct model_grid {
  grid_source source;
  grid_buffer records;
  std::unique_ptr<std::array<std::byte, grid_file_bytes>> swapped;  // on a big-endian host

  // The file's bytes: on a little-endian host the records as they are, with no copy.
  grid_bytes bytes() const {
    if constexpr (std::endian::native == std::endian::little)
      return grid_bytes(reinterpret_cast<const std::byte*>(records.get()), grid_file_bytes);
    else
      return *swapped;
  }
  grid_view view() const { return grid_view(bytes()); }
};

// Evaluates the classic model for the answers, which must pass
// fault_is_finite, on `threads` threads (any count gives the same bits).
// Throws std::bad_alloc.
model_grid make_grid(const fault& answers, unsigned threads);

// Evaluates the elastic model for a fault that passes elastic_refusal, as above.
model_grid make_elastic_grid(const elastic_fault& f, unsigned threads);

// Evaluates a model of sources, as above.
model_grid make_model_grid(const source_list& model, unsigned threads);

// Writes the grid in the format: the classic grid file, or netCDF (written by
// this thread's format worker, its chunks packed on `threads` threads of the
// pool) or GeoTIFF (deflated on `threads` threads of the pool) with the
// model's units, parameters and history. Throws std::runtime_error "cannot
// write <name>: <reason>", the reason "out of memory" when memory ran out.
void write_grid_output(const std::filesystem::path& name, file_format format,
                       const model_grid& grid, unsigned threads);

// Starts this thread's format worker ahead of writing a grid in the format
// (`placed`: one placed on the Earth), so that the worker loads its libraries
// while the grid is made; does nothing for a format the tool writes itself.
void prepare_grid_output(file_format format, bool placed);

// Makes the grid of either model (classic answers that pass fault_is_finite,
// or an elastic fault that passes elastic_refusal) and writes it, as
// make_grid or make_elastic_grid and write_grid_output do; a grid file is
// written while the grid is being filled, as slipgrid writes it.
void make_and_write_grid(const std::filesystem::path& name, file_format format,
                         const grid_source& source);

// A grid read back from a file, and what is known of its model.
struct input_grid {
  bool elastic;  // metres east, north and up; else the classic model's units
  std::optional<double> cell;  // km, when the file says
  std::unique_ptr<std::array<std::byte, grid_file_bytes>> bytes;  // or, for a mapped .out:
  std::optional<grid_file> mapped;

  grid_view view() const { return mapped ? mapped->view() : grid_view(grid_bytes(*bytes)); }
};

// Reads a grid in the format, from the file or, for "-", standard input. A
// classic grid file is taken as elastic when any record's w, its vertical
// part, is not 0. Throws std::runtime_error with a message that names the
// commands that make one.
input_grid read_grid_input(const std::filesystem::path& name, file_format format);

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

// Draws and writes the picture. Throws std::runtime_error on failure, as
// write_grid_output does.
void write_picture_output(const std::filesystem::path& name, file_format format,
                          const picture_job& picture, const grid_view& grid);

// Runs a command's job for the output `name`: memory running out anywhere in
// it throws std::runtime_error "cannot write <name>: out of memory".
template <class Job>
void for_output(const std::filesystem::path& name, Job job);

// "cannot write <name>: out of memory", standard output named as such.
std::string out_of_memory_for(const std::filesystem::path& name);

template <class Job>
void for_output(const std::filesystem::path& name, Job job) {
  try {
    job();
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(out_of_memory_for(name));
  }
}

// Writes the text to standard output. Throws std::runtime_error "cannot write
// to standard output: <reason>".
void write_to_stdout(std::string_view text);

// "slipkit 1.0.0": the tool and the kit's version.
std::string tool_version();

}  // namespace slipkit
