/*
 * Builds models out of sources and evaluates them by adding up the sources' motions. A source is
 * only a pointer to its row of the kinds table and a list of numbers; the row's functions turn
 * those numbers into a fault or chamber model behind a common interface. A source_model makes
 * these evaluators once, then runs blocks of points through them, and the grid filler feeds it
 * lattice columns. Values are not checked on the way, so source_refusal has to come before a model
 * is built.
 */
#include "slipkit/sources.hpp"

#include <algorithm>

namespace slipkit {

namespace {

// The points evaluated at once: a block small enough for a WebAssembly
// module's 64 kB stack.
constexpr std::size_t block = 128;

// Puts a concrete model behind the virtual interface. The virtual call happens once per block of
// points, not once per point.
template <class Model>
struct evaluator_of final : source_evaluator {
  explicit evaluator_of(const Model& m) : model(m) {}
  void at_points(const double* east_km, const double* north_km, std::size_t n,
                 enu_displacement* out) const override {
    model.at_points(east_km, north_km, n, out);
  }
  Model model;
};

// Starts from the defaults because a source's values leave out the lattice's cell, and a field
// that the values do not reach keeps its default. The order of elastic_fields must match the
// parameter table, since values are paired with fields by position alone.
elastic_fault fault_of(std::span<const double> values) {
  elastic_fault f = default_elastic_fault();
  for (std::size_t i = 0; i < values.size(); ++i) f.*elastic_fields[i] = values[i];
  return f;
}

point_chamber chamber_of(std::span<const double> values) {
  point_chamber c{};
  for (std::size_t i = 0; i < values.size(); ++i) c.*chamber_fields[i] = values[i];
  return c;
}

std::unique_ptr<source_evaluator> make_fault(std::span<const double> values) {
  return std::make_unique<evaluator_of<elastic_model>>(elastic_model(fault_of(values)));
}

std::unique_ptr<source_evaluator> make_chamber(std::span<const double> values) {
  return std::make_unique<evaluator_of<chamber_model>>(chamber_model(chamber_of(values)));
}

std::string fault_title(std::span<const double> values) { return elastic_title(fault_of(values)); }

std::string chamber_title_of(std::span<const double> values) {
  return chamber_title(chamber_of(values));
}

}  // namespace

// The order of the rows matters: fault_source takes row 0 and chamber_source row 1. Sources point
// at these rows and model_title compares the addresses, so a copy of a row would not be counted.
const source_kind source_kinds[2] = {
    {"fault", "rectangular fault", fault_source_parameters, make_fault, fault_title},
    {"chamber", "point pressure source", chamber_parameters, make_chamber, chamber_title_of},
};

const source_kind* find_source_kind(std::string_view word) {
  // Taken by reference, so that the pointer returned is to the table's own row and stays valid.
  for (const source_kind& kind : source_kinds)
    if (kind.word == word) return &kind;
  return nullptr;
}

std::string source_kind_words() {
  std::string words;
  // The last word is joined by " or ", those between by ", ": three kinds would read "a, b or c".
  for (std::size_t i = 0; i < std::size(source_kinds); ++i)
    words += (i == 0 ? "" : i + 1 == std::size(source_kinds) ? " or " : ", ") +
             std::string(source_kinds[i].word);
  return words;
}

model_source default_source(const source_kind& kind) {
  model_source s{&kind, {}};
  for (const parameter& p : kind.parameters) s.values.push_back(p.fallback);
  return s;
}

model_source fault_source(const elastic_fault& f) {
  model_source s{&source_kinds[0], {}};
  // Bounded by the source's parameters and not by elastic_fields, which keeps the cell out of the
  // values.
  for (std::size_t i = 0; i < fault_source_parameters.size(); ++i)
    s.values.push_back(f.*elastic_fields[i]);
  return s;
}

model_source chamber_source(const point_chamber& c) {
  model_source s{&source_kinds[1], {}};
  for (double point_chamber::*field : chamber_fields) s.values.push_back(c.*field);
  return s;
}

// Expects a value for each parameter of the kind; a shorter list would be read past its end.
std::string source_refusal(const model_source& s) {
  for (std::size_t i = 0; i < s.kind->parameters.size(); ++i) {
    const std::string why = range_refusal(s.kind->parameters[i], s.values[i]);
    if (!why.empty()) return std::string(s.kind->parameters[i].name) + ": " + why;
  }
  return {};
}

std::string model_title(std::span<const model_source> sources) {
  if (sources.size() == 1) return sources[0].kind->title(sources[0].values);
  std::string counts;
  for (std::size_t k = 0; k < std::size(source_kinds); ++k) {
    const auto count = std::count_if(sources.begin(), sources.end(), [&](const model_source& s) {
      return s.kind == &source_kinds[k];
    });
    if (count == 0) continue;
    if (!counts.empty()) counts += " and ";
    counts += std::to_string(count) + " " + std::string(source_kinds[k].word) +
              (count == 1 ? "" : "s");
  }
  return "Ground displacement over " + std::to_string(sources.size()) +
         " sources in an elastic half-space: " + counts;
}

source_model::source_model(std::span<const model_source> sources, double cell) : cell_(cell) {
  parts_.reserve(sources.size());
  for (const model_source& s : sources) parts_.push_back(s.kind->make(s.values));
}

// Goes through at_points with n = 1, so a single point and a block share the same arithmetic.
enu_displacement source_model::at(double east_km, double north_km) const {
  enu_displacement u;
  at_points(&east_km, &north_km, 1, &u);
  return u;
}

void source_model::at_points(const double* east_km, const double* north_km, std::size_t n,
                             enu_displacement* out) const {
  // A model without sources moves nothing; the loop below needs at least parts_[0].
  if (parts_.empty()) {
    std::fill(out, out + n, enu_displacement{0, 0, 0});
    return;
  }
  enu_displacement more[block];
  for (std::size_t first = 0; first < n; first += block) {
    // The last block may be short: 300 points go as 128, 128 and 44.
    const std::size_t count = std::min(block, n - first);
    enu_displacement* sum = out + first;
    // The first source writes straight into the output instead of being added to zeros, since 0.0
    // + -0.0 is 0.0 and would change a bit. The output must not overlap the coordinates, which are
    // read again for each further source.
    parts_[0]->at_points(east_km + first, north_km + first, count, sum);
    for (std::size_t k = 1; k < parts_.size(); ++k) {
      parts_[k]->at_points(east_km + first, north_km + first, count, more);
      for (std::size_t i = 0; i < count; ++i) {
        sum[i].east += more[i].east;
        sum[i].north += more[i].north;
        sum[i].up += more[i].up;
      }
    }
  }
}

void fill_model_columns(const source_model& model, disp_grid& grid, int first, int end) {
  // A column at a time, its points in blocks that at_points takes whole.
  static_assert(lattice_side % block == 0);
  double east[block], north[block];
  enu_displacement d[block];
  for (int c = first; c < end; ++c)
    for (int first_row = 0; first_row < lattice_side; first_row += static_cast<int>(block)) {
      for (std::size_t k = 0; k < block; ++k) {
        // East grows with the column and north falls with the row, so row 0 is the northern edge;
        // the point at lattice_centre both ways is the origin.
        east[k] = (c - lattice_centre) * model.cell();
        north[k] = (lattice_centre - (first_row + static_cast<int>(k))) * model.cell();
      }
      model.at_points(east, north, block, d);
      for (std::size_t k = 0; k < block; ++k)
        grid.at(first_row + static_cast<int>(k), c) = elastic_record(d[k]);
    }
}

}  // namespace slipkit
