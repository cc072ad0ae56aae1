// thinarrows: draws a reproducible random share of the arrows into arrowmap.tif.
#include <iostream>
#include <memory>

#include "slipkit/arrows.hpp"
#include "slipkit/console_input.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/program.hpp"
#include "slipkit/tiff_out.hpp"

int main() {
  using namespace slipkit;
  return run_program("thinarrows", [] {
    std::cout << "What fraction of points do you want to keep? " << std::flush;
    const double fraction = read_decimal_real(std::cin, "fraction of points to keep");
    const grid_file grid = read_disp_grid();
    const auto image = std::make_unique_for_overwrite<image8>();
    render_arrows(grid.view(), *image, keep_by_fraction(fraction));
    write_tiff_gray8(arrow_file_name, *image);
  });
}
