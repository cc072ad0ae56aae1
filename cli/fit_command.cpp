/*
 * Runs a fit from the command line: flag texts become a fit_problem and fit_options, fit() does
 * the search, and the result goes out as a summary table, a netCDF file and, when asked for,
 * pictures. add_to() must be called before run(), since it binds the flags to the object's members
 * and keeps the subcommand that run() reads back as the history. The flag checks here throw
 * usage_error before the fit starts, while a refusal by the fit itself becomes a
 * std::runtime_error. A process-wide flag set by the SIGINT handler carries Ctrl-C to the running
 * fit. The files are gathered in memory and written at the very end.
 */
#include "fit_command.hpp"

#include <signal.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "slipkit/corner_plot.hpp"
#include "slipkit/files.hpp"
#include "slipkit/fit.hpp"
#include "slipkit/fit_netcdf.hpp"
#include "slipkit/flag_values.hpp"
#include "slipkit/format_client.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/png_out.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

// The most of each count a fit takes: far beyond a useful run (the samples'
// memory is bounded besides, by samples_refusal).
constexpr double most_samples = 1e8, most_chains = 256, most_starts = 1e6, most_threads = 1024;

// A whole number from `least` to `most`.
std::size_t count_value(std::string_view flag, const std::string& token, double least,
                        double most) {
  const double value = number_value(flag, token);
  // Written as a negated range test so that NaN, which fails each comparison, is refused too. The
  // floor test then turns away fractions such as 2.5.
  if (!(value >= least && value <= most) || value != std::floor(value))
    throw usage_error(std::string(flag) + ": " + quote_answer(token) +
                      " is out of range: a whole number from " + number_text(least) + " to " +
                      number_text(most));
  // The cast loses nothing: the value is whole, and the largest bound in use, 1e8, is far below
  // where a double stops holding whole numbers exactly.
  return static_cast<std::size_t>(value);
}

// Any 64-bit whole number, in decimal digits.
std::uint64_t seed_value(const std::string& token) {
  std::uint64_t seed = 0;
  // 18446744073709551615 has 20 digits, so a longer token is refused before any arithmetic.
  bool fits = !token.empty() && token.size() <= 20;
  for (const char digit : token) {
    if (digit < '0' || digit > '9') fits = false;
    if (!fits) break;
    const std::uint64_t next = seed * 10 + std::uint64_t(digit - '0');
    // Tests for overflow by dividing, since the product itself could wrap. With seed
    // 1844674407370955161, a next digit 5 gives the limit 1844674407370955161 and passes; a 6
    // gives 1844674407370955160 and is refused. A wrapped `next` is harmless, as the token is then
    // rejected below.
    if (seed > (std::numeric_limits<std::uint64_t>::max() - std::uint64_t(digit - '0')) / 10)
      fits = false;
    seed = next;
  }
  if (!fits)
    throw usage_error("--seed: " + quote_answer(token) +
                      " is not a whole number from 0 to 18446744073709551615");
  return seed;
}

// "NAME=REST" split at its first '=', or usage_error naming the form.
std::pair<std::string, std::string> named(const char* flag, const std::string& token,
                                          const char* form) {
  const std::size_t at = token.find('=');
  // Both sides must have text: "=5" and "dip=" are refused. Since the first '=' splits, a later
  // one stays in the second part.
  if (at == std::string::npos || at == 0 || at + 1 == token.size())
    throw usage_error(std::string(flag) + ": " + quote_answer(token) + " is not " + form);
  return {token.substr(0, at), token.substr(at + 1)};
}

// The free parameter a --free or --truth name picks out.
free_lookup free_row(const char* flag, const std::vector<model_source>& sources,
                     const std::string& name) {
  free_lookup found = find_free(sources, name);
  // find_free reports a bad name as text; the flag is put in front here so that the user sees
  // which option to correct.
  if (!found.refusal.empty()) throw usage_error(std::string(flag) + ": " + found.refusal);
  return found;
}

// ---- Ctrl-C during a fit: the fit is asked to stop, and then the process
// ends by the signal, as any other command of the tool does.

std::atomic<bool> interrupted{false};
// A signal handler may touch an atomic only if it is lock-free: a lock could already be held by
// the very thread the signal stopped.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_interrupt(int) { interrupted = true; }

// Catches SIGINT while it lives, unless the caller ignores it; then puts the
// previous action back, and ends the process by SIGINT if one came.
class interrupt_watch {
 public:
  interrupt_watch() {
    struct sigaction note {};
    note.sa_handler = note_interrupt;
    sigemptyset(&note.sa_mask);
    // With no new action given, this call just reads the present one, so an ignored SIGINT is
    // found before anything is changed and stays ignored.
    sigaction(SIGINT, nullptr, &previous_);
    // True only when our handler was really installed; otherwise end() has nothing to put back.
    watching_ = previous_.sa_handler != SIG_IGN && sigaction(SIGINT, &note, nullptr) == 0;
  }
  // Covers the way out by an exception: if fit() throws, the previous action is still restored.
  ~interrupt_watch() { end(); }
  interrupt_watch(const interrupt_watch&) = delete;
  interrupt_watch& operator=(const interrupt_watch&) = delete;

