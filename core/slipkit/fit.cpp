#include "slipkit/fit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "slipkit/elastic.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/vector_math.hpp"

namespace slipkit {

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// The data the starts see when the options leave it to the fit: enough for
// a fault's nine parameters, few enough that a start takes a fraction of a
// second.
constexpr std::size_t default_search_data = 1500;

// The starts' step in the unit box for the forward-difference Jacobian.
constexpr double jacobian_step = 1e-6;

// Two minima are one when no scaled parameter differs by more than this.
constexpr double same_minimum = 0.02;

// The most distinct minima of the starts polished on all data.
constexpr std::size_t polished_minima = 4;

// The most steps of a start's walk and of a polish on all data.
constexpr std::size_t search_steps = 60;
constexpr std::size_t polish_steps = 100;

// The chains' streams begin here, far above any start's.
constexpr std::uint64_t chain_streams = 1000000;

double log_of(double x) {
  double y;
  vector_math::log(std::span<const double>(&x, 1), std::span<double>(&y, 1));
  return y;
}

double atan2_of(double y, double x) {
  double a;
  vector_math::atan2(std::span<const double>(&y, 1), std::span<const double>(&x, 1),
                     std::span<double>(&a, 1));
  return a;
}

double degrees_of(double radians) { return radians * (180 / std::numbers::pi); }

bool stopped(const fit_options& options) {
  return options.stop != nullptr && options.stop->load(std::memory_order_relaxed);
}

void run_tasks(const fit_options& options, std::size_t count,
               const std::function<void(std::size_t)>& task) {
  if (options.run)
    options.run(count, task);
  else
    for (std::size_t i = 0; i < count; ++i) task(i);
}

// Cholesky factor L (lower, row-major n x n) of a symmetric matrix; false
// when it is not positive definite.
bool cholesky(std::vector<double>& a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 0)) return false;
    const double l = std::sqrt(d);
    a[j * n + j] = l;
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / l;
    }
    for (std::size_t k = j + 1; k < n; ++k) a[j * n + k] = 0;
  }
  return true;
}

