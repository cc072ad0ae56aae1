// A fault cut into patches, and the Green's matrix of their unit slips, for a
// linear inversion of the slip's distribution.
#pragma once

#include <cstddef>
#include <vector>

#include "slipkit/elastic.hpp"

namespace slipkit {

// The fault cut into `along` x `down` sub-faults of equal size, each with
// the fault's slip, rake and opening and its own upper edge's centre (x, y);
// along the strike first, from the fault's start, then down the dip.
std::vector<elastic_fault> split_fault(const elastic_fault& fault, std::size_t along,
                                       std::size_t down);

// The Green's matrix: for each of n points (km) and its look vector (unit,
// towards the satellite; (1,0,0) for east and so on), the motion along it from
// a unit strike slip (left-lateral) and a unit dip slip (reverse) on each
// patch, row-major with 2 x patches columns (patch p: 2p strike, 2p + 1 dip),
// opening left out. Rows are filled independently.
void greens_matrix(const std::vector<elastic_fault>& patches, const double* x, const double* y,
                   const double* look_east, const double* look_north, const double* look_up,
                   std::size_t first, std::size_t end, double* matrix);

}  // namespace slipkit
