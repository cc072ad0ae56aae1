/*
 * Pins down the model that turns a fault's kind, strike and alpha into a grid of displacements,
 * with checks of rising strictness: printed figures to seven digits, exact zeros and negations,
 * then fingerprints of whole encoded files. Grids come from model_grid, single points from
 * fault_displacement's at(), and one test ties the two paths together bit for bit, so a figure
 * checked on one holds for the other. Each test builds its own grids, so they can run in any
 * order.
 */
#include "slipkit/fault.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "support.hpp"

using namespace slipkit;

namespace {

// A figure given to seven significant digits matches the stored float when
// they differ by at most half a unit in the seventh digit.
void expect_seven_digits(double printed, float stored) {
  // Zero has no leading digit to scale a tolerance by, so the stored value must be exactly zero,
  // of either sign.
  if (printed == 0) {
    EXPECT_EQ(stored, 0.0f);
    return;
  }
  // For 0.8870519 the floor of log10 is -1, so the seventh digit counts 1e-7 and the tolerance is
  // 5e-8. The factor 1.0001 leaves room for rounding at the very edge.
  const double half_unit = 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(printed))) - 6);
  EXPECT_NEAR(stored, printed, half_unit * 1.0001) << "figure " << printed;
}

// One letter settles r and n, but t needs its second letter, so "t" alone gives no kind. Later
// characters are ignored ("tlxyz" is left-lateral), and capitals are refused.
TEST(FaultTypeWord, SelectsFromTheFirstTwoCharacters) {
  const struct {
    const char* word;
    std::optional<fault_type> kind;
  } cases[] = {
      {"r", fault_type::reverse},        {"reverse", fault_type::reverse},
      {"rt", fault_type::reverse},       {"n", fault_type::normal},
      {"normal", fault_type::normal},    {"tr", fault_type::right_lateral},
      {"transform", fault_type::right_lateral},
      {"tl", fault_type::left_lateral},  {"tlxyz", fault_type::left_lateral},
      {"t", std::nullopt},               {"tx", std::nullopt},
      {"x", std::nullopt},               {"N", std::nullopt},
      {"T", std::nullopt},               {"TR", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_type_from_word(c.word), c.kind) << c.word;
}

TEST(FaultDisplacement, MatchesTheKnownPointValues) {
  // At 100 columns from the centre with alpha 1, the size is atan(100 pi / 256) = 0.8870519. The
  // 1.269239e-13 in the centre's column is held to seven digits too, so even a tiny residue may
  // not drift.
  const struct {
    fault_type kind;
    double strike, alpha;
    int r, c;
    double u, v;
  } cases[] = {
      {fault_type::normal, 0, 1, 156, 256, 0, 1.269239e-13},
      {fault_type::right_lateral, 0, 1, 256, 356, 0.8870519, 0},
      {fault_type::left_lateral, 0, 1, 256, 356, -0.8870519, 0},
      {fault_type::normal, 0, 1, 256, 356, 0, 0.8870519},
      {fault_type::reverse, 0, 1, 256, 356, 0, -0.8870519},
      {fault_type::normal, 30, 2, 100, 400, 0.4267453, 0.7391445},
      {fault_type::right_lateral, 30, 2, 100, 400, 0.7391445, -0.4267453},
  };
  for (const auto& c : cases) {
    // Failures inside expect_seven_digits report that helper's own lines, so the trace names the
    // row of the table.
    SCOPED_TRACE(testing::Message() << "r=" << c.r << " c=" << c.c << " strike=" << c.strike);
    const auto grid = model_grid(c.kind, c.strike, c.alpha);
    const disp_vector got = grid->at(c.r, c.c);
    expect_seven_digits(c.u, got.u);
    expect_seven_digits(c.v, got.v);
    EXPECT_EQ(got.w, 0.0f);
  }
}

// Kept by hand: a new kind is covered by the loops below only once it is added here.
constexpr fault_type all_kinds[] = {fault_type::reverse, fault_type::normal,
                                    fault_type::right_lateral, fault_type::left_lateral};

TEST(FaultDisplacement, CentreIsAtRestForEveryKindStrikeAndAlpha) {
  for (const fault_type kind : all_kinds)
    for (const double strike : {0.0, 30.0, -123.4, 720.0})
      for (const double alpha : {0.5, 2.0, -3.0}) {
        const disp_vector centre = fault_displacement({kind, strike, alpha}).at(256, 256);
        EXPECT_EQ(centre.u, 0.0f);
        EXPECT_EQ(centre.v, 0.0f);
        EXPECT_EQ(centre.w, 0.0f);
      }
}

TEST(FaultDisplacement, AlphaZeroLeavesTheWholeGridAtRest) {
  for (const fault_type kind : all_kinds) {
    const auto grid = model_grid(kind, 30, 0);
    // ASSERT stops at the first bad record instead of reporting every point of the lattice.
    for (const disp_vector& d : grid->records) {
      ASSERT_EQ(d.u, 0.0f);
      ASSERT_EQ(d.v, 0.0f);
    }
  }
}

TEST(FaultDisplacement, WIsFourZeroBytesInEveryRecord) {
  for (const fault_type kind : all_kinds) {
    const auto grid = model_grid(kind, 30, 2);
    // Comparing bits catches a negative zero, which equals 0.0f but would put a nonzero byte in
    // the record.
    for (const disp_vector& d : grid->records) ASSERT_EQ(std::bit_cast<std::uint32_t>(d.w), 0u);
  }
}

TEST(FaultDisplacement, OppositeKindsAreExactNegationsOverTheGrid) {
  const struct {
    fault_type kind, opposite;
  } pairs[] = {{fault_type::normal, fault_type::reverse},
               {fault_type::right_lateral, fault_type::left_lateral}};
  for (const auto& p : pairs)
    for (const double strike : {30.0, 217.5}) {
      const auto a = model_grid(p.kind, strike, 2);
      const auto b = model_grid(p.opposite, strike, 2);
      for (std::size_t k = 0; k < lattice_points; ++k) {
        ASSERT_EQ(a->records[k].u, -b->records[k].u) << "record " << k;  // zeros may differ in sign
        ASSERT_EQ(a->records[k].v, -b->records[k].v) << "record " << k;
      }
    }
}

// The fill shares atan2 between mirrored rows and groups the steps by column;
// it must still give at()'s bits at every point, for every kind.
TEST(FaultDisplacement, FilledGridHoldsThePointByPointModel) {
  for (const fault_type kind : all_kinds)
    for (const double strike : {0.0, 30.0, -123.4, 90.0}) {
      const auto grid = model_grid(kind, strike, 2);
      const fault_displacement model({kind, strike, 2});
      for (int c = 0; c < lattice_side; ++c)
        for (int r = 0; r < lattice_side; ++r) {
          const disp_vector want = model.at(r, c), got = grid->at(r, c);
          // Comparing memory is stricter than ==, as it also tells apart zeros of different sign.
          ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
              << "r=" << r << " c=" << c << " strike=" << strike;
        }
    }
}

// Fingerprints of whole grid files, fixed from a build whose point values match
// the figures above. Any bit that a compiler, a flag or a change moves fails
// here. The file is hashed, not the grid in memory: only the file's bytes are
// the same on a big-endian host.
TEST(FaultDisplacement, WholeGridsMatchTheirGoldenFingerprints) {
  const struct {
    fault_type kind;
    double strike, alpha;
    std::uint64_t fingerprint;
  } cases[] = {
      {fault_type::right_lateral, 30, 2, 0x2de923b4e49fc7cbu},
      {fault_type::reverse, -123.4, 0.5, 0x40e9601a69dadee8u},
  };
  for (const auto& c : cases) {
    const auto grid = model_grid(c.kind, c.strike, c.alpha);
    // Any intended change to the values or to the encoding needs new fingerprints here.
    EXPECT_EQ(fnv1a(encode(*grid).bytes), c.fingerprint)
        << std::hex << "strike " << c.strike;
  }
}

TEST(FaultDisplacement, IsFiniteUpToTheStrikeWhereStrikeTimesPiOverflows) {
  // The largest double is about 1.798e308: 5.7e307 times pi is 1.791e308 and fits, while 5.8e307
  // times pi is 1.822e308 and overflows. An alpha of 0 does not rescue such a strike, and an alpha
  // of 1e308 does no harm.
  const struct {
    double strike, alpha;
    bool finite;
  } cases[] = {{30, 2, true},        {5.7e307, 2, true},  {-5.7e307, 1e308, true},
               {5.8e307, 2, false},  {-5.8e307, 2, false}, {1e308, 0, false}};
  for (const auto& c : cases) {
    const fault f{fault_type::normal, c.strike, c.alpha};
    EXPECT_EQ(fault_is_finite(f), c.finite) << c.strike;
    const auto grid = model_grid(f.type, f.strike, f.alpha);
    const bool all_finite = std::all_of(grid->records.begin(), grid->records.end(), [](auto d) {
      return std::isfinite(d.u) && std::isfinite(d.v);
    });
    // The predicate and the grid must agree; where false is expected, a single component that is
    // not finite is enough.
    EXPECT_EQ(all_finite, c.finite) << c.strike;
  }
}

}  // namespace
