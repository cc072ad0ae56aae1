// arrowmap: draws slipgrid.out as white arrows on black into arrowmap.tif.
#include <memory>

#include "slipkit/arrows.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/program.hpp"
#include "slipkit/tiff_out.hpp"

int main() {
  using namespace slipkit;
  return run_program("arrowmap", [] {
    const grid_file grid = read_disp_grid();
    const auto image = std::make_unique_for_overwrite<image8>();
    render_arrows(grid.view(), *image);
    write_tiff_gray8(arrow_file_name, *image);
  });
}
