// The fit: its random stream, the refusals, the global search's recovery of
// known sources from noisy synthetic data, the conjugate plane, the
// posterior against an analytic one, and the same bits whatever runs it.
#include "slipkit/fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace slipkit {
namespace {

// A ground-to-satellite unit vector: the radar looks to the right of its
// flight from `incidence` degrees off the vertical.
std::array<double, 3> look(double heading, double incidence) {
  const sin_cos h = sin_cos_degrees(heading), i = sin_cos_degrees(incidence);
  return {-i.sin * h.cos, i.sin * h.sin, i.cos};
}

// Radar points scattered over the square of half-side `reach` km, with the
// model's motion along the look, an offset and noise of `noise` m.
data_set synthetic_pass(const std::string& name, std::span<const model_source> truth,
                        std::size_t points, double reach, double heading, double offset,
                        double noise, std::uint64_t stream) {
  random_stream random(7, stream);
  std::vector<double> x(points), y(points), value(points), le(points), ln(points), lu(points);
  const std::array<double, 3> l = look(heading, 39);
  const source_model model(truth, 0.2);
  for (std::size_t i = 0; i < points; ++i) {
    x[i] = reach * (2 * random.uniform() - 1);
    y[i] = reach * (2 * random.uniform() - 1);
    const enu_displacement u = model.at(x[i], y[i]);
    value[i] = l[0] * u.east + l[1] * u.north + l[2] * u.up + offset + noise * random.normal();
    le[i] = l[0];
    ln[i] = l[1];
    lu[i] = l[2];
  }
  return radar_data(name, x, y, value, le, ln, lu, noise, set_correction::offset);
}

// Stations on a ring, east, north and up with noise of `noise` m.
data_set synthetic_stations(std::span<const model_source> truth, std::size_t count, double radius,
                            double noise, std::uint64_t stream) {
  random_stream random(7, stream);
  const source_model model(truth, 0.2);
  std::vector<station> stations;
  for (std::size_t i = 0; i < count; ++i) {
    const sin_cos a = sin_cos_degrees(360.0 * static_cast<double>(i) / static_cast<double>(count));
    const double r = radius * (0.3 + 0.7 * random.uniform());
    station s{};
    s.name = std::to_string(i);
    s.name.insert(0, 1, 'S');
    s.x = r * a.sin;
    s.y = r * a.cos;
    const enu_displacement u = model.at(s.x, s.y);
    s.east = u.east + noise * random.normal();
    s.north = u.north + noise * random.normal();
    s.up = u.up + noise * random.normal();
    s.sigma_east = s.sigma_north = s.sigma_up = noise;
    stations.push_back(s);
  }
  return station_data("stations", stations);
}

// The free parameter of each named row of the single source, in that order.
std::vector<free_parameter> frees(
    const model_source& s, std::initializer_list<std::tuple<const char*, double, double>> rows) {
  std::vector<free_parameter> out;
  for (const auto& [name, low, high] : rows) {
    const free_lookup found = find_free(std::span(&s, 1), name);
    EXPECT_EQ(found.refusal, "") << name;
    out.push_back({found.source, found.row, low, high});
  }
  return out;
}

// Tasks on four threads, each taking the next index: the fits of nine
// parameters run in a second or two this way.
void on_four_threads(std::size_t count, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (std::size_t i; (i = next++) < count;) task(i);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
}

model_source chamber(double depth, double volume, double x, double y) {
  model_source s = default_source(source_kinds[1]);
  s.values = {depth, volume, x, y, 0.25};
  return s;
}

TEST(FitSearch, RecoversAChamberFromOnePass) {
  const std::vector<model_source> truth = {chamber(5, 2e7, 3, -2)};
  fit_problem problem;
  problem.sources = {chamber(1, 1, 0, 0)};
  problem.free = frees(problem.sources[0],
                       {{"depth", 0.5, 15}, {"volume", -1e8, 1e8}, {"x", -10, 10}, {"y", -10, 10}});
  problem.sets = {synthetic_pass("ascending", truth, 300, 20, -12, 0.01, 0.005, 1)};
  ASSERT_EQ(fit_refusal(problem), "");
  fit_options options;
  options.samples = 0;
  const fit_result r = fit(problem, options);
  ASSERT_EQ(r.refusal, "");
  ASSERT_FALSE(r.minima.empty());
  EXPECT_EQ(r.minima[0].what, "best");
  const std::vector<double>& v = r.minima[0].values;
  EXPECT_NEAR(v[0], 5, 0.3);
  EXPECT_NEAR(v[1], 2e7, 0.1e7);
  EXPECT_NEAR(v[2], 3, 0.2);
  EXPECT_NEAR(v[3], -2, 0.2);
  // The search's own chi-square is misfit()'s at the best.
  EXPECT_NEAR(r.minima[0].chi_square, r.best_misfit.chi_square, 1e-9 * r.best_misfit.chi_square);
  // With noise of the stated sigma, chi-square is about the count of data.
  EXPECT_NEAR(r.minima[0].chi_square, 300, 4 * std::sqrt(600.0));
  EXPECT_NEAR(r.best_misfit.sets[0].correction[0], 0.01, 0.002);
}

model_source thrust() {
  model_source s = default_source(source_kinds[0]);
  const auto set = [&](const char* name, double v) {
    s.values[find_free(std::span(&s, 1), name).row] = v;
  };
  set("strike", 30);
  set("dip", 40);
  set("rake", 90);
  set("slip", 1.5);
  set("length", 20);
  set("width", 10);
  set("top", 2);
  set("x", 1);
  set("y", -2);
  return s;
}

// A fault's nine parameters free in wide bounds.
std::vector<free_parameter> fault_frees(const model_source& s) {
  return frees(s, {{"strike", 0, 360},
                   {"dip", 5, 90},
                   {"rake", -180, 180},
                   {"slip", 0.1, 5},
                   {"length", 2, 50},
                   {"width", 2, 30},
                   {"top", 0, 10},
                   {"x", -15, 15},
                   {"y", -15, 15}});
}

TEST(FitSearch, RecoversAThrustFromTwoPassesAndStations) {
  const std::vector<model_source> truth = {thrust()};
  fit_problem problem;
  problem.sources = {default_source(source_kinds[0])};
  problem.free = fault_frees(problem.sources[0]);
  problem.sets = {synthetic_pass("ascending", truth, 300, 40, -12, 0.02, 0.005, 1),
                  synthetic_pass("descending", truth, 300, 40, -168, -0.01, 0.005, 2),
                  synthetic_stations(truth, 20, 40, 0.002, 3)};
  fit_options options;
  options.samples = 0;
  options.starts = 16;
  options.run = on_four_threads;
  const fit_result r = fit(problem, options);
  ASSERT_EQ(r.refusal, "");
  const std::vector<double>& v = r.minima[0].values;
  const double want[] = {30, 40, 90, 1.5, 20, 10, 2, 1, -2};
  const double within[] = {2, 2, 3, 0.2, 2, 2, 0.5, 0.5, 0.5};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(v[i], want[i], within[i]) << r.parameters[i].name;
}

// Two chambers side by side, their volumes alone free, and one pass with an
// offset: the data are linear in the volumes and the offset, so the
// posterior (flat in wide bounds, the offset profiled out) is the Gaussian
// of weighted least squares, whose mean and covariance are known exactly.
TEST(FitPosterior, MatchesTheAnalyticGaussianOfALinearProblem) {
  const std::vector<model_source> truth = {chamber(4, 1e7, -2, 0), chamber(5, 2e7, 2, 1)};
  const data_set pass = synthetic_pass("ascending", truth, 200, 15, -12, 0.005, 0.01, 4);
  // Each volume's line of sight per m^3 at every point.
  std::vector<double> g[2];
  for (int k = 0; k < 2; ++k) {
    model_source unit = truth[k];
    unit.values[1] = 1;
    const source_model m(std::span(&unit, 1), 0.2);
    for (const datum& d : pass.data) {
      const enu_displacement u = m.at(pass.x[d.point], pass.y[d.point]);
      g[k].push_back(d.toward[0] * u.east + d.toward[1] * u.north + d.toward[2] * u.up);
    }
  }
  // The normal equations of volumes and offset, then the volumes' block of
  // the inverse (the offset marginalised), all in long double.
  long double a[3][3] = {}, b[3] = {};
  for (std::size_t i = 0; i < pass.data.size(); ++i) {
    const long double row[3] = {g[0][i], g[1][i], 1};
    const long double w = 1 / (pass.data[i].sigma * pass.data[i].sigma);
    for (int j = 0; j < 3; ++j) {
      b[j] += w * row[j] * pass.data[i].value;
      for (int k = 0; k < 3; ++k) a[j][k] += w * row[j] * row[k];
    }
  }
  long double inv[3][3];
  const long double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                          a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                          a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inv[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
    }
  double mean[2], cov[2][2];
  for (int i = 0; i < 2; ++i) {
    mean[i] = static_cast<double>(inv[i][0] * b[0] + inv[i][1] * b[1] + inv[i][2] * b[2]);
    for (int j = 0; j < 2; ++j) cov[i][j] = static_cast<double>(inv[i][j]);
  }
  const double sd[2] = {std::sqrt(cov[0][0]), std::sqrt(cov[1][1])};
  ASSERT_GT(std::fabs(cov[0][1]) / (sd[0] * sd[1]), 0.3) << "the volumes trade with each other";

  fit_problem problem;
  problem.sources = truth;
  problem.free = {{0, 1, mean[0] - 12 * sd[0], mean[0] + 12 * sd[0]},
                  {1, 1, mean[1] - 12 * sd[1], mean[1] + 12 * sd[1]}};
  problem.sets = {pass};
  fit_options options;
  options.samples = 40000;
  options.chains = 4;
  options.run = on_four_threads;
  const fit_result r = fit(problem, options);
  ASSERT_EQ(r.refusal, "");
  ASSERT_EQ(r.samples.size(), 40000u * 2);
  double got_mean[2] = {}, got_cov[2][2] = {};
  const std::size_t n = r.samples.size() / 2;
  for (std::size_t s = 0; s < n; ++s)
    for (int i = 0; i < 2; ++i) got_mean[i] += r.samples[2 * s + i] / static_cast<double>(n);
  for (std::size_t s = 0; s < n; ++s)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        got_cov[i][j] += (r.samples[2 * s + i] - got_mean[i]) *
                         (r.samples[2 * s + j] - got_mean[j]) / static_cast<double>(n - 1);
  // Monte Carlo error: the chains' samples are correlated, some ten draws
  // to an independent one, so about 4000 independent draws.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(got_mean[i], mean[i], 0.06 * sd[i]) << i;
    EXPECT_NEAR(r.parameters[i].median, mean[i], 0.06 * sd[i]) << i;
    EXPECT_NEAR(r.parameters[i].low, mean[i] - 1.96 * sd[i], 0.15 * sd[i]) << i;
    EXPECT_NEAR(r.parameters[i].high, mean[i] + 1.96 * sd[i], 0.15 * sd[i]) << i;
    EXPECT_NEAR(r.parameters[i].best, mean[i], 1e-3 * sd[i]) << i;
    EXPECT_LT(r.parameters[i].r_hat, 1.05) << i;
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(got_cov[i][j], cov[i][j], 0.1 * sd[i] * sd[j]) << i << j;
  }
  EXPECT_GT(r.acceptance, 0.15);
  EXPECT_LT(r.acceptance, 0.45);
  EXPECT_TRUE(r.warnings.empty());
}

