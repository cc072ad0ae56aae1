// slipgrid: asks for a fault and writes its displacement grid to slipgrid.out.
#include <memory>

#include "slipkit/dialogue.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/program.hpp"

int main() {
  using namespace slipkit;
  return run_program("slipgrid", [] {
    console terminal;
    const fault answers = ask_fault(terminal);
    const grid_buffer grid = allocate_disp_grid();
    fill_and_write_disp_grid(answers, *grid);
  });
}
