// Timing in alternating pairs: A then B, then B then A, and so on, so that
// neither side always runs first (warm caches, a writeback in progress). Each
// pair gives one ratio A / B; the figures are medians of those ratios and of
// each side's times.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.hpp"

namespace bench {

inline double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A fresh folder for the runs' files inside `parent`, which it never empties.
inline std::filesystem::path fresh_folder(const std::filesystem::path& parent) {
  std::string pattern = (parent / "slipkit-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("cannot make " + pattern + ": " + std::strerror(errno));
  return pattern;
}

// The middle value, and the values a quarter and three quarters of the way up.
struct spread {
  double median, low, high;
};

inline spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values[n / 4], values[(3 * n) / 4]};
}

struct pair_figures {
  spread ratio;   // of A / B in each pair
  double a, b;    // median seconds of each side
};

// Runs `pairs` pairs of a() and b(), each returning the seconds it took.
template <class A, class B>
pair_figures time_pairs(int pairs, A&& a, B&& b) {
  std::vector<double> ratios, as, bs;
  for (int i = 0; i < pairs; ++i) {
    double ta, tb;
    if (i % 2 == 0) {
      ta = a();
      tb = b();
    } else {
      tb = b();
      ta = a();
    }
    ratios.push_back(ta / tb);
    as.push_back(ta);
    bs.push_back(tb);
  }
  return {spread_of(ratios), spread_of(as).median, spread_of(bs).median};
}

// One line of the table: what is compared, the median ratio with its middle
// half, and the median times.
inline void print_pair(const std::string& what, const std::string& against,
                       const pair_figures& f) {
  std::printf("%-44s %-44s %6.3f  (%5.3f-%5.3f) %9.3f ms %9.3f ms\n", what.c_str(),
              against.c_str(), f.ratio.median, f.ratio.low, f.ratio.high, f.a * 1e3, f.b * 1e3);
}

// The same figures as a line for bench/run_all.py to read:
// row<TAB>key<TAB>ratio<TAB>low<TAB>high<TAB>A ms<TAB>B ms.
inline void print_row(const std::string& key, const pair_figures& f) {
  std::printf("row\t%s\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g\n", key.c_str(), f.ratio.median,
              f.ratio.low, f.ratio.high, f.a * 1e3, f.b * 1e3);
}

// A figure measured once, for the same reader: figure<TAB>key<TAB>value<TAB>unit.
inline void print_figure(const std::string& key, double value, const std::string& unit) {
  std::printf("figure\t%s\t%.6g\t%s\n", key.c_str(), value, unit.c_str());
}

inline void print_pair_heading() {
  std::printf("%-44s %-44s %6s  %13s %12s %12s\n", "A", "B", "A / B", "middle half", "A", "B");
}

}  // namespace bench
