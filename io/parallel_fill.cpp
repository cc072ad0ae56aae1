#include "slipkit/parallel_fill.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace slipkit {

namespace {

// The grid is filled in chunks of columns, each its own stretch of the
// records, taken in order by whichever thread is free: small enough that the
// caller can write the first ones while the rest are being filled.
constexpr int chunk_columns = 8;
constexpr int chunks = lattice_side / chunk_columns;
static_assert(lattice_side % chunk_columns == 0);

// What the threads of one fill share.
struct fill_work {
  const column_filler& fill;
  disp_grid& grid;
  const cpu_set_t* usable;  // to hand back to a started thread; null: leave as is
  std::atomic<int> next{0};  // the first chunk nobody has taken
  std::atomic<bool> stop{false};
  std::array<std::atomic<int>, chunks> filled{};  // 1 once a chunk is filled

  // Takes the next chunk and fills it; false when none is left.
  bool fill_next() {
    const int k = next.fetch_add(1);
    if (k >= chunks) return false;
    fill(grid, k * chunk_columns, (k + 1) * chunk_columns);
    filled[static_cast<std::size_t>(k)].store(1, std::memory_order_release);
    filled[static_cast<std::size_t>(k)].notify_one();
    return true;
  }
};

void* fill_chunks(void* shared) {
  auto* work = static_cast<fill_work*>(shared);
  // Pinned only to start promptly: from here the scheduler may move it, so
  // that overlapping runs share the cores rather than queue on the same ones.
  if (work->usable) pthread_setaffinity_np(pthread_self(), sizeof *work->usable, work->usable);
  while (!work->stop.load(std::memory_order_relaxed) && work->fill_next()) {
  }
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

int fill_columns_in_order(const column_filler& fill, disp_grid& grid, unsigned threads,
                          const std::function<int(int first, int end)>& filled) {
  cpu_set_t usable;
  const bool known = sched_getaffinity(0, sizeof usable, &usable) == 0;
  fill_work work{fill, grid, known ? &usable : nullptr};

  // Each thread starts on a core of its own: left to the scheduler, a new
  // thread often waits milliseconds on its creator's core.
  const int helpers = static_cast<int>(std::min(std::max(threads, 1u), unsigned{chunks})) - 1;
  const std::vector<int> cores = known && helpers > 0 ? cores_beside_caller(usable)
                                                      : std::vector<int>{};
  // The threads work on this frame's state: they stop and are joined before
  // it ends, however it ends.
  struct started_threads {
    fill_work& work;
    std::vector<pthread_t> threads;
    ~started_threads() {
      work.stop = true;
      for (const pthread_t thread : threads) pthread_join(thread, nullptr);
    }
  } started{work, {}};
  started.threads.reserve(static_cast<std::size_t>(helpers));
  for (int k = 0; k < helpers; ++k) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (!cores.empty()) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cores[static_cast<std::size_t>(k) % cores.size()], &one);
      pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
    }
    pthread_t thread;
    // A thread that cannot start leaves its share to the others.
    if (pthread_create(&thread, &attributes, fill_chunks, &work) == 0)
      started.threads.push_back(thread);
    pthread_attr_destroy(&attributes);
  }

  // The caller hands on each chunk in order as soon as it is filled, and
  // fills the next free one while it waits.
  for (int k = 0; k < chunks; ++k) {
    std::atomic<int>& done = work.filled[static_cast<std::size_t>(k)];
    while (done.load(std::memory_order_acquire) == 0)
      if (!work.fill_next()) done.wait(0, std::memory_order_acquire);
    if (const int result = filled(k * chunk_columns, (k + 1) * chunk_columns)) return result;
  }
  return 0;
}

int fill_disp_grid_in_order(const fault& f, disp_grid& grid, unsigned threads,
                            const std::function<int(int first, int end)>& filled) {
  const fault_displacement model(f);
  return fill_columns_in_order(
      [&](disp_grid& g, int first, int end) { fill_disp_columns(model, g, first, end); }, grid,
      threads, filled);
}

void fill_disp_grid_parallel(const fault& f, disp_grid& grid, unsigned threads) {
  fill_disp_grid_in_order(f, grid, threads, [](int, int) { return 0; });
}

void fill_elastic_grid_parallel(const elastic_fault& f, disp_grid& grid, unsigned threads) {
  const elastic_model model(f);
  fill_columns_in_order(
      [&](disp_grid& g, int first, int end) { fill_elastic_columns(model, g, first, end); }, grid,
      threads, [](int, int) { return 0; });
}

void fill_model_grid_parallel(const source_model& model, disp_grid& grid, unsigned threads) {
  fill_columns_in_order(
      [&](disp_grid& g, int first, int end) { fill_model_columns(model, g, first, end); }, grid,
      threads, [](int, int) { return 0; });
}

}  // namespace slipkit