// A small fit of a chamber with its posterior: quick enough to run on
// every build, the emulated ones among them.
fit_problem small_problem() {
  const std::vector<model_source> truth = {chamber(3, 5e6, 1, 1)};
  fit_problem problem;
  problem.sources = {chamber(1, 1, 0, 0)};
  problem.free = frees(problem.sources[0],
                       {{"depth", 0.5, 8}, {"volume", -2e7, 2e7}, {"x", -5, 5}, {"y", -5, 5}});
  problem.sets = {synthetic_pass("ascending", truth, 120, 12, -12, 0.003, 0.004, 5),
                  synthetic_pass("descending", truth, 120, 12, -168, -0.002, 0.004, 6)};
  problem.sets[1].correction = set_correction::ramp;
  return problem;
}

fit_options small_options() {
  fit_options options;
  options.seed = 42;
  options.samples = 2000;
  options.chains = 3;
  options.burn_in = 600;
  return options;
}

TEST(FitSeed, GivesTheSameBitsWhateverRunsTheTasks) {
  const fit_problem problem = small_problem();
  fit_options options = small_options();
  const fit_result serial = fit(problem, options);
  ASSERT_EQ(serial.refusal, "");
  const std::uint64_t fingerprint = fit_fingerprint(serial);

  options.run = [](std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = count; i-- > 0;) task(i);
  };
  EXPECT_EQ(fit_fingerprint(fit(problem, options)), fingerprint) << "in reverse";

  options.run = [](std::size_t count, const std::function<void(std::size_t)>& task) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(task, i);
    for (std::thread& t : threads) t.join();
  };
  const fit_result threaded = fit(problem, options);
  EXPECT_EQ(fit_fingerprint(threaded), fingerprint) << "on threads";
  EXPECT_EQ(threaded.samples, serial.samples);

  options.seed = 43;
  const fit_result other = fit(problem, options);
  EXPECT_NE(other.samples, serial.samples);
  EXPECT_NE(fit_fingerprint(other), fingerprint);
  // Another seed draws other samples of the same posterior.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(other.parameters[i].median, serial.parameters[i].median,
                0.5 * (serial.parameters[i].high - serial.parameters[i].low))
        << serial.parameters[i].name;
}

