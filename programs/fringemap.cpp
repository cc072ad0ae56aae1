// fringemap: draws slipgrid.out as colour fringes of the east displacement.
#include <memory>

#include "slipkit/fringe.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/program.hpp"
#include "slipkit/tiff_out.hpp"

int main() {
  using namespace slipkit;
  return run_program("fringemap", [] {
    const grid_file grid = read_disp_grid();
    const auto raster = std::make_unique_for_overwrite<image8>();
    fill_phase_raster(grid.view(), *raster);
    write_tiff_palette8(fringe_file_name, *raster, build_fringe_palette());
  });
}