// Solves L L^T x = b in place.
void cholesky_solve(const std::vector<double>& l, std::size_t n, std::vector<double>& b) {
  for (std::size_t i = 0; i < n; ++i) {
    double s = b[i];
    for (std::size_t k = 0; k < i; ++k) s -= l[i * n + k] * b[k];
    b[i] = s / l[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= l[k * n + i] * b[k];
    b[i] = s / l[i * n + i];
  }
}

// A datum as the objective takes it: its point, direction, value and the
// square root of its weight (the set's weight included).
struct prepared_datum {
  std::size_t point;
  double toward[3];
  double value;
  double root_weight;
};

struct prepared_set {
  std::vector<double> x, y;
  std::vector<prepared_datum> data;
  int unknowns = 0;
};

// The weighted residuals of a problem's data, or of a fixed-stride share of
// them, with every set's correction solved linearly at each trial.
class objective {
 public:
  // `sigma_for_missing` (one a set, or empty): the sigma of the data that
  // have none, in place of unweighted_sigma_m.
  objective(const fit_problem& problem, std::size_t stride,
            std::span<const double> sigma_for_missing = {})
      : problem_(problem) {
    std::size_t count = 0;
    for (std::size_t s = 0; s < problem.sets.size(); ++s) {
      const data_set& set = problem.sets[s];
      prepared_set p;
      p.unknowns = correction_unknowns(set.correction);
      std::vector<std::size_t> point_of(set.x.size(), SIZE_MAX);
      for (const datum& d : set.data) {
        if (std::isnan(d.value)) continue;  // masked
        if (count++ % stride != 0) continue;
        if (point_of[d.point] == SIZE_MAX) {
          point_of[d.point] = p.x.size();
          p.x.push_back(set.x[d.point]);
          p.y.push_back(set.y[d.point]);
        }
        double sigma = d.sigma;
        if (std::isnan(sigma))
          sigma = sigma_for_missing.empty() ? unweighted_sigma_m : sigma_for_missing[s];
        p.data.push_back({point_of[d.point],
                          {d.toward[0], d.toward[1], d.toward[2]},
                          d.value,
                          std::sqrt(set.weight) / sigma});
      }
      size_ += p.data.size();
      sets_.push_back(std::move(p));
    }
    for (const prepared_set& p : sets_) points_ = std::max(points_, p.x.size());
  }

  std::size_t size() const { return size_; }

  // The weighted residuals at the free parameters' values into out (size()).
  void residuals(std::span<const double> values, std::span<double> out) const {
    const std::vector<model_source> sources = with_values(problem_, values);
    std::vector<enu_displacement> motion(points_);
    const source_model model(sources, elastic_parameters[11].fallback);
    std::size_t at = 0;
    for (const prepared_set& set : sets_) {
      if (!set.x.empty()) model.at_points(set.x.data(), set.y.data(), set.x.size(), motion.data());
      const std::size_t first = at;
      for (const prepared_datum& d : set.data) {
        const enu_displacement& u = motion[d.point];
        const double m = d.toward[0] * u.east + d.toward[1] * u.north + d.toward[2] * u.up;
        out[at++] = d.value - m;
      }
      if (set.unknowns > 0) {
        double normal[3][3] = {}, right[3] = {}, c[3] = {0, 0, 0};
        for (std::size_t i = 0; i < set.data.size(); ++i) {
          const prepared_datum& d = set.data[i];
          const double w = d.root_weight * d.root_weight;
          const double row[3] = {1, set.x[d.point], set.y[d.point]};
          for (int j = 0; j < set.unknowns; ++j) {
            right[j] += w * row[j] * out[first + i];
            for (int k = 0; k < set.unknowns; ++k) normal[j][k] += w * row[j] * row[k];
          }
        }
        if (!solve_correction(normal, right, set.unknowns, c)) c[0] = c[1] = c[2] = 0;
        for (std::size_t i = 0; i < set.data.size(); ++i) {
          const prepared_datum& d = set.data[i];
          out[first + i] -= c[0] + c[1] * set.x[d.point] + c[2] * set.y[d.point];
        }
      }
      for (std::size_t i = 0; i < set.data.size(); ++i) out[first + i] *= set.data[i].root_weight;
    }
  }

  double chi_square(std::span<const double> r) const {
    double sum = 0;
    for (double v : r) sum += v * v;
    return sum;
  }

 private:
  const fit_problem& problem_;
  std::vector<prepared_set> sets_;
  std::size_t points_ = 0;  // of the largest set
  std::size_t size_ = 0;
};

// The problem's free parameters between the unit box and their values. A
// fault's strike or rake whose bounds span a whole turn wraps: a walk that
// leaves one side comes back in at the other, the same fault, rather than
// stopping at the bound.
struct box {
  std::vector<double> low, width;
  std::vector<double> turn;  // a whole turn in the unit box, 0 for none

  explicit box(const fit_problem& problem) {
    for (const free_parameter& f : problem.free) {
      low.push_back(f.low);
      width.push_back(f.high - f.low);
      const std::string_view name = problem.sources[f.source].kind->parameters[f.row].name;
      const bool angle = problem.sources[f.source].kind == &source_kinds[0] &&
                         (name == "strike" || name == "rake");
      turn.push_back(angle && f.high - f.low >= 360 ? 360 / (f.high - f.low) : 0);
    }
  }
  std::size_t size() const { return low.size(); }
  // Coordinate j moved to u, wrapped by whole turns or clamped into the box.
  double into(std::size_t j, double u) const {
    if (turn[j] > 0) {
      while (u < 0) u += turn[j];
      while (u > 1) u -= turn[j];
    }
    return std::clamp(u, 0.0, 1.0);
  }
  // How far apart coordinate j's u and v are, the short way round a turn.
  double apart(std::size_t j, double u, double v) const {
    const double d = std::fabs(u - v);
    if (turn[j] <= 0) return d;
    const double r = std::fmod(d, turn[j]);
    return std::min(r, turn[j] - r);
  }
  std::vector<double> values(std::span<const double> unit) const {
    std::vector<double> v(unit.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = low[i] + unit[i] * width[i];
    return v;
  }
  std::vector<double> unit(std::span<const double> values) const {
    std::vector<double> u(values.size());
    for (std::size_t i = 0; i < u.size(); ++i)
      u[i] = std::clamp((values[i] - low[i]) / width[i], 0.0, 1.0);
    return u;
  }
};

// Levenberg-Marquardt least squares of the weighted residuals over the unit
// box: forward-difference Jacobian, the damped normal equations by Cholesky,
// the parameters held at a bound that the step would cross taken out of the
// system, the step projected onto the box (a whole turn's angle wrapped). A walk goes a step at a time, its
// Jacobian's columns apart, so that several walks and their columns can share
// the runner's threads.
struct local_minimum {
  std::vector<double> unit;
  double chi_square;
};

class lm_walk {
 public:
  lm_walk(const objective& f, const box& b, std::vector<double> u, std::size_t iterations)
      : f_(&f),
        b_(&b),
        u_(std::move(u)),
        r_(f.size()),
        jac_(f.size() * b.size()),
        left_(iterations) {
    f.residuals(b.values(u_), r_);
    chi_ = f.chi_square(r_);
    done_ = left_ == 0;
  }

  bool done() const { return done_; }
  local_minimum minimum() const { return {u_, chi_}; }

  // Column j of the Jacobian at the walk's point, each step inside the box.
  void column(std::size_t j) {
    const std::size_t p = b_->size(), n = f_->size();
    std::vector<double> moved = u_, r(n);
    const double h = u_[j] + jacobian_step <= 1 ? jacobian_step : -jacobian_step;
    moved[j] = u_[j] + h;
    f_->residuals(b_->values(moved), r);
    for (std::size_t i = 0; i < n; ++i) jac_[i * p + j] = (r[i] - r_[i]) / h;
  }

  // One step from the Jacobian's columns: damped until the misfit falls, or
  // the walk is done.
  void step(const fit_options& options) {
    const std::size_t p = b_->size(), n = f_->size();
    std::vector<double> a(p * p, 0.0), g(p, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double* row = &jac_[i * p];
      for (std::size_t j = 0; j < p; ++j) {
        g[j] += row[j] * r_[i];
        for (std::size_t k = 0; k <= j; ++k) a[j * p + k] += row[j] * row[k];
      }
    }
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t k = 0; k < j; ++k) a[k * p + j] = a[j * p + k];

    std::vector<double> trial_u(p), trial_r(n), step(p);
    bool better = false;
    double trial_chi = chi_;
    for (int attempt = 0; attempt < 12 && !stopped(options); ++attempt) {
      if (!solve_step(a, g, step)) {
        lambda_ *= 4;
        continue;
      }
      for (std::size_t j = 0; j < p; ++j) trial_u[j] = b_->into(j, u_[j] + step[j]);
      if (trial_u == u_) break;
      f_->residuals(b_->values(trial_u), trial_r);
      trial_chi = f_->chi_square(trial_r);
      if (trial_chi < chi_) {
        better = true;
        lambda_ = std::max(lambda_ / 3, 1e-12);
        break;
      }
      lambda_ *= 4;
    }
    const double gain = chi_ - trial_chi;
    if (better) {
      u_ = trial_u;
      r_.swap(trial_r);
      chi_ = trial_chi;
    }
    // Done once a step gains nothing that matters: a chi-square a millionth
    // of a unit apart is the same fit.
    done_ = !better || gain <= 1e-9 * chi_ + 1e-6 || --left_ == 0 || stopped(options);
  }

 private:
  // The damped step, with every parameter at a bound that the step would
  // push out of the box held there.
  bool solve_step(const std::vector<double>& a, const std::vector<double>& g,
                  std::vector<double>& step) const {
    const std::size_t p = b_->size();
    std::vector<bool> held(p, false);
    for (;;) {
      std::vector<std::size_t> moving;
      for (std::size_t j = 0; j < p; ++j)
        if (!held[j]) moving.push_back(j);
      const std::size_t q = moving.size();
      std::vector<double> m(q * q), rhs(q);
      for (std::size_t j = 0; j < q; ++j) {
        for (std::size_t k = 0; k < q; ++k) m[j * q + k] = a[moving[j] * p + moving[k]];
        m[j * q + j] += lambda_ * (a[moving[j] * p + moving[j]] + 1e-12);
        rhs[j] = -g[moving[j]];
      }
      if (q > 0 && !cholesky(m, q)) return false;
      if (q > 0) cholesky_solve(m, q, rhs);
      std::fill(step.begin(), step.end(), 0.0);
      for (std::size_t j = 0; j < q; ++j) step[moving[j]] = rhs[j];
      bool more = false;
      for (std::size_t j = 0; j < p; ++j)
        if (!held[j] && b_->turn[j] == 0 &&
            ((u_[j] <= 0 && step[j] < 0) || (u_[j] >= 1 && step[j] > 0))) {
          held[j] = true;
          more = true;
        }
      if (!more) return true;
    }
  }

  const objective* f_;
  const box* b_;
  std::vector<double> u_, r_, jac_;
  double chi_ = 0, lambda_ = 1e-3;
  std::size_t left_;
  bool done_ = false;
};

// Walks to their minima side by side: each round, every column of every
// walk's Jacobian is a task, then every walk's step.
std::vector<local_minimum> walk_all(std::vector<lm_walk>& walks, const fit_options& options) {
  const std::size_t p = walks.empty() ? 0 : walks[0].minimum().unit.size();
  for (;;) {
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < walks.size(); ++i)
      if (!walks[i].done()) active.push_back(i);
    if (active.empty() || stopped(options)) break;
    run_tasks(options, active.size() * p,
              [&](std::size_t t) { walks[active[t / p]].column(t % p); });
    run_tasks(options, active.size(), [&](std::size_t t) { walks[active[t]].step(options); });
  }
  std::vector<local_minimum> minima;
  for (const lm_walk& w : walks) minima.push_back(w.minimum());
  return minima;
}

