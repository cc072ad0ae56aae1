// The small fit the page's module test runs (web/test/module.test.js): the
// same data, the same fit and, on every native build, the same bits as the
// module gives in WebAssembly.
#include <gtest/gtest.h>

#include <vector>

#include "slipkit/elastic.hpp"
#include "slipkit/fit.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/sources.hpp"

namespace slipkit {
namespace {

// A thrust's line of sight at 16 x 16 lattice points, as the page reads it
// from its grid: each record's float, its component's value made a float.
fit_problem page_problem() {
  elastic_fault f{};
  const double values[] = {30, 45, 90, 1, 0, 10, 5, 1, 0.25, 0, 0, 0.4};
  for (std::size_t i = 0; i < std::size(values); ++i) f.*elastic_fields[i] = values[i];
  const elastic_model model(f);
  const look_vector look = radar_look(-12, 39);
  const fringe_rule rule{grid_component::los, half_wavelength_m(5.546), look};
  std::vector<double> x, y, value;
  for (int r = 16; r < 512; r += 32)
    for (int c = 16; c < 512; c += 32) {
      x.push_back((c - 256) * 0.4);
      y.push_back((256 - r) * 0.4);
      value.push_back(static_cast<float>(component_value(elastic_record(model.at_lattice(r, c)), rule)));
    }
  const std::vector<double> east(x.size(), look.east), north(x.size(), look.north),
      up(x.size(), look.up);
  fit_problem problem;
  problem.sources = {fault_source(f)};
  problem.sets = {radar_data("radar", x, y, value, east, north, up, 0.005, set_correction::offset)};
  problem.free = {{0, 0, 0, 360}, {0, 1, 10, 90}, {0, 3, 0.1, 3}};  // strike, dip, slip
  return problem;
}

TEST(PageFit, FindsTheFaultWithTheModulesBits) {
  fit_options options;
  options.seed = 7;
  options.samples = 200;
  options.chains = 2;
  const fit_result r = fit(page_problem(), options);
  ASSERT_EQ(r.refusal, "");
  ASSERT_FALSE(r.minima.empty());
  EXPECT_NEAR(r.minima[0].values[0], 30, 0.5);
  EXPECT_NEAR(r.minima[0].values[1], 45, 0.5);
  EXPECT_NEAR(r.minima[0].values[2], 1, 0.01);
  EXPECT_EQ(fit_fingerprint(r), 0xe5e50241ec0211caull) << std::hex << "0x" << fit_fingerprint(r);
}

}  // namespace
}  // namespace slipkit
