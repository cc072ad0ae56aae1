#include "slipkit/elastic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "slipkit/arrows.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/parallel_fill.hpp"
#include "okada_reference.hpp"
#include "support.hpp"

using namespace slipkit;

namespace {

elastic_fault fault_with(double strike, double dip, double rake, double top = 1) {
  elastic_fault f = default_elastic_fault();
  f.strike = strike;
  f.dip = dip;
  f.rake = rake;
  f.top = top;
  return f;
}

// The paper's check values: L = 3, W = 2, mu / (lambda + mu) = 0.5, one unit
// of one kind of dislocation, each figure to four digits.
TEST(OkadaSurface, ReproducesThePapersCheckValues) {
  const struct {
    double x, y, d, dip;
    int kind;  // 1 strike slip, 2 dip slip, 3 opening
    double ux, uy, uz;
  } rows[] = {
      {2, 3, 4, 70, 1, -8.689e-3, -4.298e-3, -2.747e-3},
      {2, 3, 4, 70, 2, -4.682e-3, -3.527e-2, -3.564e-2},
      {2, 3, 4, 70, 3, -2.660e-4, +1.056e-2, +3.214e-3},
      {0, 0, 4, 90, 1, 0, +5.253e-3, 0},
      {0, 0, 4, 90, 2, 0, 0, 0},
      {0, 0, 4, 90, 3, +1.223e-2, 0, -1.606e-2},
  };
  for (const auto& row : rows) {
    const sin_cos dip = sin_cos_degrees(row.dip);
    const okada_source source{3,   2,   row.d, dip.sin, dip.cos, row.dip == 90, 0.5,
                              row.kind == 1 ? 1.0 : 0.0, row.kind == 2 ? 1.0 : 0.0,
                              row.kind == 3 ? 1.0 : 0.0};
    const enu_displacement u = okada_surface(source, row.x, row.y);
    for (const auto& [got, want] : {std::pair{u.east, row.ux}, {u.north, row.uy}, {u.up, row.uz}}) {
      const double half_unit =
          want == 0 ? 1e-12 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(want))) - 3);
      EXPECT_NEAR(got, want, half_unit) << "x " << row.x << " dip " << row.dip << " kind "
                                        << row.kind;
    }
  }
}

// What a student checks on the map: which way each kind of fault moves which
// side. Distances in km from the centre of the upper edge.
TEST(ElasticModel, MovesTheGroundTheWayEachFaultDoes) {
  const elastic_model right_lateral(fault_with(0, 90, 180));
  EXPECT_LT(right_lateral.at(5, 0).north, 0) << "east side moves south";
  EXPECT_GT(right_lateral.at(-5, 0).north, 0) << "west side moves north";
  EXPECT_GT(elastic_model(fault_with(0, 90, 0)).at(5, 0).north, 0) << "left-lateral: north";

  // Striking north, the fault dips east: its hanging wall is the east side.
  const enu_displacement thrust = elastic_model(fault_with(0, 45, 90)).at(4, 0);
  EXPECT_GT(thrust.up, 0) << "a thrust lifts its hanging wall";
  EXPECT_LT(thrust.east, 0) << "and pushes it towards the trace";
  const enu_displacement normal = elastic_model(fault_with(0, 45, -90)).at(4, 0);
  EXPECT_LT(normal.up, 0) << "a normal fault drops it";
  EXPECT_NEAR(normal.up, -thrust.up, 1e-15) << "the exact opposite";

  elastic_fault dyke = fault_with(0, 90, 0);
  dyke.slip = 0;
  dyke.opening = 1;
  const elastic_model opening(dyke);
  EXPECT_GT(opening.at(-3, 0).up, 0);
  EXPECT_GT(opening.at(3, 0).up, 0);
  EXPECT_GT(opening.at(3, 0).east, 0) << "the sides move apart";
  EXPECT_LT(opening.at(-3, 0).east, 0);
}

