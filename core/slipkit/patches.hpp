// A fault cut into patches, and the Green's matrix of their unit slips, for a
// linear inversion of the slip's distribution.
#pragma once

#include <cstddef>
#include <vector>

#include "slipkit/elastic.hpp"

namespace slipkit {

// A sub-fault, and where the centre of its upper edge lies on the map (km
// east and north of the map's centre).
struct fault_patch {
  elastic_fault fault;
  double east, north;
};

// The fault (its upper edge's centre at east, north) cut into `along` x
// `down` patches of equal size, each with the fault's slip, rake and opening;
// along the strike first, from the fault's start, then down the dip.
std::vector<fault_patch> split_fault(const elastic_fault& fault, std::size_t along,
                                     std::size_t down, double east = 0, double north = 0);

// The Green's matrix: for each of n points (km) and its look vector (unit,
// towards the satellite; (1,0,0) for east and so on), the motion along it from
// a unit strike slip (left-lateral) and a unit dip slip (reverse) on each
// patch, row-major with 2 x patches columns (patch p: 2p strike, 2p + 1 dip),
// opening left out. Rows are filled independently.
void greens_matrix(const std::vector<fault_patch>& patches, const double* x, const double* y,
                   const double* look_east, const double* look_north, const double* look_up,
                   std::size_t first, std::size_t end, double* matrix);

}  // namespace slipkit