local_minimum least_squares(const objective& f, const box& b, std::vector<double> u,
                            std::size_t iterations, const fit_options& options) {
  lm_walk walk(f, b, std::move(u), iterations);
  while (!walk.done()) {
    for (std::size_t j = 0; j < b.size(); ++j) walk.column(j);
    walk.step(options);
  }
  return walk.minimum();
}

std::size_t data_count(const fit_problem& problem) {
  std::size_t count = 0;
  for (const data_set& set : problem.sets)
    for (const datum& d : set.data) count += std::isnan(d.value) ? 0 : 1;
  return count;
}

// The fixed stride of the data the starts see.
std::size_t search_stride(const fit_problem& problem, const fit_options& options) {
  const std::size_t count = data_count(problem);
  const std::size_t most = options.search_data > 0 ? options.search_data : default_search_data;
  return std::max<std::size_t>(1, (count + most - 1) / most);
}

bool same_place(const box& b, std::span<const double> u, std::span<const double> v) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (b.apart(i, u[i], v[i]) > same_minimum) return false;
  return true;
}

// The free parameter's index of source `source`'s row named `name`, or -1.
int free_index(const fit_problem& problem, std::size_t source, std::string_view name) {
  for (std::size_t i = 0; i < problem.free.size(); ++i) {
    const free_parameter& f = problem.free[i];
    if (f.source == source && problem.sources[source].kind->parameters[f.row].name == name)
      return static_cast<int>(i);
  }
  return -1;
}

double source_value(const fit_problem& problem, std::span<const double> values, std::size_t source,
                    std::string_view name) {
  const int i = free_index(problem, source, name);
  if (i >= 0) return values[i];
  const model_source& s = problem.sources[source];
  for (std::size_t row = 0; row < s.kind->parameters.size(); ++row)
    if (s.kind->parameters[row].name == name) return s.values[row];
  return none;
}

// The sizes the conjugate plane's polish starts from, as scales of the best's
// length and width, the slip scaled against them so that the moment is kept:
// the data fix the moment far better than how it splits between slip and
// area, and the other plane's minimum may lie at another split than the
// best's, past a bound that traps a polish from the best's own.
constexpr double conjugate_sizes[] = {1, 0.7, 1.4};

// The starts of the conjugate plane's polish: the best's fault (the first
// whose strike, dip and rake are free) on its other nodal plane at each of
// conjugate_sizes, moved so that the plane's centre stays put, every free
// value kept in its bounds (an angle wrapped by 360 into them when it can
// be). Only the first when slip or width is held. Empty when no fault has its
// mechanism free.
std::vector<std::vector<double>> conjugate_starts(const fit_problem& problem,
                                                  std::span<const double> best) {
  for (std::size_t s = 0; s < problem.sources.size(); ++s) {
    if (problem.sources[s].kind != &source_kinds[0]) continue;
    const int is = free_index(problem, s, "strike"), id = free_index(problem, s, "dip"),
              ir = free_index(problem, s, "rake");
    if (is < 0 || id < 0 || ir < 0) continue;
    const double strike = best[is], dip = best[id], rake = best[ir];
    const double width = source_value(problem, best, s, "width");
    const double length = source_value(problem, best, s, "length");
    const double slip = source_value(problem, best, s, "slip");
    const double top = source_value(problem, best, s, "top");
    const double x = source_value(problem, best, s, "x"), y = source_value(problem, best, s, "y");
    const nodal_plane other = auxiliary_plane(strike, dip, rake);
    // The centre: half the width down the dip, which points to the right of
    // the strike.
    const sin_cos st = sin_cos_degrees(strike), sd = sin_cos_degrees(dip);
    const double centre_x = x + width / 2 * sd.cos * st.cos;
    const double centre_y = y - width / 2 * sd.cos * st.sin;
    const double centre_depth = top + width / 2 * sd.sin;
    const sin_cos ost = sin_cos_degrees(other.strike), osd = sin_cos_degrees(other.dip);
    const bool resized = free_index(problem, s, "slip") >= 0 && free_index(problem, s, "width") >= 0;
    const bool long_free = free_index(problem, s, "length") >= 0;
    std::vector<std::vector<double>> starts;
    for (double k : conjugate_sizes) {
      if (k != 1 && !resized) break;
      std::vector<double> v(best.begin(), best.end());
      const auto put = [&](std::string_view name, double value, bool angle) {
        const int i = free_index(problem, s, name);
        if (i < 0) return;
        const free_parameter& f = problem.free[i];
        if (angle) {
          while (value < f.low && value + 360 <= f.high) value += 360;
          while (value > f.high && value - 360 >= f.low) value -= 360;
        }
        v[i] = std::clamp(value, f.low, f.high);
      };
      const double w = width * k;
      put("strike", other.strike, true);
      put("dip", other.dip, false);
      put("rake", other.rake, true);
      put("width", w, false);
      put("length", length * k, false);
      put("slip", slip / (long_free ? k * k : k), false);
      put("x", centre_x - w / 2 * osd.cos * ost.cos, false);
      put("y", centre_y + w / 2 * osd.cos * ost.sin, false);
      put("top", centre_depth - w / 2 * osd.sin, false);
      starts.push_back(std::move(v));
    }
    return starts;
  }
  return {};
}

