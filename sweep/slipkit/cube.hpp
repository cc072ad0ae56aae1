// A sweep written as one cube: every grid of the sweep in one compressed
// netCDF file, with a dimension for each swept parameter, for the classic
// model (type, strike, alpha) or the elastic one (its table's parameters);
// and the flags that split a sweep into shards for several machines.
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "slipkit/cube_relay.hpp"
#include "slipkit/shard.hpp"
#include "slipkit/parameters.hpp"

namespace slipkit {

// The classic sweep's own flags, as typed.
struct classic_lists {
  const std::optional<std::string>& types;
  const std::optional<std::string>& strikes;
  const std::optional<std::string>& alphas;
  const std::optional<std::string>& jobs;
};

// The elastic parameters' flags, as typed (the strike's is the sweep's own).
using elastic_lists = std::array<std::optional<std::string>, std::size(elastic_parameters)>;

// sweep's --cube FILE, --allow-large, --model WORD, --shard K/N and the
// elastic parameters' flags (--dip LIST, ...; --strike is the sweep's own).
class cube_options {
 public:
  void add_to(CLI::App* sweep);
  // True when the sweep writes a cube rather than a file per output.
  bool wanted() const { return cube_ || allow_large_ || (model_ && *model_ != "classic"); }
  // The --shard given, or none; throws usage_error for a bad one.
  std::optional<shard> part() const;
  // Makes the cube (or the shard's part of it) and writes it whole; returns
  // the exit status. Throws usage_error for a bad command line, and
  // std::runtime_error for a failed job, the size refusal included.
  int run(const classic_lists& classic) const;

 private:
  CLI::App* sweep_ = nullptr;
  std::optional<std::string> cube_, model_, shard_;
  bool allow_large_ = false;
  elastic_lists elastic_;
};

// The largest cube a sweep writes without --allow-large, in bytes of data
// before compression.
inline constexpr double cube_size_limit = 10e9;

// The attributes that tell a shard's cube from the whole one's; a merge
// leaves them out, and two cubes of one sweep differ in nothing else but the
// history.
inline constexpr std::string_view shard_attributes[] = {"shard", "shard_start", "shard_count"};

// The global attributes that make the sweep: all but the history and the
// shard's attributes.
attribute_set sweep_attributes(const attribute_set& globals);

// "type tr, strike 30, alpha 2": combination number `grid` of the cube.
std::string combination_text(const cube_layout& layout, std::size_t grid);

}  // namespace slipkit
