// The fit's checks on synthetic data, each source known:
//   recovery  a table of 20 faults (thrust, normal, strike-slip, oblique),
//             5 mm noise on two radar passes and GNSS stations, each fitted
//             from its bounds alone: is the best the true plane?
//   coverage  50 random problems with their posterior: the share of the free
//             parameters whose 95 % interval holds the truth.
//   speed     the global search alone on about 12,000 radar points and 20
//             stations.
//   posterior 100,000 samples on about 1,000 points.
// fit_checks [recovery|coverage|speed|posterior|all] [--threads N] [--problems N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "slipkit/fit.hpp"

namespace {

using namespace slipkit;

// Tasks on a fixed set of threads, each taking the next index.
task_runner threads_runner(unsigned threads) {
  // The calling thread works too, so 4 threads start 3 more, and 0 or 1 starts none. The workers
  // hold references to locals of this call, which is why every one is joined before it returns.
  return [threads](std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
      // The atomic fetch and increment hands each index to exactly one worker. A worker stops at
      // the first index that is not below count, so next ends above count by the number of
      // workers.
      for (std::size_t i; (i = next++) < count;) task(i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
  };
}

// The row serves both as the index into model_source::values and as the row of a free parameter,
// so the truth and the fit are matched through the same lookup.
std::size_t row(const char* name) {
  const model_source s = default_source(source_kinds[0]);
  return find_free(std::span(&s, 1), name).row;
}

// The bounds every fault is fitted in.
const struct {
  // The order matters: the free parameters are pushed in this order, coverage pairs its count p
  // with entry p for the names, and the reports read the first three values of a minimum as
  // strike, dip and rake.
  const char* name;
  double low, high;
} fault_bounds[] = {{"strike", 0, 360}, {"dip", 5, 90},    {"rake", -180, 180},
                    {"slip", 0.1, 10},  {"length", 2, 60}, {"width", 2, 40},
                    {"top", 0, 15},     {"x", -20, 20},    {"y", -20, 20}};

// The truth stays beside the problem so that the checks can compare; fit is handed the problem
// alone.
struct synthetic {
  model_source truth;
  fit_problem problem;
};

// Two radar passes (ascending and descending, `points` each over 50 km
// each way) with 5 mm noise and an offset, and 20 stations with 2 mm.
synthetic make_problem(const model_source& truth, std::size_t points, random_stream& random) {
  // The draws below come from one stream in a fixed order: for each pass the offset, then x, y and
  // noise point by point, then the stations. An added or moved draw changes all the data after it.
  synthetic s{truth, {}};
  const source_model model(std::span(&truth, 1), 0.2);
  for (const double heading : {-12.0, -168.0}) {
    const sin_cos h = sin_cos_degrees(heading), inc = sin_cos_degrees(39);
    // The unit vector the displacement is projected on, in east, north, up. Heading -12 gives
    // about (-0.62, -0.13, 0.78) and heading -168 gives (0.62, -0.13, 0.78): only the east part
    // changes sign, which lets the two passes together tell east motion from uplift.
    const double look[3] = {-inc.sin * h.cos, inc.sin * h.sin, inc.cos};
    std::vector<double> x(points), y(points), v(points), le(points, look[0]), ln(points, look[1]),
        lu(points, look[2]);
    // One shift for the whole pass, within 0.02 either way. The set is declared with
    // set_correction::offset below, so the fit has to allow for it.
    const double offset = 0.02 * (2 * random.uniform() - 1);
    for (std::size_t i = 0; i < points; ++i) {
      x[i] = 50 * (2 * random.uniform() - 1);
      y[i] = 50 * (2 * random.uniform() - 1);
      const enu_displacement u = model.at(x[i], y[i]);
      v[i] = look[0] * u.east + look[1] * u.north + look[2] * u.up + offset +
             0.005 * random.normal();
    }
    s.problem.sets.push_back(radar_data(heading > -90 ? "ascending" : "descending", x, y, v, le, ln,
                                        lu, 0.005, set_correction::offset));
  }
  std::vector<station> stations;
  for (int i = 0; i < 20; ++i) {
    station st{};
    st.name = std::to_string(i);
    st.x = 40 * (2 * random.uniform() - 1);
    st.y = 40 * (2 * random.uniform() - 1);
    const enu_displacement u = model.at(st.x, st.y);
    st.east = u.east + 0.002 * random.normal();
    st.north = u.north + 0.002 * random.normal();
    st.up = u.up + 0.002 * random.normal();
    // The stated sigmas equal the noise just added, as 0.005 does for the radar sets. Change one
    // without the other and chi-square and the widths of the posterior intervals no longer fit the
    // data.
    st.sigma_east = st.sigma_north = st.sigma_up = 0.002;
    stations.push_back(st);
  }
  s.problem.sets.push_back(station_data("stations", stations));
  // The fit gets the default source, not the truth. Rows without an entry in fault_bounds stay at
  // their defaults, which random_fault leaves untouched in the truth as well.
  s.problem.sources = {default_source(source_kinds[0])};
  for (const auto& b : fault_bounds) s.problem.free.push_back({0, row(b.name), b.low, b.high});
  return s;
}

// A fault of the kind (0 thrust, 1 normal, 2 strike-slip, 3 oblique), its
// other values drawn well inside the bounds.
model_source random_fault(int kind, random_stream& random) {
  model_source f = default_source(source_kinds[0]);
  const auto between = [&](double low, double high) { return low + (high - low) * random.uniform(); };
  const auto set = [&](const char* name, double value) { f.values[row(name)] = value; };
  set("strike", between(0, 360));
  // Kinds 2 and 3 take one more draw than 0 and 1, to choose between two ranges of rake, so the
  // values set after the switch come from later places in the stream.
  switch (kind) {
    case 0: set("dip", between(20, 50)), set("rake", between(75, 105)); break;
    case 1: set("dip", between(40, 70)), set("rake", between(-105, -75)); break;
    // A rake near 0 is left-lateral slip and one near 180 right-lateral, and each sense has an
    // even chance. The dip stops at 89, short of the bound of 90.
    case 2: set("dip", between(70, 89)), set("rake", random.uniform() < 0.5 ? between(-15, 15) : between(165, 180)); break;
    default: set("dip", between(30, 70)), set("rake", random.uniform() < 0.5 ? between(30, 60) : between(-150, -120)); break;
  }
  set("slip", between(0.5, 3));
  set("length", between(8, 30));
  set("width", between(5, 15));
  set("top", between(0.5, 5));
  set("x", between(-8, 8));
  set("y", between(-8, 8));
  return f;
}

// The plane's unit normal, north, east and down.
void normal_of(double strike, double dip, double n[3]) {
  const sin_cos s = sin_cos_degrees(strike), d = sin_cos_degrees(dip);
  // Down is positive, so a flat plane (dip 0) gives (0, 0, -1), pointing up, and a vertical plane
  // striking north gives (0, 1, 0), pointing east. The length is 1 for any angles, so a dot
  // product of two normals is the cosine between them.
  n[0] = -d.sin * s.sin;
  n[1] = d.sin * s.cos;
  n[2] = -d.cos;
}

// The same plane: normals within 15 degrees of each other (either way up).
bool same_plane(double strike, double dip, double strike2, double dip2) {
  double a[3], b[3];
  normal_of(strike, dip, a);
  normal_of(strike2, dip2, b);
  // Comparing normals avoids the wrap of strike: 359 and 1 count as 2 degrees apart, and 0/90
  // equals 180/90 through the absolute value. The other nodal plane of a pure thrust fails: 30/40
  // against 210/50 gives 0, well under cos 15 = 0.966.
  return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) > std::cos(15 * M_PI / 180);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int recovery(unsigned threads) {
  const char* kinds[] = {"thrust", "normal", "strike-slip", "oblique"};
  int found = 0;
  std::printf("recovery: 20 faults, 2 x 1000 radar points (5 mm) and 20 stations (2 mm)\n");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    // Each fault has its own stream, keyed by its index, so its data do not depend on the faults
    // before it. The index modulo 4 gives five faults of each kind.
    random_stream random(2026, i);
    const synthetic s = make_problem(random_fault(i % 4, random), 1000, random);
    fit_options options;
    // With no samples asked for, the fit is the search alone, and the time taken below holds no
    // posterior work.
    options.samples = 0;
    options.run = threads_runner(threads);
    const auto one = std::chrono::steady_clock::now();
    const fit_result r = fit(s.problem, options);
    const double took = seconds_since(one);
    // Leave before minima[0] is read. A refused problem still counts against the 20, so two of
    // them are enough to miss the goal of 19.
    if (!r.refusal.empty()) {
      std::printf("%2d refused: %s\n", i + 1, r.refusal.c_str());
      continue;
    }
    const std::vector<double>& b = r.minima[0].values;
    const std::vector<double>& t = s.truth.values;
    const bool right = same_plane(b[0], b[1], t[row("strike")], t[row("dip")]);
    found += right ? 1 : 0;
    std::string others;
    for (std::size_t m = 1; m < r.minima.size(); ++m)
      others += "; " + r.minima[m].what + (r.minima[m].within_noise ? " (within noise)" : "");
    std::printf("%2d %-11s truth %5.1f/%4.1f/%6.1f best %5.1f/%4.1f/%6.1f chi2 %7.1f %s %.2f s%s\n",
                i + 1, kinds[i % 4], t[row("strike")], t[row("dip")], t[row("rake")], b[0], b[1],
                b[2], r.minima[0].chi_square, right ? "true plane " : "WRONG PLANE", took,
                others.c_str());
  }
  std::printf("recovery: the true plane in %d of 20 (goal: at least 19), %.1f s\n", found,
              seconds_since(start));
  return found >= 19 ? 0 : 1;
}

int coverage(unsigned threads, int problems, int only) {
  std::printf("coverage: %d random faults, 2 x 300 radar points and 20 stations, 4 chains\n",
              problems);
  std::size_t held = 0, total = 0;
  std::vector<std::size_t> held_by(std::size(fault_bounds), 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < problems; ++i) {
    // The number is the one printed, from 1. Stream and seed both depend on i alone, so a problem
    // run by itself repeats the data and seed it has in the full run.
    if (only > 0 && i + 1 != only) continue;
    random_stream random(7000, i);
    const synthetic s = make_problem(random_fault(i % 4, random), 300, random);
    fit_options options;
    options.seed = 1 + i;
    options.samples = 8000;
    options.chains = 4;
    options.run = threads_runner(threads);
    const fit_result r = fit(s.problem, options);
    if (!r.refusal.empty()) {
      std::printf("%2d refused: %s\n", i + 1, r.refusal.c_str());
      continue;
    }
    std::string line;
    for (std::size_t p = 0; p < r.parameters.size(); ++p) {
      // Estimate p belongs to free parameter p, whose row finds the true value; both ends of the
      // interval count as inside.
      const double truth = s.truth.values[s.problem.free[p].row];
      const bool in = r.parameters[p].low <= truth && truth <= r.parameters[p].high;
      held += in ? 1 : 0;
      held_by[p] += in ? 1 : 0;
      ++total;
      // The temporary string lives until the end of this statement, so its c_str() is still valid
      // when it is appended.
      line += in ? " ." : (" " + r.parameters[p].name).c_str();
    }
    double worst = 0;
    // R-hat near 1 means the chains agree. The largest is reported, since one parameter that has
    // not mixed is enough to put the intervals in doubt.
    for (const parameter_estimate& e : r.parameters) worst = std::max(worst, e.r_hat);
    const std::vector<double>& b = r.minima[0].values;
    const std::vector<double>& t = s.truth.values;
    const bool right = same_plane(b[0], b[1], t[row("strike")], t[row("dip")]);
    std::printf("%2d truth %5.1f/%4.1f best %5.1f/%4.1f%s acceptance %.2f, R-hat at most %.3f:%s\n",
                i + 1, t[row("strike")], t[row("dip")], b[0], b[1], right ? "" : " WRONG PLANE",
                r.acceptance, worst, line.c_str());
  }
  std::printf("coverage by parameter:");
  for (std::size_t p = 0; p < std::size(fault_bounds); ++p)
    std::printf(" %s %.0f %%", fault_bounds[p].name, 100.0 * held_by[p] / problems);
  // Pooled over all parameters: 50 problems with 9 each give 450 intervals, of which at least 383
  // must hold the truth to reach 85 %.
  const double share = 100.0 * static_cast<double>(held) / static_cast<double>(total);
  std::printf("\ncoverage: %.1f %% of %zu intervals hold the truth (goal 85-100 %%), %.1f s\n",
              share, total, seconds_since(start));
  return share >= 85 ? 0 : 1;
}

int speed(unsigned threads) {
  random_stream random(99, 0);
  model_source truth = default_source(source_kinds[0]);
  // The values stand in row order, not in the order of fault_bounds, and include the rows that are
  // not fitted.
  truth.values = {30, 40, 90, 1.5, 0, 20, 10, 2, 0.25, 1, -2};
  const synthetic s = make_problem(truth, 6000, random);
  // The same problem each time, so the spread of the three times is that of the machine and its
  // threads.
  for (int run = 0; run < 3; ++run) {
    fit_options options;
    options.samples = 0;
    options.run = threads_runner(threads);
    const auto start = std::chrono::steady_clock::now();
    const fit_result r = fit(s.problem, options);
    const std::vector<double>& b = r.minima[0].values;
    std::printf("speed: 9 parameters, 2 offsets, 12,020 points on %u threads: %.2f s "
                "(strike %.1f dip %.1f rake %.1f, %zu minima)\n",
                threads, seconds_since(start), b[0], b[1], b[2], r.minima.size());
  }
  // The halves apart: the starts, then their finish.
  fit_options options;
  options.samples = 0;
  options.run = threads_runner(threads);
  const auto start = std::chrono::steady_clock::now();
  // Sized before the tasks run, so each one writes only its own element and no lock is needed.
  std::vector<fit_minimum> starts(start_count(s.problem, options));
  options.run(starts.size(), [&](std::size_t i) { starts[i] = search_start(s.problem, options, i); });
  const double search = seconds_since(start);
  const auto finish = std::chrono::steady_clock::now();
  // This needs every start complete, which holds because the runner joins its threads before it
  // returns.
  finish_search(s.problem, options, starts);
  std::printf("speed: %zu starts %.2f s, their finish %.2f s\n", starts.size(), search,
              seconds_since(finish));
  return 0;
}

// 100,000 posterior samples on about 1,000 points (as a quadtree leaves of
// two passes) and 20 stations.
int posterior(unsigned threads) {
  random_stream random(98, 0);
  model_source truth = default_source(source_kinds[0]);
  truth.values = {30, 40, 90, 1.5, 0, 20, 10, 2, 0.25, 1, -2};
  const synthetic s = make_problem(truth, 500, random);
  fit_options options;
  options.samples = 100000;
  // One chain per thread: the thread count changes the sampling itself as well as the time, so
  // compare R-hat and acceptance only between runs with equal counts.
  options.chains = threads;
  options.run = threads_runner(threads);
  const auto start = std::chrono::steady_clock::now();
  const fit_result r = fit(s.problem, options);
  double worst = 0;
  for (const parameter_estimate& e : r.parameters) worst = std::max(worst, e.r_hat);
  std::printf("posterior: 100,000 samples in %zu chains on 1,020 points, %u threads: %.1f s "
              "(acceptance %.2f, R-hat at most %.3f)\n",
              r.chains, threads, seconds_since(start), r.acceptance, worst);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = "all";
  // hardware_concurrency may return 0 when the count is unknown; the maximum keeps at least one.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  int problems = 50, only = 0;  // only: that problem of the coverage alone
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      only = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--problems") == 0 && i + 1 < argc)
      problems = std::atoi(argv[++i]);
    else
      what = argv[i];
  }
  // The results are or-ed, so a failed check does not stop the later ones and still sets the exit
  // status. Only recovery and coverage can fail; the two timings return 0.
  int failed = 0;
  if (what == "speed" || what == "all") failed |= speed(threads);
  if (what == "posterior" || what == "all") failed |= posterior(threads);
  if (what == "recovery" || what == "all") failed |= recovery(threads);
  if (what == "coverage" || what == "all") failed |= coverage(threads, problems, only);
  return failed;
}
