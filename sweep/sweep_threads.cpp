/*
 * Picks how many workers a sweep gets, then runs one shared loop on that many threads; the loop
 * itself must hand out the tasks, as each thread merely calls it once.
 */
#include "slipkit/sweep_threads.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "slipkit/parallel_fill.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/flag_values.hpp"

namespace slipkit {

unsigned worker_count(const std::optional<std::string>& jobs, std::size_t tasks) {
  unsigned count = usable_cores();
  if (jobs) {
    const double wanted = number_value("-j", *jobs);
    // The test is negated so that a NaN, which fails both comparisons, is refused as well.
    if (!(wanted >= 1 && wanted <= most_at_once && wanted == std::floor(wanted)))
      throw usage_error("-j: " + quote_answer(*jobs) + " is not a whole number from 1 to " +
                        std::to_string(most_at_once));
    count = static_cast<unsigned>(wanted);
  }
  return static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>({count, most_at_once, tasks})));
}

void run_side_by_side(unsigned workers, const std::function<void()>& work) {
  std::vector<std::jthread> pool;
  try {
    for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those there are share the work.
  }
  // Leaving the function joins the pool's threads in their destructors.
  work();
}

}  // namespace slipkit
