/*
 * Chooses the format of a grid or picture file and carries its bytes between memory and a named
 * file or a standard stream. One table of rows drives this: format_of picks a row by --format
 * word, stream or extension, and the writers and readers find the row again by its file_format and
 * call its function pointers. A grid is either encoded whole and then put out, or filled into a
 * temporary file by name through the format worker. A picture is first drawn into an image, then
 * encoded. Failures are reworded to say which input or output they concern.
 */
#include "slipkit/files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "slipkit/format_client.hpp"
#include "slipkit/geotiff_grid.hpp"
#include "slipkit/grid_chunks.hpp"
#include "slipkit/png_out.hpp"
#include "slipkit/arrows.hpp"
#include "slipkit/file_replace.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/image.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/tiff.hpp"
#include "slipkit/flag_values.hpp"

namespace slipkit {

namespace {

// Where a grid comes from, for a message about a file that is not one.
constexpr std::string_view tool_remedy = "; run 'slipkit grid' or 'slipkit elastic' to make it";

// A picture ready to encode: the palette for fringes, none for arrows.
struct picture_file {
  // Borrowed, like the palette below: both must outlive the encoder's call, as draw_picture sees
  // to by keeping them as locals.
  const image8& image;
  // Null selects the gray encoders.
  const fringe_palette* palette;
  std::string_view comment;
};

// A grid's file bytes: in `storage`, or the grid's own; made on `threads` threads.
using grid_encoder = std::span<const std::byte> (*)(const model_grid&,
                                                    std::vector<std::byte>& storage,
                                                    unsigned threads);
// Writes the file of the grid that `make` makes (and its owner keeps) into
// the file so named, packing on `threads` threads.
using grid_maker = std::function<grid_view()>;
using grid_filler = void (*)(const std::string& file, const grid_description& about,
                             const grid_maker& make, unsigned threads);
using grid_reader = input_grid (*)(const std::filesystem::path&);
using picture_encoder = std::vector<std::byte> (*)(const picture_file&);

// The grid's description for the worker's formats.
grid_description description_of(const grid_source& source);

// The format worker writes the netCDF file by its name, defining it while the
// grid is made; only the chunks of its components come to it, packed here,
// each run as soon as it is packed, so that it writes them meanwhile.
void worker_written_netcdf(const std::string& file, const grid_description& about,
                           const grid_maker& make, unsigned threads) {
  // This job is posted before make() runs, so the worker can define the file during the
  // computation. It can carry the description and the name, but not the value ranges, which are
  // known only once the grid is packed.
  message_out begin;
  begin.u32(static_cast<std::uint32_t>(format_job::netcdf_begin));
  begin.description(about);
  begin.text(file);
  post_format_job(begin.body);
  const grid_view grid = make();
  std::vector<extremes> ranges;
  // An elastic grid sends three components, any other two. The callback posts each run as
  // pack_grid delivers it, while ranges gathers the extremes for the closing message.
  pack_grid(grid, about.elastic ? 3 : 2, grid_chunk_rows, grid_deflate_level, threads, ranges,
            [](std::size_t, std::span<const std::span<const std::byte>> chunks) {
              message_out some;
              some.u32(static_cast<std::uint32_t>(format_job::netcdf_chunks));
              some.chunks_to_follow(chunks);
              post_format_job(some.body, chunks);
            });
  // The last message carries the low and high of each range and an empty chunk list. It goes
  // through run_format_job, the call that yields a reply, where the earlier messages were only
  // posted.
  message_out finish;
  finish.u32(static_cast<std::uint32_t>(format_job::netcdf_finish));
  finish.u32(static_cast<std::uint32_t>(ranges.size()));
  for (const extremes& range : ranges) {
    finish.f64(range.low);
    finish.f64(range.high);
  }
  finish.chunks_to_follow({});
  run_format_job(finish.body);
}

// Sends the job's kind and the file's name to the worker and unpacks its reply in a fixed order:
// elastic flag, cell flag, cell, grid bytes. Both sides must keep to that order, as the fields are
// read by position.
input_grid worker_decoded(format_job kind, const std::filesystem::path& name) {
  message_out request;
  request.u32(static_cast<std::uint32_t>(kind));
  request.text(name.string());
  const std::vector<std::byte> reply = run_format_job(request.body);
  message_in in(reply);
  input_grid grid{in.u32() != 0, std::nullopt, nullptr, std::nullopt};
  const bool has_cell = in.u32() != 0;
  // The cell is read even when its flag is 0, because it takes up its place in the reply; skipping
  // it would make the bytes after it be read from the wrong position.
  const double cell = in.f64();
  if (has_cell) grid.cell = cell;
  const auto bytes = in.bytes();
  // The size is checked before the copy because the target array has exactly grid_file_bytes
  // bytes; a longer reply would run past its end, and a shorter one would leave part of it unset.
  if (bytes.size() != grid_file_bytes) throw std::runtime_error("a damaged message");
  grid.bytes = std::make_unique_for_overwrite<std::array<std::byte, grid_file_bytes>>();
  std::copy(bytes.begin(), bytes.end(), grid.bytes->begin());
  return grid;
}

// One nonzero w is enough, and the scan stops there. A NaN counts as nonzero, while a negative
// zero does not.
bool any_vertical_part(const grid_view& view) {
  for (int c = 0; c < lattice_side; ++c)
    for (int r = 0; r < lattice_side; ++r)
      if (view.at(r, c).w != 0) return true;
  return false;
}

// Reads the grid first with the elastic flag false and then sets the flag from the values, since
// view() needs the records in place. An elastic grid whose w is zero at all points therefore comes
// back as not elastic.
input_grid read_out_file(const std::filesystem::path& name) {
  input_grid grid{false, std::nullopt, nullptr, read_disp_grid(name, tool_remedy)};
  grid.elastic = any_vertical_part(grid.view());
  return grid;
}

// One row for each format: its word (and extension), what it holds, whether
// it can go through a pipe, its help, and its encoder and reader.
// What writing a format needs of the format worker: nothing, or netCDF-C
// (and GDAL too for a grid placed on the Earth).
enum class worker_use { none, netcdf };

// Two rows may share a word, as "tif" does for a grid and for a picture, so a search by word or
// extension must also compare `grid`. The file_format is what tells the rows apart for row_of. A
// grid row has a reader and either encode_grid or fill_grid; a picture row has encode_picture.
struct format_row {
  std::string_view word;
  file_format format;
  bool grid;  // else a picture
  bool streams;
  std::string_view help;
  grid_encoder encode_grid;
  grid_reader read_grid;
  picture_encoder encode_picture;
  // Read by prepare_grid_output to decide whether the worker must be started.
  worker_use worker = worker_use::none;
  grid_filler fill_grid = nullptr;  // in place of encode_grid, for a file written by its name
};

// Fields left out at the end of a row take their defaults: no worker and no filler. The order of
// the rows is also the order in which help and error messages list the formats.
const format_row formats[] = {
    {"out", file_format::grid_out, true, true, "the classic grid",
     [](const model_grid& grid, std::vector<std::byte>&, unsigned) -> std::span<const std::byte> {
       // Nothing is copied and storage stays empty: the span points into the grid, which must live
       // until the bytes are written.
       return grid.bytes();
     },
     read_out_file, nullptr},
    {"nc", file_format::netcdf, true, false, "netCDF-4, CF-1.8", nullptr,
     [](const std::filesystem::path& name) { return worker_decoded(format_job::decode_netcdf, name); },
     nullptr, worker_use::netcdf, worker_written_netcdf},
    {"tif", file_format::geotiff, true, false, "GeoTIFF, float32",
     [](const model_grid& grid, std::vector<std::byte>& storage, unsigned threads) {
       // The bytes go into the caller's vector because the returned span only refers to them; a
       // vector local to this lambda would be gone before the file is written.
       storage = encode_geotiff_grid(grid.view(), description_of(grid.source), threads);
       return std::span<const std::byte>(storage);
     },
     [](const std::filesystem::path& name) { return worker_decoded(format_job::decode_geotiff, name); },
     nullptr},
    {"tif", file_format::tiff, false, true, "the classic picture", nullptr, nullptr,
     [](const picture_file& picture) {
       // Each classic picture has a fixed size, so the buffer is allocated at full length first
       // and the assembler fills it through a span whose length is part of its type.
       std::vector<std::byte> bytes(picture.palette ? palette_file_bytes : gray_file_bytes);
       auto* raw = reinterpret_cast<std::uint8_t*>(bytes.data());
       if (picture.palette)
         assemble_tiff_palette8(picture.image, *picture.palette,
                                std::span<std::uint8_t, palette_file_bytes>(raw, palette_file_bytes));
       else
         assemble_tiff_gray8(picture.image,
                             std::span<std::uint8_t, gray_file_bytes>(raw, gray_file_bytes));
       return bytes;
     }},
    {"png", file_format::png, false, true, "PNG", nullptr, nullptr,
     [](const picture_file& picture) {
       // The comment text reaches the gray PNG alone; the palette PNG and both TIFF pictures are
       // made without it.
       return picture.palette ? encode_png_palette8(picture.image, *picture.palette)
                              : encode_png_gray8(picture.image, picture.comment);
     }},
};

// ".out": in steps, as GCC 12 warns falsely on "." + string.
std::string extension_of(const format_row& row) {
  std::string extension = ".";
  extension += row.word;
  return extension;
}

// The search result is dereferenced without comparing it to the end, so a format passed here must
// have a row in the table. The reference stays valid for the whole run, as the table is static.
const format_row& row_of(file_format format) {
  return *std::find_if(std::begin(formats), std::end(formats),
                       [&](const format_row& row) { return row.format == format; });
}

// "a, b or c" of the rows that pass, each as `text` makes it.
template <class Pass, class Text>
std::string listed(Pass pass, Text text) {
  // The texts are collected before they are joined because the separator depends on which item is
  // last. Three items give "out, nc or tif", two give "tif or png", one stands alone and none
  // gives an empty string.
  std::vector<std::string> items;
  for (const format_row& row : formats)
    if (pass(row)) items.push_back(text(row));
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i)
    list += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  return list;
}

}  // namespace