  void end() {
    if (!watching_) return;
    // Cleared first so that the destructor, coming after an explicit end(), does nothing.
    watching_ = false;
    // The old action must be back before raise(), or the signal would just run note_interrupt
    // again instead of ending the process.
    sigaction(SIGINT, &previous_, nullptr);
    if (interrupted) raise(SIGINT);
  }

 private:
  struct sigaction previous_ {};
  bool watching_ = false;
};

// The fit's tasks on the process's pool: task i writes only its own slot, so
// the threads change nothing but the time.
task_runner pool_runner(unsigned threads) {
  // `threads` is captured by value because the returned runner outlives this call.
  return [threads](std::size_t count, const std::function<void(std::size_t)>& task) {
    run_tasks_on_pool(count, threads, task, [] { return true; });
  };
}

std::string shown(double value) {
  // NaN stands for a value that is not there, and a dash keeps its column filled.
  if (std::isnan(value)) return "-";
  char text[32];
  // Six significant digits: 123456.789 prints as 123457. The longest such text, with sign and
  // exponent, fits well within the 32 bytes.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The summary: each free parameter's estimates, the minima, Mw, and the
// misfit per set at the best; tab-separated columns under a header row.
std::string summary(const fit_result& result) {
  std::string text;
  // Puts a tab before each cell but the first, told apart by address, so cells with equal text do
  // no harm. It leaves the line open, which lets the minima rows below add one value per
  // parameter.
  const auto row = [&](std::initializer_list<std::string> cells) {
    for (const std::string& cell : cells) {
      if (&cell != cells.begin()) text += '\t';
      text += cell;
    }
  };
  text += "parameter\tbest\tmedian\tlow_2.5%\thigh_97.5%\tr_hat\tunit\n";
  for (const parameter_estimate& e : result.parameters) {
    row({e.name, shown(e.best), shown(e.median), shown(e.low), shown(e.high), shown(e.r_hat),
         e.unit.empty() ? "-" : e.unit});
    text += '\n';
  }
  text += "\nminimum\tchi_square\twithin_noise";
  // The parameter names head the columns that each minimum's values fill below, so both must be in
  // the same order.
  for (const parameter_estimate& e : result.parameters) text += '\t', text += e.name;
  text += '\n';
  for (const fit_minimum& m : result.minima) {
    row({m.what, shown(m.chi_square), m.within_noise ? "yes" : "no"});
    for (const double v : m.values) text += '\t', text += shown(v);
    text += '\n';
  }
  text += "\nmoment\tbest\tmedian\tlow_2.5%\thigh_97.5%\n";
  row({"Mw", shown(result.mw_best), shown(result.mw_median), shown(result.mw_low),
       shown(result.mw_high)});
  text += "\n\n";
  text += misfit_table(result.best_misfit);
  return text;
}

// The problem: the model and data read, the free parameters of --free and
// each set's --weight.
fit_problem problem_of(const observations& data, const std::vector<std::string>& free,
                       const std::vector<std::string>& weights) {
  fit_problem problem;
  problem.sources = data.sources;
  problem.sets = data.sets;
  for (const std::string& token : free) {
    const auto [name, bounds] = named("--free", token, "NAME=LOW:HIGH");
    // The pieces are views, so `bounds` has to live as long as they are used. "10:80" gives two;
    // "10" or "10:20:30" is refused.
    const std::vector<std::string_view> ends = split(bounds, ':');
    if (ends.size() != 2)
      throw usage_error("--free: " + quote_answer(token) + " is not NAME=LOW:HIGH");
    const free_lookup row = free_row("--free", problem.sources, name);
    // The bounds are stored as given, without comparing them; run() puts the finished problem to
    // fit_refusal before fitting.
    problem.free.push_back({row.source, row.row, number_value("--free", ends[0]),
                            number_value("--free", ends[1])});
  }
  const std::size_t sets = problem.sets.size();
  if (!weights.empty() && weights.size() != 1 && weights.size() != sets)
    throw usage_error("--weight is given " + std::to_string(weights.size()) + " times for " +
                      std::to_string(sets) +
                      " data sets: give it once for all, or once for each set in turn");
  // Without --weight the loop does not run and the sets keep the weights they came with. For three
  // sets, one --weight serves them all and three are dealt out in order; two were refused above.
  for (std::size_t s = 0; s < sets && !weights.empty(); ++s) {
    const std::string& token = weights.size() == 1 ? weights[0] : weights[s];
    const double weight = number_value("--weight", token);
    // The negated test also catches NaN, and isfinite refuses infinity.
    if (!(weight > 0) || !std::isfinite(weight))
      throw usage_error("--weight: " + quote_answer(token) + " is out of range: more than 0");
    problem.sets[s].weight = weight;
  }
  return problem;
}

// The true value of each free parameter that --truth gives, NaN for the
// others; empty without --truth.
std::vector<double> truth_of(const fit_problem& problem, const std::vector<std::string>& truths) {
  std::vector<double> truth;
  for (const std::string& token : truths) {
    const auto [name, value] = named("--truth", token, "NAME=VALUE");
    const free_lookup row = free_row("--truth", problem.sources, name);
    std::size_t k = 0;
    // Matches on the source and row that the lookup found, not on the spelling of the name.
    while (k < problem.free.size() &&
           (problem.free[k].source != row.source || problem.free[k].row != row.row))
      ++k;
    if (k == problem.free.size())
      throw usage_error("--truth: " + quote_answer(name) + " is not a free parameter: give it "
                        "--free too");
    // Filled at the first --truth, so an empty vector means that none was given. With strike and
    // dip free, --truth dip=40 gives {NaN, 40}. A name given twice keeps its last value.
    if (truth.empty()) truth.assign(problem.free.size(), std::numeric_limits<double>::quiet_NaN());
    truth[k] = number_value("--truth", value);
  }
  return truth;
}

// The command as the result's history: every flag given but those the
// result does not depend on (where it is written, the threads).
std::string history_of(const CLI::App& command) {
  std::string history = "slipkit fit";
  for (const CLI::Option* option : command.get_options()) {
    // Flags left at their defaults are not recorded, nor is an option without a long name.
    if (option->count() == 0 || option->get_lnames().empty()) continue;
    const std::string name = option->get_lnames().front();
    // A new flag that cannot change the result belongs in this list, or the same fit would carry
    // differing histories.
    if (name == "help" || name == "output" || name == "pictures" || name == "threads") continue;
    // An option that takes no value is a plain switch, so its name alone is recorded. Others
    // repeat the name for each value, as in "--free strike=0:360 --free dip=10:80".
    if (option->get_items_expected_max() == 0) {
      history += " --" + name;
      continue;
    }
    for (const std::string& value : option->results()) history += " --" + name + " " + value;
  }
  return history;
}

// The result file's bytes, encoded by the format worker.
std::vector<std::byte> result_file(const fit_problem& problem, const fit_result& result,
                                   const fit_grid& grid, const fit_file_about& about) {
  message_out request;
  request.u32(static_cast<std::uint32_t>(format_job::encode_fit));
  put_fit_file(request, fit_layout(problem, result, grid, about));
  const std::vector<std::byte> reply = run_format_job(request.body);
  message_in in(reply);
  const auto bytes = in.bytes();
  // Copies the bytes out, so that what is returned does not depend on the local reply.
  return {bytes.begin(), bytes.end()};
}

// The corner plot of the samples, the truth marked where known.
std::vector<std::byte> corner_picture(const fit_problem& problem, const fit_result& result,
                                      const std::vector<double>& truth) {
  std::vector<corner_axis> axes;
  // Entry k of the result's parameters, of the free list and of the truth must mean the same
  // parameter; they are joined by index alone.
  for (std::size_t k = 0; k < problem.free.size(); ++k)
    axes.push_back({result.parameters[k].name, problem.free[k].low, problem.free[k].high,
                    result.parameters[k].best,
                    truth.empty() ? std::numeric_limits<double>::quiet_NaN() : truth[k]});
  return encode_png_rgb(draw_corner_plot(axes, result.samples));
}

}  // namespace

