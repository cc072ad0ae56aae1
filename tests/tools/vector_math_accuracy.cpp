// Checks the kit's vector functions over many random arguments against
// libquadmath's (113-bit) values, in threads: the worst error of each
// function in ulps, and how many results are not the correctly rounded one.
// Run by hand (GCC, x86-64), not by CTest:
//   vector_math_accuracy [ARGUMENTS_PER_FUNCTION]   (default 10^8)
#include <quadmath.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "slipkit/vector_math.hpp"

namespace {

namespace vm = slipkit::vector_math;

// The error of got in units of the last place of the exact value ref.
double ulps(double got, __float128 ref) {
  if (isnanq(ref)) return std::isnan(got) ? 0 : INFINITY;
  if (isinfq(ref)) return got == static_cast<double>(ref) ? 0 : INFINITY;
  int e = 0;
  frexpq(ref, &e);
  return static_cast<double>(fabsq((static_cast<__float128>(got) - ref) / ldexpq(1, std::max(e - 53, -1074))));
}

// Arguments: half with exponents near 0, where the kit's models work, half
// over the whole range; log and sqrt take magnitudes, log1p x or |x| - 1.
double argument(std::mt19937_64& g, const std::string& name) {
  const std::uint64_t b = g();
  const bool near = b & 1;
  const int low = near ? -8 : -1074, high = near ? 8 : 1024;
  const int e = low + static_cast<int>((b >> 1) % static_cast<std::uint64_t>(high - low));
  double v = std::ldexp(1.0 + static_cast<double>(g() >> 12) * 0x1p-52, e);
  if ((b >> 40) & 1) v = -v;
  if (name == "log" || name == "sqrt") v = std::fabs(v);
  if (name == "log1p" && v < 0) v = -v - 1;
  return v;
}

struct result {
  double worst = 0;
  double worst_x = 0, worst_y = 0;
  std::uint64_t not_rounded = 0;
};

result check(const std::string& name, std::uint64_t count, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  constexpr std::size_t block = 4096;
  std::vector<double> x(block), y(block), out(block);
  result r;
  for (std::uint64_t done = 0; done < count; done += block) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, count - done));
    x.resize(n), y.resize(n), out.resize(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = argument(g, name), y[i] = argument(g, name);
    if (name == "atan") vm::atan(x, out);
    if (name == "atan2") vm::atan2(y, x, out);
    if (name == "log") vm::log(x, out);
    if (name == "log1p") vm::log1p(x, out);
    if (name == "sqrt") vm::sqrt(x, out);
    for (std::size_t i = 0; i < n; ++i) {
      const __float128 q = x[i];
      const __float128 ref = name == "atan"    ? atanq(q)
                             : name == "atan2" ? atan2q(y[i], q)
                             : name == "log"   ? logq(q)
                             : name == "log1p" ? log1pq(q)
                                               : sqrtq(q);
      const double u = ulps(out[i], ref);
      if (u > r.worst) r.worst = u, r.worst_x = x[i], r.worst_y = y[i];
      if (!(out[i] == static_cast<double>(ref) || (std::isnan(out[i]) && isnanq(ref)))) ++r.not_rounded;
    }
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000;
  const unsigned threads = std::max(1u, std::min(12u, std::thread::hardware_concurrency()));
  bool all_within = true;
  for (const std::string name : {"atan", "atan2", "log", "log1p", "sqrt"}) {
    std::vector<result> parts(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, t] { parts[t] = check(name, count / threads + (t < count % threads), 1000 + t); });
    for (std::thread& t : pool) t.join();
    result all;
    for (const result& p : parts) {
      if (p.worst > all.worst) all.worst = p.worst, all.worst_x = p.worst_x, all.worst_y = p.worst_y;
      all.not_rounded += p.not_rounded;
    }
    all_within = all_within && all.worst <= 1;
    char where[80];
    if (name == "atan2")
      std::snprintf(where, sizeof where, "(%a, %a)", all.worst_y, all.worst_x);
    else
      std::snprintf(where, sizeof where, "%a", all.worst_x);
    std::printf("%-6s %llu arguments: worst %.4f ulp at %s, %.4f%% not correctly rounded\n", name.c_str(),
                static_cast<unsigned long long>(count), all.worst, where,
                100.0 * static_cast<double>(all.not_rounded) / static_cast<double>(count));
    std::fflush(stdout);
  }
  return all_within ? 0 : 1;
}
