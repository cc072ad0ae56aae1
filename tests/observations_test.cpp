// Measured motion: the station table, the quadtree, the misfit and the
// patches' Green's matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "slipkit/misfit.hpp"
#include "slipkit/patches.hpp"
#include "slipkit/quadtree.hpp"
#include "slipkit/stations.hpp"

namespace slipkit {
namespace {

// Marks a value that was not measured, a missing sigma or a masked pixel. It never equals itself,
// so checks on it must go through std::isnan.
const double nan = std::nan("");

// One table and what its second station must hold: places in km, motion and sigmas in metres. A
// nan here means the reader must leave that value missing.
struct table_case {
  const char* what;
  const char* text;
  bool with_origin;
  // The second station's values.
  double x, y, east, north, up, sigma_east, sigma_up;
};

TEST(Stations, RealWorldHeadersAreReadByName) {
  // The unit in a column's name sets its scale, and a bare name is taken as metres. In the second
  // case the row of B gives North_cm 2 and East_cm -4, so north is 0.02 and east -0.04, while Y
  // comes before X and yields y 7, x 1.5.
  const table_case cases[] = {
      {"mm, x/y km, sigmas",
       "station,x,y,east_mm,north_mm,up_mm,sigma_east_mm,sigma_north_mm,sigma_up_mm\n"
       "A,0,0,1,2,3,1,1,2\nB,5,-3,10,-20,30,1.5,1.5,4\n",
       false, 5, -3, 0.01, -0.02, 0.03, 0.0015, 0.004},
      {"cm, columns out of order, extra columns, comments, CRLF, quotes",
       "# velocities from a processing centre\r\n\r\nSite,Ve_note,North_cm,East_cm,Y,X,Up_cm,ref\r\n"
       "A,foo,1,1,0,0,1,x\r\n# a comment between rows\r\n\"B\", bar ,2,-4, 7 ,1.5,,y\r\n",
       false, 1.5, 7, -0.04, 0.02, nan, nan, nan},
      {"metres, no up column, a name column called name",
       "name,east_m,north_m,x_km,y_km\nA,0.1,0.2,0,0\nB,0.3,0.4,-2,2\n",
       false, -2, 2, 0.3, 0.4, nan, nan, nan},
      {"up not measured, its sigma then dropped",
       "station,x,y,east,north,up,sigma_up\nA,0,0,1,1,1,1\nB,1,1,0.5,0.25,NaN,0.1\n",
       false, 1, 1, 0.5, 0.25, nan, nan, nan},
      {"lon/lat at the origin itself and x/y ignored",
       "station,lon,lat,x,y,east_mm,north_mm\nA,10.1,45,9,9,1,1\nB,10,45,99,99,2,3\n",
       true, 0, 0, 0.002, 0.003, nan, nan, nan},
      {"a UTF-8 byte-order mark, unnamed stations",
       "\xef\xbb\xbfx,y,east,north\n0,0,1,1\n3,4,5,6\n",
       false, 3, 4, 5, 6, nan, nan, nan},
  };
  // Two missing values count as equal, which == would deny. A nan on one side alone fails, because
  // a comparison with nan is false. The tolerance absorbs rounding from the unit scaling.
  const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : std::fabs(a - b) <= 1e-12; };
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the lon/lat case passes an origin. Its second station lies exactly on 10 E 45 N, so it
    // must land at 0, 0 although its x and y columns say 99.
    const station_table t =
        read_stations(c.text, c.with_origin ? std::optional<geo_origin>({10, 45}) : std::nullopt);
    ASSERT_EQ(t.refusal, "");
    ASSERT_EQ(t.stations.size(), 2u);
    // The first row often sits at 0, 0 with repeated values, which would hide swapped columns; the
    // second row tells more.
    const station& s = t.stations[1];
    EXPECT_TRUE(same(s.x, c.x)) << s.x;
    EXPECT_TRUE(same(s.y, c.y)) << s.y;
    EXPECT_TRUE(same(s.east, c.east)) << s.east;
    EXPECT_TRUE(same(s.north, c.north)) << s.north;
    EXPECT_TRUE(same(s.up, c.up)) << s.up;
    EXPECT_TRUE(same(s.sigma_east, c.sigma_east)) << s.sigma_east;
    EXPECT_TRUE(same(s.sigma_up, c.sigma_up)) << s.sigma_up;
  }
}