// The options hold references to this object's members, so it must stay in place until parsing is
// over and run() has been called.
CLI::App* fit_command::add_to(CLI::App& app) {
  command_ = app.add_subcommand(
      "fit",
      "Fit a model's free parameters to stations and radar maps from their bounds alone: the "
      "best values by a global search, the conjugate plane when the data cannot tell it, and "
      "their posterior by Markov chains.");
  flags_.add_to(command_);
  // Binds a flag that may be repeated. TakeAll gathers the values of every use, and
  // allow_extra_args(false) holds each use to one value, so the flag does not swallow the
  // arguments after it.
  const auto each = [&](const char* flag, std::vector<std::string>& values, const char* help,
                        const char* type) {
    command_->add_option(flag, values, help)
        ->type_name(type)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
  };
  each("--free", free_,
       "a parameter the fit moves and its bounds, as strike=0:360 or, in a model of several "
       "sources, fault1.dip=10:80; may be given again; the rest are held at the model's values",
       "NAME=LOW:HIGH");
  each("--weight", weights_,
       "a data set's share in the misfit (default 1): once for all, or once for each set, the "
       "stations first and then each --los in turn",
       "NUMBER");
  each("--truth", truths_,
       "a free parameter's true value, when known: marked in the corner plot and written as "
       "`truth`; may be given again",
       "NAME=VALUE");
  command_->add_option("--seed", seed_, "the random streams' seed (default 1)")->type_name("N");
  command_
      ->add_option("--samples", samples_,
                   "the posterior's samples over all chains (default 10000; 0: the best alone; "
                   "at most 2 GB of them, 8 bytes for each free parameter and one more a sample)")
      ->type_name("N");
  command_->add_option("--chains", chains_, "the Markov chains (default 4)")->type_name("N");
  command_->add_option("--starts", starts_, "the global search's starts (default: as the problem needs)")
      ->type_name("N");
  command_
      ->add_option("-j,--threads", threads_,
                   "the threads the fit runs on (default: one per core); the result is the same "
                   "whatever their number")
      ->type_name("N");
  // Set before the option is made, because capture_default_str takes the default shown in the help
  // from this variable.
  output_ = "fit.nc";
  command_
      ->add_option("-o,--output", output_,
                   "the result: a netCDF-4 file of the estimates, samples, minima, each datum's "
                   "model and residual, and the best model's grid")
      ->type_name("FILE")
      ->capture_default_str();
  command_
      ->add_option("--pictures", pictures_,
                   "write PREFIX-corner.png (each parameter's histogram, every pair's samples) "
                   "and misfit's PREFIX-stations.png and PREFIX-los1.png, ... at the best")
      ->type_name("PREFIX");
  return command_;
}