// Gives ".out, .nc or .tif" for grids and ".tif or .png" for pictures.
std::string format_extensions(bool grid) {
  return listed([&](const format_row& row) { return row.grid == grid; },
                extension_of);
}

namespace {

// Gives "out" for grids and "tif or png" for pictures. format_help relies on a single word holding
// no space.
std::string streaming_words(bool grid) {
  return listed([&](const format_row& row) { return row.grid == grid && row.streams; },
                [](const format_row& row) { return std::string(row.word); });
}

std::string_view what_holds(bool grid) { return grid ? "a grid" : "a picture"; }

// The format of a name or a --format word, for a grid or a picture, written
// or read; see output_format.
file_format format_of(std::string_view flag, const std::filesystem::path& name, bool grid,
                      const std::optional<std::string>& word, bool output) {
  // The choice follows a fixed precedence: a --format word first, then the stream's default, then
  // the name's extension. With a word given, the extension is not looked at, so a grid named
  // "a.dat" with "nc" becomes netCDF.
  const bool stream = name == stream_name;
  const format_row* found = nullptr;
  // The word is accepted with or without its dot: "nc" and ".nc" find the same row.
  if (word) {
    for (const format_row& row : formats)
      if (row.grid == grid && (row.word == *word || extension_of(row) == *word))
        found = &row;
    if (!found)
      throw usage_error("--format: " + quote_answer(*word) + " is no format of " +
                        std::string(what_holds(grid)) + "; the formats are " + format_words(grid));
  } else if (stream) {
    // A stream takes the one format of its kind that can go through a pipe, if one.
    std::size_t streaming = 0;
    for (const format_row& row : formats)
      if (row.grid == grid && row.streams) found = &row, ++streaming;
    if (streaming != 1)
      throw usage_error(std::string(flag) + ": '-' is standard " + (output ? "output" : "input") +
                        "; name its format with --format: " + streaming_words(grid));
  } else {
    // This is the last extension with its dot, so "a.b.nc" gives ".nc". The comparison is exact:
    // ".NC" matches no row, nor does a name without an extension.
    const std::string extension = name.extension().string();
    for (const format_row& row : formats)
      if (row.grid == grid && extension_of(row) == extension) found = &row;
    if (!found)
      throw usage_error(std::string(flag) + ": " + quote_answer(name.string()) +
                        " names no format of " + std::string(what_holds(grid)) + ": use " +
                        format_extensions(grid));
  }
  // Only a --format word can lead here, as the stream branch above considers just the rows that
  // stream. For example, "nc" with '-' is refused and the message offers "out".
  if (stream && !found->streams)
    throw usage_error("--format: " + quote_answer(found->word) + " cannot go through a pipe; " +
                      std::string(what_holds(grid)) + " through " + std::string(flag) +
                      " - is " + streaming_words(grid));
  // isatty gives 1 only for a terminal, so pipes and redirected files pass. The terminal tests
  // come last, after mistakes in the format have been told.
  if (stream && output && isatty(STDOUT_FILENO) == 1)
    throw usage_error(std::string(flag) +
                      ": standard output is a terminal, which takes no binary file; redirect it");
  if (stream && !output && isatty(STDIN_FILENO) == 1)
    throw usage_error(std::string(flag) + ": standard input is a terminal; pipe a grid into it");
  return found->format;
}

// Made to follow the words "cannot write", so a stream reads "cannot write to standard output" and
// a file shows its quoted name.
std::string name_said(const std::filesystem::path& name) {
  return name == stream_name ? "to standard output" : quote_name(name.string());
}

// An encoder's failure, told as a failure to write the file.
template <class Encode>
auto encoded_for(const std::filesystem::path& name, Encode encode) {
  // bad_alloc is not a runtime_error and needs its own handler; both leave here as a runtime_error
  // that names the output. Exceptions of other kinds pass through unchanged. The encoder may also
  // return nothing, as in fill_grid_file.
  try {
    return encode();
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(out_of_memory_for(name));
  } catch (const std::runtime_error& failure) {
    throw std::runtime_error("cannot write " + name_said(name) + ": " + failure.what());
  }
}

// The file's bytes into the file, or to standard output for "-".
void put_file(const std::filesystem::path& name, std::span<const std::byte> bytes) {
  // A named file goes through replace_file, while a stream is written directly. write_fully
  // returns 0 on success and otherwise an error number that strerror can word.
  if (name != stream_name) return replace_file(name, bytes);
  if (const int error = write_fully(STDOUT_FILENO, bytes))
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(error));
}