// A long, deep vertical strike-slip fault whose top is D below the ground
// moves the ground along the strike by (s / pi) atan(d / D), the profile of
// the classic model with D = 256 / (pi alpha) cells.
TEST(ElasticModel, ApproachesTheClassicProfileForDeepCreep) {
  elastic_fault f = fault_with(0, 90, 180, 40);
  f.cell = 1;  // km, so that distances count cells
  f.length = 1e6;
  f.width = 1e6;
  const elastic_model model(f);
  double worst = 0;
  for (int column = 0; column < lattice_side; ++column)
    for (const int row : {0, 200, 256, 400, 511}) {
      const double d = column - lattice_centre;
      const double profile = f.slip / std::numbers::pi * std::atan(d / f.top);
      worst = std::max(worst, std::fabs(model.at_lattice(row, column).north + profile));
    }
  EXPECT_LT(worst, 3e-4 * f.slip);
}

// Faults that break the surface, with corners and the trace's extensions on
// lattice points (a 10 km fault on a 0.2 km lattice), and vertical dips.
TEST(ElasticModel, GivesFiniteValuesAtEverySingularPoint) {
  const auto grid = allocate_disp_grid();
  for (const double strike : {0.0, 45.0, 90.0, -180.0})
    for (const double dip : {90.0, 60.0, 10.0})
      for (const double rake : {0.0, 90.0, -135.0}) {
        elastic_fault f = fault_with(strike, dip, rake, 0);
        f.length = 10;
        f.width = 5;
        f.opening = 0.5;
        fill_elastic_grid_parallel(f, *grid, fill_threads());
        int bad = 0;
        for (const disp_vector& d : grid->records)
          bad += !std::isfinite(d.u) || !std::isfinite(d.v) || !std::isfinite(d.w);
        EXPECT_EQ(bad, 0) << "strike " << strike << " dip " << dip << " rake " << rake;
      }
}

// Faults breaking the surface, where the formulas' terms are singular: on
// the trace (the map's centre among its points) each component is the mean of
// its limits from either side, and beside it, on the lines through the ends
// (xi = 0) and at dips a hair from vertical or from flat, it is the physical
// value. The reference is quadruple precision; on the trace it is the mean of
// its values 1e-9 km either side. It loses digits as 1e-34 / cos^2(dip) (the
// model's doubles would as 1e-16 / cos), so within 1e-10 degrees of vertical
// it is the vertical fault, from which the motion differs by about cos(dip)
// times the slip, below 2e-12 here; and on the lines through the ends as
// 1e-34 / sin^2(dip) (in R + eta), so below 1e-8 degrees it takes 1e-8,
// which changes the motion by less than 1e-9 of the slip.
TEST(ElasticModel, TakesTheLimitsAtSingularGeometries) {
  using okada_reference::real;
  for (const double strike : {0.0, 90.0, 180.0, 270.0})
    for (const double dip : {90.0, 90 - 1e-9, 90 - 1e-13, 1e-3, 1e-16}) {
      elastic_fault f = fault_with(strike, dip, 60, 0);  // all three kinds at once
      f.opening = 0.5;
      f.length = 10;
      f.width = 5;
      const elastic_model model(f);
      elastic_fault reference = f;
      if (90 - dip < 1e-10) reference.dip = 90;
      if (dip < 1e-8) reference.dip = 1e-8;
      const double ss = sin_cos_degrees(strike).sin, cs = sin_cos_degrees(strike).cos;
      enum { at_point, across };  // where the reference is taken
      const struct {
        double along, left;
        int reference;
      } points[] = {{0, 0, across},      {-3.1, 0, across},   {4.2, 0, across},
                    {7, 0, at_point},    {0, 0.3, at_point},  {0, -0.3, at_point},
                    {2, -2.5, at_point}, {-5, 0.3, at_point}, {5, -0.3, at_point},
                    {5, 2, at_point}};
      for (const auto& at : points) {
        const double east = at.along * ss - at.left * cs, north = at.along * cs + at.left * ss;
        okada_reference::motion want = okada_reference::at(reference, east, north);
        if (at.reference == across) {
          const real h = 1e-9, de = -h * real(cs), dn = h * real(ss);
          const auto a = okada_reference::at(reference, east + de, north + dn);
          const auto b = okada_reference::at(reference, east - de, north - dn);
          want = {(a.east + b.east) / 2, (a.north + b.north) / 2, (a.up + b.up) / 2};
        }
        const enu_displacement got = model.at(east, north);
        SCOPED_TRACE(testing::Message() << "strike " << strike << " dip " << dip << " along "
                                        << at.along << " left " << at.left);
        EXPECT_NEAR(got.east, static_cast<double>(want.east), 1e-9);
        EXPECT_NEAR(got.north, static_cast<double>(want.north), 1e-9);
        EXPECT_NEAR(got.up, static_cast<double>(want.up), 1e-9);
      }
    }
}

