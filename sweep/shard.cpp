/*
 * Reads a shard written as K/N, works out which stretch of a sweep's combinations it covers, and
 * writes it back as text. The range depends on nothing but the shard and the count, so separate
 * runs agree on it.
 */
#include "slipkit/shard.hpp"

#include <charconv>

#include "slipkit/quote.hpp"
#include "slipkit/flag_values.hpp"

namespace slipkit {

namespace {

// A whole number of digits only, or nothing.
std::optional<std::size_t> whole(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets error, and the end test refuses trailing characters such as "3x".
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

}  // namespace

shard shard_value(std::string_view flag, std::string_view text) {
  const auto parts = split(text, '/');
  const auto index = parts.size() == 2 ? whole(parts[0]) : std::nullopt;
  const auto count = parts.size() == 2 ? whole(parts[1]) : std::nullopt;
  if (!index || !count || *count < 1 || *count > most_values || *index < 1 || *index > *count)
    throw usage_error(std::string(flag) + ": " + quote_answer(text) +
                      " is not K/N with N from 1 to " + std::to_string(most_values) +
                      " and K from 1 to N");
  return {*index, *count};
}

combination_range shard_range(const std::optional<shard>& part, std::size_t combinations) {
  if (!part) return {0, combinations};
  // Both products stay far below 2^64: each factor is at most most_values.
  const std::size_t start = (part->index - 1) * combinations / part->count;
  // This is the next shard's start, so neighbours leave no gap or overlap: 10 combinations in 3
  // shards give 0 to 3, 3 to 6 and 6 to 10, ends excluded.
  const std::size_t end = part->index * combinations / part->count;
  return {start, end - start};
}

std::string shard_text(const shard& part) {
  return std::to_string(part.index) + "/" + std::to_string(part.count);
}

}  // namespace slipkit