TEST(Stations, PlacesByLonLatAboutTheOrigin) {
  // GDAL's azimuthal equidistant projection of WGS 84 about 10 E 45 N, in km,
  // from near to nearly across the Earth.
  const station_table t = read_stations(
      "station,lon,lat,east,north\nN,10,46,0,0\nE,11,45,0,0\nS,10,-45,0,0\nF,170,-40,0,0\n",
      geo_origin{10, 45});
  ASSERT_EQ(t.refusal, "");
  // One row per station in table order, x then y. E shares the origin's latitude yet has y of
  // about 0.49 km, because a parallel bends away from the straight path that leaves the origin due
  // east.
  const double gdal[][2] = {{0, 111.141548474},
                            {78.844833553, 0.486537880},
                            {0, -9969.888755955},
                            {17876.920651999, 3865.959030691}};
  for (std::size_t i = 0; i < 4; ++i) {
    // The tolerance of 1e-6 km is one millimetre, and it holds even for the station some 18000 km
    // away.
    EXPECT_NEAR(t.stations[i].x, gdal[i][0], 1e-6) << i;
    EXPECT_NEAR(t.stations[i].y, gdal[i][1], 1e-6) << i;
  }
}

TEST(Stations, BadTablesAreRefusedWithTheLineAndTheReason) {
  const struct {
    const char* text;
    bool with_origin;
    const char* refusal;
  } cases[] = {
      {"", false, "no header row and no stations"},
      {"# only a comment\n", false, "no header row and no stations"},
      {"# c\nstation,x,y,east,north\n\n", false, "no station after the header on line 2"},
      {"station,x,y,north\nA,0,0,1\n", false,
       "line 1: the header has no east and north columns (such as east_mm, north_mm)"},
      {"station,east,north\nA,0,1\n", false,
       "line 1: the header has no place: lon and lat, or x and y (km)"},
      {"station,lon,lat,east,north\nA,0,0,1,1\n", false,
       "line 1: the stations are placed by lon and lat: give an origin"},
      {"station,east_mm,east_cm,north,x,y\n", false,
       "line 1: two columns for east: 'east_mm' and 'east_cm'"},
      {"station,x,y,east,north\nA,0,0,1,1\n#\nB,0,0,abc,1\n", false,
       "line 4: east: 'abc' is not a decimal number"},
      {"station,x,y,east,north\nA,0,0,,1\n", false, "line 2: east: no value"},
      {"station,x,y,east,north\nA,0,0,1\n", false, "line 2: north: no value"},
      {"station,x,y,east,north,sigma_north\nA,0,0,1,1,0\n", false,
       "line 2: sigma_north: 0 is not more than 0"},
      {"station,x,y,east,north\nA,0,0,1,1\n,1,1,1,1\n", false, "line 3: station: no name"},
      {"station,x,y,east,north\nA,0,0,1,1\nB,0,0,1,1\nA,1,1,1,1\n", false,
       "line 4: station 'A' is also on line 2"},
      {"station,lon,lat,east,north\nA,0,91,1,1\n", true,
       "line 2: lat: 91 is out of range: from -90 to 90 degrees"},
  };
  for (const auto& c : cases) {
    const station_table t =
        read_stations(c.text, c.with_origin ? std::optional<geo_origin>({0, 0}) : std::nullopt);
    EXPECT_EQ(t.refusal, c.refusal) << c.text;
    // One bad row refuses the whole table; the good rows before it must not be handed back.
    EXPECT_TRUE(t.stations.empty());
  }
}

// A map of 8 x 8 pixels with a mask: x = column, y = -row km.
struct masked_map {
  // Row by row, 64 entries each. The map returned below only points into these vectors, so this
  // object must outlive it and must not grow meanwhile.
  std::vector<double> value, x, y;
  radar_map map() const {
    radar_map m;
    m.rows = m.columns = 8;
    m.value = value.data();
    m.x = x.data();
    m.y = y.data();
    m.look[0] = 0.1;
    m.look[1] = 0.2;
    m.look[2] = 0.9;
    return m;
  }
};

