// _slipkit: the core and the tool's encoders for Python. Grids cross as three
// float32 arrays (east, north, up) of 512 x 512 in lattice order, row 0 north;
// pictures as uint8 arrays of the same shape. The package slipkit over it
// makes the keywords, the checks of Python values and the xarray datasets.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "slipkit/format_protocol.hpp"
#include "slipkit/gdal_module.hpp"
#include "slipkit/netcdf_out.hpp"
#include "slipkit/png_out.hpp"
#include "slipkit/arrows.hpp"
#include "slipkit/decimal.hpp"
#include "bindings.hpp"
#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/file_replace.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/grid_layout.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/parameters.hpp"
#include "slipkit/sources.hpp"
#include "slipkit/tiff_out.hpp"

namespace py = pybind11;
using namespace slipkit;

namespace {

// A file that cannot be read or written: OSError in Python, with the kit's
// message ("cannot write a.png: Permission denied").
struct file_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using float_array = py::array_t<float, py::array::c_style | py::array::forcecast>;
using double_array = py::array_t<double, py::array::c_style | py::array::forcecast>;
using byte_array = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;

// Runs a file job, its std::runtime_error turned into a file_failure.
template <class Job>
auto file_job(Job job) {
  // pybind11's value_error is itself a std::runtime_error, so a check of arguments run inside the
  // job would reach Python as OSError instead of ValueError. The callers therefore make their
  // shape, palette and source checks before they enter a job.
  try {
    return job();
  } catch (const std::runtime_error& failure) {
    throw file_failure(failure.what());
  }
}

// The three fixed names are tried before the source kinds, so a kind whose word equals one of them
// could not be reached here. The span returned only views a table and owns nothing.
std::span<const parameter> table_named(const std::string& name) {
  if (name == "classic") return classic_parameters;
  if (name == "elastic") return elastic_parameters;
  if (name == "radar") return radar_parameters;
  if (const source_kind* kind = find_source_kind(name)) return kind->parameters;
  throw py::value_error("no parameter table '" + name + "'");
}

const parameter& parameter_named(const std::string& table, const std::string& name) {
  // The pointer leads into the table itself, not into the temporary span, so the reference
  // returned stays good after this call. A null pointer means that the table has no such name.
  const parameter* p = find_parameter(table_named(table), name);
  if (!p) throw py::value_error("no parameter '" + name + "'");
  return *p;
}

py::list table_rows(std::span<const parameter> table) {
  py::list rows;
  for (const parameter& p : table) {
    // A new dict for each parameter: the list holds references, so one dict reused across the
    // passes would make all rows show the last parameter.
    py::dict row;
    row["name"] = std::string(p.name);
    row["label"] = std::string(p.label);
    row["unit"] = std::string(p.unit);
    row["default"] = p.fallback;
    row["low"] = p.range.low;
    row["high"] = p.range.high;
    row["low_allowed"] = p.range.low_allowed;
    row["high_allowed"] = p.range.high_allowed;
    row["range"] = range_text(p);
    row["help"] = std::string(p.help);
    rows.append(row);
  }
  return rows;
}


void require_lattice_shape(const py::array& array, const char* what) {
  // The number of dimensions is tested first because shape(0) or shape(1) of an array with fewer
  // dimensions raises an error of its own. The message spells out 512 while the test uses
  // lattice_side, so the two have to change together.
  if (array.ndim() != 2 || array.shape(0) != lattice_side || array.shape(1) != lattice_side)
    throw py::value_error(std::string(what) + " must be a 512 x 512 array");
}

// Three 512 x 512 float32 arrays of a grid, lattice order.
py::tuple grid_arrays(const disp_grid& grid) {
  // The new arrays start uninitialised; the loops below write each element once. They are
  // C-contiguous, which lets one flat index address them through plain pointers.
  float_array east({lattice_side, lattice_side}), north({lattice_side, lattice_side}),
      up({lattice_side, lattice_side});
  float *e = east.mutable_data(), *n = north.mutable_data(), *u = up.mutable_data();
  for (int row = 0; row < lattice_side; ++row)
    for (int column = 0; column < lattice_side; ++column) {
      const disp_vector& d = grid.at(row, column);
      // The same index function serves the lattice arrays and the pictures, and grid_from reads
      // with it too. A point therefore keeps its place when arrays made here are passed back in.
      const std::size_t at = image8::index(row, column);
      e[at] = east_of(d);
      n[at] = north_of(d);
      u[at] = up_of(d);
    }
  return py::make_tuple(east, north, up);
}

// The grid file's bytes of three arrays (record_of), for
// the core's pictures and the grid file.
struct grid_of_arrays {
  std::unique_ptr<std::array<std::byte, grid_file_bytes>> bytes;
  // The view is made anew from the bytes held here at each call. Callers keep the owner alive
  // while they use it, either in a local or as a temporary within one full expression, which lives
  // until that expression ends.
  grid_view view() const { return grid_view(grid_bytes(*bytes)); }
};

// Checks the three shapes, gathers the arrays into records and encodes those as the grid file's
// bytes. The pictures are thus drawn from the same form that write_out puts on disk. The checks
// must come first, since the loops read through raw pointers without bounds.
grid_of_arrays grid_from(const float_array& east, const float_array& north, const float_array& up) {
  require_lattice_shape(east, "east");
  require_lattice_shape(north, "north");
  require_lattice_shape(up, "up");
  const grid_buffer grid = allocate_disp_grid();
  const float *e = east.data(), *n = north.data(), *u = up.data();
  for (int row = 0; row < lattice_side; ++row)
    for (int column = 0; column < lattice_side; ++column) {
      const std::size_t at = image8::index(row, column);
      grid->at(row, column) = record_of(e[at], n[at], u[at]);
    }
  // The buffer is allocated without being cleared, so its bytes have no defined value until
  // encode_disp_grid has filled them. It must not be viewed before that.
  grid_of_arrays out{std::make_unique_for_overwrite<std::array<std::byte, grid_file_bytes>>()};
  encode_disp_grid(*grid, *out.bytes);
  return out;
}

byte_array picture_array(const image8& image) {
  byte_array out({image_side, image_side});
  // The copy gives Python an array with its own memory, so the image may be freed as soon as this
  // returns. One pixel is one byte, and image_pixels must equal image_side squared.
  std::memcpy(out.mutable_data(), image.pixels.data(), image_pixels);
  return out;
}

std::unique_ptr<image8> image_from(const byte_array& picture) {
  // This check is what bounds the copy below: it tests against lattice_side, while the length
  // copied is image_pixels, so the lattice and the image must keep the same size.
  require_lattice_shape(picture, "the picture");
  auto image = std::make_unique_for_overwrite<image8>();
  std::memcpy(image->pixels.data(), picture.data(), image_pixels);
  return image;
}

fringe_palette palette_from(const byte_array& colours) {
  if (colours.ndim() != 2 || colours.shape(0) != 256 || colours.shape(1) != 3)
    throw py::value_error("the palette must be a 256 x 3 array");
  fringe_palette palette;
  const std::uint8_t* c = colours.data();
  // Turns rows of three bytes into three separate tables of 256. Colour 2, for example, is read
  // from bytes 6, 7 and 8. The palette function below does the reverse with the same arithmetic.
  for (std::size_t i = 0; i < 256; ++i) {
    palette.red[i] = c[3 * i];
    palette.green[i] = c[3 * i + 1];
    palette.blue[i] = c[3 * i + 2];
  }
  return palette;
}

void write_bytes(const std::string& path, std::span<const std::byte> bytes) {
  // The callers pass bytes that are already complete, so a failure while encoding is raised before
  // this point and the existing file is not touched.
  file_job([&] { replace_file(path, bytes); });
}


// The points evaluated at a time within a block, on the stack.
constexpr std::size_t point_part = 256;

// Evaluates `model` (elastic_model or source_model) at the n points into the
// three outputs, in blocks of `block` points on the pool's threads, while the
// interpreter's lock is released; the calling thread checks for a signal
// (Ctrl-C) between its blocks, each well under 0.2 s. False when a signal
// stopped it (the error is set, to be raised with the lock held).
template <class Model>
bool points_on_pool(const Model& model, const double* e, const double* n, std::size_t count,
                    std::size_t block, double* oe, double* on, double* ou) {
  // The caller must have released the interpreter's lock. A block writes only the outputs from
  // first up to end, so blocks that do not overlap need no lock among themselves. The worker code
  // uses plain memory and no Python object.
  return for_blocks(
      count, block, fill_threads(),
      [&](std::size_t first, std::size_t end) {
        // Declared inside the task so that each running block has its own buffer. Its fixed size
        // is why the range is walked in parts.
        enu_displacement d[point_part];
        for (std::size_t from = first; from < end; from += point_part) {
          // The last part may be short: a range of 600 points is done as 256, 256 and 88. Without
          // the minimum the model would read and write past the end of the arrays.
          const std::size_t k = std::min(point_part, end - from);
          model.at_points(e + from, n + from, k, d);
          for (std::size_t i = 0; i < k; ++i) {
            oe[from + i] = d[i].east;
            on[from + i] = d[i].north;
            ou[from + i] = d[i].up;
          }
        }
      },
      [] {
        // PyErr_CheckSignals needs the lock, which is held for this one call only. A nonzero
        // result leaves the Python error set, and false then ends the run. On a thread other than
        // Python's main one the call runs no handler and returns 0.
        const py::gil_scoped_acquire locked;
        return PyErr_CheckSignals() == 0;
      });
}

}  // namespace

