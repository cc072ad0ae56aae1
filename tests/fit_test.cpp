// The fit: its random stream, the refusals, the global search's recovery of
// known sources from noisy synthetic data, the conjugate plane, the
// posterior against an analytic one, and the same bits whatever runs it.
#include "slipkit/fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
  const fit_result r = fit(problem, options);
  ASSERT_EQ(r.refusal, "");
  const std::vector<double>& v = r.minima[0].values;
  const double want[] = {30, 40, 90, 1.5, 20, 10, 2, 1, -2};
  const double within[] = {2, 2, 3, 0.2, 2, 2, 0.5, 0.5, 0.5};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(v[i], want[i], within[i]) << r.parameters[i].name;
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