// A masked pixel gets nan as its value but keeps its place, so the three vectors stay in step. The
// arguments are plain function pointers, so the lambdas passed in cannot capture anything.
masked_map map_with_mask(bool (*masked)(int r, int c), double (*value)(int r, int c)) {
  masked_map m;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      m.value.push_back(masked(r, c) ? nan : value(r, c));
      m.x.push_back(c);
      m.y.push_back(-r);
    }
  return m;
}

TEST(Quadtree, LeavesSitAtTheMeanOfTheirValidPixels) {
  // A flat map with its top-left corner masked as a triangle: one leaf of the
  // whole map, at the valid pixels' mean place, not the square's centre.
  const masked_map m = map_with_mask([](int r, int c) { return r + c < 4; },
                                     [](int, int) { return 2.0; });
  // The options are threshold, smallest square, largest square and least share of valid pixels.
  // The mask takes 4 + 3 + 2 + 1 = 10 pixels, so 54 of 64 are valid, well over half, and the flat
  // map needs no split.
  const auto leaves = quadtree(m.map(), {1e-6, 1, 8, 0.5});
  ASSERT_EQ(leaves.size(), 1u);
  // The expected place is worked out independently: the valid columns add up to 224 - 10 = 214, so
  // x is 214 / 54, about 3.96, and y is its negative.
  double sx = 0, sy = 0;
  int n = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (r + c >= 4) sx += c, sy += -r, ++n;
  EXPECT_EQ(leaves[0].count, static_cast<std::size_t>(n));
  EXPECT_DOUBLE_EQ(leaves[0].x, sx / n);
  EXPECT_DOUBLE_EQ(leaves[0].y, sy / n);
  EXPECT_NE(leaves[0].x, 3.5);  // the square's centre
  EXPECT_EQ(leaves[0].value, 2);
  EXPECT_EQ(leaves[0].look_up, 0.9);
}

TEST(Quadtree, SplitsWhereTheMapVariesAndDropsEmptySquares) {
  // A step in the right half; the bottom-left quarter masked entirely.
  const masked_map m = map_with_mask([](int r, int c) { return r >= 4 && c < 4; },
                                     [](int r, int c) { return c >= 6 ? 1.0 : 0.0 * r; });
  const auto leaves = quadtree(m.map(), {0.01, 2, 8, 0.5});
  // Top-left 4x4 flat: one leaf; top-right 4x4 splits into four 2x2 flat
  // ones; bottom-left dropped; bottom-right splits into four.
  ASSERT_EQ(leaves.size(), 9u);
  EXPECT_EQ(leaves[0].size, 4u);
  for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(leaves[i].size, 2u);
  // Each quarter is finished before the next, left to right and then down, so indices 1 to 4
  // belong to the top right and 5 to 8 to the bottom right.
  EXPECT_EQ(leaves[1].row, 0u);
  EXPECT_EQ(leaves[1].column, 4u);
  EXPECT_EQ(leaves[2].column, 6u);
  EXPECT_EQ(leaves[2].value, 1);
  EXPECT_EQ(leaves[5].row, 4u);  // the bottom-right quarter after the dropped one
  // A smallest size with too few valid pixels is dropped: a thin valid line.
  const masked_map line = map_with_mask([](int r, int) { return r != 3; },
                                        [](int, int) { return 1.0; });
  // Only row 3 is valid, so the whole map has 8 of 64 pixels and a 4x4 square 4 of 16. Both fall
  // short of the share and are split further, until a 2x2 square on the line holds 2 of 4. That
  // fails a share of 0.6 but meets 0.5 exactly, leaving four leaves.
  EXPECT_TRUE(quadtree(line.map(), {1, 2, 8, 0.6}).empty());
  EXPECT_EQ(quadtree(line.map(), {1, 2, 8, 0.5}).size(), 4u);
}

