// fringemap: draws slipgrid.out as colour fringes of the rightward displacement.
#include <memory>

#include "fringe.hpp"
#include "grid_io.hpp"
#include "program.hpp"
#include "tiff_out.hpp"

// Reads the displacement grid, turns the v of each record into a byte of wrapped phase, and writes
// those bytes as a TIFF with a 256-colour palette.
int main() {
  return run_program("fringemap", [] {
    const auto grid = std::make_unique_for_overwrite<disp_grid>();
    read_disp_grid(*grid);
    const auto raster = std::make_unique_for_overwrite<image8>();
    fill_phase_raster(*grid, *raster);
    fringe_palette palette;
    build_fringe_palette(palette);
    write_tiff_palette8(fringe_file_name, *raster, palette);
  });
}
