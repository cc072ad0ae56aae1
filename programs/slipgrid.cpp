// slipgrid: asks for a fault and writes its displacement grid to slipgrid.out.
#include <memory>

#include "slipkit/dialogue.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/program.hpp"

int main() {
  using namespace slipkit;
  return run_program("slipgrid", [] {
    console terminal;
    const fault answers = ask_fault(terminal);
    const auto grid = std::make_unique_for_overwrite<disp_grid>();
    fill_disp_grid(answers, *grid);
    write_disp_grid(*grid);
  });
}