TEST(Quadtree, RefusesOptionsItCannotTake) {
  EXPECT_STREQ(quadtree_refusal({-1, 1, 8, 0.5}), "the threshold must be at least 0");
  EXPECT_STREQ(quadtree_refusal({1, 0, 8, 0.5}), "the smallest square must be at least 1 pixel");
  EXPECT_STREQ(quadtree_refusal({1, 16, 8, 0.5}), "the largest square must be at least the smallest");
  EXPECT_STREQ(quadtree_refusal({1, 1, 8, 0}),
               "the share of valid pixels must be more than 0 and at most 1");
  // A null pointer means the options are accepted; a share of exactly 1 is still allowed.
  EXPECT_EQ(quadtree_refusal({1, 1, 8, 1}), nullptr);
}

// A rake of 70 degrees mixes slip along strike with slip up the dip, so a mistake in either part
// shows in the tests that use this fault.
elastic_fault thrust() {
  elastic_fault f = default_elastic_fault();
  f.strike = 20;
  f.dip = 35;
  f.rake = 70;
  f.slip = 2;
  f.length = 12;
  f.width = 8;
  f.top = 2;
  return f;
}

// Wraps a fault as the callback misfit() takes, filling n displacements per call. The model is
// built once and kept in the closure.
motion_at model_of(const elastic_fault& f) {
  return [model = elastic_model(f)](const double* x, const double* y, std::size_t n,
                                    enu_displacement* out) { model.at_points(x, y, n, out); };
}

TEST(Misfit, AModelFitsItsOwnDataAndTheNoiseSetsTheRms) {
  const elastic_fault f = thrust();
  const elastic_model model(f);
  // The fixed seed repeats the same places and noise on each run, so the statistical tolerances
  // below do not fail by chance now and then.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> place(-30, 30);
  std::normal_distribution<double> noise(0, 1);
  const double sigma = 0.004;
  std::vector<station> stations;
  std::vector<double> x, y, clean, noisy, le, ln, lu;
  for (int i = 0; i < 4000; ++i) {
    const double px = place(random), py = place(random);
    const enu_displacement u = model.at(px, py);
    // The first 40 points also serve as stations. Every odd one lacks its up value, which leaves
    // 20 ups to count.
    if (i < 40)
      stations.push_back({std::to_string(i), px, py, nan, nan, u.east, u.north,
                          i % 2 ? nan : u.up, 0.001, 0.001, 0.003});
    x.push_back(px);
    y.push_back(py);
    le.push_back(-0.61);
    ln.push_back(0.13);
    lu.push_back(0.78);
    // Projects the displacement onto the look vector, giving the single value a radar map would
    // show.
    const double los = le.back() * u.east + ln.back() * u.north + lu.back() * u.up;
    clean.push_back(los + 0.05);  // the map's reference adds a constant
    noisy.push_back(los + 0.01 - 0.002 * px + 0.001 * py + sigma * noise(random));
  }
  const data_set sets[] = {
      station_data("gnss", stations),
      radar_data("clean", x, y, clean, le, ln, lu, sigma, set_correction::offset),
      radar_data("noisy", x, y, noisy, le, ln, lu, sigma, set_correction::ramp),
  };
  const misfit_result r = misfit(sets, model_of(f));
  ASSERT_EQ(r.refusal, "");
  ASSERT_EQ(r.sets.size(), 3u);
  // Counts measured components, not stations: 40 east, 40 north and 20 up make 100.
  EXPECT_EQ(r.sets[0].count, 40u * 2 + 20);
  // Exact zero on purpose: the data came from at() and the model values from at_points(), so the
  // two must agree to the last bit.
  EXPECT_EQ(r.sets[0].rms_mm, 0);
  EXPECT_EQ(r.sets[0].chi_square, 0);
  EXPECT_EQ(r.sets[0].explained, 1);
  EXPECT_NEAR(r.sets[1].rms_mm, 0, 1e-9);
  EXPECT_NEAR(r.sets[1].correction[0], 0.05, 1e-12);
  // Sigma is 0.004 m, hence 4 mm. With 4000 points the three ramp terms hardly lower the rms, and
  // chi-square per point scatters by about sqrt(2 / 4000) = 0.022, so 0.07 is roughly three times
  // that.
  EXPECT_NEAR(r.sets[2].rms_mm, 4, 0.15);
  EXPECT_NEAR(r.sets[2].chi_square / 4000, 1, 0.07);
  // Correction holds the constant first, then the slope per km east, then per km north.
  EXPECT_NEAR(r.sets[2].correction[1], -0.002, 2e-5);
  EXPECT_NEAR(r.sets[2].correction[2], 0.001, 2e-5);
  EXPECT_GT(r.sets[2].explained, 0.9);
  // The other two sets fit to rounding, so the total over all sets is practically the noisy set's
  // own.
  EXPECT_NEAR(r.chi_square, r.sets[2].chi_square, 1e-9);
  for (std::size_t i = 0; i < 4000; ++i)
    ASSERT_DOUBLE_EQ(r.sets[2].residual[i], noisy[i] - r.sets[2].model[i]);

  // A wrong model explains less, and a set without sigmas has no chi-square.
  elastic_fault wrong = f;
  wrong.dip = 60;
  std::vector<station> plain = stations;
  // Dropping the east sigma alone is enough to leave the set without a chi-square, and the total
  // then has none either.
  for (station& s : plain) s.sigma_east = nan;
  const data_set again[] = {sets[2], station_data("plain", plain)};
  const misfit_result w = misfit(again, model_of(wrong));
  EXPECT_LT(w.sets[0].explained, r.sets[2].explained);
  EXPECT_GT(w.sets[0].rms_mm, 5);
  EXPECT_TRUE(std::isnan(w.sets[1].chi_square));
  EXPECT_TRUE(std::isnan(w.chi_square));
}

