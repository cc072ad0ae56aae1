// The model over several threads, for slipgrid. The core stays single-threaded
// (it also builds for WebAssembly); this is the driver that splits the work.
#pragma once

#include <functional>
#include <memory>

#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/sources.hpp"

namespace slipkit {

// The most threads worth starting for one grid: on a 15-core x86-64 machine
// slipgrid's whole run is faster with 8 than with 7 or 12, as past 8 a
// thread's start-up costs about what its share of the grid saves (the figures
// are in the README's Performance table).
inline constexpr unsigned fill_thread_limit = 8;

// Frees a grid from allocate_disp_grid.
struct free_grid {
  void operator()(disp_grid* grid) const;
};

// A grid that owns its huge-page buffer.
using grid_buffer = std::unique_ptr<disp_grid, free_grid>;

// A grid to fill, aligned to 2 MB and advised into huge pages, so that filling
// it takes two page faults in place of 768, a tenth of slipgrid's run on one
// core. Its records are not initialised. Throws std::bad_alloc.
grid_buffer allocate_disp_grid();

// The processors this process may run on (its CPU affinity mask, so that
// `taskset -c 0` counts one), at least 1.
unsigned usable_cores();

// The threads to fill a grid with here: usable_cores(), at most
// fill_thread_limit.
unsigned fill_threads();

// Fills columns [first, end) of a grid; called for blocks of columns side by side.
using column_filler = std::function<void(disp_grid& grid, int first, int end)>;

// Fills the grid with `fill`, on `threads` threads (the caller's
// among them: 1 or 0 starts none, and a thread that cannot be started leaves
// its share to the others), in chunks of whole columns, each its own stretch
// of the records. The caller is handed each chunk's columns [first, end) in
// order as soon as the chunk is filled, so that it can write it while the rest
// are being filled; a result other than 0 stops the fill and is returned, else
// 0 once every chunk is handed on (an exception from `filled` passes on, once
// the threads have stopped). Every count gives the same bits.
int fill_columns_in_order(const column_filler& fill, disp_grid& grid, unsigned threads,
                          const std::function<int(int first, int end)>& filled);

// The classic model's fill_columns_in_order, with the bits of fill_disp_grid.
int fill_disp_grid_in_order(const fault& f, disp_grid& grid, unsigned threads,
                            const std::function<int(int first, int end)>& filled);

// Fills the grid like fill_disp_grid on `threads` threads, as above.
void fill_disp_grid_parallel(const fault& f, disp_grid& grid, unsigned threads);

// Fills the grid with the elastic model (fill_elastic_columns) on `threads`
// threads, as above. The fault must pass elastic_refusal.
void fill_elastic_grid_parallel(const elastic_fault& f, disp_grid& grid, unsigned threads);

// Fills the grid with a model of sources (fill_model_columns) on `threads`
// threads, as above.
void fill_model_grid_parallel(const source_model& model, disp_grid& grid, unsigned threads);

}  // namespace slipkit
