// The threads a sweep runs its combinations on.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "slipkit/file_replace.hpp"

namespace slipkit {

// The most combinations that run at once, and the most -j takes: each holds its
// grid and a picture, about 12 MB, so a sweep stays within some 400 MB.
inline constexpr unsigned most_at_once = 32;
// Each combination writes one file at a time, so a sweep never waits for a
// slot of the safe replace.
static_assert(most_at_once <= most_temporaries);

// The workers for `tasks` tasks: as many as -j asks (a whole number from 1 to
// most_at_once; throws usage_error otherwise) or one per usable core, but at
// most most_at_once and at most one per task, and at least 1.
unsigned worker_count(const std::optional<std::string>& jobs, std::size_t tasks);

// Runs `work` on `workers` threads, the caller's among them, and returns when
// all have ended; a thread that cannot be started leaves its share to the
// others, which take tasks until none is left.
void run_side_by_side(unsigned workers, const std::function<void()>& work);

}  // namespace slipkit