TEST(ElasticModel, IsContinuousWithAVerticalDip) {
  for (const double rake : {0.0, 90.0})
    for (const double top : {0.0, 1.0}) {
      elastic_fault vertical = fault_with(30, 90, rake, top);
      vertical.opening = 0.5;
      elastic_fault steep = vertical;
      steep.dip = 89.9999;  // cos(dip) is 1.7e-6: the general formulas
      const elastic_model a(vertical), b(steep);
      double worst = 0;
      for (int r = 0; r < lattice_side; r += 5)
        for (int c = 0; c < lattice_side; c += 5) {
          const enu_displacement x = a.at_lattice(r, c), y = b.at_lattice(r, c);
          worst = std::max({worst, std::fabs(x.east - y.east), std::fabs(x.north - y.north),
                            std::fabs(x.up - y.up)});
        }
      EXPECT_LT(worst, 2e-6) << "rake " << rake << " top " << top;
    }
}

TEST(ElasticModel, FillsTheSameBitsOnAnyNumberOfThreads) {
  const elastic_fault f = default_elastic_fault();
  const auto one = allocate_disp_grid(), many = allocate_disp_grid();
  fill_elastic_grid_parallel(f, *one, 1);
  fill_elastic_grid_parallel(f, *many, 7);
  EXPECT_EQ(std::memcmp(one->records.data(), many->records.data(), sizeof(disp_grid)), 0);
  const elastic_model model(f);
  const disp_vector d = one->at(100, 300);
  const disp_vector want = elastic_record(model.at(44 * 0.2, 156 * 0.2));
  EXPECT_EQ(d.u, want.u);
  EXPECT_EQ(d.v, want.v);
  EXPECT_EQ(d.w, want.w);
}

// Fingerprints of whole grid files for a table of faults, fixed from a build
// whose values pass the tests above; every build, the emulated big-endian and
// Arm ones among them, must give the very same bytes.
TEST(ElasticModel, WholeGridsMatchTheirGoldenFingerprints) {
  const struct {
    const char* what;
    elastic_fault fault;
    std::uint64_t fingerprint;
  } cases[] = {
      {"the defaults: a thrust", default_elastic_fault(), 0xadeb5b8058d4ecebull},
      {"a vertical right-lateral fault breaking the surface",
       {0, 90, 180, 2, 0, 30, 15, 0, 0.25, 0, 0, 0.2}, 0x8fd63c2e05c4ba4eull},
      {"a normal fault striking 87", {87, 60, -90, 2, 0, 20, 10, 0.5, 0.25, 0, 0, 0.2}, 0x1648f5d6b2f7d3a5ull},
      {"a thrust and dyke breaking the surface along a row",
       {90, 89.99999999999, 90, 1, 0.5, 40, 10, 0, 0.25, 0, 0, 0.2}, 0x745f53a1b1cc6af5ull},
      {"an opening dyke with oblique slip", {-45, 75, 30, 0.5, 1, 8, 6, 0.2, 0.3, 0, 0, 0.1}, 0x75eaad57b27f77bdull},
      {"a shallow megathrust on a wide lattice", {350, 12, 95, 10, 0, 200, 80, 5, 0.25, 0, 0, 1.5}, 0x9ca20863e9d7b87full},
  };
  const auto grid = allocate_disp_grid();
  for (const auto& c : cases) {
    fill_elastic_grid_parallel(c.fault, *grid, fill_threads());
    const std::uint64_t got = fnv1a(encode(*grid).bytes);
    EXPECT_EQ(got, c.fingerprint) << c.what << std::hex << " 0x" << got;
  }
}

