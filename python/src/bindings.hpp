// What the module's binding files share.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "slipkit/elastic.hpp"
#include "slipkit/misfit.hpp"
#include "slipkit/sources.hpp"

// The fault from the elastic table's values in its order; ValueError with the
// first refusal.
slipkit::elastic_fault elastic_from(const std::vector<double>& values);

// The sources of (kind word, values in its table's order) pairs; ValueError
// "source 2: depth: ..." (counted from 1) for the first refused.
std::vector<slipkit::model_source> sources_from(
    const std::vector<std::pair<std::string, std::vector<double>>>& list);

// The data sets of the package's tuples (name, x, y, point, toward (n x 3),
// value, sigma, correction 0/1/2, weight); ValueError naming a set whose
// arrays do not fit together.
std::vector<slipkit::data_set> data_sets_from(const pybind11::list& sets);

// Each set's fit as a dict (name, rms_mm, explained, chi_square, correction,
// model, residual), in the sets' order.
pybind11::list set_misfits(const slipkit::misfit_result& result);

// The observations' functions: stations, the quadtree, the misfit, patches.
void bind_observations(pybind11::module_& m);

// The fit of sources to data sets.
void bind_fit(pybind11::module_& m);
