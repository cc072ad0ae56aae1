// A sweep's part for one machine: --shard K/N runs the K-th of N disjoint
// stretches of the combinations, in the sweep's order; together they are all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace slipkit {

// The K of N that --shard names.
struct shard {
  std::size_t index;  // K, from 1
  std::size_t count;  // N
};

// "2/4" as a shard. Throws usage_error "--shard: '5/4' is not K/N ..." unless
// both are whole numbers with 1 <= K <= N <= most_values.
shard shard_value(std::string_view flag, std::string_view text);

// A stretch of combinations: numbers start to start + count - 1.
struct combination_range {
  std::size_t start;
  std::size_t count;
};

// The shard's stretch of `combinations`: the shards' stretches follow one
// another, differ in size by at most one, and cover every combination.
combination_range shard_range(const std::optional<shard>& part, std::size_t combinations);

// "2/4".
std::string shard_text(const shard& part);

}  // namespace slipkit
