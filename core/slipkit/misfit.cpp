/*
 * Brings stations and radar points to one form, single numbers measured along a direction, and
 * scores a model against them. For each set the model is evaluated at the points and projected on
 * each datum's direction; a set with a correction then has it solved from what the model leaves
 * over and added to the model before the residuals and statistics are taken. Sets are fitted
 * independently, but one that cannot be solved ends the whole run.
 */
#include "slipkit/misfit.hpp"

#include <cmath>
#include <limits>

namespace slipkit {

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

}  // namespace

int correction_unknowns(set_correction c) {
  return c == set_correction::ramp ? 3 : c == set_correction::offset ? 1 : 0;
}

bool solve_correction(double a[3][3], double b[3], int n, double z[3]) {
  // The largest entry makes the pivot test relative, so multiplying all weights by one factor does
  // not change which systems count as singular.
  double scale = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) scale = std::fmax(scale, std::fabs(a[i][j]));
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    // Written as a negated "greater than" so that a NaN pivot and an all-zero matrix (0 > 0) are
    // refused too. On refusal z is left unwritten.
    if (!(std::fabs(a[pivot][k]) > 1e-12 * scale)) return false;
    for (int j = 0; j < n; ++j) std::swap(a[k][j], a[pivot][j]);
    std::swap(b[k], b[pivot]);
    for (int i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (int j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    double sum = b[k];
    for (int j = k + 1; j < n; ++j) sum -= a[k][j] * z[j];
    z[k] = sum / a[k][k];
  }
  return true;
}

data_set station_data(std::string name, std::span<const station> stations) {
  data_set set;
  set.name = std::move(name);
  for (const station& s : stations) {
    // The index is taken before the push, so the station's two or three data share one point and
    // one model evaluation.
    const std::size_t point = set.x.size();
    set.x.push_back(s.x);
    set.y.push_back(s.y);
    set.data.push_back({point, {1, 0, 0}, s.east, s.sigma_east});
    set.data.push_back({point, {0, 1, 0}, s.north, s.sigma_north});
    if (!std::isnan(s.up)) set.data.push_back({point, {0, 0, 1}, s.up, s.sigma_up});
  }
  return set;
}

data_set radar_data(std::string name, std::span<const double> x, std::span<const double> y,
                    std::span<const double> value, std::span<const double> look_east,
                    std::span<const double> look_north, std::span<const double> look_up,
                    double sigma, set_correction correction) {
  data_set set;
  set.name = std::move(name);
  set.x.assign(x.begin(), x.end());
  set.y.assign(y.begin(), y.end());
  set.correction = correction;
  // The length of value sets the number of data, and datum i belongs to point i; the other spans
  // must be at least as long.
  for (std::size_t i = 0; i < value.size(); ++i)
    set.data.push_back({i, {look_east[i], look_north[i], look_up[i]}, value[i], sigma});
  return set;
}

misfit_result misfit(std::span<const data_set> sets, const motion_at& model) {
  misfit_result result;
  result.chi_square = 0;
  for (const data_set& set : sets) {
    set_misfit fit;
    fit.name = set.name;
    fit.count = set.data.size();
    std::vector<enu_displacement> motion(set.x.size());
    if (!motion.empty()) model(set.x.data(), set.y.data(), set.x.size(), motion.data());

    bool all_sigmas = true;
    std::vector<double> weight(set.data.size());
    fit.model.resize(set.data.size());
    for (std::size_t i = 0; i < set.data.size(); ++i) {
      const datum& d = set.data[i];
      const enu_displacement& u = motion[d.point];
      fit.model[i] = d.toward[0] * u.east + d.toward[1] * u.north + d.toward[2] * u.up;
      // A missing sigma gives a weight of 1 / 0.001^2 = 1e6. One such datum is enough to make the
      // set's chi-square NaN, while the RMS and the explained share are still computed.
      const double sigma = std::isnan(d.sigma) ? unweighted_sigma_m : d.sigma;
      all_sigmas = all_sigmas && !std::isnan(d.sigma);
      weight[i] = 1 / (sigma * sigma);
    }

    // The correction: weighted least squares of the data's misfit on 1, x, y.
    const int unknowns = correction_unknowns(set.correction);
    // Zeroed first because solve_correction writes just the solved unknowns; an offset's b and c
    // must be 0 when the plane is added below.
    fit.correction[0] = fit.correction[1] = fit.correction[2] = 0;
    if (unknowns > 0) {
      // Normal equations in the leading unknowns x unknowns block. For an offset they reduce to
      // the weighted mean gap: gaps of 2 and 4 mm with equal weights give 3 mm.
      double normal[3][3] = {}, right[3] = {};
      for (std::size_t i = 0; i < set.data.size(); ++i) {
        const std::size_t p = set.data[i].point;
        const double row[3] = {1, set.x[p], set.y[p]};
        const double gap = set.data[i].value - fit.model[i];
        for (int j = 0; j < unknowns; ++j) {
          right[j] += weight[i] * row[j] * gap;
          for (int k = 0; k < unknowns; ++k) normal[j][k] += weight[i] * row[j] * row[k];
        }
      }
      if (set.data.size() < static_cast<std::size_t>(unknowns) ||
          !solve_correction(normal, right, unknowns, fit.correction)) {
        // Fits of earlier sets are dropped, while chi_square keeps their sum, so refusal has to be
        // read first.
        result.sets.clear();
        result.refusal = set.name + ": too few points, or points on a line, to solve its " +
                         (unknowns == 3 ? "ramp" : "offset");
        return result;
      }
      for (std::size_t i = 0; i < set.data.size(); ++i) {
        const std::size_t p = set.data[i].point;
        fit.model[i] += fit.correction[0] + fit.correction[1] * set.x[p] +
                        fit.correction[2] * set.y[p];
      }
    }

    double weights = 0, mean = 0;
    for (std::size_t i = 0; i < set.data.size(); ++i) {
      weights += weight[i];
      mean += weight[i] * set.data[i].value;
    }
    mean = unknowns > 0 && weights > 0 ? mean / weights : 0;
    double chi = 0, spread = 0;
    fit.residual.resize(set.data.size());
    for (std::size_t i = 0; i < set.data.size(); ++i) {
      fit.residual[i] = set.data[i].value - fit.model[i];
      chi += weight[i] * fit.residual[i] * fit.residual[i];
      spread += weight[i] * (set.data[i].value - mean) * (set.data[i].value - mean);
    }
    fit.rms_mm = weights > 0 ? std::sqrt(chi / weights) * 1000 : none;
    // Negative when the model does worse than the reference level: chi at twice spread gives -1.
    fit.explained = spread > 0 ? 1 - chi / spread : none;
    fit.chi_square = all_sigmas ? chi : none;
    // A NaN chi-square reaches the total even from a set of weight 0, since 0 x NaN is NaN.
    result.chi_square += set.weight * fit.chi_square;
    result.sets.push_back(std::move(fit));
  }
  return result;
}

}  // namespace slipkit
