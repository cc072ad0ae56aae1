#include "slipkit/sources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "slipkit/parallel_fill.hpp"

using namespace slipkit;

namespace {

point_chamber chamber_with(double depth, double volume, double x = 0, double y = 0) {
  point_chamber c = default_point_chamber();
  c.depth = depth;
  c.volume = volume;
  c.x = x;
  c.y = y;
  return c;
}

// The check values of the point source (nu 0.25, dV 1e6 m^3, d 4 km), in mm
// to four digits: through every direction from the source, which sits off
// the centre.
TEST(ChamberModel, ReproducesTheCheckValues) {
  const struct {
    double r_km, radial_mm, up_mm;
  } rows[] = {{0, 0, 14.92}, {2, 5.338, 10.68}, {4, 5.275, 5.275}, {10, 1.911, 0.7643}};
  const chamber_model model(chamber_with(4, 1e6, 3, -2));
  const auto half_unit = [](double want) {
    return want == 0 ? 1e-15 : 0.5 * std::pow(10.0, std::floor(std::log10(want)) - 3);
  };
  for (const auto& row : rows)
    for (const double azimuth : {0.0, 30.0, 135.0, 270.0}) {
      const sin_cos a = sin_cos_degrees(azimuth);
      const enu_displacement u = model.at(3 + row.r_km * a.sin, -2 + row.r_km * a.cos);
      const double radial_mm = 1000 * std::hypot(u.east, u.north);
      EXPECT_NEAR(radial_mm, row.radial_mm, half_unit(row.radial_mm)) << "r " << row.r_km;
      EXPECT_NEAR(1000 * u.up, row.up_mm, half_unit(row.up_mm)) << "r " << row.r_km;
      if (row.r_km > 0) {  // away from the source, for an inflating one
        EXPECT_NEAR(u.east / std::hypot(u.east, u.north), a.sin, 1e-12);
        EXPECT_NEAR(u.north / std::hypot(u.east, u.north), a.cos, 1e-12);
      }
    }
  const enu_displacement above = model.at(3, -2);
  EXPECT_EQ(above.east, 0);
  EXPECT_EQ(above.north, 0);
  // Deflating mirrors every component.
  const enu_displacement in = chamber_model(chamber_with(4, -1e6, 3, -2)).at(5, 1);
  const enu_displacement out = model.at(5, 1);
  EXPECT_EQ(in.east, -out.east);
  EXPECT_EQ(in.up, -out.up);
}

// The dome's shape on the lattice: the uplift is half its peak at 0.766 d,
// and the horizontal motion peaks at d / sqrt(2) with 0.385 of the peak.
TEST(ChamberModel, DrawsTheDomeOfTheRulesOnTheLattice) {
  for (const double depth : {2.0, 4.0}) {
    const double cell = 0.02;
    const std::vector<model_source> sources{chamber_source(chamber_with(depth, 1e7))};
    const source_model model(sources, cell);
    const auto grid = allocate_disp_grid();
    fill_model_grid_parallel(model, *grid, 4);
    const float peak = grid->at(lattice_centre, lattice_centre).w;
    int half_column = 0;  // the first column east of the centre below half the peak
    int widest_column = 0;
    float widest = 0;
    for (int c = lattice_centre; c < lattice_side; ++c) {
      const disp_vector d = grid->at(lattice_centre, c);
      if (half_column == 0 && d.w < peak / 2) half_column = c;
      if (d.v > widest) widest = d.v, widest_column = c;
    }
    EXPECT_NEAR((half_column - lattice_centre) * cell, 0.766 * depth, 0.0005 * depth + cell);
    EXPECT_NEAR((widest_column - lattice_centre) * cell, depth / std::sqrt(2.0), cell);
    EXPECT_NEAR(widest / peak, 0.385, 0.0005);
    // North of the centre the motion is north, as much as east of it is east.
    EXPECT_EQ(-grid->at(lattice_centre - 40, lattice_centre).u, grid->at(lattice_centre, lattice_centre + 40).v);
  }
}

elastic_fault thrust() {
  elastic_fault f = default_elastic_fault();
  f.strike = 30;
  f.dip = 40;
  f.rake = 70;
  f.slip = 2;
  f.opening = 0.3;
  f.x = -3;
  f.y = 5;
  return f;
}

// Two sources are the sum of each alone, bit for bit, and a model of one
// fault draws the same grid as the fault on any number of threads.
TEST(SourceModel, AddsItsSourcesInTheListsOrder) {
  const point_chamber chamber = chamber_with(5, 3e7, 8, -4);
  const std::vector<model_source> both{fault_source(thrust()), chamber_source(chamber)};
  const source_model model(both, 0.2);
  const elastic_model fault_alone(thrust());
  const chamber_model chamber_alone(chamber);
  for (const auto& [e, n] : {std::pair{0.0, 0.0}, {8.0, -4.0}, {-3.0, 5.0}, {12.5, 7.25}, {-40.0, 1e-3}}) {
    const enu_displacement sum = model.at(e, n), f = fault_alone.at(e, n), c = chamber_alone.at(e, n);
    EXPECT_EQ(sum.east, f.east + c.east);
    EXPECT_EQ(sum.north, f.north + c.north);
    EXPECT_EQ(sum.up, f.up + c.up);
  }

  const std::vector<model_source> one{fault_source(thrust())};
  const auto by_model = allocate_disp_grid(), by_fault = allocate_disp_grid();
  fill_model_grid_parallel(source_model(one, thrust().cell), *by_model, 3);
  fill_elastic_grid_parallel(thrust(), *by_fault, 1);
  EXPECT_EQ(std::memcmp(by_model->records.data(), by_fault->records.data(), sizeof by_fault->records), 0);
  const auto threaded = allocate_disp_grid();
  fill_model_grid_parallel(model, *threaded, 1);
  fill_model_grid_parallel(model, *by_model, 7);
  EXPECT_EQ(std::memcmp(by_model->records.data(), threaded->records.data(), sizeof threaded->records), 0);
}

// A fault at (x, y) is the fault at the centre moved there: exact for values
// that are exact in binary.
TEST(SourceModel, PlacesAFaultAtItsXAndY) {
  elastic_fault centred = thrust();
  centred.x = centred.y = 0;
  const elastic_model moved(thrust()), at_centre(centred);
  for (const auto& [e, n] : {std::pair{0.0, 0.0}, {2.5, -1.25}, {-7.0, 3.5}}) {
    const enu_displacement a = moved.at(e - 3, n + 5), b = at_centre.at(e, n);
    EXPECT_EQ(a.east, b.east);
    EXPECT_EQ(a.north, b.north);
    EXPECT_EQ(a.up, b.up);
  }
}

// A fault cut into patches along its strike and down its dip, each with the
// fault's slip, moves the ground as the whole fault does.
TEST(SourceModel, PatchesWithEqualSlipMakeTheWholeFault) {
  const elastic_fault whole = thrust();
  const int along = 5, down = 3;
  const sin_cos strike = sin_cos_degrees(whole.strike), dip = sin_cos_degrees(whole.dip);
  std::vector<model_source> patches;
  for (int i = 0; i < along; ++i)
    for (int j = 0; j < down; ++j) {
      elastic_fault p = whole;
      p.length = whole.length / along;
      p.width = whole.width / down;
      const double shift = (i + 0.5) * p.length - whole.length / 2;  // along the strike
      const double out = j * p.width * dip.cos;  // towards the dip, to the strike's right
      p.x = whole.x + shift * strike.sin + out * strike.cos;
      p.y = whole.y + shift * strike.cos - out * strike.sin;
      p.top = whole.top + j * p.width * dip.sin;
      patches.push_back(fault_source(p));
    }
  const source_model model(patches, whole.cell);
  const elastic_model fault(whole);
  double largest = 0, worst = 0;
  for (double e = -30; e <= 30; e += 2.5)
    for (double n = -30; n <= 30; n += 3.5) {
      const enu_displacement a = model.at(e, n), b = fault.at(e, n);
      largest = std::max({largest, std::fabs(b.east), std::fabs(b.north), std::fabs(b.up)});
      worst = std::max({worst, std::fabs(a.east - b.east), std::fabs(a.north - b.north),
                        std::fabs(a.up - b.up)});
    }
  EXPECT_GT(largest, 0.1);
  EXPECT_LT(worst, 1e-12 * largest);
}

TEST(SourceKinds, NameTheirKindsAndRefuseValuesOutOfRange) {
  ASSERT_NE(find_source_kind("chamber"), nullptr);
  EXPECT_EQ(find_source_kind("chamber")->parameters.size(), std::size(chamber_parameters));
  EXPECT_EQ(find_source_kind("fault")->parameters.back().name, "y");  // the cell is the model's
  EXPECT_EQ(find_source_kind("dyke"), nullptr);
  EXPECT_EQ(source_kind_words(), "fault or chamber");
  const struct {
    const char* kind;
    const char* name;
    double value;
    const char* refusal;
  } rows[] = {
      {"chamber", "depth", 0, "depth: 0 is out of range: more than 0 and at most 1e+07 km"},
      {"chamber", "poisson", 0.5, "poisson: 0.5 is out of range: from 0 to less than 0.5"},
      {"chamber", "x", 2e5, "x: 2e+05 is out of range: from -1e+05 to 1e+05 km"},
      {"fault", "dip", 0, "dip: 0 is out of range: more than 0 and at most 90 degrees"},
      {"fault", "y", -1e6, "y: -1e+06 is out of range: from -1e+05 to 1e+05 km"},
      {"chamber", "volume", 1e6, ""},
  };
  for (const auto& row : rows) {
    const source_kind& kind = *find_source_kind(row.kind);
    model_source s = default_source(kind);
    EXPECT_EQ(source_refusal(s), "");
    s.values[find_parameter(kind.parameters, row.name) - kind.parameters.data()] = row.value;
    EXPECT_EQ(source_refusal(s), row.refusal);
  }
  const std::vector<model_source> mixed{default_source(source_kinds[0]), default_source(source_kinds[1]),
                                        default_source(source_kinds[1])};
  EXPECT_EQ(model_title(mixed),
            "Ground displacement over 3 sources in an elastic half-space: 1 fault and 2 chambers");
  EXPECT_EQ(model_title(std::span(mixed).subspan(1, 1)), chamber_title(default_point_chamber()));
}

}  // namespace