// Quantile q of sorted values, by linear interpolation between neighbours.
double quantile(std::span<const double> sorted, double q) {
  if (sorted.empty()) return none;
  const double at = q * static_cast<double>(sorted.size() - 1);
  const std::size_t i = static_cast<std::size_t>(at);
  if (i + 1 >= sorted.size()) return sorted.back();
  const double t = at - static_cast<double>(i);
  return sorted[i] + t * (sorted[i + 1] - sorted[i]);
}

// The split R-hat of one parameter: each chain's samples halved, the
// between- and within-half variances compared (Gelman et al.).
double split_r_hat(std::span<const double> samples, std::size_t chains, std::size_t per_chain,
                   std::size_t p, std::size_t parameter) {
  const std::size_t half = per_chain / 2;
  if (half < 2) return none;
  const std::size_t m = 2 * chains;
  std::vector<double> means(m), variances(m);
  for (std::size_t c = 0; c < chains; ++c)
    for (std::size_t h = 0; h < 2; ++h) {
      const std::size_t first = c * per_chain + h * half;
      double mean = 0;
      for (std::size_t i = 0; i < half; ++i) mean += samples[(first + i) * p + parameter];
      mean /= static_cast<double>(half);
      double var = 0;
      for (std::size_t i = 0; i < half; ++i) {
        const double d = samples[(first + i) * p + parameter] - mean;
        var += d * d;
      }
      means[2 * c + h] = mean;
      variances[2 * c + h] = var / static_cast<double>(half - 1);
    }
  double grand = 0, within = 0;
  for (std::size_t j = 0; j < m; ++j) {
    grand += means[j];
    within += variances[j];
  }
  grand /= static_cast<double>(m);
  within /= static_cast<double>(m);
  double between = 0;
  for (std::size_t j = 0; j < m; ++j) between += (means[j] - grand) * (means[j] - grand);
  between *= static_cast<double>(half) / static_cast<double>(m - 1);
  const double n = static_cast<double>(half);
  if (!(within > 0)) return between > 0 ? std::numeric_limits<double>::infinity() : 1.0;
  const double pooled = (n - 1) / n * within + between / n;
  return std::sqrt(pooled / within);
}

// One Metropolis-Hastings chain in the unit box (a uniform prior), from the
// best plus a small jitter: its proposal a multivariate normal, the
// Gauss-Newton covariance at first; during the burn-in the proposal's scale
// is tuned towards an acceptance of a quarter and the covariance re-estimated
// from the burn-in's own samples, then both are fixed.
struct chain_result {
  std::vector<double> samples;  // per_chain x p, unit coordinates
  std::vector<double> chi_square;
  std::size_t accepted = 0;
  bool stopped = false;
};

chain_result run_chain(objective& f, const box& b, std::span<const double> best_unit,
                       std::span<const double> start_factor, std::size_t burn_in,
                       std::size_t per_chain, random_stream random, const fit_options& options) {
  const std::size_t p = b.size(), n = f.size();
  chain_result out;
  std::vector<double> factor(start_factor.begin(), start_factor.end());
  double scale = 2.38 / std::sqrt(static_cast<double>(p));
  std::vector<double> r(n), u(best_unit.begin(), best_unit.end()), trial(p), z(p);
  const auto propose = [&](double s) {
    for (std::size_t j = 0; j < p; ++j) z[j] = random.normal();
    for (std::size_t i = 0; i < p; ++i) {
      double d = 0;
      for (std::size_t k = 0; k <= i; ++k) d += factor[i * p + k] * z[k];
      trial[i] = u[i] + s * d;
    }
  };
  const auto inside = [&](std::span<const double> v) {
    for (double x : v)
      if (!(x >= 0 && x <= 1)) return false;
    return true;
  };
  // The jitter: a tenth of a proposal, drawn until it stays in the box.
  for (int attempt = 0; attempt < 100; ++attempt) {
    propose(0.1 * scale);
    if (inside(trial)) {
      u = trial;
      break;
    }
  }
  f.residuals(b.values(u), r);
  double chi = f.chi_square(r);

  std::vector<double> history;  // the burn-in's after its first eighth
  std::size_t window_taken = 0, window = 0;
  const std::size_t total = burn_in + per_chain;
  out.samples.reserve(per_chain * p);
  out.chi_square.reserve(per_chain);
  for (std::size_t step = 0; step < total; ++step) {
    if (stopped(options)) {
      out.stopped = true;
      return out;
    }
    propose(scale);
    bool take = false;
    if (inside(trial)) {
      f.residuals(b.values(trial), r);
      const double trial_chi = f.chi_square(r);
      // Accept with probability exp(-(trial - chi) / 2): compared in logs.
      const double draw = random.uniform();
      take = trial_chi <= chi || (draw > 0 && log_of(draw) < -(trial_chi - chi) / 2);
      if (take) {
        u = trial;
        chi = trial_chi;
      }
    }
    if (step < burn_in) {
      window_taken += take ? 1 : 0;
      if (++window == 100) {
        const double rate = static_cast<double>(window_taken) / 100;
        scale *= std::clamp(rate / 0.25, 0.5, 2.0);
        window = window_taken = 0;
      }
      if (step >= burn_in / 8) history.insert(history.end(), u.begin(), u.end());
      // At 3, 4, 5 and 6 eighths of the way: the proposal's covariance from
      // the samples since the first eighth, each estimate better than the
      // last; the last quarter tunes the scale alone.
      const bool estimate = (step + 1) * 8 % burn_in < 8 && (step + 1) * 8 / burn_in >= 3 &&
                            (step + 1) * 8 / burn_in <= 6;
      if (estimate && history.size() >= 4 * p * p + 4 * p) {
        const std::size_t count = history.size() / p;
        std::vector<double> mean(p, 0.0), cov(p * p, 0.0);
        for (std::size_t s = 0; s < count; ++s)
          for (std::size_t j = 0; j < p; ++j) mean[j] += history[s * p + j];
        for (double& m : mean) m /= static_cast<double>(count);
        for (std::size_t s = 0; s < count; ++s)
          for (std::size_t j = 0; j < p; ++j)
            for (std::size_t k = 0; k <= j; ++k)
              cov[j * p + k] += (history[s * p + j] - mean[j]) * (history[s * p + k] - mean[k]);
        for (std::size_t j = 0; j < p; ++j) {
          for (std::size_t k = 0; k <= j; ++k) {
            cov[j * p + k] /= static_cast<double>(count - 1);
            cov[k * p + j] = cov[j * p + k];
          }
          cov[j * p + j] += 1e-14;
        }
        if (cholesky(cov, p)) {
          factor = cov;
          scale = 2.38 / std::sqrt(static_cast<double>(p));
        }
      }
    } else {
      out.accepted += take ? 1 : 0;
      out.samples.insert(out.samples.end(), u.begin(), u.end());
      out.chi_square.push_back(chi);
    }
  }
  return out;
}

