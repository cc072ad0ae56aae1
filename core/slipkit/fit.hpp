// Fitting sources to measured motion: the free parameters' best values from
// their bounds alone (a global search of many starts, each polished by
// least squares) and their posterior (Metropolis-Hastings chains started
// from the best), with each radar set's offset or ramp solved linearly at
// every trial. Every number comes from IEEE operations in a fixed order and
// the kit's own random stream and logarithm, so the same seed gives the same
// result on every build, whatever runs the starts and the chains.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/misfit.hpp"
#include "slipkit/sources.hpp"

namespace slipkit {

// The kit's random numbers: xoshiro256**, its state from splitmix64 of the
// seed and the stream's number, so that each start and each chain draws from
// a stream of its own.
class random_stream {
 public:
  random_stream(std::uint64_t seed, std::uint64_t stream);

  // The next 64 random bits.
  std::uint64_t next();

  // Uniform in [0, 1), of 53 bits.
  double uniform();

  // Standard normal: Marsaglia's polar method over the kit's own logarithm.
  double normal();

 private:
  std::uint64_t state_[4];
};

// A parameter the fit moves: row `row` of the table of source `source`'s kind,
// from low to high; every other value is held at the source's.
struct free_parameter {
  std::size_t source;
  std::size_t row;
  double low;
  double high;
};

// A free parameter's name: the row's name ("strike") in a model of one source;
// prefixed by the source's kind and its place among the sources of that kind,
// counted from 1, in a model of several ("fault1.strike", "chamber1.depth"
// for a fault and a chamber).
std::string free_name(std::span<const model_source> sources, std::size_t source,
                      std::size_t row);

// The source and row a name picks out, or why none: "no parameter 'dpth'; a
// chamber's are depth, volume, x, y and poisson", "'strike' names no source:
// the model has 2, so name one as fault1.strike".
struct free_lookup {
  std::size_t source = 0;
  std::size_t row = 0;
  std::string refusal;  // empty when found
};
free_lookup find_free(std::span<const model_source> sources, std::string_view name);

// What is fitted: the sources (every value; a free one's value is ignored),
// the free parameters, the data sets with their corrections and weights, and
// the rigidity for the moment.
struct fit_problem {
  std::vector<model_source> sources;
  std::vector<free_parameter> free;
  std::vector<data_set> sets;
  double rigidity = 30e9;  // Pa
};

// Why the problem cannot be fitted, naming the parameter or set: no data set,
// no datum (all masked), a free parameter twice or none, bounds inverted,
// empty or outside the parameter's range, more unknowns (free parameters and
// corrections) than data. Empty for a problem fit() takes.
std::string fit_refusal(const fit_problem& problem);

// Calls task(i) for every i in [0, count), in any order and on any threads;
// the fit's numbers do not depend on which.
using task_runner =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

// How the fit runs. Zero for a count means the fit chooses it.
struct fit_options {
  std::uint64_t seed = 1;
  std::size_t starts = 0;         // the global search's starts
  std::size_t samples = 10000;    // posterior samples over all chains; 0: the optimum alone
  std::size_t chains = 4;
  std::size_t burn_in = 0;        // each chain's tuning steps before its samples
  std::size_t search_data = 0;    // the most data the starts see before the polish on all
  task_runner run;                // null: one task after another on this thread
  const std::atomic<bool>* stop = nullptr;  // once true, the fit ends soon, refused "stopped"
};

// A local minimum of the misfit over the free parameters.
struct fit_minimum {
  std::string what;            // "best", "conjugate plane" or "another minimum"
  std::vector<double> values;  // the free parameters', in the problem's order
  double chi_square;           // of all sets, each by its weight
  bool within_noise;           // so close to the best's that the data cannot tell them apart
};

// What the posterior says of one free parameter.
struct parameter_estimate {
  std::string name;  // free_name
  std::string unit;
  double best;    // at the best minimum
  double median;  // of the samples (the best when there are none)
  double low;     // 2.5 % of the samples (NaN when there are none)
  double high;    // 97.5 %
  double r_hat;   // the split R-hat over the chains (NaN when there are none)
};

// A fit's result. Samples are chain after chain, each chain's in order, each
// sample the free parameters' values in the problem's order.
struct fit_result {
  std::string refusal;  // empty when done
  std::vector<fit_minimum> minima;       // the best first, then the others by misfit
  std::vector<model_source> best;        // the sources at the best values
  misfit_result best_misfit;             // each set's fit at the best, with model and residual,
                                         // of its data but the masked (NaN value) ones
  std::vector<parameter_estimate> parameters;
  double mw_best = 0, mw_median = 0, mw_low = 0, mw_high = 0;  // NaN without a slipping fault
  std::size_t chains = 0;
  std::size_t samples_per_chain = 0;
  std::vector<double> samples;           // chains x samples_per_chain x free parameters
  std::vector<double> sample_chi_square;  // chains x samples_per_chain
  double acceptance = 0;                 // the share of proposals taken after the burn-in
  std::vector<std::string> warnings;     // "dip: the split R-hat is 1.08, above 1.05: ..."
};

// The most bytes a fit's samples may take, each sample its free parameters'
// values and its chi-square of 8 bytes each (sorting for the percentiles
// copies one parameter at a time): far beyond a useful posterior, and in
// reach of a machine's memory.
constexpr std::uint64_t most_sample_bytes = 2'000'000'000;

// Why `samples` posterior samples of `free` parameters would take more than
// most_sample_bytes, with the most that fit ("100000000 samples of 9 free
// parameters take 8 GB, more than 2 GB: at most 25000000"); empty when they
// fit.
std::string samples_refusal(std::uint64_t samples, std::size_t free);

// Fits the problem, which must pass fit_refusal, the samples samples_refusal.
fit_result fit(const fit_problem& problem, const fit_options& options);

// The global search in two halves, for a caller that runs the starts where it
// likes (the page's Workers): the local minimum of start `start`, which
// depends only on the problem, the seed, the start's number and the count of
// starts; then the minima of all starts, in their order, made into the
// search's minima (the best polished on all data, the conjugate plane of a
// fault, other separate minima), as fit() reports them.
fit_minimum search_start(const fit_problem& problem, const fit_options& options,
                         std::size_t start);
std::vector<fit_minimum> finish_search(const fit_problem& problem, const fit_options& options,
                                       std::span<const fit_minimum> starts);

// The count of starts fit() makes for the problem and options.
std::size_t start_count(const fit_problem& problem, const fit_options& options);

// The problem's sources with the free parameters at `values`.
std::vector<model_source> with_values(const fit_problem& problem, std::span<const double> values);

// The moment magnitude Mw = (2/3)(log10 M0 - 9.1), M0 the sum over the faults
// of rigidity x |slip| x length x width; NaN when no fault slips.
double moment_magnitude(std::span<const model_source> sources, double rigidity);

// The other nodal plane of a fault's mechanism: strike in [0, 360), dip in
// (0, 90], rake in (-180, 180].
struct nodal_plane {
  double strike, dip, rake;
};
nodal_plane auxiliary_plane(double strike, double dip, double rake);

// A fingerprint (FNV-1a) of the bits of a result's numbers: minima, samples,
// chi-squares and estimates. Every build must give the same for the same seed.
std::uint64_t fit_fingerprint(const fit_result& result);

}  // namespace slipkit
