#pragma once

#include <optional>
#include <string_view>

#include "grid_io.hpp"

enum class fault_type { reverse, normal, right_lateral, left_lateral };

// The kind a type word selects from its first two characters: "r...", "n...",
// "tr..." or "tl..."; case matters. Any other word selects none.
std::optional<fault_type> fault_type_from_word(std::string_view word);

// The displacement at lattice row r, column c for a fault through the centre.
// cs and sn are the cosine and sine of the strike, computed once per run.
disp_vector fault_displacement(fault_type kind, double strike, double cs, double sn, double alpha,
                               int r, int c);

// Evaluates the model at every lattice point into its record.
void fill_disp_grid(disp_grid& grid, fault_type kind, double strike, double alpha);