// Every build (x86-64, s390x, aarch64, the sanitizers', WebAssembly) must
// give these bits for this fit.
TEST(FitSeed, MatchesTheGoldenFingerprintOfASmallFit) {
  const fit_result r = fit(small_problem(), small_options());
  ASSERT_EQ(r.refusal, "");
  EXPECT_EQ(fit_fingerprint(r), 0x820ef90738a6c17ull) << std::hex << "0x" << fit_fingerprint(r);
}

TEST(FitSeed, StopsWhenAsked) {
  // The stop comes before the fit, during the starts (the first batch of
  // tasks), during the polish, or during the chains (a batch of as many
  // tasks as chains, after the starts' batch): each time the fit ends
  // refused, with nothing of a result.
  const struct {
    const char* what;
    int at_batch;  // 0: before the fit; -1: the batch of the chains
  } cases[] = {{"before", 0}, {"the starts", 1}, {"the polish", 2}, {"the chains", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> stop = c.at_batch == 0;
    int batch = 0;
    fit_options options = small_options();
    options.chains = 7;  // no batch of the search has 7 tasks: 4 columns a walk, at most 4 walks
    options.stop = &stop;
    options.run = [&](std::size_t count, const std::function<void(std::size_t)>& task) {
      ++batch;
      if (batch == c.at_batch || (c.at_batch < 0 && batch > 1 && count == options.chains))
        stop = true;
      for (std::size_t i = 0; i < count; ++i) task(i);
    };
    const fit_result r = fit(small_problem(), options);
    EXPECT_EQ(r.refusal, "stopped");
    EXPECT_TRUE(r.minima.empty());
    EXPECT_TRUE(r.samples.empty());
  }
}

TEST(FitSearch, ReportsTheConjugatePlaneOfABuriedFault) {
  model_source buried = thrust();
  buried.values[find_free(std::span(&buried, 1), "top").row] = 6;
  buried.values[find_free(std::span(&buried, 1), "dip").row] = 35;
  const std::vector<model_source> truth = {buried};
  fit_problem problem;
  problem.sources = {default_source(source_kinds[0])};
  problem.free = fault_frees(problem.sources[0]);
  problem.sets = {synthetic_pass("ascending", truth, 300, 40, -12, 0.02, 0.005, 1),
                  synthetic_pass("descending", truth, 300, 40, -168, -0.01, 0.005, 2)};
  fit_options options;
  options.samples = 0;
  options.starts = 16;
  options.run = on_four_threads;
  const fit_result r = fit(problem, options);
  ASSERT_EQ(r.refusal, "");
  const auto conjugate = std::find_if(r.minima.begin(), r.minima.end(), [](const fit_minimum& m) {
    return m.what == "conjugate plane";
  });
  ASSERT_NE(conjugate, r.minima.end());
  const std::vector<double>& best = r.minima[0].values;
  EXPECT_NEAR(best[0], 30, 3);
  EXPECT_NEAR(best[1], 35, 3);
  const nodal_plane other = auxiliary_plane(30, 35, 90);
  EXPECT_NEAR(conjugate->values[0], other.strike, 10);
  EXPECT_NEAR(conjugate->values[1], other.dip, 10);
  EXPECT_GE(conjugate->chi_square, r.minima[0].chi_square);
}

// A buried thrust whose other plane's minimum takes more slip on a smaller
// fault than the best's: a polish of the conjugate from the best's size and
// slip alone stops at the slip's upper bound and the width's lower, far above
// that minimum.
TEST(FitSearch, PolishesTheConjugatePlaneToItsMinimum) {
  model_source truth = thrust();
  const auto set = [&](const char* name, double v) {
    truth.values[find_free(std::span(&truth, 1), name).row] = v;
  };
  set("dip", 35);
  set("rake", 80);
  set("x", 2);
  set("y", -1);
  const std::vector<model_source> sources = {truth};
  fit_problem problem;
  problem.sources = {default_source(source_kinds[0])};
  problem.free = frees(problem.sources[0], {{"strike", 0, 360},
                                            {"dip", 10, 80},
                                            {"rake", 30, 150},
                                            {"slip", 0.2, 5},
                                            {"length", 5, 40},
                                            {"width", 3, 25},
                                            {"top", 0.5, 10},
                                            {"x", -15, 15},
                                            {"y", -15, 15}});
  problem.sets = {synthetic_pass("ascending", sources, 3000, 40, -12, 0.012, 0.005, 1),
                  synthetic_pass("descending", sources, 3000, 40, -168, -0.021, 0.005, 2)};
  fit_options options;
  options.samples = 0;
  options.run = on_four_threads;
  const fit_result r = fit(problem, options);
  ASSERT_EQ(r.refusal, "");
  const auto conjugate = std::find_if(r.minima.begin(), r.minima.end(), [](const fit_minimum& m) {
    return m.what == "conjugate plane";
  });
  ASSERT_NE(conjugate, r.minima.end());
  // The other plane's minimum, polished from near it on all data.
  const fit_minimum near_it = {"start", {211, 48, 90, 4.2, 20, 3, 4.7, 5, -2}, 0, false};
  const std::vector<fit_minimum> polished =
      finish_search(problem, options, std::span(&near_it, 1));
  ASSERT_FALSE(polished.empty());
  EXPECT_LE(conjugate->chi_square, polished[0].chi_square * (1 + 1e-6));
  EXPECT_NEAR(conjugate->values[0], polished[0].values[0], 1);
  EXPECT_LT(conjugate->values[3], 5) << "the slip stopped at its bound";
}

// Strike and rake are angles: a polish from strike 5 of a fault at 358 (or
// from rake -175 of one at 178), the bounds a whole turn, crosses the bound
// to it instead of stopping there, and reports it within the bounds.
TEST(FitSearch, WrapsAWholeTurnOfStrikeAndRake) {
  const struct {
    double strike, rake;              // the truth's
    double start_strike, start_rake;  // the polish's
  } cases[] = {{358, 90, 5, 90}, {358, 90, 350, 90}, {30, 178, 30, -175}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start_strike) + " " + std::to_string(c.start_rake));
    model_source truth = thrust();
    truth.values[find_free(std::span(&truth, 1), "strike").row] = c.strike;
    truth.values[find_free(std::span(&truth, 1), "rake").row] = c.rake;
    const std::vector<model_source> sources = {truth};
    fit_problem problem;
    problem.sources = {truth};
    problem.free = fault_frees(truth);  // strike 0:360, rake -180:180
    problem.sets = {synthetic_pass("ascending", sources, 300, 40, -12, 0.02, 0.005, 1),
                    synthetic_pass("descending", sources, 300, 40, -168, -0.01, 0.005, 2)};
    fit_options options;
    options.samples = 0;
    fit_minimum near = {"start", {}, 0, false};
    for (const free_parameter& f : problem.free) near.values.push_back(truth.values[f.row]);
    near.values[0] = c.start_strike;
    near.values[2] = c.start_rake;
    const std::vector<fit_minimum> polished = finish_search(problem, options, std::span(&near, 1));
    ASSERT_FALSE(polished.empty());
    EXPECT_NEAR(polished[0].values[0], c.strike, 1);
    EXPECT_NEAR(polished[0].values[2], c.rake, 2);
    for (const fit_minimum& m : polished)
      for (std::size_t i = 0; i < m.values.size(); ++i) {
        EXPECT_GE(m.values[i], problem.free[i].low) << m.what << " " << i;
        EXPECT_LE(m.values[i], problem.free[i].high) << m.what << " " << i;
      }
  }
}

