#include "slipkit/parallel_fill.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <thread>

#include "support.hpp"

using namespace slipkit;

namespace {

// Every thread count, including those that leave blocks of unequal width, one
// column each, and more threads than columns, gives the single-thread grid
// and so the golden fingerprints, in the buffer slipgrid fills.
TEST(ParallelFill, EveryThreadCountGivesTheSameBits) {
  const struct {
    fault f;
    std::uint64_t fingerprint;
  } cases[] = {
      {{fault_type::right_lateral, 30, 2}, 0x2de923b4e49fc7cbu},
      {{fault_type::reverse, -123.4, 0.5}, 0x40e9601a69dadee8u},
  };
  for (const auto& c : cases) {
    const auto single = model_grid(c.f.type, c.f.strike, c.f.alpha);
    ASSERT_EQ(fnv1a(encode(*single).bytes), c.fingerprint);
    for (const unsigned threads : {0u, 1u, 2u, 3u, 7u, 8u, 15u, 512u, 1000u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, strike " << c.f.strike);
      const grid_buffer grid = allocate_disp_grid();
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(grid.get()) % 4096, 0u);
      std::memset(grid.get(), 0xA5, sizeof *grid);  // a record left out shows
      fill_disp_grid_parallel(c.f, *grid, threads);
      EXPECT_EQ(std::memcmp(grid.get(), single.get(), sizeof *grid), 0);
    }
  }
}

// The caller is handed the columns in order, each stretch already filled when
// it is handed on, for any thread count; a result other than 0 stops the fill
// there and is returned, and an exception passes on once the threads stop.
TEST(ParallelFill, HandsOnFilledColumnsInOrderAndStopsAtAFailure) {
  const fault f{fault_type::left_lateral, 200, 1.5};
  const auto single = model_grid(f.type, f.strike, f.alpha);
  for (const unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const grid_buffer grid = allocate_disp_grid();
    std::memset(grid.get(), 0xA5, sizeof *grid);
    int next = 0;
    const int result = fill_disp_grid_in_order(f, *grid, threads, [&](int first, int end) {
      EXPECT_EQ(first, next);
      EXPECT_GT(end, first);
      const std::size_t from = record_index(0, first), count = record_index(0, end) - from;
      EXPECT_EQ(std::memcmp(&grid->records[from], &single->records[from],
                            count * sizeof(disp_vector)), 0);
      next = end;
      return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(next, lattice_side);

    // The first hand-on may hold every column (runs of filled ones go at
    // once), so the failure comes at the first: nothing is handed on after it.
    int calls = 0;
    const auto fail_first = [&](int, int) { return ++calls == 1 ? 28 : 0; };
    EXPECT_EQ(fill_disp_grid_in_order(f, *grid, threads, fail_first), 28);
    EXPECT_EQ(calls, 1);
    const auto throw_first = [](int, int) -> int { throw std::runtime_error("no room"); };
    EXPECT_THROW(fill_disp_grid_in_order(f, *grid, threads, throw_first), std::runtime_error);
  }
}

// Every item is worked once, in blocks of the given size, on any thread
// count; once the caller's keep_going says no, no block is begun after the
// ones running, and the result says so (the blocks take 1 ms there, so that
// the others cannot finish the job before the caller has asked three times).
TEST(ParallelFill, SharesBlocksOnThePoolAndStopsWhenTheCallerSays) {
  constexpr std::size_t count = 10'007, block = 64;
  for (const unsigned threads : {0u, 1u, 3u, 15u, 100u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<std::atomic<int>> seen(count);
    const bool finished = for_blocks(
        count, block, threads,
        [&](std::size_t first, std::size_t end) {
          EXPECT_EQ(first % block, 0u);
          EXPECT_EQ(end, std::min(count, first + block));
          for (std::size_t i = first; i < end; ++i) ++seen[i];
        },
        [] { return true; });
    EXPECT_TRUE(finished);
    std::size_t once = 0;
    for (const auto& s : seen) once += s == 1;
    EXPECT_EQ(once, count);

    std::atomic<std::size_t> worked{0};
    int asked = 0;
    EXPECT_FALSE(for_blocks(
        count, block, threads,
        [&](std::size_t first, std::size_t end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          worked += end - first;
        },
        [&] { return ++asked < 3; }));
    EXPECT_EQ(asked, 3);
    EXPECT_LT(worked.load(), count);
  }
}

// Jobs opened one right after another, each on a frame of its own, while the
// helpers are still spinning from the last: no helper works in a job that has
// closed (the sanitizer build sees a frame used after its end) and every item
// of every job is worked once.
TEST(ParallelFill, RunsManyShortJobsInARowEachWholeAndOnlyWhileOpen) {
  for (int job = 0; job < 3000; ++job) {
    const unsigned threads = 2 + static_cast<unsigned>(job % 15);
    std::vector<int> seen(97, 0);
    std::atomic<int> total{0};
    for_blocks(
        seen.size(), 1, threads,
        [&](std::size_t first, std::size_t end) {
          for (std::size_t i = first; i < end; ++i) ++seen[i];
          total.fetch_add(static_cast<int>(end - first));
        },
        [] { return true; });
    ASSERT_EQ(total.load(), 97) << "job " << job;
    ASSERT_EQ(std::count(seen.begin(), seen.end(), 1), 97) << "job " << job;
  }
}

// The count follows the affinity mask, not the machine's processor count.
TEST(ParallelFill, CountsOnlyTheCoresTheProcessMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned on_one = usable_cores(), threads_on_one = fill_threads();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(on_one, 1u);
  EXPECT_EQ(threads_on_one, 1u);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&saved)));
}

}  // namespace
