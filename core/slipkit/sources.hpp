// Models made of several sources (rectangular faults, point chambers): the
// ground's motion is the sum of each source's at the same point. The kinds of
// source are one table; a new kind is a row there, its parameter table and
// the one file of its model.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/chamber.hpp"
#include "slipkit/elastic.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/parameters.hpp"

namespace slipkit {

// The most sources a model takes: far more than any event's patches, few
// enough that a grid of them still fills in minutes.
inline constexpr std::size_t max_sources = 10000;

// One source's motion at points, km east and north of the lattice centre.
class source_evaluator {
 public:
  virtual ~source_evaluator() = default;
  virtual void at_points(const double* east_km, const double* north_km, std::size_t n,
                         enu_displacement* out) const = 0;
};

// A kind of source: its word (in files and the tool's commands), what a
// person reads, its parameters, and its model made from their values in the
// table's order (which hold the ranges).
struct source_kind {
  std::string_view word;
  std::string_view label;
  std::span<const parameter> parameters;
  std::unique_ptr<source_evaluator> (*make)(std::span<const double> values);
  std::string (*title)(std::span<const double> values);
};

// The fault's parameters as a source: the elastic table without its last
// row, the lattice's cell, which belongs to the model and not to a source.
inline constexpr std::span<const parameter> fault_source_parameters =
    std::span(elastic_parameters).first(std::size(elastic_parameters) - 1);

// The kinds: "fault" (elastic_parameters but the cell) and "chamber"
// (chamber_parameters).
extern const source_kind source_kinds[2];

// The kind of that word, or null.
const source_kind* find_source_kind(std::string_view word);

// "fault or chamber": the kinds' words.
std::string source_kind_words();

// One source: its kind and its values in the kind's table order.
struct model_source {
  const source_kind* kind;
  std::vector<double> values;
};

// A source of the kind with every value at its default.
model_source default_source(const source_kind& kind);

// The fault and the chamber as sources; the fault's cell is left out.
model_source fault_source(const elastic_fault& f);
model_source chamber_source(const point_chamber& c);

// The first value out of its range, as "depth: 0 is out of range: more than 0
// and at most 10000000 km"; empty for a source the model takes.
std::string source_refusal(const model_source& s);

// The grid title of a model: its source's title when it is one, else
// "Ground displacement over 3 sources in an elastic half-space: 2 faults and
// 1 chamber".
std::string model_title(std::span<const model_source> sources);

// The model of sources that pass source_refusal, on a lattice of `cell` km.
// The motion at a point is the first source's plus each next one's in the
// list's order, so that its bits depend on nothing else (a model of one
// source has that source's bits).
class source_model {
 public:
  source_model(std::span<const model_source> sources, double cell);

  // The displacement at a map point, km east and north of the lattice centre.
  enu_displacement at(double east_km, double north_km) const;

  // The displacements at n map points, with the same bits as at() each.
  void at_points(const double* east_km, const double* north_km, std::size_t n,
                 enu_displacement* out) const;

  // The lattice's spacing in km.
  double cell() const { return cell_; }

 private:
  std::vector<std::unique_ptr<source_evaluator>> parts_;
  double cell_;
};

// Evaluates the model at every point of columns [first, end) into its record,
// as fill_elastic_columns does for one fault.
void fill_model_columns(const source_model& model, disp_grid& grid, int first, int end);

}  // namespace slipkit