// Starts with a space and is empty without an origin, so callers can append it to a history
// unconditionally. Longitude comes before latitude.
std::string origin_text(const std::optional<geo_origin>& origin) {
  return origin ? " --origin " + number_text(origin->lon) + "," + number_text(origin->lat) : "";
}

// Looks for a model first, then an elastic fault, and otherwise takes the classic answers without
// a test, so the source must hold one of the three. The history is worded as a command with its
// options, to which the origin is added because it is kept apart from them.
grid_description description_of(const grid_source& source) {
  grid_description about;
  about.source = tool_version();
  about.origin = source.origin;
  if (const auto& model = source.model) {
    about.title = model_title(model->sources);
    about.history = model->history + origin_text(source.origin);
    describe_sources(about, model->sources, model->cell);
  } else if (const auto& f = source.elastic) {
    about.title = elastic_title(*f);
    about.history = "slipkit elastic " + elastic_text(*f) + origin_text(source.origin);
    about.elastic = true;
    about.cell = f->cell;
    // elastic_parameters and elastic_fields run in parallel: entry i of one names the member that
    // entry i of the other points to. A change in the order of one must be made in the other.
    for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
      about.parameters.emplace_back(elastic_parameters[i].name, (*f).*elastic_fields[i]);
  } else {
    about.title = classic_title(*source.classic);
    about.history = "slipkit grid " + answers_text(*source.classic) + origin_text(source.origin);
  }
  return about;
}

