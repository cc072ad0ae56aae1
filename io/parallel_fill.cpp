#include "slipkit/parallel_fill.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace slipkit {

namespace {

struct column_block {
  const fault_displacement* model;
  disp_grid* grid;
  int first, end;
  const cpu_set_t* usable;  // to hand back once started; null: leave as is
};

void* fill_block(void* block) {
  const auto* b = static_cast<const column_block*>(block);
  // Pinned only to start promptly: from here the scheduler may move it, so
  // that overlapping runs share the cores rather than queue on the same ones.
  if (b->usable) pthread_setaffinity_np(pthread_self(), sizeof *b->usable, b->usable);
  fill_disp_columns(*b->model, *b->grid, b->first, b->end);
  return nullptr;
}

// The usable cores other than the caller's, in order (the caller's alone when
// there is no other).
std::vector<int> cores_beside_caller(const cpu_set_t& mask) {
  std::vector<int> cores;
  const int here = sched_getcpu();
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &mask) && cpu != here) cores.push_back(cpu);
  if (cores.empty() && here >= 0) cores.push_back(here);
  return cores;
}

}  // namespace

void free_grid::operator()(disp_grid* grid) const { std::free(grid); }

grid_buffer allocate_disp_grid() {
  constexpr std::size_t huge_page = std::size_t{1} << 21;
  constexpr std::size_t bytes = (sizeof(disp_grid) + huge_page - 1) / huge_page * huge_page;
  void* memory = std::aligned_alloc(huge_page, bytes);
  if (!memory) throw std::bad_alloc();
  madvise(memory, bytes, MADV_HUGEPAGE);  // only advice: without huge pages it still works
  return grid_buffer(::new (memory) disp_grid);
}

unsigned usable_cores() {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(CPU_COUNT(&mask), 1);
  return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned fill_threads() { return std::min(usable_cores(), fill_thread_limit); }

void fill_disp_grid_parallel(const fault& f, disp_grid& grid, unsigned threads) {
  const fault_displacement model(f);
  const int blocks = static_cast<int>(std::clamp(threads, 1u, unsigned{lattice_side}));
  if (blocks == 1) return fill_disp_columns(model, grid, 0, lattice_side);
  cpu_set_t usable;
  const bool known = sched_getaffinity(0, sizeof usable, &usable) == 0;
  std::vector<column_block> work;
  for (int k = 0; k < blocks; ++k)
    work.push_back({&model, &grid, k * lattice_side / blocks, (k + 1) * lattice_side / blocks,
                    k > 0 && known ? &usable : nullptr});

  // Each thread starts on a core of its own: left to the scheduler, a new
  // thread often waits milliseconds on its creator's core.
  const std::vector<int> cores = known ? cores_beside_caller(usable) : std::vector<int>{};
  std::vector<pthread_t> started;
  std::vector<int> left_over;  // blocks whose thread could not be started
  started.reserve(work.size());
  left_over.reserve(work.size());
  for (int k = 1; k < blocks; ++k) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (!cores.empty()) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cores[static_cast<std::size_t>(k - 1) % cores.size()], &one);
      pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
    }
    pthread_t thread;
    if (pthread_create(&thread, &attributes, fill_block, &work[static_cast<std::size_t>(k)]) == 0)
      started.push_back(thread);
    else
      left_over.push_back(k);
    pthread_attr_destroy(&attributes);
  }
  fill_block(&work[0]);
  for (const int k : left_over) fill_block(&work[static_cast<std::size_t>(k)]);
  for (const pthread_t thread : started) pthread_join(thread, nullptr);
}

void fill_disp_grid_parallel(const fault& f, disp_grid& grid) {
  fill_disp_grid_parallel(f, grid, fill_threads());
}

}  // namespace slipkit