TEST(Misfit, ARampNeedsPointsOffALine) {
  // Three points would suffice for three unknowns, but here x equals y throughout, so only the sum
  // of the two slopes could be found.
  const std::vector<double> x{0, 1, 2}, y{0, 1, 2}, v{0, 0, 0}, l{0, 0, 0}, up{1, 1, 1};
  const data_set sets[] = {radar_data("track", x, y, v, l, l, up, 0.01, set_correction::ramp)};
  EXPECT_EQ(misfit(sets, model_of(thrust())).refusal,
            "track: too few points, or points on a line, to solve its ramp");
}

// Displacement is linear in slip, so the patches' unit responses, scaled by the fault's slip and
// added up, must give the undivided fault's motion. The vertical dip is tried as well as a sloping
// one.
TEST(Patches, EqualSlipOnEveryPatchIsTheWholeFault) {
  for (const double dip : {35.0, 90.0}) {
    elastic_fault f = thrust();
    f.dip = dip;
    f.x = 3;
    f.y = -4;
    const auto patches = split_fault(f, 5, 3);
    ASSERT_EQ(patches.size(), 15u);
    const elastic_model whole(f);
    std::vector<double> x, y, le, ln, lu;
    for (int i = 0; i < 300; ++i) {
      x.push_back(-25 + (i % 20) * 2.6);
      y.push_back(-25 + (i / 20) * 3.4);
      // Looks purely east, north or up in turn, so each component is tested by itself. Rows have
      // 20 points, not a multiple of 3, so the pattern shifts from row to row.
      const int c = i % 3;
      le.push_back(c == 0);
      ln.push_back(c == 1);
      lu.push_back(c == 2);
    }
    // One row per point with 30 columns: two slip directions for each of the 15 patches.
    std::vector<double> g(x.size() * 30);
    greens_matrix(patches, x.data(), y.data(), le.data(), ln.data(), lu.data(), 0, x.size(),
                  g.data());
    const sin_cos rake = sin_cos_degrees(f.rake);
    double largest = 0, worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const enu_displacement u = whole.at(x[i], y[i]);
      const double want = le[i] * u.east + ln[i] * u.north + lu[i] * u.up;
      double sum = 0;
      for (std::size_t p = 0; p < 15; ++p)
        sum += f.slip * (rake.cos * g[i * 30 + 2 * p] + rake.sin * g[i * 30 + 2 * p + 1]);
      largest = std::fmax(largest, std::fabs(want));
      worst = std::fmax(worst, std::fabs(sum - want));
    }
    // The bound is relative to the largest motion, since points where the motion is near zero
    // would make a per-point ratio meaningless.
    EXPECT_LT(worst, 1e-12 * largest) << "dip " << dip;
  }
}

}  // namespace
}  // namespace slipkit