// A whole grid file from standard input, and not a byte more.
input_grid read_piped_grid() {
  // The array is left uninitialised, and no byte of it is used unless the full length has been
  // read.
  input_grid grid{false, std::nullopt,
                  std::make_unique_for_overwrite<std::array<std::byte, grid_file_bytes>>(),
                  std::nullopt};
  std::size_t got = 0;
  std::byte extra;
  while (true) {
    // Once the grid is full, one more byte is asked for into `extra`. End of input there proves
    // the length exact; a byte read makes got equal to grid_file_bytes + 1, which marks the input
    // as too long.
    std::byte* at = got < grid_file_bytes ? grid.bytes->data() + got : &extra;
    // A pipe may deliver fewer bytes than asked for, so each read continues at `got` until end of
    // input. A read interrupted by a signal is repeated.
    const ssize_t n = read(STDIN_FILENO, at, got < grid_file_bytes ? grid_file_bytes - got : 1);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
    if (got > grid_file_bytes) break;
  }
  if (got == 0)
    throw std::runtime_error("standard input holds no grid: it is empty" + std::string(tool_remedy));
  // A short input is reported with its byte count. A long one is called just "longer than", since
  // reading stopped at the first extra byte and its full length is unknown.
  if (got != grid_file_bytes)
    throw std::runtime_error("standard input is " +
                             (got > grid_file_bytes ? "longer than" : std::to_string(got) + " bytes, not") +
                             " the " + std::to_string(grid_file_bytes) + " bytes of a whole grid" +
                             std::string(tool_remedy));
  grid.elastic = any_vertical_part(grid.view());
  return grid;
}

}  // namespace

