#include "slipkit/parallel_fill.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace slipkit {

namespace {

// The grid is filled in chunks of columns, each its own stretch of the
// records, taken in order by whichever thread is free. A chunk is one column
// (some 40 microseconds of the elastic model on one core), so that the
// threads end within a column of each other: 15 threads share 512 chunks to
// within 3 %. The caller hands on every run of filled chunks at once.
constexpr int chunk_columns = 1;
constexpr int chunks = lattice_side / chunk_columns;
static_assert(lattice_side % chunk_columns == 0);

// The process's fill threads, started once. Between jobs each spins a little
// (the fit and the module call the pool many times in a row) and then sleeps
// until the next job's generation: a job is opened with one atomic store and
// one wake, and its threads take their places without a lock, so that 15
// threads start within microseconds of each other.
class fill_pool {
 public:
  explicit fill_pool(unsigned helpers) {
    for (unsigned k = 0; k < helpers; ++k) {
      try {
        std::thread([this] { serve(); }).detach();
        ++size_;
      } catch (const std::system_error&) {
        break;  // a thread that cannot start leaves its share to the others
      }
    }
  }

  // Kept to the process's end: its threads sleep in serve() then.
  static fill_pool& shared() {
    static fill_pool* const pool = new fill_pool(usable_cores() - 1);
    return *pool;
  }

  void run(unsigned threads, const std::function<void()>& helper,
           const std::function<void()>& caller) {
    const unsigned helpers = std::min(threads > 0 ? threads - 1 : 0, size_);
    std::unique_lock<std::mutex> turn(busy_, std::defer_lock);
    if (helpers == 0 || !turn.try_lock()) return caller();
    job_.store(&helper);
    wanted_.store(static_cast<int>(helpers));
    generation_.fetch_add(1);
    generation_.notify_all();
    // The helpers work on the caller's frame: the job is closed and they have
    // returned before it ends, however it ends.
    struct closing {
      fill_pool& pool;
      ~closing() {
        pool.wanted_.store(0);
        for (int running; (running = pool.running_.load()) != 0;) pool.running_.wait(running);
        pool.job_.store(nullptr);
      }
    } close{*this};
    caller();
  }

 private:
  // Iterations of the spin before a helper sleeps: some 50 microseconds.
  static constexpr int spin_rounds = 2000;

  void serve() {
    unsigned seen = generation_.load();
    for (;;) {
      unsigned now = generation_.load();
      for (int i = 0; now == seen && i < spin_rounds; ++i) {
        pause();
        now = generation_.load();
      }
      while (now == seen) {
        generation_.wait(seen);
        now = generation_.load();
      }
      seen = now;
      // Counted as running before it takes a place, so that a closing job
      // waits for it; a place is taken only while the job is open.
      running_.fetch_add(1);
      int places = wanted_.load();
      while (places > 0 && !wanted_.compare_exchange_weak(places, places - 1)) {
      }
      if (places > 0) (*job_.load())();
      if (running_.fetch_sub(1) == 1) running_.notify_all();
    }
  }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  unsigned size_ = 0;
  std::mutex busy_;  // held by the call whose job the pool runs
  std::atomic<unsigned> generation_{0};  // one more for every job opened
  std::atomic<const std::function<void()>*> job_{nullptr};
  std::atomic<int> wanted_{0};   // places the open job still has
  std::atomic<int> running_{0};  // helpers in a job, or about to take a place
};

// What the threads of one fill share.
struct fill_work {
  const column_filler& fill;
  disp_grid& grid;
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

}  // namespace

void free_grid::operator()(disp_grid* grid) const { std::free(grid); }

grid_buffer allocate_disp_grid() {
  // Page-aligned, and left to ordinary pages: advised into huge pages, the
  // grid's first touch made the kernel compact memory to find them, which on
  // a machine whose memory has long been in use stalled the fill some 8 ms in
  // about two fresh processes of five; the 768 small faults are spread over
  // the fill's threads instead.
  constexpr std::size_t page = 4096;
  constexpr std::size_t bytes = (sizeof(disp_grid) + page - 1) / page * page;
  void* memory = std::aligned_alloc(page, bytes);
  if (!memory) throw std::bad_alloc();
  return grid_buffer(::new (memory) disp_grid);
}

unsigned usable_cores() {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(CPU_COUNT(&mask), 1);
  return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned fill_threads() { return usable_cores(); }

void run_on_pool(unsigned threads, const std::function<void()>& helper,
                 const std::function<void()>& caller) {
  if (threads <= 1) return caller();
  fill_pool::shared().run(threads, helper, caller);
}

bool for_blocks(std::size_t count, std::size_t block, unsigned threads,
                const std::function<void(std::size_t first, std::size_t end)>& work,
                const std::function<bool()>& keep_going) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  const std::size_t blocks = (count + block - 1) / block;
  // Takes blocks until none is left or the caller stops.
  const auto take = [&](bool caller) {
    while (!stop.load(std::memory_order_relaxed)) {
      if (caller && !keep_going()) {
        stop = true;
        return;
      }
      const std::size_t k = next.fetch_add(1);
      if (k >= blocks) return;
      work(k * block, std::min(count, (k + 1) * block));
    }
  };
  const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(threads, blocks));
  run_on_pool(wanted, [&] { take(false); }, [&] { take(true); });
  return !stop;
}

void run_tasks_on_pool(std::size_t count, unsigned threads,
                       const std::function<void(std::size_t)>& task,
                       const std::function<bool()>& keep_going) {
  std::exception_ptr failure;
  std::mutex failing;
  for_blocks(
      count, 1, threads,
      [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) try {
            task(i);
          } catch (...) {
            const std::lock_guard hold(failing);
            if (!failure) failure = std::current_exception();
          }
      },
      keep_going);
  if (failure) std::rethrow_exception(failure);
}

int fill_columns_in_order(const column_filler& fill, disp_grid& grid, unsigned threads,
                          const std::function<int(int first, int end)>& filled) {
  fill_work work{fill, grid};
  int result = 0;
  const auto helper = [&] {
    while (!work.stop.load(std::memory_order_relaxed) && work.fill_next()) {
    }
  };
  // The caller hands on each chunk in order as soon as it is filled, and
  // fills the next free one while it waits; a failure stops the helpers.
  const auto caller = [&] {
    struct stopping {
      fill_work& work;
      ~stopping() { work.stop = true; }
    } stop{work};
    const auto is_filled = [&](int k) {
      return work.filled[static_cast<std::size_t>(k)].load(std::memory_order_acquire) != 0;
    };
    for (int k = 0; k < chunks;) {
      while (!is_filled(k))
        if (!work.fill_next())
          work.filled[static_cast<std::size_t>(k)].wait(0, std::memory_order_acquire);
      int end = k + 1;
      while (end < chunks && is_filled(end)) ++end;
      if ((result = filled(k * chunk_columns, end * chunk_columns)) != 0) return;
      k = end;
    }
  };
  run_on_pool(std::min(threads, unsigned{chunks}), helper, caller);
  return result;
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