TEST(SinCosDegrees, IsExactAtRightAngles) {
  const struct {
    double degrees, sin, cos;
  } cases[] = {{0, 0, 1},   {90, 1, 0},    {180, 0, -1}, {-90, -1, 0},
               {270, -1, 0}, {360, 0, 1}, {-180, 0, -1}, {450, 1, 0}};
  for (const auto& c : cases) {
    const sin_cos sc = sin_cos_degrees(c.degrees);
    EXPECT_EQ(sc.sin, c.sin) << c.degrees;
    EXPECT_EQ(sc.cos, c.cos) << c.degrees;
  }
  EXPECT_NEAR(sin_cos_degrees(30).sin, 0.5, 1e-16);
  EXPECT_NEAR(sin_cos_degrees(-135).cos, -std::sqrt(0.5), 2e-16);
  // Every angle, each side of every multiple of 45 and far from 0: the
  // reduction's own rounding allows a little over an ulp of the value 1.
  for (double degrees = -725; degrees <= 725; degrees += 0.37) {
    const long double radians = degrees * (3.14159265358979323846264338327950288L / 180);
    const sin_cos sc = sin_cos_degrees(degrees);
    EXPECT_NEAR(sc.sin, static_cast<double>(sinl(radians)), 4e-16) << degrees;
    EXPECT_NEAR(sc.cos, static_cast<double>(cosl(radians)), 4e-16) << degrees;
  }
}

TEST(SinCosReduced, IsWithinAnUlpOverItsWholeRange) {
  // Against long double's sinl and cosl, over evenly spread and random
  // arguments in [-pi/4, pi/4] and the ends themselves.
  const auto ulps = [](double got, long double want) {
    const double nearest = static_cast<double>(want);
    const double ulp = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
    return static_cast<double>(fabsl(static_cast<long double>(got) - want) / ulp);
  };
  const double end = std::numbers::pi / 4;
  std::uint64_t state = 12345;
  double worst_sin = 0, worst_cos = 0;
  for (int i = 0; i <= 400000; ++i) {
    double t;
    if (i <= 200000) {
      t = -end + 2 * end * i / 200000;
    } else {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      t = (static_cast<double>(state >> 11) * 0x1.0p-53 * 2 - 1) * end;
    }
    if (i == 0) t = -end;
    const sin_cos sc = sin_cos_reduced(t);
    if (t != 0) worst_sin = std::max(worst_sin, ulps(sc.sin, sinl(t)));
    worst_cos = std::max(worst_cos, ulps(sc.cos, cosl(t)));
  }
  EXPECT_LT(worst_sin, 1.0);
  EXPECT_LT(worst_cos, 1.0);
  EXPECT_EQ(sin_cos_reduced(0.0).sin, 0.0);
  EXPECT_EQ(sin_cos_reduced(0.0).cos, 1.0);
}