// Any kind other than a grid, so fringes and arrows alike, is looked up among the picture rows.
file_format output_format(std::string_view flag, const std::filesystem::path& name,
                          output_kind kind, const std::optional<std::string>& word) {
  return format_of(flag, name, kind == output_kind::grid, word, true);
}

file_format input_format(std::string_view flag, const std::filesystem::path& name,
                         const std::optional<std::string>& word) {
  return format_of(flag, name, true, word, false);
}

// After the list of formats comes the rule for '-'. With one streaming format the text ends ", as
// .out"; with several it ends ", with --format tif or png". A space in the joined words tells the
// two cases apart.
std::string format_help(bool grid, bool output) {
  return listed([&](const format_row& row) { return row.grid == grid; },
                [](const format_row& row) {
                  return extension_of(row) + " (" + std::string(row.help) + ")";
                }) +
         "; - for standard " + (output ? "output" : "input") +
         (streaming_words(grid).find(' ') == std::string::npos ? ", as ." : ", with --format ") +
         streaming_words(grid);
}

std::string format_words(bool grid) {
  return listed([&](const format_row& row) { return row.grid == grid; },
                [](const format_row& row) { return std::string(row.word); });
}

std::string out_of_memory_for(const std::filesystem::path& name) {
  return "cannot write " + name_said(name) + ": out of memory";
}

namespace {

// The file's bytes are little-endian. On a machine of that order the records already serve as the
// file's bytes and `swapped` stays null; elsewhere a second, converted copy is made here, so that
// later writers need not care about byte order.
model_grid with_bytes(grid_source source, grid_buffer records) {
  model_grid grid{source, std::move(records), nullptr};
  if constexpr (std::endian::native != std::endian::little) {
    grid.swapped = std::make_unique_for_overwrite<std::array<std::byte, grid_file_bytes>>();
    encode_disp_grid(*grid.records, *grid.swapped);
  }
  return grid;
}

}  // namespace

// The source is recorded beside the records because the description in the file is made from it.
// Its origin is not set here, nor in the two functions below; grid_of adds it.
model_grid make_grid(const fault& answers, unsigned threads) {
  grid_buffer records = allocate_disp_grid();
  fill_disp_grid_parallel(answers, *records, threads);
  return with_bytes({answers, std::nullopt}, std::move(records));
}

model_grid make_elastic_grid(const elastic_fault& f, unsigned threads) {
  grid_buffer records = allocate_disp_grid();
  fill_elastic_grid_parallel(f, *records, threads);
  return with_bytes({std::nullopt, f}, std::move(records));
}

model_grid make_model_grid(const source_list& model, unsigned threads) {
  grid_buffer records = allocate_disp_grid();
  fill_model_grid_parallel(source_model(model.sources, model.cell), *records, threads);
  return with_bytes({std::nullopt, std::nullopt, std::nullopt, model}, std::move(records));
}

namespace {

// Makes the grid with `make` and has the row's filler write it into the
// replace's temporary file by its name.
void fill_grid_file(const std::filesystem::path& name, const format_row& row,
                    const grid_source& source, const grid_maker& make, unsigned threads) {
  // The description is made from the source alone, before there is a grid, because the filler
  // sends it to the worker ahead of calling make.
  const grid_description about = description_of(source);
  // The 0 reports success, as failures leave as exceptions from encoded_for. The same filler
  // serves both ways of replacing the file: directly by name, or through a system temporary whose
  // content goes to the sink.
  const content_filler fill = [&](const std::string& file) {
    encoded_for(name, [&] { row.fill_grid(file, about, make, threads); });
    return 0;
  };
  replace_file_by_name(name, fill, [&](const content_sink& sink) {
    return through_system_temporary(fill, sink);
  });
}

}  // namespace

// Takes a grid that is already made, so the `make` given to a filler just returns its view. A row
// without a filler has its bytes encoded in memory first.
void write_grid_output(const std::filesystem::path& name, file_format format,
                       const model_grid& grid, unsigned threads) {
  const format_row& row = row_of(format);
  for_output(name, [&] {
    if (row.fill_grid)
      return fill_grid_file(name, row, grid.source, [&] { return grid.view(); }, threads);
    // Declared outside the encoder's lambda because the returned span may point into it, and must
    // still do so while put_file writes.
    std::vector<std::byte> storage;
    put_file(name, encoded_for(name, [&] { return row.encode_grid(grid, storage, threads); }));
  });
}

void prepare_grid_output(file_format format, bool placed) {
  // A grid placed on the Earth needs GDAL's projection.
  if (row_of(format).worker != worker_use::none) start_format_worker(placed);
}

