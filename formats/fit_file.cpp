/*
 * Turns the result of a fit into a neutral description of a file, made of dimensions, variables
 * and attributes, and carries that description through a message. best_model_grid computes the
 * displacement grid that fit_layout places beside the estimates, samples, minima and data.
 * put_fit_file then writes the description field by field and get_fit_file reads it back in the
 * same order, so a change to one needs the same change in the other. The reader also checks that
 * each variable holds as many values as its dimensions call for, a rule fit_layout must keep when
 * it fills them.
 */
#include "slipkit/fit_netcdf.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "slipkit/grid_layout.hpp"
#include "slipkit/parallel_fill.hpp"

namespace slipkit {

namespace {

// Its units and long_name, either left out when empty.
std::vector<std::pair<std::string, std::string>> described(std::string units,
                                                           std::string long_name) {
  // Leaving out an empty text means the variable gets no such attribute, rather than one with an
  // empty value. Units come first when both are present.
  std::vector<std::pair<std::string, std::string>> texts;
  if (!units.empty()) texts.emplace_back("units", std::move(units));
  if (!long_name.empty()) texts.emplace_back("long_name", std::move(long_name));
  return texts;
}

// Builds a variable whose values are doubles whatever its type; the type travels beside them, as
// `whole` does for counts and indices. The list of words stays empty.
fit_variable numbers(std::string name, std::vector<std::string> dimensions, std::string units,
                     std::string long_name, std::vector<double> values,
                     fit_value_type type = fit_value_type::real) {
  return {std::move(name), std::move(dimensions), type,
          described(std::move(units), std::move(long_name)), std::move(values), {}};
}

// Builds a text variable over a single dimension, with one string for each entry. Its numbers stay
// empty, and get_fit_file counts the words instead.
fit_variable words(std::string name, std::string dimension, std::string long_name,
                   std::vector<std::string> values) {
  return {std::move(name), {std::move(dimension)}, fit_value_type::text,
          described("", std::move(long_name)), {}, std::move(values)};
}

}  // namespace

// Computes the model on the lattice and reorders it from the grid's own rows into arrays that
// follow the y axis. The origin is only recorded and does not enter the computation.
fit_grid best_model_grid(std::span<const model_source> sources, double cell,
                         const std::optional<geo_origin>& origin, unsigned threads) {
  const source_model model(sources, cell);
  const grid_buffer grid = allocate_disp_grid();
  fill_model_grid_parallel(model, *grid, threads);
  fit_grid out;
  out.cell = cell;
  out.origin = origin;
  // One loop serves both axes because the lattice is square.
  for (int i = 0; i < lattice_side; ++i) {
    out.x.push_back(lattice_x(i, cell));
    out.y.push_back(lattice_y(i, cell));
  }
  out.east.resize(lattice_points);
  out.north.resize(lattice_points);
  out.up.resize(lattice_points);
  for (int j = 0; j < lattice_side; ++j)
    for (int column = 0; column < lattice_side; ++column) {
      // lattice_row turns the index j along y into the grid's row number, so that line j of the
      // output belongs to y[j]. Using j directly would tie the values to the wrong coordinates
      // wherever the two orders differ.
      const disp_vector d = grid->at(lattice_row(j), column);
      // Points are stored line by line with x running fastest, which matches the dimensions {"y",
      // "x"} given in fit_layout. With j = 2 and column = 5 the index is 2 * lattice_side + 5.
      const std::size_t at = std::size_t(j) * lattice_side + std::size_t(column);
      out.east[at] = east_of(d);
      out.north[at] = north_of(d);
      out.up[at] = up_of(d);
    }
  return out;
}

// Lists the fitted parameters and then the data sets, each parted by commas. Parameters "depth"
// and "slip" with the sets "a" and "b" give "A fit of depth, slip to a, b".
std::string fit_title(const fit_problem& problem, const fit_result& result) {
  std::string title = "A fit of";
  for (std::size_t k = 0; k < result.parameters.size(); ++k)
    title += (k ? ", " : " ") + result.parameters[k].name;
  title += " to";
  for (std::size_t s = 0; s < problem.sets.size(); ++s)
    title += (s ? ", " : " ") + problem.sets[s].name;
  return title;
}

// Relies on matching order in its inputs: result.parameters[k] belongs to problem.free[k], and
// best_misfit.sets[s] to problem.sets[s]. Neither is checked here, so a mismatch would pair
// estimates with the wrong bounds or residuals with the wrong data.
fit_file fit_layout(const fit_problem& problem, const fit_result& result, const fit_grid& grid,
                    const fit_file_about& about) {
  const std::size_t n = problem.free.size();
  fit_file file;
  // Adds up the sets' own counts to size the "datum" dimension. The datum variables are filled
  // from set.data further down, so each count must equal the number of data in its set.
  const std::size_t data = [&] {
    std::size_t count = 0;
    for (const set_misfit& set : result.best_misfit.sets) count += set.count;
    return count;
  }();
  // The lengths are fixed here and the variables refer to them by name. Each variable added below
  // must hold the product of its dimensions' lengths, or get_fit_file rejects the message.
  file.dimensions = {{"parameter", n},
                     {"sample", result.sample_chi_square.size()},
                     {"minimum", result.minima.size()},
                     {"set", result.best_misfit.sets.size()},
                     {"correction", 3},
                     {"datum", data},
                     {"y", grid.y.size()},
                     {"x", grid.x.size()}};
  std::vector<std::string> names, units;
  std::vector<double> lower, upper, best, median, low, high, r_hat;
  // Turns the list of estimates into one column for each property, since the file holds a variable
  // per property along "parameter".
  for (std::size_t k = 0; k < n; ++k) {
    const parameter_estimate& e = result.parameters[k];
    names.push_back(e.name);
    units.push_back(e.unit);
    lower.push_back(problem.free[k].low);
    upper.push_back(problem.free[k].high);
    best.push_back(e.best);
    median.push_back(e.median);
    low.push_back(e.low);
    high.push_back(e.high);
    r_hat.push_back(e.r_hat);
  }
  auto& v = file.variables;
  v.push_back(words("parameter", "parameter", "the free parameter's name", names));
  v.push_back(words("unit", "parameter", "the free parameter's unit", units));
  v.push_back(numbers("lower_bound", {"parameter"}, "", "the search's lower bound", lower));
  v.push_back(numbers("upper_bound", {"parameter"}, "", "the search's upper bound", upper));
  v.push_back(numbers("best", {"parameter"}, "", "the value at the best minimum", best));
  v.push_back(numbers("median", {"parameter"}, "", "the posterior's median", median));
  v.push_back(numbers("low", {"parameter"}, "", "the posterior's 2.5 % percentile", low));
  v.push_back(numbers("high", {"parameter"}, "", "the posterior's 97.5 % percentile", high));
  v.push_back(numbers("r_hat", {"parameter"}, "1", "the split R-hat over the chains", r_hat));
  // The variable is left out when no true values were given. When present, they must number one
  // for each free parameter, in the same order.
  if (!about.truth.empty())
    v.push_back(numbers("truth", {"parameter"}, "", "the true value, as given", about.truth));

  // Rebuilds each sample's chain number from the chains lying one after another. Two chains of
  // three samples give 0, 0, 0, 1, 1, 1, so chains times samples_per_chain must equal the length
  // of "sample".
  std::vector<double> chain;
  for (std::size_t c = 0; c < result.chains; ++c)
    chain.insert(chain.end(), result.samples_per_chain, double(c));
  // A flat array with the parameter running fastest: with 4 parameters, the values of sample 2
  // start at index 8.
  v.push_back(numbers("samples", {"sample", "parameter"}, "",
                      "the posterior's samples, chain after chain", result.samples));
  v.push_back(numbers("chain", {"sample"}, "1", "the chain of the sample, from 0", chain,
                      fit_value_type::whole));
  v.push_back(numbers("sample_chi_square", {"sample"}, "1", "the sample's chi-square",
                      result.sample_chi_square));

  std::vector<std::string> what;
  std::vector<double> values, chi_square, within;
  for (const fit_minimum& m : result.minima) {
    what.push_back(m.what);
    // Each minimum adds its whole row of parameter values, which gives the order that {"minimum",
    // "parameter"} calls for. A minimum must therefore have one value for each free parameter.
    values.insert(values.end(), m.values.begin(), m.values.end());
    chi_square.push_back(m.chi_square);
    within.push_back(m.within_noise);
  }
  v.push_back(words("minimum_what", "minimum", "best, conjugate plane or another minimum", what));
  v.push_back(numbers("minimum_values", {"minimum", "parameter"}, "",
                      "the free parameters at the minimum", values));
  v.push_back(numbers("minimum_chi_square", {"minimum"}, "1", "the chi-square at the minimum",
                      chi_square));
  v.push_back(numbers("minimum_within_noise", {"minimum"}, "1",
                      "1 when the data cannot tell the minimum from the best", within,
                      fit_value_type::whole));

  std::vector<std::string> set_names;
  std::vector<double> count, rms, explained, set_chi, correction;
  std::vector<double> datum_set, dx, dy, value, sigma, model, residual;
  // Fills two levels at once: one entry for each set, and one for each datum with the sets laid
  // end to end. datum_set keeps the number of the set, by which the long columns can be split
  // again.
  for (std::size_t s = 0; s < result.best_misfit.sets.size(); ++s) {
    const set_misfit& fit = result.best_misfit.sets[s];
    const data_set& set = problem.sets[s];
    set_names.push_back(fit.name);
    count.push_back(double(fit.count));
    rms.push_back(fit.rms_mm);
    explained.push_back(fit.explained);
    set_chi.push_back(fit.chi_square);
    // Exactly three numbers for each set, to fit the fixed length of the "correction" dimension.
    correction.insert(correction.end(), fit.correction, fit.correction + 3);
    for (std::size_t k = 0; k < set.data.size(); ++k) {
      const datum& d = set.data[k];
      datum_set.push_back(double(s));
      // A datum has no coordinates of its own but an index into its set's points, so several data
      // may share a point, whose position is then repeated.
      dx.push_back(set.x[d.point]);
      dy.push_back(set.y[d.point]);
      value.push_back(d.value);
      sigma.push_back(d.sigma);
      // The modelled values and residuals lie in the order of set.data, so the same k picks the
      // matching entry.
      model.push_back(fit.model[k]);
      residual.push_back(fit.residual[k]);
    }
  }
  v.push_back(words("set_name", "set", "the data set's file", set_names));
  v.push_back(numbers("set_count", {"set"}, "1", "the set's data", count, fit_value_type::whole));
  v.push_back(numbers("set_rms_mm", {"set"}, "mm", "the weighted RMS of the residuals", rms));
  v.push_back(numbers("set_explained", {"set"}, "1", "the share of the data's variance explained",
                      explained));
  v.push_back(numbers("set_chi_square", {"set"}, "1", "the set's chi-square at the best", set_chi));
  v.push_back(numbers("set_correction", {"set", "correction"}, "m, m/km, m/km",
                      "the set's offset a and ramp b, c of a + b x + c y", correction));
  v.push_back(numbers("datum_set", {"datum"}, "1", "the datum's set, from 0", datum_set,
                      fit_value_type::whole));
  v.push_back(numbers("datum_x", {"datum"}, "km", "distance east of the map's centre", dx));
  v.push_back(numbers("datum_y", {"datum"}, "km", "distance north of the map's centre", dy));
  v.push_back(numbers("datum_value", {"datum"}, "m", "the measured motion", value));
  v.push_back(numbers("datum_sigma", {"datum"}, "m", "the one-sigma error (NaN: not given)", sigma));
  v.push_back(numbers("datum_model", {"datum"}, "m",
                      "the best model's motion, the set's correction included", model));
  v.push_back(numbers("datum_residual", {"datum"}, "m", "the measured less the modelled", residual));

  // The best model's grid, named and described as the single grid's file.
  file.origin = grid.origin;
  file.cell = grid.cell;
  // The names and texts come from the shared lattice list, and the values are chosen by name
  // below. Whether the grid is placed on the Earth is passed on, since the texts may depend on it.
  for (const variable_texts& texts : lattice_variable_texts(true, grid.origin.has_value())) {
    fit_variable g;
    g.name = texts.name;
    g.texts = texts.texts;
    // The axes are one-dimensional variables named after their own dimension, which marks them as
    // coordinates under the CF conventions. They keep the variable's default type, as no type is
    // set here.
    if (g.name == "x" || g.name == "y") {
      g.dimensions = {g.name};
      g.numbers = g.name == "x" ? grid.x : grid.y;
    } else {
      g.dimensions = {"y", "x"};
      g.type = fit_value_type::single;
      // Any name other than "east" and "north" gets the up component, so a further name in the
      // shared list would need its own case here.
      const std::vector<float>& f = g.name == "east" ? grid.east
                                    : g.name == "north" ? grid.north
                                                        : grid.up;
      // The floats are widened to double because a variable carries its numbers in that one form.
      // The widening is exact, and the type `single` says that they are to be stored as floats.
      g.numbers.assign(f.begin(), f.end());
    }
    v.push_back(std::move(g));
  }

  // One attribute holds all warnings, each on its own line. Without warnings it is an empty text
  // but is still present.
  std::string warnings;
  for (const std::string& w : result.warnings) warnings += (warnings.empty() ? "" : "\n") + w;
  file.texts = {{"Conventions", "CF-1.8"},
                {"title", about.title},
                {"history", about.history},
                {"warnings", warnings}};
  // Whole numbers are kept apart from the real ones below, so that a large seed travels as a
  // 64-bit integer and loses no digits in a double.
  file.counts = {{"seed", about.seed}, {"chains", result.chains}};
  file.numbers = {{"acceptance", result.acceptance},
                  {"mw_best", result.mw_best},
                  {"mw_median", result.mw_median},
                  {"mw_low", result.mw_low},
                  {"mw_high", result.mw_high}};
  return file;
}

// Each list goes out as its count followed by its entries, so the reader can size it before
// reading. The dimensions must come before the variables, because the reader looks up their
// lengths while it reads each variable.
void put_fit_file(message_out& out, const fit_file& file) {
  out.u32(file.origin.has_value());
  // Without an origin two zeros fill its place, which keeps the layout the same in both cases. The
  // flag before them tells the reader to drop them.
  out.f64(file.origin ? file.origin->lon : 0);
  out.f64(file.origin ? file.origin->lat : 0);
  out.f64(file.cell);
  out.u32(static_cast<std::uint32_t>(file.dimensions.size()));
  for (const auto& [name, length] : file.dimensions) {
    out.text(name);
    out.u64(length);
  }
  out.u32(static_cast<std::uint32_t>(file.variables.size()));
  for (const fit_variable& v : file.variables) {
    out.text(v.name);
    out.u32(static_cast<std::uint32_t>(v.dimensions.size()));
    for (const std::string& d : v.dimensions) out.text(d);
    out.u32(static_cast<std::uint32_t>(v.type));
    out.u32(static_cast<std::uint32_t>(v.texts.size()));
    for (const auto& [name, text] : v.texts) {
      out.text(name);
      out.text(text);
    }
    // The doubles go as their bytes in memory, with no conversion, so both ends must share the
    // same byte order and double format. A text variable sends an empty block here, followed by
    // its words.
    out.bytes(std::as_bytes(std::span(v.numbers)));
    out.u32(static_cast<std::uint32_t>(v.words.size()));
    for (const std::string& w : v.words) out.text(w);
  }
  out.u32(static_cast<std::uint32_t>(file.texts.size()));
  for (const auto& [name, text] : file.texts) {
    out.text(name);
    out.text(text);
  }
  out.u32(static_cast<std::uint32_t>(file.counts.size()));
  for (const auto& [name, value] : file.counts) {
    out.text(name);
    out.u64(value);
  }
  out.u32(static_cast<std::uint32_t>(file.numbers.size()));
  for (const auto& [name, value] : file.numbers) {
    out.text(name);
    out.f64(value);
  }
}

// Reads the fields in the order put_fit_file writes them and throws on an unknown dimension, an
// unknown type or a wrong number of values. An exception leaves no partial result, as the file is
// built in a local.
fit_file get_fit_file(message_in& in) {
  const auto damaged = [] { throw std::runtime_error("a damaged message"); };
  fit_file file;
  const bool placed = in.u32() != 0;
  // Both numbers are read whether or not the flag is set, to stay in step with the writer.
  const double lon = in.f64(), lat = in.f64();
  if (placed) file.origin = geo_origin{lon, lat};
  file.cell = in.f64();
  file.dimensions.resize(in.u32());
  for (auto& [name, length] : file.dimensions) {
    name = in.text();
    length = in.u64();
  }
  file.variables.resize(in.u32());
  for (fit_variable& v : file.variables) {
    v.name = in.text();
    v.dimensions.resize(in.u32());
    // Becomes the product of the dimensions' lengths, that is, the number of values the variable
    // must hold. It starts at 1, so a variable without dimensions holds a single value.
    std::uint64_t size = 1;
    for (std::string& d : v.dimensions) {
      d = in.text();
      const auto found = std::find_if(file.dimensions.begin(), file.dimensions.end(),
                                      [&](const auto& dimension) { return dimension.first == d; });
      if (found == file.dimensions.end()) damaged();
      size *= found->second;
    }
    // The number is compared with `text` before the cast, so that `type` holds a known value;
    // `text` must stay the last of the enumerators for this test to cover them all.
    const std::uint32_t type = in.u32();
    if (type > static_cast<std::uint32_t>(fit_value_type::text)) damaged();
    v.type = static_cast<fit_value_type>(type);
    v.texts.resize(in.u32());
    for (auto& [name, text] : v.texts) {
      name = in.text();
      text = in.text();
    }
    const auto raw = in.bytes();
    // The block must be a whole number of doubles; with 8-byte doubles, 20 bytes would leave half
    // a value over and are refused.
    if (raw.size() % sizeof(double) != 0) damaged();
    v.numbers.resize(raw.size() / sizeof(double));
    // Copied as bytes because the block may start anywhere in the message and need not be aligned
    // for a double. An empty block is skipped, as its pointers may be null, which memcpy does not
    // allow.
    if (!raw.empty()) std::memcpy(v.numbers.data(), raw.data(), raw.size());
    v.words.resize(in.u32());
    for (std::string& w : v.words) w = in.text();
    // A text variable is measured by its words, any other by its numbers. For {"sample",
    // "parameter"} with 100 samples and 4 parameters, exactly 400 numbers must have come.
    const std::size_t held = v.type == fit_value_type::text ? v.words.size() : v.numbers.size();
    if (held != size) damaged();
  }
  file.texts.resize(in.u32());
  for (auto& [name, text] : file.texts) {
    name = in.text();
    text = in.text();
  }
  file.counts.resize(in.u32());
  for (auto& [name, value] : file.counts) {
    name = in.text();
    value = in.u64();
  }
  file.numbers.resize(in.u32());
  for (auto& [name, value] : file.numbers) {
    name = in.text();
    value = in.f64();
  }
  return file;
}

}  // namespace slipkit
