/*
 * Turns models into grids, and grids into files. A made grid is held from the start as the classic
 * grid file's bytes, so writing that format is a plain copy to disk, while netCDF and the pictures
 * are produced from a view over the same bytes. Reading ends in the same kind of view, whichever
 * format the file had. Callers pick the format with output_format first and pass it to the write
 * functions, which trust it and do not look at the name again.
 */
#include "outputs.hpp"

#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "netcdf_out.hpp"
#include "png_out.hpp"
#include "slipkit/arrows.hpp"
#include "slipkit/file_replace.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/image.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/tiff_out.hpp"
#include "values.hpp"

namespace slipkit {

namespace {

// The extension keeps its dot, as path::extension() returns it. The grid flag keeps the two
// families apart: a .nc name asked for as fringes finds its row by extension but is still refused.
struct format_row {
  std::string_view extension;
  file_format format;
  bool grid;  // else a picture
};
constexpr format_row formats[] = {
    {".out", file_format::grid_out, true},
    {".nc", file_format::netcdf, true},
    {".tif", file_format::tiff, false},
    {".png", file_format::png, false},
};

// An encoder's failure, told as a failure to write the file.
template <class Encode>
auto encoded_for(const std::filesystem::path& name, Encode encode) {
  // Just std::runtime_error is reworded. A std::bad_alloc passes through unchanged, so a caller
  // can still tell lack of memory from a failed write.
  try {
    return encode();
  } catch (const std::runtime_error& failure) {
    throw std::runtime_error("cannot write " + quote_name(name.string()) + ": " + failure.what());
  }
}

std::string fault_title(const fault& answers) {
  return "Horizontal ground displacement around a fault: " + std::string(fault_label(answers.type)) +
         ", strike " + number_text(answers.strike) + " degrees, alpha " +
         number_text(answers.alpha);
}

std::string elastic_title(const elastic_fault& f) {
  return "Ground displacement over a rectangular fault in an elastic half-space: strike " +
         number_text(f.strike) + ", dip " + number_text(f.dip) + ", rake " +
         number_text(f.rake) + " degrees, slip " + number_text(f.slip) + " m";
}

using grid_buffer_bytes = std::unique_ptr<std::array<std::byte, grid_file_bytes>>;

grid_buffer_bytes encoded(const disp_grid& records) {
  // The array starts uninitialised, as the encoder is about to overwrite it. The result owns its
  // bytes, so the records may be freed once this returns.
  auto bytes = std::make_unique_for_overwrite<std::array<std::byte, grid_file_bytes>>();
  encode_disp_grid(records, *bytes);
  return bytes;
}

// Where a grid comes from, for a message about a file that is not one.
constexpr std::string_view tool_remedy = "; run 'slipkit grid' or 'slipkit elastic' to make it";

}  // namespace

file_format output_format(std::string_view flag, const std::filesystem::path& name,
                          output_kind kind) {
  const bool grid = kind == output_kind::grid;
  const std::string extension = name.extension().string();
  // The comparison is exact, so MAP.TIF is refused where map.tif is taken.
  for (const format_row& row : formats)
    if (row.extension == extension && row.grid == grid) return row.format;
  throw usage_error(std::string(flag) + ": " + quote_answer(name.string()) + " names no format " +
                    (grid ? "of a grid: use .out or .nc" : "of a picture: use .tif or .png"));
}

model_grid make_grid(const fault& answers, unsigned threads) {
  const grid_buffer records = allocate_disp_grid();
  // The records are needed just until they are encoded; the model_grid keeps the bytes and the
  // fault that made them.
  fill_disp_grid_parallel(answers, *records, threads);
  return {{answers, std::nullopt}, encoded(*records)};
}

model_grid make_elastic_grid(const elastic_fault& f, unsigned threads) {
  const grid_buffer records = allocate_disp_grid();
  fill_elastic_grid_parallel(f, *records, threads);
  return {{std::nullopt, f}, encoded(*records)};
}

void write_grid_output(const std::filesystem::path& name, file_format format,
                       const model_grid& grid) {
  // The bytes are already the file's content, so nothing is encoded and the source is not looked
  // at.
  if (format == file_format::grid_out) return replace_file(name, *grid.bytes);
  grid_description about;
  about.source = tool_version();
  // One of the two sources must be set: without an elastic fault, the classic answers are
  // dereferenced unchecked. make_grid and make_elastic_grid each set exactly one.
  if (const auto& f = grid.source.elastic) {
    about.title = elastic_title(*f);
    about.history = "slipkit elastic " + elastic_text(*f);
    about.elastic = true;
    about.cell = f->cell;
    // The names and the member pointers are parallel arrays: entry i of both must mean the same
    // parameter, or values are stored under the wrong names.
    for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
      about.parameters.emplace_back(elastic_parameters[i].name, (*f).*elastic_fields[i]);
  } else {
    about.title = fault_title(*grid.source.classic);
    about.history = "slipkit grid " + answers_text(*grid.source.classic);
  }
  // The encoding is an argument, so it finishes before replace_file begins; if it throws, a file
  // already there is left as it was.
  replace_file(name, encoded_for(name, [&] { return encode_netcdf_grid(grid.view(), about); }));
}

input_grid read_grid_input(const std::filesystem::path& name) {
  if (name.extension() == ".nc") {
    netcdf_grid read;
    try {
      read = read_netcdf_grid(name);
    } catch (const std::runtime_error& failure) {
      throw std::runtime_error("cannot read " + name.string() + ": " + failure.what() +
                               std::string(tool_remedy));
    }
    // The records are encoded back to the classic layout so that view() works alike for both
    // formats. With no mapped file, view() reads these bytes.
    return {read.elastic, read.cell, encoded(*read.records), std::nullopt};
  }
  // Here the bytes stay null and the mapped file holds the data, so mapped must be set before
  // view() is called.
  input_grid grid{false, std::nullopt, nullptr, read_disp_grid(name, tool_remedy)};
  const grid_view view = grid.view();
  // The break leaves just the inner loop; the test of grid.elastic here ends the outer one, so the
  // scan stops soon after the first nonzero w.
  for (int c = 0; c < lattice_side && !grid.elastic; ++c)
    for (int r = 0; r < lattice_side; ++r)
      if (view.at(r, c).w != 0) {
        grid.elastic = true;
        break;
      }
  return grid;
}

void write_picture_output(const std::filesystem::path& name, file_format format,
                          const picture_job& picture, const grid_view& grid) {
  // The pixels start uninitialised; the fill or render call below must run before the image is
  // written.
  const auto image = std::make_unique_for_overwrite<image8>();
  if (picture.kind == output_kind::fringes) {
    if (picture.rule)
      fill_cycle_raster(grid, *picture.rule, *image);
    else
      fill_phase_raster(grid, *image);
    const fringe_palette palette = build_fringe_palette();
    if (format == file_format::tiff) return write_tiff_palette8(name, *image, palette);
    return replace_file(name,
                        encoded_for(name, [&] { return encode_png_palette8(*image, palette); }));
  }
  if (picture.keep)
    render_arrows(grid, *image, keep_by_fraction(*picture.keep), picture.reach);
  else
    render_arrows(grid, *image, [] { return true; }, picture.reach);
  if (format == file_format::tiff) return write_tiff_gray8(name, *image);
  // The comment goes into the PNG of arrows alone; the TIFF branch and the fringes leave it out.
  replace_file(name, encoded_for(name, [&] { return encode_png_gray8(*image, picture.comment); }));
}

void write_to_stdout(std::string_view text) {
  // write_fully returns 0 on success and otherwise an errno value, which strerror puts into words.
  if (const int error = write_fully(STDOUT_FILENO, text))
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(error));
}

std::string tool_version() { return "slipkit " SLIPKIT_VERSION; }

}  // namespace slipkit