// Goes from cheap checks to costly work: what the flags alone can decide, then what needs the
// data, then the fit. A mistyped value thus fails before a long run, not after it.
void fit_command::run() const {
  fit_options options;
  // An option not given leaves the default of fit_options in place.
  if (seed_) options.seed = seed_value(*seed_);
  if (samples_) options.samples = count_value("--samples", *samples_, 0, most_samples);
  if (chains_) options.chains = count_value("--chains", *chains_, 1, most_chains);
  if (starts_) options.starts = count_value("--starts", *starts_, 1, most_starts);
  const unsigned threads = threads_ ? static_cast<unsigned>(
                                          count_value("-j", *threads_, 1, most_threads))
                                    : usable_cores();
  if (std::filesystem::path(output_).extension() != ".nc")
    throw usage_error("-o: " + quote_answer(output_) + " is not a .nc: the result is netCDF-4");
  if (free_.empty()) throw usage_error("give --free NAME=LOW:HIGH for each parameter to fit");
  const observations data = read_observations(flags_, pictures_.has_value(), true);
  const fit_problem problem = problem_of(data, free_, weights_);
  const std::vector<double> truth = truth_of(problem, truths_);
  if (const std::string refusal = fit_refusal(problem); !refusal.empty()) throw usage_error(refusal);
  if (const std::string refusal = samples_refusal(options.samples, problem.free.size());
      !refusal.empty())
    throw usage_error("--samples: " + refusal);

  options.stop = &interrupted;
  options.run = pool_runner(threads);
  fit_result result;
  {
    // The watch spans the fit alone, so a Ctrl-C while the files are made or written has its usual
    // effect at once.
    interrupt_watch watch;
    result = fit(problem, options);
    watch.end();  // an interrupted fit ends the process here, having written nothing
  }
  if (!result.refusal.empty()) throw std::runtime_error(result.refusal);

  // Every file is made before any is written.
  std::vector<std::pair<std::string, std::vector<std::byte>>> files;
  for_output(output_, [&] {
    const fit_file_about about{fit_title(problem, result), history_of(*command_), options.seed,
                               truth};
    const fit_grid grid = best_model_grid(result.best, data.cell, data.origin, threads);
    files.emplace_back(output_, result_file(problem, result, grid, about));
  });
  if (pictures_) {
    const std::string corner = *pictures_ + "-corner.png";
    for_output(corner, [&] { files.emplace_back(corner, corner_picture(problem, result, truth)); });
    // The pictures are moved, not copied, into the list, as their bytes are not needed here again.
    for (auto& picture : misfit_pictures(*pictures_, data, result.best_misfit))
      files.push_back(std::move(picture));
  }
  // Printed once every file has been made but before the writing, so a failed write still leaves
  // the estimates on the screen. Warnings go to stderr, which keeps a piped table free of them.
  write_to_stdout(summary(result));
  for (const std::string& warning : result.warnings)
    write_to_stderr(failure_line("warning: " + warning));
  write_files(files);
}

}  // namespace slipkit