// The fault from the elastic table's values in its order; ValueError with the
// first refusal.
elastic_fault elastic_from(const std::vector<double>& values) {
  // The count must be right before the loop, which uses the position of a value to index
  // elastic_fields.
  if (values.size() != std::size(elastic_fields))
    throw py::value_error("expected " + std::to_string(std::size(elastic_fields)) + " values");
  elastic_fault f{};
  // Each table entry is a pointer to a member, so value i goes to the field that elastic_fields
  // names at i. The order of elastic_fields must match elastic_parameters, because callers give
  // their values in the latter's order and write_nc pairs the two by index.
  for (std::size_t i = 0; i < values.size(); ++i) f.*elastic_fields[i] = values[i];
  // Asked once all fields are set, as the refusal is given the whole fault.
  if (const std::string why = elastic_refusal(f); !why.empty()) throw py::value_error(why);
  return f;
}

// The sources of (kind word, values in its table's order) pairs; ValueError
// "source 2: depth: ..." (counted from 1) for the first refused.
std::vector<model_source> sources_from(const std::vector<std::pair<std::string, std::vector<double>>>& list) {
  // An empty list has to be refused here: model_at divides by the number of sources and relies on
  // there being at least one.
  if (list.empty()) throw py::value_error("an empty list: a model needs at least one source");
  if (list.size() > max_sources)
    throw py::value_error(std::to_string(list.size()) + " sources, more than the " +
                          std::to_string(max_sources) + " a model takes");
  std::vector<model_source> sources;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const std::string where = "source " + std::to_string(k + 1) + ": ";
    const source_kind* kind = find_source_kind(list[k].first);
    if (!kind) throw py::value_error(where + "no kind '" + list[k].first + "'; the kinds are " + source_kind_words());
    // By the time source_refusal sees the source, it has exactly one value for each row of its
    // kind's table.
    if (list[k].second.size() != kind->parameters.size())
      throw py::value_error(where + "expected " + std::to_string(kind->parameters.size()) + " values");
    // The source refers to its kind by pointer, into the entry that find_source_kind returned. It
    // joins the list only after its own check has passed, so the result never holds a refused
    // source.
    model_source s{kind, list[k].second};
    if (const std::string why = source_refusal(s); !why.empty()) throw py::value_error(where + why);
    sources.push_back(std::move(s));
  }
  return sources;
}


