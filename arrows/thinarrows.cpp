// thinarrows: draws a reproducible random share of the arrows into arrowmap.tif.
#include <iostream>
#include <memory>

#include "arrow_render.hpp"
#include "console_input.hpp"
#include "grid_io.hpp"
#include "program.hpp"
#include "thinning.hpp"
#include "tiff_out.hpp"

int main() {
  return run_program("thinarrows", [] {
    std::cout << "What fraction of points do you want to keep? " << std::flush;
    const double fraction = read_decimal_real(std::cin, "fraction of points to keep");
    const auto grid = std::make_unique_for_overwrite<disp_grid>();
    read_disp_grid(*grid);
    const auto image = std::make_unique_for_overwrite<image8>();
    // The test starts from state 1, so its first draw is 2745024 >> 16 = 41 and the first lattice
    // sample is kept from a fraction of about 0.00125 upwards. The image may arrive uninitialised,
    // as render_arrows fills it first.
    render_arrows(*grid, *image, keep_by_fraction(fraction));
    write_tiff_gray8(arrow_file_name, *image);
  });
}