TEST(FitMechanism, FindsTheAuxiliaryPlane) {
  const struct {
    nodal_plane plane, other;
  } cases[] = {
      {{0, 45, 90}, {180, 45, 90}},     // a thrust: its mirror
      {{90, 30, -90}, {270, 60, -90}},  // a normal fault
      {{0, 90, 0}, {270, 90, 180}},     // left-lateral strike slip: the other vertical plane
      {{30, 40, 90}, {210, 50, 90}},
  };
  for (const auto& c : cases) {
    const nodal_plane p = auxiliary_plane(c.plane.strike, c.plane.dip, c.plane.rake);
    EXPECT_NEAR(p.strike, c.other.strike, 1e-9) << c.plane.strike;
    EXPECT_NEAR(p.dip, c.other.dip, 1e-9) << c.plane.strike;
    EXPECT_NEAR(p.rake, c.other.rake, 1e-9) << c.plane.strike;
  }
  // The auxiliary plane's own is the first again, for any mechanism.
  random_stream random(3, 0);
  for (int i = 0; i < 200; ++i) {
    const double strike = 360 * random.uniform(), dip = 1 + 88 * random.uniform(),
                 rake = -179 + 358 * random.uniform();
    const nodal_plane p = auxiliary_plane(strike, dip, rake);
    const nodal_plane back = auxiliary_plane(p.strike, p.dip, p.rake);
    EXPECT_NEAR(back.strike, strike, 1e-8);
    EXPECT_NEAR(back.dip, dip, 1e-8);
    EXPECT_NEAR(back.rake, rake, 1e-8);
  }
}