void put_bits(std::uint64_t& hash, std::uint64_t bits) {
  for (int i = 0; i < 8; ++i) {
    hash ^= (bits >> (8 * i)) & 0xff;
    hash *= 0x100000001b3ull;
  }
}

void put_number(std::uint64_t& hash, double value) {
  // Every NaN as the one quiet NaN: its sign and payload vary by processor.
  if (std::isnan(value)) value = none;
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof value);
  __builtin_memcpy(&bits, &value, sizeof bits);
  put_bits(hash, bits);
}

std::string count_of(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

random_stream::random_stream(std::uint64_t seed, std::uint64_t stream) {
  // splitmix64 over the seed, then over the stream's number mixed in.
  const auto splitmix = [](std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  std::uint64_t x = seed;
  std::uint64_t mixed = splitmix(x) ^ (stream * 0xd1b54a32d192ed03ull);
  for (std::uint64_t& word : state_) word = splitmix(mixed);
}

std::uint64_t random_stream::next() {
  const auto rotl = [](std::uint64_t v, int k) { return (v << k) | (v >> (64 - k)); };
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

double random_stream::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double random_stream::normal() {
  for (;;) {
    const double u = 2 * uniform() - 1, v = 2 * uniform() - 1;
    const double s = u * u + v * v;
    if (s >= 1 || s == 0) continue;
    return u * std::sqrt(-2 * log_of(s) / s);
  }
}

std::string free_name(std::span<const model_source> sources, std::size_t source, std::size_t row) {
  const model_source& s = sources[source];
  const std::string name(s.kind->parameters[row].name);
  if (sources.size() == 1) return name;
  std::size_t place = 0;
  for (std::size_t i = 0; i <= source; ++i) place += sources[i].kind == s.kind ? 1 : 0;
  return std::string(s.kind->word) + std::to_string(place) + "." + name;
}

free_lookup find_free(std::span<const model_source> sources, std::string_view name) {
  free_lookup found;
  const auto names_of = [](const source_kind& kind) {
    std::string list;
    for (std::size_t i = 0; i < kind.parameters.size(); ++i)
      list += (i == 0                            ? ""
               : i + 1 == kind.parameters.size() ? " and "
                                                 : ", ") +
              std::string(kind.parameters[i].name);
    return list;
  };
  const auto an = [](std::string_view word) {
    return std::string(word.empty() ||
                               std::string_view("aeiou").find(word[0]) == std::string_view::npos
                           ? "a "
                           : "an ") +
           std::string(word);
  };
  if (sources.empty()) {
    found.refusal = "no parameter " + quote_answer(name) + ": the model has no source";
    return found;
  }
  if (sources.size() == 1) {
    const source_kind& kind = *sources[0].kind;
    for (std::size_t row = 0; row < kind.parameters.size(); ++row)
      if (kind.parameters[row].name == name) return {0, row, {}};
    found.refusal =
        "no parameter " + quote_answer(name) + "; " + an(kind.word) + "'s are " + names_of(kind);
    return found;
  }
  // "fault1.strike": a kind's word, its place among the sources of its kind
  // counted from 1, a dot and the row's name.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    for (const model_source& s : sources)
      if (find_parameter(s.kind->parameters, name) != nullptr) {
        found.refusal = quote_answer(name) + " names no source: the model has " +
                        std::to_string(sources.size()) + ", so name one as " +
                        std::string(s.kind->word) + "1." + std::string(name);
        return found;
      }
    found.refusal = "no parameter " + quote_answer(name) + " in any of the model's " +
                    std::to_string(sources.size()) + " sources";
    return found;
  }
  const std::string_view prefix = name.substr(0, dot), row_name = name.substr(dot + 1);
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const source_kind& kind = *sources[s].kind;
    std::size_t place = 0;
    for (std::size_t i = 0; i <= s; ++i) place += sources[i].kind == &kind ? 1 : 0;
    if (prefix != std::string(kind.word) + std::to_string(place)) continue;
    for (std::size_t row = 0; row < kind.parameters.size(); ++row)
      if (kind.parameters[row].name == row_name) return {s, row, {}};
    found.refusal = "no parameter " + quote_answer(row_name) + "; " + an(kind.word) + "'s are " +
                    names_of(kind);
    return found;
  }
  found.refusal =
      quote_answer(prefix) + " names no source of the model's " + std::to_string(sources.size());
  return found;
}

std::string fit_refusal(const fit_problem& problem) {
  if (problem.sources.empty()) return "no source to fit";
  for (const model_source& s : problem.sources)
    if (s.kind == nullptr || s.values.size() != s.kind->parameters.size())
      return "a source without its values";
  if (problem.free.empty()) return "no free parameter: free one with its bounds";
  for (std::size_t i = 0; i < problem.free.size(); ++i) {
    const free_parameter& f = problem.free[i];
    if (f.source >= problem.sources.size() ||
        f.row >= problem.sources[f.source].kind->parameters.size())
      return "a free parameter that names no source's parameter";
    const std::string name = free_name(problem.sources, f.source, f.row);
    for (std::size_t j = 0; j < i; ++j)
      if (problem.free[j].source == f.source && problem.free[j].row == f.row)
        return name + ": free twice";
    const parameter& p = problem.sources[f.source].kind->parameters[f.row];
    const std::string bounds = number_text(f.low) + ":" + number_text(f.high);
    if (std::isnan(f.low) || std::isnan(f.high))
      return name + ": bounds " + bounds + " are not numbers";
    if (f.low > f.high) return name + ": bounds " + bounds + " are inverted";
    if (f.low == f.high) return name + ": bounds " + bounds + " are empty";
    if (!p.range.holds(f.low) || !p.range.holds(f.high))
      return name + ": bounds " + bounds + " are outside its range: " + range_text(p);
  }
  std::vector<double> lows;
  for (const free_parameter& f : problem.free) lows.push_back(f.low);
  for (const model_source& s : with_values(problem, lows)) {
    const std::string why = source_refusal(s);
    if (!why.empty()) return why;
  }
  if (problem.sets.empty()) return "no data set: give stations or radar points";
  std::size_t data = 0, offsets = 0, ramps = 0;
  for (const data_set& set : problem.sets) {
    std::size_t count = 0;
    for (const datum& d : set.data) {
      if (d.point >= set.x.size() || set.x.size() != set.y.size())
        return set.name + ": a datum without its point";
      if (std::isnan(d.value)) continue;
      if (!std::isfinite(d.value) || !(std::isnan(d.sigma) || d.sigma > 0))
        return set.name + ": a datum's value or sigma is not a finite positive number";
      ++count;
    }
    if (!(set.weight > 0) || !std::isfinite(set.weight))
      return set.name + ": its weight " + number_text(set.weight) + " is not a positive number";
    data += count;
    const int unknowns = correction_unknowns(set.correction);
    offsets += set.correction == set_correction::offset ? 1 : 0;
    ramps += set.correction == set_correction::ramp ? 1 : 0;
    if (unknowns > 0 && count > 0) {
      double normal[3][3] = {}, right[3] = {}, z[3];
      for (const datum& d : set.data) {
        if (std::isnan(d.value)) continue;
        const double row[3] = {1, set.x[d.point], set.y[d.point]};
        for (int j = 0; j < unknowns; ++j)
          for (int k = 0; k < unknowns; ++k) normal[j][k] += row[j] * row[k];
      }
      if (count < static_cast<std::size_t>(unknowns) || !solve_correction(normal, right, unknowns, z))
        return set.name + ": too few points, or points on a line, to solve its " +
               (unknowns == 3 ? "ramp" : "offset");
    }
  }
  if (data == 0) return "no datum: every value is masked";
  const std::size_t unknowns = problem.free.size() + offsets + 3 * ramps;
  if (unknowns > data) {
    std::string parts = count_of(problem.free.size(), "free parameter", "free parameters");
    std::vector<std::string> more;
    if (offsets > 0) more.push_back(count_of(offsets, "offset", "offsets"));
    if (ramps > 0) more.push_back(count_of(ramps, "ramp", "ramps") + " of 3 unknowns");
    for (std::size_t i = 0; i < more.size(); ++i)
      parts += (i + 1 == more.size() ? " and " : ", ") + more[i];
    return parts + " are more unknowns than the " + count_of(data, "datum", "data");
  }
  return {};
}

std::vector<model_source> with_values(const fit_problem& problem, std::span<const double> values) {
  std::vector<model_source> sources = problem.sources;
  for (std::size_t i = 0; i < problem.free.size() && i < values.size(); ++i)
    sources[problem.free[i].source].values[problem.free[i].row] = values[i];
  return sources;
}

double moment_magnitude(std::span<const model_source> sources, double rigidity) {
  double moment = 0;
  for (const model_source& s : sources) {
    if (s.kind != &source_kinds[0]) continue;
    const auto value = [&](std::string_view name) {
      for (std::size_t row = 0; row < s.kind->parameters.size(); ++row)
        if (s.kind->parameters[row].name == name) return s.values[row];
      return 0.0;
    };
    moment +=
        rigidity * std::fabs(value("slip")) * (value("length") * 1000) * (value("width") * 1000);
  }
  if (!(moment > 0)) return none;
  return 2.0 / 3.0 * (log_of(moment) / std::numbers::ln10 - 9.1);
}

nodal_plane auxiliary_plane(double strike, double dip, double rake) {
  // North, east and down: the plane's normal n (pointing up) and the slip d;
  // the other plane has d as its normal and n as its slip.
  const sin_cos s = sin_cos_degrees(strike), d = sin_cos_degrees(dip), r = sin_cos_degrees(rake);
  double normal[3] = {r.cos * s.cos + d.cos * r.sin * s.sin, r.cos * s.sin - d.cos * r.sin * s.cos,
                      -r.sin * d.sin};
  double slip[3] = {-d.sin * s.sin, d.sin * s.cos, -d.cos};
  if (normal[2] > 0)
    for (int i = 0; i < 3; ++i) {
      normal[i] = -normal[i];
      slip[i] = -slip[i];
    }
  const double horizontal = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1]);
  nodal_plane p;
  p.dip = degrees_of(atan2_of(horizontal, -normal[2]));
  // A horizontal plane has no strike of its own: north.
  double new_strike = horizontal > 0 ? degrees_of(atan2_of(-normal[0], normal[1])) : 0;
  if (new_strike < 0) new_strike += 360;
  if (new_strike >= 360) new_strike -= 360;
  p.strike = new_strike;
  const sin_cos ns = sin_cos_degrees(p.strike);
  const double along = slip[0] * ns.cos + slip[1] * ns.sin;
  const double sin_dip = horizontal;
  p.rake = degrees_of(atan2_of(-slip[2], sin_dip * along + 0.0));
  if (p.rake <= -180) p.rake += 360;
  // Only pure dip slip on a vertical fault has a horizontal other plane,
  // which (0, 90] cannot hold: it is given as 90, so that a fit's start from
  // it stays in the range.
  if (p.dip == 0) p.dip = 90;
  return p;
}

