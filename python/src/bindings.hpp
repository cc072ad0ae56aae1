// What the module's two binding files share.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "slipkit/elastic.hpp"

// The fault from the elastic table's values in its order; ValueError with the
// first refusal.
slipkit::elastic_fault elastic_from(const std::vector<double>& values);

// The observations' functions: stations, the quadtree, the misfit, patches.
void bind_observations(pybind11::module_& m);