// The body runs when Python imports the module. The tables become ordinary attributes built at
// that time, while the functions do their work at each call. pybind11 requires the name given here
// to match the name of the compiled module.
PYBIND11_MODULE(_slipkit, m) {
  m.doc() = "The slipkit core, compiled; use the package slipkit over it.";
  // Makes FileFailure a subclass of OSError, so "except OSError" catches it. Without the
  // registration pybind11 would translate the exception by its C++ base class and raise
  // RuntimeError.
  py::register_exception<file_failure>(m, "FileFailure", PyExc_OSError);

  m.attr("version") = SLIPKIT_VERSION;
  m.attr("classic_parameters") = table_rows(classic_parameters);
  m.attr("elastic_parameters") = table_rows(elastic_parameters);
  m.attr("radar_parameters") = table_rows(radar_parameters);
  py::list source_kind_rows;
  // The word in each tuple is the one sources_from looks up, and the rows stand in the order in
  // which it expects that kind's values.
  for (const source_kind& kind : source_kinds)
    source_kind_rows.append(py::make_tuple(std::string(kind.word), std::string(kind.label),
                                           table_rows(kind.parameters)));
  m.attr("source_kinds") = source_kind_rows;
  m.attr("max_sources") = max_sources;
  py::list kinds;
  for (const fault_kind& kind : fault_kinds)
    kinds.append(py::make_tuple(std::string(kind.word), std::string(kind.label)));
  m.attr("fault_kinds") = kinds;
  py::list components;
  for (const component_row& row : grid_components) components.append(std::string(row.word));
  m.attr("components") = components;

  m.def("number_text", &number_text, "The shortest decimal that reads back as the value.");
  m.def(
      "read_number",
      [](const std::string& table, const std::string& name, const std::string& token) {
        // An empty table name skips the lookup, and with it any range: the name argument is then
        // ignored and only the form of the number counts.
        if (table.empty()) {  // a length of no table: the number rule alone
          const decimal_result number = parse_decimal_real(token);
          if (number.state != decimal_result::status::ok)
            throw py::value_error(decimal_refusal(number.state, token));
          return number.value;
        }
        // The table and the name are resolved before the token is read, so an unknown one is
        // reported first. An answer without a value carries the reason in its refusal.
        const parameter_answer answer = read_parameter(parameter_named(table, name), token);
        if (!answer.value) throw py::value_error(answer.refusal);
        return *answer.value;
      },
      "A typed answer's value by the tool's number rule and the range (table '' for the rule "
      "alone); ValueError otherwise.");
  m.def(
      "range_refusal",
      [](const std::string& table, const std::string& name, double value) {
        return range_refusal(parameter_named(table, name), value);
      },
      "Why a value is out of the parameter's range, or ''.");

  m.def(
      "classic_grid",
      [](const std::string& word, double strike, double alpha) {
        const std::optional<fault_type> type = fault_type_from_word(word);
        // The refusal gets the first two characters of the word and whether more followed:
        // "strike" is passed as "st" with true, "s" as "s" with false.
        if (!type) throw py::value_error("type: " + fault_type_refusal(word.substr(0, 2), word.size() > 2));
        const fault f{*type, strike, alpha};
        if (!fault_is_finite(f)) throw py::value_error("strike: " + strike_refusal(number_text(strike)));
        const grid_buffer grid = allocate_disp_grid();
        {
          // The lock is released for the filling alone, which touches no Python object. The
          // closing brace takes it back, and that must happen before grid_arrays creates its
          // arrays. The other grid functions use the same braces for the same reason.
          py::gil_scoped_release unlocked;
          fill_disp_grid_parallel(f, *grid, fill_threads());
        }
        return py::make_tuple(grid_arrays(*grid), classic_title(f));
      },
      "The classic grid (east, north, up) and its title; ValueError for a refused answer.");
  m.def(
      "elastic_title",
      [](const std::vector<double>& values) { return elastic_title(elastic_from(values)); },
      "The title of an elastic grid of the fault given in the table's order.");
  m.def(
      "elastic_grid",
      [](const std::vector<double>& values) {
        // Converted before the lock is released, so that a refusal is raised while this thread
        // still holds it.
        const elastic_fault f = elastic_from(values);
        const grid_buffer grid = allocate_disp_grid();
        {
          py::gil_scoped_release unlocked;
          fill_elastic_grid_parallel(f, *grid, fill_threads());
        }
        return grid_arrays(*grid);
      },
      "The elastic grid (east, north, up) of the fault given in the table's order.");
  m.def(
      "elastic_at",
      [](const double_array& east_km, const double_array& north_km,
         const std::vector<double>& values) {
        const elastic_fault f = elastic_from(values);
        // The numbers of dimensions are compared first, so that std::equal never reads beyond the
        // end of the second shape.
        if (east_km.ndim() != north_km.ndim() ||
            !std::equal(east_km.shape(), east_km.shape() + east_km.ndim(), north_km.shape()))
          throw py::value_error("east and north must have the same shape");
        // The outputs take the shape of the input, whatever its dimensions. The evaluation itself
        // runs over the flat count: a 3 x 4 array is 12 points, and an array without dimensions is
        // one.
        const std::vector<py::ssize_t> shape(east_km.shape(), east_km.shape() + east_km.ndim());
        double_array east(shape), north(shape), up(shape);
        // The pointers are taken while the lock is held; after that the workers need only the
        // memory. The arrays are C-contiguous, so element i of each belongs to the same point.
        const double *e = east_km.data(), *n = north_km.data();
        double *oe = east.mutable_data(), *on = north.mutable_data(), *ou = up.mutable_data();
        const auto count = static_cast<std::size_t>(east_km.size());
        bool finished;
        {
          py::gil_scoped_release unlocked;
          // A block of 4096 points is 16 full parts of point_part.
          finished = points_on_pool(elastic_model(f), e, n, count, 4096, oe, on, ou);
        }
        // Must stay outside the braces: error_already_set fetches the pending Python error, which
        // needs the lock. The outputs are then only partly filled and are dropped.
        if (!finished) throw py::error_already_set();
        return py::make_tuple(east, north, up);
      },
      "The elastic model at points km east and north of the centre, in metres.");

  using source_pairs = std::vector<std::pair<std::string, std::vector<double>>>;
  m.def(
      "model_title", [](const source_pairs& list) { return model_title(sources_from(list)); },
      "The title of a model's grid of (kind, values) sources.");
  m.def(
      "model_grid",
      [](const source_pairs& list, double cell) {
        // Converting the sources may raise ValueError, so it is done with the lock held. The
        // source_model is built inside the released section and must therefore use no Python
        // object.
        const std::vector<model_source> sources = sources_from(list);
        const grid_buffer grid = allocate_disp_grid();
        {
          py::gil_scoped_release unlocked;
          fill_model_grid_parallel(source_model(sources, cell), *grid, fill_threads());
        }
        return grid_arrays(*grid);
      },
      "The grid (east, north, up) of a model of (kind, values) sources on a lattice of `cell` km.");
  m.def(
      "model_at",
      [](const double_array& east_km, const double_array& north_km, const source_pairs& list) {
        const std::vector<model_source> sources = sources_from(list);
        // Unlike elastic_at, this takes flat arrays only. The dimensions are tested before
        // shape(0) is asked for.
        if (east_km.ndim() != 1 || north_km.ndim() != 1 || east_km.shape(0) != north_km.shape(0))
          throw py::value_error("east and north must be flat arrays of one length");
        const auto count = static_cast<std::size_t>(east_km.size());
        double_array east(count), north(count), up(count);
        const double *e = east_km.data(), *n = north_km.data();
        double *oe = east.mutable_data(), *on = north.mutable_data(), *ou = up.mutable_data();
        bool finished;
        {
          // Blocks the smaller the more sources there are, so that Ctrl-C is
          // still seen within a fraction of a second.
          py::gil_scoped_release unlocked;
          // Integer division shares 4096 among the sources and rounds down to whole parts of 256.
          // One source gives 4096; three give 1365, then 5 parts, so 1280; five give 819, then 3
          // parts, so 768. A share below 256 would round to 0, which the maximum lifts to one
          // part.
          const std::size_t block =
              std::max<std::size_t>(point_part, 4096 / sources.size() / point_part * point_part);
          finished = points_on_pool(source_model(sources, 1), e, n, count, block, oe, on, ou);
        }
        // Raised once the lock is held again, as in elastic_at.
        if (!finished) throw py::error_already_set();
        return py::make_tuple(east, north, up);
      },
      "A model of (kind, values) sources at points km east and north of the centre, in metres.");

  m.def(
      "line_of_sight",
      [](const float_array& east, const float_array& north, const float_array& up,
         double heading, double incidence) {
        // The values come from the encoded records, the same form that cycle_raster draws from,
        // with the look built from the same two angles.
        const grid_of_arrays grid = grid_from(east, north, up);
        const fringe_rule rule{grid_component::los, 1, radar_look(heading, incidence)};
        double_array out({lattice_side, lattice_side});
        double* o = out.mutable_data();
        for (int row = 0; row < lattice_side; ++row)
          for (int column = 0; column < lattice_side; ++column)
            o[image8::index(row, column)] = component_value(grid.view().at(row, column), rule);
        return out;
      },
      "The motion towards the satellite at every lattice point, lattice order.");
  m.def(
      "phase_raster",
      [](const float_array& east, const float_array& north, const float_array& up) {
        const grid_of_arrays grid = grid_from(east, north, up);
        const auto image = std::make_unique_for_overwrite<image8>();
        fill_phase_raster(grid.view(), *image);
        return picture_array(*image);
      },
      "The classic fringe picture of the east component.");
  m.def(
      "cycle_raster",
      [](const float_array& east, const float_array& north, const float_array& up,
         const std::string& component, double cycle, double heading, double incidence) {
        // An unknown word is refused before the arrays are checked and encoded.
        const std::optional<grid_component> which = component_from_word(component);
        if (!which) throw py::value_error("component: unknown '" + component + "'");
        const grid_of_arrays grid = grid_from(east, north, up);
        // The look is computed whichever component is chosen, so both angles have to be passed
        // even for one that is not a line of sight.
        const fringe_rule rule{*which, cycle, radar_look(heading, incidence)};
        const auto image = std::make_unique_for_overwrite<image8>();
        fill_cycle_raster(grid.view(), rule, *image);
        return picture_array(*image);
      },
      "The fringe picture of a component, one colour cycle per `cycle` of it.");
  m.def("half_wavelength_m", &half_wavelength_m, "Half a wavelength in cm, in metres.");
  m.def(
      "palette",
      [] {
        const fringe_palette palette = build_fringe_palette();
        byte_array out({256, 3});
        std::uint8_t* o = out.mutable_data();
        // Lays the three tables out as rows of red, green and blue: colour 10 fills bytes 30, 31
        // and 32. palette_from accepts this array unchanged.
        for (std::size_t i = 0; i < 256; ++i) {
          o[3 * i] = palette.red[i];
          o[3 * i + 1] = palette.green[i];
          o[3 * i + 2] = palette.blue[i];
        }
        return out;
      },
      "The fringe colours, 256 x 3 (red, green, blue).");
  m.def(
      "arrow_raster",
      [](const float_array& east, const float_array& north, const float_array& up,
         std::optional<double> keep, double reach) {
        const grid_of_arrays grid = grid_from(east, north, up);
        const auto image = std::make_unique_for_overwrite<image8>();
        // With None the predicate accepts each arrow it is asked about. With a number the arrows
        // are thinned by the rule that the thinarrows program uses.
        if (keep)
          render_arrows(grid.view(), *image, keep_by_fraction(*keep), reach);
        else
          render_arrows(grid.view(), *image, [] { return true; }, reach);
        return picture_array(*image);
      },
      "The arrow picture, a horizontal motion of `reach` 20 pixels long.");
  m.def(
      "arrow_scale",
      [](const float_array& east, const float_array& north, const float_array& up) {
        // The temporary grid lives until the end of the full expression, so the view is valid
        // throughout both calls.
        return round_scale(largest_sample_motion(grid_from(east, north, up).view()));
      },
      "A round arrow scale for the grid's largest sampled motion.");
  m.attr("classic_reach") = classic_reach;
  // A length that would draw one blob or one colour: (at_least, bound), or None.
  const auto bound_tuple = [](const std::optional<length_bound>& refused) -> py::object {
    // The return type is spelled out because None and a tuple are different C++ types, and a
    // lambda cannot deduce one type from both.
    if (!refused) return py::none();
    return py::make_tuple(refused->at_least, refused->bound);
  };
  // The helper is captured by copy: Python calls these functions after the module's setup has
  // returned, when a reference to that local would dangle.
  m.def(
      "arrow_reach_refusal",
      [bound_tuple](const float_array& east, const float_array& north, const float_array& up,
                    double reach) {
        return bound_tuple(arrow_reach_refusal(grid_from(east, north, up).view(), reach));
      },
      "(at_least, bound) when arrows of `reach` would be one blob or under a pixel, else None.");
  m.def(
      "cycle_refusal",
      [bound_tuple](const float_array& east, const float_array& north, const float_array& up,
                    const std::string& component, double cycle, double heading, double incidence) {
        const std::optional<grid_component> which = component_from_word(component);
        if (!which) throw py::value_error("component: unknown '" + component + "'");
        // Built from the same parts as the rule in cycle_raster, so that the refusal judges the
        // cycle which would be drawn.
        const fringe_rule rule{*which, cycle, radar_look(heading, incidence)};
        return bound_tuple(cycle_refusal(grid_from(east, north, up).view(), rule));
      },
      "(at_least, bound) when the cycle would paint one colour, else None.");
  m.def("round_scale", &round_scale, "The least of 1, 2 and 5 times a power of ten at least the value.");

  m.def(
      "read_out",
      [](const std::string& path) {
        // The file object is kept in a local for as long as its view is read. The records are then
        // copied into a displacement grid, the type that grid_arrays takes.
        const grid_file file = file_job([&] { return read_disp_grid(path); });
        const grid_view view = file.view();
        const grid_buffer grid = allocate_disp_grid();
        for (int column = 0; column < lattice_side; ++column)
          for (int row = 0; row < lattice_side; ++row) grid->at(row, column) = view.at(row, column);
        return grid_arrays(*grid);
      },
      "The grid (east, north, up) of a grid file; OSError when it cannot be read.");
  // The arrays are checked and encoded as an argument, before write_bytes starts. A wrong shape is
  // thus a ValueError and leaves the file alone, and the temporary keeps the bytes alive through
  // the write.
  m.def(
      "write_out",
      [](const std::string& path, const float_array& east, const float_array& north,
         const float_array& up) { write_bytes(path, *grid_from(east, north, up).bytes); },
      "Replaces the file with the grid file of the arrays.");
  m.def(
      "write_nc",
      [](const std::string& path, const float_array& east, const float_array& north,
         const float_array& up, const std::string& title, const std::string& history,
         const std::string& source, std::optional<std::vector<double>> elastic,
         std::optional<source_pairs> sources, double cell) {
        const grid_of_arrays grid = grid_from(east, north, up);
        grid_description about;
        about.title = title;
        about.history = history;
        about.source = source;
        // When both are given, the sources win and the elastic values are not looked at. Either
        // list is checked here, outside the file job, so a refusal stays a ValueError.
        if (sources) {
          describe_sources(about, sources_from(*sources), cell);
        } else if (elastic) {
          const elastic_fault f = elastic_from(*elastic);
          about.elastic = true;
          // An elastic grid takes its cell from the fault's own values; the cell argument is used
          // for sources only.
          about.cell = f.cell;
          // Name i is paired with field i, so the two tables need the same length and order.
          // elastic_from has already checked the number of values.
          for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
            about.parameters.emplace_back(elastic_parameters[i].name, f.*elastic_fields[i]);
        }
        // The whole file is encoded in memory first and written only if that succeeded.
        const auto bytes = file_job([&] {
          try {
            return encode_netcdf_grid(grid.view(), about, place_of(about), fill_threads());
          } catch (const std::runtime_error& failure) {
            // The encoder is not given the path, so it is added to the message here. The rethrown
            // std::runtime_error is then caught by file_job and becomes OSError.
            throw std::runtime_error("cannot write " + path + ": " + failure.what());
          }
        });
        write_bytes(path, bytes);
      },
      "Replaces the file with the tool's netCDF of the grid, elastic when its "
      "fault's values are given in the table's order, or a model's (kind, values) "
      "sources on a lattice of `cell` km.",
      py::arg("path"), py::arg("east"), py::arg("north"), py::arg("up"), py::arg("title"),
      py::arg("history"), py::arg("source"), py::arg("elastic"), py::arg("sources") = py::none(),
      py::arg("cell") = 0.0);
  m.def(
      "lattice_axes",
      [](double cell) {
        // The y axis runs opposite to the grid's rows: y[0] is the southernmost value, while row 0
        // of the grid arrays is north. Row 0 therefore belongs to y[511].
        py::array_t<double> x(lattice_side), y(lattice_side);
        for (int i = 0; i < lattice_side; ++i) {
          x.mutable_data()[i] = lattice_x(i, cell);
          y.mutable_data()[i] = lattice_y(i, cell);
        }
        return py::make_tuple(x, y);
      },
      "The tool's x and y in km for a cell of that size: y increasing, from the south.");
  m.def(
      "variable_texts",
      [](bool elastic) {
        py::dict all;
        for (const variable_texts& variable : lattice_variable_texts(elastic, false)) {
          py::dict texts;
          for (const auto& [name, value] : variable.texts) texts[py::str(name)] = value;
          all[py::str(variable.name)] = texts;
        }
        return all;
      },
      "The text attributes of each variable of the tool's netCDF, for either model.");
  m.def(
      "read_nc",
      [](const std::string& path) {
        // The inner handler puts the action and the path before the reader's reason, and the outer
        // file_job turns the result into OSError.
        const decoded_grid read = file_job([&] {
          try {
            return read_netcdf_grid(path);
          } catch (const std::runtime_error& failure) {
            throw std::runtime_error("cannot read " + path + ": " + failure.what());
          }
        });
        return py::make_tuple(grid_arrays(*read.records), read.elastic, read.cell);
      },
      "The grid (east, north, up) of the tool's netCDF, whether it is elastic, and its cell.");
  m.def(
      "write_picture",
      [](const std::string& path, const std::string& format, const byte_array& picture,
         std::optional<byte_array> colours) {
        // The picture and the palette are converted outside the file jobs, so a wrong shape is a
        // ValueError.
        const auto image = image_from(picture);
        if (colours) {
          const fringe_palette palette = palette_from(*colours);
          // The TIFF writers take the path themselves, whereas PNG is encoded in memory and handed
          // to write_bytes. Only "tif" is compared, so another format word takes the PNG branch.
          if (format == "tif") return file_job([&] { write_tiff_palette8(path, *image, palette); });
          // The encoding needs a file job of its own, because it runs as an argument before the
          // one inside write_bytes begins.
          write_bytes(path, file_job([&] { return encode_png_palette8(*image, palette); }));
        } else {
          if (format == "tif") return file_job([&] { write_tiff_gray8(path, *image); });
          write_bytes(path, file_job([&] { return encode_png_gray8(*image); }));
        }
      },
      "Replaces the file with the picture as TIFF ('tif') or PNG ('png'), with a palette or gray.");

  // Both add their functions to this same module during import; the fit calls back into
  // sources_from above to convert its sources.
  bind_observations(m);
  bind_fit(m);
}
