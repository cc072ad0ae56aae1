// The elastic fill before the kit's vector functions, the peer of the model's
// rows (earlier_elastic.cpp).
#pragma once

#include "slipkit/elastic.hpp"
#include "slipkit/grid.hpp"

namespace bench::earlier {

// Every point of the lattice of fault f, on one thread, into grid.
void fill_elastic(const slipkit::elastic_fault& f, slipkit::disp_grid& grid);

}  // namespace bench::earlier
