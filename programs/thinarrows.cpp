// thinarrows: draws a reproducible random share of the arrows into arrowmap.tif.
#include <memory>

#include "slipkit/arrows.hpp"
#include "slipkit/dialogue.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/program.hpp"
#include "slipkit/tiff_out.hpp"

// Asks for a fraction, reads the displacement grid back from its file, draws into one 8-bit image
// the arrows that fraction's rule keeps, and writes the image as a gray TIFF.
int main() {
  using namespace slipkit;
  return run_program("thinarrows", [] {
    console terminal;
    const double fraction = ask_fraction(terminal);
    const grid_file grid = read_disp_grid();
    const auto image = std::make_unique_for_overwrite<image8>();
    render_arrows(grid.view(), *image, keep_by_fraction(fraction));
    write_tiff_gray8(arrow_file_name, *image);
  });
}