TEST(ElasticParameters, RefuseImpossibleFaultsNamingTheRange) {
  const struct {
    double elastic_fault::*field;
    double value;
    const char* refusal;
  } cases[] = {
      {&elastic_fault::dip, 0, "--dip: 0 is out of range: more than 0 and at most 90 degrees"},
      {&elastic_fault::dip, 90.5, "--dip: 90.5 is out of range: more than 0 and at most 90 degrees"},
      {&elastic_fault::length, 0, "--length: 0 is out of range: more than 0 and at most 1e+07 km"},
      {&elastic_fault::width, -1, "--width: -1 is out of range: more than 0 and at most 1e+07 km"},
      {&elastic_fault::top, -0.1, "--top: -0.1 is out of range: from 0 to 1e+07 km"},
      {&elastic_fault::poisson, 0.5, "--poisson: 0.5 is out of range: from 0 to less than 0.5"},
      {&elastic_fault::cell, 0, "--cell: 0 is out of range: more than 0 and at most 195.3125 km"},
      {&elastic_fault::cell, 196, "--cell: 196 is out of range: more than 0 and at most 195.3125 km"},
      {&elastic_fault::strike, NAN, "--strike: nan is out of range: from -360 to 360 degrees"},
      {&elastic_fault::dip, 90, ""},
      {&elastic_fault::top, 0, ""},
      {&elastic_fault::poisson, 0, ""},
      {&elastic_fault::cell, 195.3125, ""},
  };
  for (const auto& c : cases) {
    elastic_fault f = default_elastic_fault();
    f.*c.field = c.value;
    EXPECT_EQ(elastic_refusal(f, "--"), c.refusal);
  }
  EXPECT_EQ(elastic_refusal(default_elastic_fault()), "");
}

TEST(ElasticParameters, ReadAnswersByTheNumberRuleAndTheRange) {
  const parameter& dip = *find_parameter(elastic_parameters, "dip");
  EXPECT_EQ(read_parameter(dip, "45").value, 45.0);
  EXPECT_EQ(read_parameter(dip, "95").refusal, "'95' is out of range: more than 0 and at most 90 degrees");
  EXPECT_EQ(read_parameter(dip, "30\xc2\xb0").refusal, "'30\\xc2\\xb0' is not a decimal number");
  EXPECT_EQ(read_parameter(dip, "nan").refusal, "'nan' is not a decimal number");
  EXPECT_EQ(find_parameter(elastic_parameters, "alpha"), nullptr);
}

TEST(WrapCycle, CountsWholeCyclesUpwardsAndWrapsNegatives) {
  const struct {
    double value, cycle;
    int index;
  } cases[] = {
      {0, 1, 0},         {0.5, 1, 128},  {0.999, 1, 255},  {1, 1, 0},
      {-0.001, 1, 255},  {-0.5, 1, 128}, {-1, 1, 0},       {3.25, 1, 64},
      {0.02773, 0.02773, 0}, {NAN, 1, 0}, {INFINITY, 1, 0}, {1e300, 1e-300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_cycle(c.value, c.cycle), c.index) << c.value;
}

TEST(RadarLook, PointsFromTheGroundToTheSatellite) {
  // Flying north and looking right (east), the satellite is to the west, up.
  const look_vector north = radar_look(0, 30);
  EXPECT_DOUBLE_EQ(north.east, -0.5);
  EXPECT_EQ(north.north, 0);
  EXPECT_DOUBLE_EQ(north.up, std::sqrt(0.75));
  const look_vector ascending = radar_look(-12, 39);
  EXPECT_NEAR(std::hypot(ascending.east, ascending.north, ascending.up), 1, 1e-15);
  EXPECT_LT(ascending.east, 0);
  EXPECT_LT(ascending.north, 0);
  const fringe_rule rule{grid_component::los, 0.02773, ascending};
  EXPECT_EQ(component_value({0, 0, 1}, rule), ascending.up) << "uplift comes towards it";
  EXPECT_EQ(component_value({-1, 0, 0}, {grid_component::north, 1, {}}), 1) << "north is -u";
}

TEST(ArrowScale, RoundsUpToOneTwoOrFive) {
  const struct {
    double motion, scale;
  } cases[] = {{0.37, 0.5}, {0.5, 0.5}, {0.51, 1}, {1, 1}, {1.2, 2}, {2.01, 5}, {7, 10},
               {12, 20},   {0.0012, 0.002}, {0, 1}, {NAN, 1}, {INFINITY, 1}};
  for (const auto& c : cases) EXPECT_EQ(round_scale(c.motion), c.scale) << c.motion;
}

}  // namespace