TEST(FitNames, NameFreeParametersAndRefuseOthers) {
  const std::vector<model_source> one = {default_source(source_kinds[1])};
  const std::vector<model_source> two = {default_source(source_kinds[0]),
                                         default_source(source_kinds[1]),
                                         default_source(source_kinds[0])};
  EXPECT_EQ(free_name(one, 0, 0), "depth");
  EXPECT_EQ(free_name(two, 2, 0), "fault2.strike");
  EXPECT_EQ(free_name(two, 1, 0), "chamber1.depth");
  const free_lookup found = find_free(two, "fault2.dip");
  EXPECT_EQ(found.refusal, "");
  EXPECT_EQ(found.source, 2u);
  EXPECT_EQ(found.row, 1u);
  EXPECT_EQ(find_free(one, "dpth").refusal,
            "no parameter 'dpth'; a chamber's are depth, volume, x, y and poisson");
  EXPECT_EQ(find_free(two, "strike").refusal,
            "'strike' names no source: the model has 3, so name one as fault1.strike");
  EXPECT_EQ(find_free(two, "fault3.strike").refusal, "'fault3' names no source of the model's 3");
}

TEST(FitMoment, IsTheMagnitudeOfTheSlippingFaults) {
  model_source fault = default_source(source_kinds[0]);  // 1 m on 20 x 10 km
  // M0 = 30e9 x 1 x 20e3 x 10e3 = 6e18 N m: Mw = (2/3)(log10(6e18) - 9.1).
  EXPECT_NEAR(moment_magnitude(std::span(&fault, 1), 30e9), 2.0 / 3.0 * (std::log10(6e18) - 9.1),
              1e-12);
  const std::vector<model_source> chambers = {default_source(source_kinds[1])};
  EXPECT_TRUE(std::isnan(moment_magnitude(chambers, 30e9)));
}

