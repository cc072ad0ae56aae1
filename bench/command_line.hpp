// The command line of bench and bench_runs, read in one checked way, and their
// messages: `program: what went wrong` in one line and one write, exit 1, or 2
// for a usage error.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bench {

// The name that starts every message; each program defines it.
extern const char* const program_name;

// Says `program: what` on standard error and exits with `status`, after what
// is printed so far.
[[noreturn]] inline void fail(const std::string& what, int status = 1) {
  std::fflush(stdout);
  const std::string line = std::string(program_name) + ": " + what + "\n";
  [[maybe_unused]] const ssize_t written = write(2, line.data(), line.size());
  std::exit(status);
}

// A whole number from `low` to `high` in decimal digits alone, or nothing.
inline std::optional<int> number_in(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int n = std::stoi(text);
  if (n < low || n > high) return std::nullopt;
  return n;
}

// Such numbers separated by commas (`4,6,8`), at least one, or nothing.
inline std::optional<std::vector<int>> numbers_in(const std::string& text, int low, int high) {
  std::vector<int> numbers;
  for (std::size_t at = 0;;) {
    const std::size_t comma = text.find(',', at);
    const auto n = number_in(text.substr(at, comma - at), low, high);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
    if (comma == std::string::npos) return numbers;
    at = comma + 1;
  }
}

// A `take` (below) that sets `to` to a number_in(value, low, high).
inline std::function<bool(const std::string&)> number_into(int& to, int low, int high) {
  return [&to, low, high](const std::string& value) {
    const auto n = number_in(value, low, high);
    if (n) to = *n;
    return n.has_value();
  };
}

// A `take` that sets `to` to numbers_in(value, low, high).
inline std::function<bool(const std::string&)> numbers_into(std::vector<int>& to, int low,
                                                           int high) {
  return [&to, low, high](const std::string& value) {
    const auto n = numbers_in(value, low, high);
    if (n) to = *n;
    return n.has_value();
  };
}

struct option {
  const char* name;     // `--pairs`
  const char* expects;  // what its value must be (`a whole number from 1 to 100000`), or null
                        // for an option without a value
  std::function<bool(const std::string& value)> take;  // false refuses the value
};

// Reads the arguments: each option of `options`, with its value if it takes
// one, goes to its `take`; every other word is returned, in order. An unknown
// option, a missing or refused value, or a word count outside `words_min` to
// `words_max` is a usage error: the reason and `usage`, exit 2.
inline std::vector<std::string> read_command_line(int argc, char** argv,
                                                  std::span<const option> options,
                                                  std::size_t words_min, std::size_t words_max,
                                                  const std::string& usage) {
  const auto usage_error = [&](const std::string& what) { fail(what + "; usage: " + usage, 2); };
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    const option* known = nullptr;
    for (const option& o : options)
      if (arg == o.name) known = &o;
    if (!known) usage_error("unknown option '" + arg + "'");
    std::string value;
    if (known->expects) {
      if (i + 1 == argc) usage_error(arg + " needs " + known->expects);
      value = argv[++i];
    }
    if (!known->take(value)) usage_error(arg + ": '" + value + "' is not " + known->expects);
  }
  if (words.size() < words_min || words.size() > words_max)
    usage_error(words.size() < words_min ? "too few arguments" : "too many arguments");
  return words;
}

}  // namespace bench
