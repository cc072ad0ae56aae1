// How well a model explains measured motion: data sets of stations and radar
// points, the model at the data's points, a radar set's offset (and ramp)
// solved linearly, and per set the weighted RMS, the share of variance
// explained and chi-square.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "slipkit/elastic.hpp"
#include "slipkit/stations.hpp"

namespace slipkit {

// One measured number: the motion at a point along a direction (east, north
// and up for a station's components, the look vector for a radar point), in
// metres, with its one-sigma error (NaN: not given).
struct datum {
  std::size_t point;
  double toward[3];
  double value;
  double sigma;
};

// What a radar set's reference takes besides the model: nothing, a constant,
// or a plane a + b x + c y (x, y in km).
enum class set_correction { none, offset, ramp };

// A data set: its points (km on the map) and its data.
struct data_set {
  std::string name;
  std::vector<double> x, y;
  std::vector<datum> data;
  set_correction correction = set_correction::none;
  double weight = 1;  // the set's share in the total chi-square
};

// Stations as a data set: three data a station, two where up was not measured.
data_set station_data(std::string name, std::span<const station> stations);

// Radar points as a data set: one datum a point with its look vector.
data_set radar_data(std::string name, std::span<const double> x, std::span<const double> y,
                    std::span<const double> value, std::span<const double> look_east,
                    std::span<const double> look_north, std::span<const double> look_up,
                    double sigma, set_correction correction);

// Fills the model's displacement at n points (km east and north of the map's
// centre): any model, one fault or many sources, plugs in.
using motion_at = std::function<void(const double* x, const double* y, std::size_t n,
                                     enu_displacement* out)>;

// A set's fit. Data without a sigma weigh as one with sigma 1 mm each, and the
// set's chi-square is then NaN. The share of variance explained is
// 1 - sum w r^2 / sum w (d - dbar)^2, about the weighted mean dbar for a set
// with a correction (which a constant absorbs) and about 0 for one without.
struct set_misfit {
  std::string name;
  std::size_t count;
  double rms_mm;
  double explained;
  double chi_square;
  double correction[3];          // a, b, c: m, m/km, m/km (0 where not solved)
  std::vector<double> model;     // each datum's model, the correction included (m)
  std::vector<double> residual;  // each datum's value less its model (m)
};

struct misfit_result {
  std::vector<set_misfit> sets;
  double chi_square;  // sum of each set's weight x chi-square (NaN if any is)
  std::string refusal;  // empty when done
};

// The misfit of the model over the sets. A set whose correction cannot be
// solved (fewer points than unknowns, or points on a line for a ramp) is
// refused by name.
misfit_result misfit(std::span<const data_set> sets, const motion_at& model);

// The unknowns of a correction: 0, 1 (an offset) or 3 (a ramp).
int correction_unknowns(set_correction c);

// Solves the n x n system a z = b of a set's correction (n <= 3) by
// elimination with partial pivoting, overwriting a and b; false for a
// singular one (a pivot below 1e-12 of the largest entry). The fit solves
// its trials' corrections by the same rule.
bool solve_correction(double a[3][3], double b[3], int n, double z[3]);

// The weight of a datum with no sigma: as if it were 1 mm.
inline constexpr double unweighted_sigma_m = 1e-3;

}  // namespace slipkit
