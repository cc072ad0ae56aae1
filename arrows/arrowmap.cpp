// arrowmap: draws slipgrid.out as white arrows on black into arrowmap.tif.
#include <memory>

#include "arrow_render.hpp"
#include "grid_io.hpp"
#include "program.hpp"
#include "tiff_out.hpp"

int main() {
  return run_program("arrowmap", [] {
    const auto grid = std::make_unique_for_overwrite<disp_grid>();
    read_disp_grid(*grid);
    const auto image = std::make_unique_for_overwrite<image8>();
    render_arrows(*grid, *image);
    write_tiff_gray8(arrow_file_name, *image);
  });
}