// Data without a sigma take their set's RMS at the best in the posterior, so
// that their intervals are those of data whose sigma is the noise's; masked
// data (NaN) are left out.
TEST(FitPosterior, TakesTheNoiseOfDataWithoutSigmaFromTheBestFit) {
  const std::vector<model_source> truth = {chamber(4, 1e7, 0, 0)};
  fit_problem problem;
  problem.sources = truth;
  problem.free = frees(truth[0], {{"depth", 1, 10}, {"volume", 0, 5e7}});
  problem.sets = {synthetic_pass("ascending", truth, 300, 15, -12, 0.004, 0.005, 8)};
  fit_options options;
  options.samples = 4000;
  options.run = on_four_threads;
  const fit_result given = fit(problem, options);
  ASSERT_EQ(given.refusal, "");

  for (std::size_t i = 0; i < problem.sets[0].data.size(); ++i) {
    problem.sets[0].data[i].sigma = std::nan("");
    if (i % 3 == 0) problem.sets[0].data[i].value = std::nan("");
  }
  const fit_result missing = fit(problem, options);
  ASSERT_EQ(missing.refusal, "");
  EXPECT_EQ(missing.best_misfit.sets[0].count, 200u);
  EXPECT_NEAR(missing.best_misfit.sets[0].rms_mm, 5, 0.75);
  for (std::size_t j = 0; j < 2; ++j) {
    const double width = given.parameters[j].high - given.parameters[j].low;
    const double other = missing.parameters[j].high - missing.parameters[j].low;
    // Two thirds of the data: intervals sqrt(3/2) as wide.
    EXPECT_NEAR(other / width, std::sqrt(1.5), 0.3) << given.parameters[j].name;
  }
}