std::size_t start_count(const fit_problem& problem, const fit_options& options) {
  if (options.starts > 0) return options.starts;
  return 8 + 4 * problem.free.size();
}

fit_minimum search_start(const fit_problem& problem, const fit_options& options,
                         std::size_t start) {
  const box b(problem);
  objective f(problem, search_stride(problem, options));
  random_stream random(options.seed, start);
  std::vector<double> u(b.size());
  for (double& v : u) v = random.uniform();
  const local_minimum m = least_squares(f, b, u, search_steps, options);
  return {"start", b.values(m.unit), m.chi_square, false};
}

std::vector<fit_minimum> finish_search(const fit_problem& problem, const fit_options& options,
                                       std::span<const fit_minimum> starts) {
  const box b(problem);
  std::vector<std::size_t> order(starts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    return starts[i].chi_square < starts[j].chi_square;
  });
  // The best few distinct minima, each polished on all data, and the
  // conjugate plane of the first beside them. A minimum whose misfit on the
  // starts' data is more than twice the best's is left out: all data do not
  // turn so poor a fit into the best.
  std::vector<std::vector<double>> chosen;
  for (std::size_t i : order) {
    if (chosen.size() == polished_minima) break;
    if (!(starts[i].chi_square <= 2 * starts[order[0]].chi_square + 10)) break;
    const std::vector<double> u = b.unit(starts[i].values);
    bool fresh = true;
    for (const std::vector<double>& c : chosen) fresh = fresh && !same_place(b, u, c);
    if (fresh) chosen.push_back(u);
  }
  const objective all(problem, 1);
  std::vector<lm_walk> walks;
  for (const std::vector<double>& u : chosen) walks.emplace_back(all, b, u, polish_steps);
  const std::vector<std::vector<double>> first_conjugates =
      chosen.empty() ? std::vector<std::vector<double>>()
                     : conjugate_starts(problem, b.values(chosen[0]));
  for (const std::vector<double>& v : first_conjugates)
    walks.emplace_back(all, b, b.unit(v), polish_steps);
  std::vector<local_minimum> polished = walk_all(walks, options);
  if (stopped(options) || polished.empty()) return {};
  std::vector<local_minimum> conjugates(polished.begin() + chosen.size(), polished.end());
  polished.resize(chosen.size());
  std::size_t best = 0;
  for (std::size_t i = 1; i < polished.size(); ++i)
    if (polished[i].chi_square < polished[best].chi_square) best = i;

  // The best's conjugate plane, the least misfit of its starts: the first's
  // walked already, any other's now.
  std::vector<std::pair<std::string, local_minimum>> others;
  std::vector<fit_minimum> minima;
  minima.push_back({"best", b.values(polished[best].unit), polished[best].chi_square, true});
  if (!conjugates.empty()) {
    if (best != 0) {
      std::vector<lm_walk> again;
      for (const std::vector<double>& v : conjugate_starts(problem, minima[0].values))
        again.emplace_back(all, b, b.unit(v), polish_steps);
      conjugates = walk_all(again, options);
      if (stopped(options)) return {};
    }
    std::size_t least = 0;
    for (std::size_t i = 1; i < conjugates.size(); ++i)
      if (conjugates[i].chi_square < conjugates[least].chi_square) least = i;
    if (!same_place(b, conjugates[least].unit, polished[best].unit))
      others.push_back({"conjugate plane", conjugates[least]});
  }
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (i == best) continue;
    bool fresh = !same_place(b, polished[i].unit, polished[best].unit);
    for (const auto& o : others) fresh = fresh && !same_place(b, polished[i].unit, o.second.unit);
    if (fresh) others.push_back({"another minimum", polished[i]});
  }
  std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& c) {
    return a.second.chi_square < c.second.chi_square;
  });
  // Within the noise: the chi-square of n data spreads by sqrt(2 n) from one
  // draw of the noise to the next, so a minimum closer than that to the best
  // is one the data cannot tell from it. The chi-squares are first divided
  // by the best's per degree of freedom, so that data whose sigma is missing
  // or misstated are judged by the noise the fit itself sees.
  const double n = static_cast<double>(data_count(problem));
  const double dof = std::max(1.0, n - static_cast<double>(problem.free.size()));
  const double noise = minima[0].chi_square / dof;
  for (const auto& o : others) {
    const double gap = (o.second.chi_square - minima[0].chi_square) / (noise > 0 ? noise : 1);
    minima.push_back(
        {o.first, b.values(o.second.unit), o.second.chi_square, gap < std::sqrt(2 * dof)});
  }
  return minima;
}

