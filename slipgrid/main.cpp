// slipgrid: asks for a fault and writes its displacement grid to slipgrid.out.
#include <iostream>
#include <memory>

#include "dialogue.hpp"
#include "fault_model.hpp"
#include "grid_io.hpp"
#include "program.hpp"

int main() {
  return run_program("slipgrid", [] {
    const fault_answers answers = ask_fault_answers(std::cin, std::cout);
    const auto grid = std::make_unique_for_overwrite<disp_grid>();
    fill_disp_grid(*grid, answers.kind, answers.strike, answers.alpha);
    write_disp_grid(*grid);
  });
}