namespace {

// The grid of the source's model, on every usable core.
model_grid grid_of(const grid_source& source) {
  // The model is tested before the elastic fault, as in description_of, and the classic answers
  // are what remains.
  model_grid grid = source.model     ? make_model_grid(*source.model, fill_threads())
                    : source.elastic ? make_elastic_grid(*source.elastic, fill_threads())
                                     : make_grid(*source.classic, fill_threads());
  // The makers take no origin, so it is copied over here; without this a placed grid would be
  // written with no place on the Earth.
  grid.source.origin = source.origin;
  return grid;
}

}  // namespace

void make_and_write_grid(const std::filesystem::path& name, file_format format,
                         const grid_source& source) {
  for_output(name, [&] {
    // A classic grid for a named file takes the fill_and_write functions, which get both the
    // buffer and the name. The buffer is a temporary that lives until the call returns, so nothing
    // may keep a reference to it.
    const bool as_filled = format == file_format::grid_out && name != stream_name;
    if (as_filled && source.model)
      return fill_and_write_model_grid(source_model(source.model->sources, source.model->cell),
                                       *allocate_disp_grid(), name);
    if (as_filled && source.elastic)
      return fill_and_write_elastic_grid(*source.elastic, *allocate_disp_grid(), name);
    if (as_filled) return fill_and_write_disp_grid(*source.classic, *allocate_disp_grid(), name);
    if (const format_row& row = row_of(format); row.fill_grid && name != stream_name) {
      // Held outside `make` because the filler goes on reading the returned view after `make` has
      // returned. It starts empty so that the grid is computed when the filler asks for it, after
      // its first message to the worker.
      std::optional<model_grid> made;
      const auto make = [&] {
        made = grid_of(source);
        return made->view();
      };
      return fill_grid_file(name, row, source, make, fill_threads());
    }
    // GeoTIFF and a classic grid for standard output come this way. Preparation stands before
    // grid_of, so a worker that is needed is started ahead of the computation.
    prepare_grid_output(format, source.origin.has_value());
    write_grid_output(name, format, grid_of(source), fill_threads());
  });
}

input_grid read_grid_input(const std::filesystem::path& name, file_format format) {
  // The format is not consulted for a stream: the piped reader takes just the classic bytes, which
  // agrees with format_of, where "out" is the one grid format that streams.
  if (name == stream_name) return read_piped_grid();
  try {
    return row_of(format).read_grid(name);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::runtime_error& failure) {
    if (format == file_format::grid_out) throw;  // its message names the file and the remedy
    // The other readers' messages come from the worker and need not name the file, so its name and
    // the remedy are added here.
    throw std::runtime_error("cannot read " + quote_name(name.string()) + ": " + failure.what() +
                             std::string(tool_remedy));
  }
}

namespace {

void draw_picture(const std::filesystem::path& name, file_format format,
                  const picture_job& picture, const grid_view& grid) {
  // The image is allocated unset, so the raster or arrow routine must write all of its pixels.
  const auto image = std::make_unique_for_overwrite<image8>();
  // Stays empty for arrows, which turns into a null pointer below and so selects the gray encoder.
  std::optional<fringe_palette> palette;
  if (picture.kind == output_kind::fringes) {
    if (picture.rule)
      fill_cycle_raster(grid, *picture.rule, *image);
    else
      fill_phase_raster(grid, *image);
    palette = build_fringe_palette();
  } else if (picture.keep) {
    // The predicate decides which arrows are kept: by the given fraction here, and all of them in
    // the branch below.
    render_arrows(grid, *image, keep_by_fraction(*picture.keep), picture.reach);
  } else {
    render_arrows(grid, *image, [] { return true; }, picture.reach);
  }
  const picture_file file{*image, palette ? &*palette : nullptr, picture.comment};
  put_file(name, encoded_for(name, [&] { return row_of(format).encode_picture(file); }));
}

}  // namespace

void write_picture_output(const std::filesystem::path& name, file_format format,
                          const picture_job& picture, const grid_view& grid) {
  for_output(name, [&] { draw_picture(name, format, picture, grid); });
}

void write_to_stdout(std::string_view text) {
  if (const int error = write_fully(STDOUT_FILENO, text))
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(error));
}

// The two literals are joined at compile time, so SLIPKIT_VERSION must expand to a quoted string.
// The result is also stored in grid files as their source.
std::string tool_version() { return "slipkit " SLIPKIT_VERSION; }

}  // namespace slipkit
