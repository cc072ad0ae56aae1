// The model over several threads, for the programs, the tool and the module.
// The core stays single-threaded (it also builds for WebAssembly); this is the
// driver that splits the work, on one pool of threads kept for the process.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/sources.hpp"

namespace slipkit {

// Frees a grid from allocate_disp_grid.
struct free_grid {
  void operator()(disp_grid* grid) const;
};

// A grid that owns its buffer.
using grid_buffer = std::unique_ptr<disp_grid, free_grid>;

// A grid to fill, aligned to a page; its records are not initialised.
// Throws std::bad_alloc.
grid_buffer allocate_disp_grid();

// The processors this process may run on (its CPU affinity mask, so that
// `taskset -c 0` counts one), at least 1.
unsigned usable_cores();

// The threads to fill a grid with here: usable_cores().
unsigned fill_threads();

// Runs `helper` on up to `threads` - 1 threads of the process's one pool (its
// threads started on first use, one for each usable core beside the caller's,
// and kept for every later call) while the caller's thread runs `caller`, and
// returns once all have returned, however `caller` ends (an exception from it
// passes on then). `helper` must not throw. While the pool works for another
// call, this one's caller runs alone.
void run_on_pool(unsigned threads, const std::function<void()>& helper,
                 const std::function<void()>& caller);

// Calls work(first, end) for the blocks [first, end) of [0, count), `block`
// items each (the last shorter), on `threads` threads of the pool. The
// caller's thread calls keep_going() before each block it takes; once that
// returns false no block is begun, and for_blocks returns false when the
// running ones end. `work` must not throw.
bool for_blocks(std::size_t count, std::size_t block, unsigned threads,
                const std::function<void(std::size_t first, std::size_t end)>& work,
                const std::function<bool()>& keep_going);

// Calls task(i) once for each i in [0, count) on `threads` threads of the
// pool, one at a time each, in any order; keep_going as for for_blocks (once
// false, no task begins). A task may throw: the first exception passes on
// once the running tasks have ended.
void run_tasks_on_pool(std::size_t count, unsigned threads,
                       const std::function<void(std::size_t)>& task,
                       const std::function<bool()>& keep_going);

// Fills columns [first, end) of a grid; called for blocks of columns side by side.
using column_filler = std::function<void(disp_grid& grid, int first, int end)>;

// Fills the grid with `fill`, on `threads` threads of the pool (the caller's
// among them: 1 or 0 uses none), in chunks of whole columns, each its own stretch
// of the records. The caller is handed the columns [first, end) of each run of
// filled chunks, in order, as soon as they are filled, so that it can write
// them while the rest are being filled; a result other than 0 stops the fill
// and is returned, else 0 once every column is handed on (an exception from `filled` passes on, once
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