std::string samples_refusal(std::uint64_t samples, std::size_t free) {
  const std::uint64_t each = (static_cast<std::uint64_t>(free) + 1) * 8;
  const std::uint64_t most = most_sample_bytes / each;
  if (samples <= most) return "";
  // Rounded up to a tenth of a gigabyte, so that it never reads as the limit.
  const double gigabytes = std::ceil(static_cast<double>(samples) * static_cast<double>(each) / 1e8) / 10;
  return std::to_string(samples) + " samples of " + count_of(free, "free parameter", "free parameters") +
         " take " + number_text(gigabytes) + " GB, more than " +
         number_text(static_cast<double>(most_sample_bytes) / 1e9) + " GB: at most " +
         std::to_string(most);
}

fit_result fit(const fit_problem& problem, const fit_options& options) {
  fit_result result;
  result.refusal = fit_refusal(problem);
  if (result.refusal.empty()) result.refusal = samples_refusal(options.samples, problem.free.size());
  if (!result.refusal.empty()) return result;
  const auto stop_result = [] {
    fit_result r;
    r.refusal = "stopped";
    return r;
  };

  const std::size_t count = start_count(problem, options);
  std::vector<fit_minimum> starts(count);
  run_tasks(options, count, [&](std::size_t i) { starts[i] = search_start(problem, options, i); });
  if (stopped(options)) return stop_result();
  result.minima = finish_search(problem, options, starts);
  if (stopped(options) || result.minima.empty()) return stop_result();

  const box b(problem);
  const std::size_t p = b.size();
  const std::vector<double>& best = result.minima[0].values;
  result.best = with_values(problem, best);
  const source_model best_model(result.best, elastic_parameters[11].fallback);
  // The misfit of the unmasked data: a masked datum is left out of its set.
  std::vector<data_set> unmasked = problem.sets;
  for (data_set& set : unmasked)
    std::erase_if(set.data, [](const datum& d) { return std::isnan(d.value); });
  result.best_misfit =
      misfit(unmasked, [&](const double* x, const double* y, std::size_t n, enu_displacement* out) {
        best_model.at_points(x, y, n, out);
      });
  result.mw_best = moment_magnitude(result.best, problem.rigidity);
  result.mw_median = result.mw_low = result.mw_high = none;
  for (std::size_t i = 0; i < p; ++i) {
    const free_parameter& f = problem.free[i];
    const parameter& row = problem.sources[f.source].kind->parameters[f.row];
    result.parameters.push_back({free_name(problem.sources, f.source, f.row), std::string(row.unit),
                                 best[i], best[i], none, none, none});
  }
  if (options.samples == 0) return result;

  // The posterior's data without a sigma take their set's RMS at the best as
  // their sigma: the noise the best fit leaves is the best estimate of it.
  // The samples' chi-squares are of those sigmas.
  std::vector<double> sigma_for_missing(problem.sets.size(), unweighted_sigma_m);
  for (std::size_t s = 0; s < problem.sets.size(); ++s) {
    double sum = 0;
    std::size_t count_missing = 0;
    const data_set& set = unmasked[s];
    for (std::size_t i = 0; i < set.data.size(); ++i) {
      if (!std::isnan(set.data[i].sigma)) continue;
      const double r = result.best_misfit.sets[s].residual[i];
      sum += r * r;
      ++count_missing;
    }
    if (count_missing > 0 && sum > 0)
      sigma_for_missing[s] = std::sqrt(sum / static_cast<double>(count_missing));
  }

  // The proposal's covariance at first: Gauss-Newton's (J^T J)^-1 at the best.
  const std::vector<double> best_unit = b.unit(best);
  std::vector<double> factor(p * p, 0.0);
  {
    objective f(problem, 1, sigma_for_missing);
    const std::size_t n = f.size();
    std::vector<double> r(n), moved_r(n), jac(n * p);
    f.residuals(best, r);
    for (std::size_t j = 0; j < p; ++j) {
      std::vector<double> moved = best_unit;
      const double h = moved[j] + jacobian_step <= 1 ? jacobian_step : -jacobian_step;
      moved[j] += h;
      f.residuals(b.values(moved), moved_r);
      for (std::size_t i = 0; i < n; ++i) jac[i * p + j] = (moved_r[i] - r[i]) / h;
    }
    std::vector<double> a(p * p, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < p; ++j)
        for (std::size_t k = 0; k < p; ++k) a[j * p + k] += jac[i * p + j] * jac[i * p + k];
    // A parameter the data hardly see gets at most the box's width.
    for (std::size_t j = 0; j < p; ++j) a[j * p + j] += 1;
    std::vector<double> l = a;
    cholesky(l, p);
    // The covariance's own factor: columns of (J^T J)^-1 solved one by one.
    std::vector<double> cov(p * p);
    for (std::size_t j = 0; j < p; ++j) {
      std::vector<double> e(p, 0.0);
      e[j] = 1;
      cholesky_solve(l, p, e);
      for (std::size_t i = 0; i < p; ++i) cov[i * p + j] = e[i];
    }
    for (std::size_t j = 0; j < p; ++j)
      for (std::size_t k = 0; k < j; ++k)
        cov[j * p + k] = cov[k * p + j] = (cov[j * p + k] + cov[k * p + j]) / 2;
    factor = cov;
    if (!cholesky(factor, p)) {
      std::fill(factor.begin(), factor.end(), 0.0);
      for (std::size_t j = 0; j < p; ++j) factor[j * p + j] = 0.01;
    }
  }

  const std::size_t chains = std::max<std::size_t>(1, options.chains);
  const std::size_t per_chain = std::max<std::size_t>(1, options.samples / chains);
  const std::size_t burn_in =
      options.burn_in > 0 ? options.burn_in : std::max<std::size_t>(2000, per_chain / 2);
  std::vector<chain_result> runs(chains);
  run_tasks(options, chains, [&](std::size_t c) {
    objective f(problem, 1, sigma_for_missing);
    runs[c] = run_chain(f, b, best_unit, factor, burn_in, per_chain,
                        random_stream(options.seed, chain_streams + c), options);
  });
  for (const chain_result& c : runs)
    if (c.stopped) return stop_result();
  if (stopped(options)) return stop_result();

  result.chains = chains;
  result.samples_per_chain = per_chain;
  std::size_t accepted = 0;
  for (const chain_result& c : runs) {
    for (std::size_t s = 0; s < per_chain; ++s) {
      const std::vector<double> v = b.values(std::span(c.samples).subspan(s * p, p));
      result.samples.insert(result.samples.end(), v.begin(), v.end());
    }
    result.sample_chi_square.insert(result.sample_chi_square.end(), c.chi_square.begin(),
                                    c.chi_square.end());
    accepted += c.accepted;
  }
  result.acceptance = static_cast<double>(accepted) / static_cast<double>(chains * per_chain);

  const std::size_t total = chains * per_chain;
  std::vector<double> column(total);
  for (std::size_t j = 0; j < p; ++j) {
    for (std::size_t s = 0; s < total; ++s) column[s] = result.samples[s * p + j];
    std::sort(column.begin(), column.end());
    parameter_estimate& e = result.parameters[j];
    e.median = quantile(column, 0.5);
    e.low = quantile(column, 0.025);
    e.high = quantile(column, 0.975);
    e.r_hat = split_r_hat(result.samples, chains, per_chain, p, j);
    if (e.r_hat > 1.05)
      result.warnings.push_back(e.name + ": the split R-hat is " +
                                number_text(std::round(e.r_hat * 100) / 100) +
                                ", above 1.05: the chains disagree; take more samples");
  }
  std::vector<double> mw;
  for (std::size_t s = 0; s < total; ++s) {
    const double m = moment_magnitude(
        with_values(problem, std::span(result.samples).subspan(s * p, p)), problem.rigidity);
    if (!std::isnan(m)) mw.push_back(m);
  }
  if (!mw.empty()) {
    std::sort(mw.begin(), mw.end());
    result.mw_median = quantile(mw, 0.5);
    result.mw_low = quantile(mw, 0.025);
    result.mw_high = quantile(mw, 0.975);
  }
  return result;
}

std::uint64_t fit_fingerprint(const fit_result& result) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const fit_minimum& m : result.minima) {
    for (double v : m.values) put_number(hash, v);
    put_number(hash, m.chi_square);
    put_bits(hash, m.within_noise ? 1 : 0);
  }
  for (double v : result.samples) put_number(hash, v);
  for (double v : result.sample_chi_square) put_number(hash, v);
  for (const parameter_estimate& e : result.parameters)
    for (double v : {e.best, e.median, e.low, e.high, e.r_hat}) put_number(hash, v);
  for (double v :
       {result.mw_best, result.mw_median, result.mw_low, result.mw_high, result.acceptance})
    put_number(hash, v);
  return hash;
}

}  // namespace slipkit