TEST(RandomStream, DrawsUniformAndNormalNumbersStreamByStream) {
  random_stream a(1, 0), again(1, 0), other_stream(1, 1), other_seed(2, 0);
  const std::uint64_t first = a.next();
  EXPECT_EQ(again.next(), first);
  EXPECT_NE(other_stream.next(), first);
  EXPECT_NE(other_seed.next(), first);

  const int n = 200000;
  double sum = 0, squares = 0, inside = 0, low = 1, high = 0, usum = 0;
  for (int i = 0; i < n; ++i) {
    const double u = a.uniform();
    low = std::min(low, u);
    high = std::max(high, u);
    usum += u;
    const double z = a.normal();
    sum += z;
    squares += z * z;
    inside += std::fabs(z) < 1.959963984540054 ? 1 : 0;
  }
  EXPECT_GE(low, 0.0);
  EXPECT_LT(high, 1.0);
  EXPECT_NEAR(usum / n, 0.5, 0.003);
  EXPECT_NEAR(sum / n, 0, 0.01);
  EXPECT_NEAR(squares / n, 1, 0.01);
  EXPECT_NEAR(inside / n, 0.95, 0.002);
}

TEST(FitRefusal, NamesWhatCannotBeFitted) {
  const model_source fault = default_source(source_kinds[0]);
  const std::vector<model_source> truth = {fault};
  const data_set pass = synthetic_pass("ascending", truth, 8, 20, -12, 0, 0.005, 1);
  data_set masked = pass;
  for (datum& d : masked.data) d.value = std::nan("");
  const auto row = [&](const char* name) { return find_free(std::span(&fault, 1), name).row; };
  struct refusal_case {
    const char* what;
    std::vector<free_parameter> free;
    std::vector<data_set> sets;
    const char* refusal;
  };
  const std::vector<free_parameter> nine = {
      {0, row("strike"), 0, 360}, {0, row("dip"), 10, 90},   {0, row("rake"), -180, 180},
      {0, row("slip"), 0, 5},     {0, row("length"), 1, 50}, {0, row("width"), 1, 30},
      {0, row("top"), 0, 10},     {0, row("x"), -10, 10},    {0, row("y"), -10, 10}};
  const refusal_case cases[] = {
      {"bounds outside the range",
       {{0, row("dip"), 0, 120}},
       {pass},
       "dip: bounds 0:120 are outside its range: more than 0 and at most 90 degrees"},
      {"bounds inverted", {{0, row("slip"), 3, 1}}, {pass}, "slip: bounds 3:1 are inverted"},
      {"bounds empty", {{0, row("slip"), 2, 2}}, {pass}, "slip: bounds 2:2 are empty"},
      {"free twice", {{0, row("slip"), 0, 2}, {0, row("slip"), 1, 3}}, {pass}, "slip: free twice"},
      {"nothing free", {}, {pass}, "no free parameter: free one with its bounds"},
      {"no data set", {{0, row("slip"), 0, 2}}, {}, "no data set: give stations or radar points"},
      {"every value masked", {{0, row("slip"), 0, 2}}, {masked}, "no datum: every value is masked"},
      {"more unknowns than data",
       nine,
       {pass},
       "9 free parameters and 1 offset are more unknowns than the 8 data"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    fit_problem problem;
    problem.sources = {fault};
    problem.free = c.free;
    problem.sets = c.sets;
    EXPECT_EQ(fit_refusal(problem), c.refusal);
    EXPECT_EQ(fit(problem, {}).refusal, c.refusal);
  }
}

}  // namespace
}  // namespace slipkit
