/*
 * Runs the sweep in two stages. The first, on one thread, reads the flags, builds the full list of
 * combinations and names each output, so that a bad flag, a bad template or a clash of names ends
 * the command before anything is computed or written. In the second, workers take combinations
 * from a shared counter, make one grid for each and write all its outputs from it. A failed output
 * is reported and counted while the others go on. The workers share the counters and the progress
 * bar, and the summary is composed after they have all joined.
 */
#include "sweep.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "outputs.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"
#include "values.hpp"

namespace slipkit {

namespace {

struct planned_output {
  std::filesystem::path name;
  file_format format;
  picture_job picture;  // kind grid: the grid itself
};

struct planned_run {
  fault answers;
  std::vector<planned_output> outputs;
};

// The word of each kind of output, as {picture} and --pictures write it; a
// grid is no picture --pictures takes.
struct kind_row {
  output_kind kind;
  std::string_view word;
};
constexpr kind_row kind_words[] = {
    {output_kind::grid, "grid"},
    {output_kind::fringes, "fringes"},
    {output_kind::arrows, "arrows"},
};

std::string_view kind_word(output_kind kind) {
  for (const kind_row& row : kind_words)
    if (row.kind == kind) return row.word;
  return {};
}

std::vector<output_kind> picture_list(std::string_view text) {
  // The word none counts just when it stands alone; in a list such as none,arrows it is refused as
  // an unknown picture. A word given twice is kept twice here, and the clash of names in run()
  // then refuses it.
  if (text == "none") return {};
  std::vector<output_kind> kinds;
  for (const std::string_view word : split(text, ',')) {
    const auto row =
        std::find_if(std::begin(kind_words), std::end(kind_words), [&](const kind_row& entry) {
          return entry.word == word && entry.kind != output_kind::grid;
        });
    if (row == std::end(kind_words))
      throw usage_error("--pictures: unknown picture " + quote_answer(word) +
                        "; the pictures are fringes and arrows, or none");
    kinds.push_back(row->kind);
  }
  return kinds;
}

// The values that fill a name template's placeholders.
struct name_values {
  fault answers;
  std::string_view picture;  // "grid", "fringes" or "arrows"
};

// The template with {type}, {strike}, {alpha} and {picture} filled in (the
// type's word and the numbers' shortest decimals). Throws usage_error for any
// other placeholder, or a { that is not closed.
std::filesystem::path fill_template(std::string_view flag, std::string_view name_template,
                                    const name_values& values) {
  std::string name;
  std::size_t at = 0;
  while (at < name_template.size()) {
    const std::size_t open = name_template.find('{', at);
    // When no { is left, open is npos and the count is huge, which substr clamps to the rest of
    // the text. For a-{type}.png, the first pass adds "a-" and the type's word and moves on to
    // index 8, and the second adds ".png".
    name += name_template.substr(at, open - at);
    if (open == std::string_view::npos) break;
    const std::size_t close = name_template.find('}', open);
    // Without a closing brace the field is the whole remainder, which can equal no placeholder, so
    // it reaches the throw and is quoted in the message.
    const std::string_view field = close == std::string_view::npos
                                       ? name_template.substr(open)
                                       : name_template.substr(open, close - open + 1);
    if (field == "{type}")
      name += fault_word(values.answers.type);
    else if (field == "{strike}")
      name += number_text(values.answers.strike);
    else if (field == "{alpha}")
      name += number_text(values.answers.alpha);
    else if (field == "{picture}")
      name += values.picture;
    else
      throw usage_error(
          std::string(flag) + ": " + quote_answer(field) + " in " + quote_answer(name_template) +
          " is no placeholder; the placeholders are {type}, {strike}, {alpha} and {picture}");
    at = open + field.size();
  }
  return name;
}

unsigned worker_count(const std::optional<std::string>& jobs, std::size_t runs) {
  unsigned count = usable_cores();
  if (jobs) {
    const double wanted = number_value("-j", *jobs);
    // Written as a negated condition so that NaN, which fails every comparison, is refused too.
    // The range check also makes the cast to unsigned exact.
    if (!(wanted >= 1 && wanted <= 1024 && wanted == std::floor(wanted)))
      throw usage_error("-j: " + quote_answer(*jobs) + " is not a whole number from 1 to 1024");
    count = static_cast<unsigned>(wanted);
  }
  // A worker beyond the number of runs would find nothing to do: -j 8 with 3 combinations gives 3.
  return static_cast<unsigned>(std::min<std::size_t>(count, runs));
}

// The bar shows on a terminal only, redrawn in place; a message clears it first.
class progress {
 public:
  progress(std::size_t total, bool shown) : total_(total), shown_(shown) {}

  void failed(const std::string& what) {
    // The message and the redrawn bar go out under one lock, so another worker's bar cannot land
    // between them.
    const std::lock_guard hold(turn_);
    std::string line = shown_ ? "\r\x1b[K" : "";  // the bar's line, cleared
    line += failure_line(what);
    write_to_stderr(line);
    draw();
  }
  void finished_one() {
    const std::lock_guard hold(turn_);
    ++done_;
    draw();
  }
  // Takes no lock, so it must be called after the workers have ended, as run() does.
  void clear() {
    if (shown_) write_to_stderr("\r\x1b[K");
  }

 private:
  void draw() {
    if (!shown_) return;
    constexpr std::size_t width = 30;
    // Callers hold turn_, and total_ must not be 0. Multiplying before dividing keeps the
    // fraction: 7 of 12 gives 210 / 12 = 17 marks and 13 dots, where 7 / 12 first would give 0.
    const std::size_t filled = done_ * width / total_;
    std::string bar = "\r[";
    bar.append(filled, '#');
    bar.append(width - filled, '.');
    bar += "] " + std::to_string(done_) + "/" + std::to_string(total_);
    write_to_stderr(bar);
  }

  std::mutex turn_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool shown_;
};

// A template may put outputs in folders of their own; a folder that cannot be
// made fails the write with the folder's own reason.
void write_planned(const planned_output& out, const model_grid& grid) {
  const std::filesystem::path folder = out.name.parent_path();
  std::error_code failed;
  // A folder that already exists is no error here, so combinations may share one. A bare file name
  // has no parent and skips this step.
  if (!folder.empty()) std::filesystem::create_directories(folder, failed);
  if (failed)
    throw std::runtime_error("cannot write " + out.name.string() + ": cannot make folder " +
                             folder.string() + ": " + failed.message());
  if (out.picture.kind == output_kind::grid)
    write_grid_output(out.name, out.format, grid);
  else
    write_picture_output(out.name, out.format, out.picture, grid.view());
}

}  // namespace

CLI::App* sweep_command::add_to(CLI::App& app) {
  // CLI11 keeps references to the members bound below and fills them when it parses, so this
  // object must stay in place until run() has read them.
  CLI::App* command = app.add_subcommand(
      "sweep", "Make the grids and pictures of every combination of answers, side by side.");
  command->add_option("--type", types_, "fault types, separated by commas: tr,tl")
      ->type_name("WORDS");
  command
      ->add_option("--strike", strikes_,
                   "strikes: numbers and start:stop:step ranges, as 0:180:15,200")
      ->type_name("LIST");
  command->add_option("--alpha", alphas_, "alphas: numbers and ranges, as 1,2")->type_name("LIST");
  command
      ->add_option("--pictures", pictures_,
                   "the pictures of each combination: fringes, arrows or none")
      ->type_name("LIST")
      ->capture_default_str();
  command->add_option("--keep", keep_, "draw the share of arrows that thinarrows keeps")
      ->type_name("FRACTION");
  command->add_option("-o,--output", output_, "the pictures' names; " + format_extensions(false))
      ->type_name("TEMPLATE")
      ->capture_default_str();
  command->add_option("--grids", grids_, "also write each grid, named so; " + format_extensions(true))
      ->type_name("TEMPLATE");
  command
      ->add_option("-j,--jobs", jobs_, "how many combinations run at once (default: one per core)")
      ->type_name("N");
  return command;
}

int sweep_command::run() const {
  const auto types = type_list("--type", required(types_, "--type"));
  const auto strikes = number_list("--strike", required(strikes_, "--strike"));
  const auto alphas = number_list("--alpha", required(alphas_, "--alpha"));
  const auto pictures = picture_list(pictures_);
  std::optional<double> keep;
  if (keep_) keep = number_value("--keep", *keep_);
  const unsigned long long combinations =
      1ull * types.size() * strikes.size() * alphas.size();  // each list holds at most most_values
  // Checked before the plan is built, as each list may be within its own limit while their product
  // is not: 200 strikes and 100 alphas already make 20000 for one type.
  if (combinations > most_values)
    throw usage_error("--type, --strike and --alpha ask for " + std::to_string(combinations) +
                      " combinations; a sweep makes at most " + std::to_string(most_values));

  std::vector<planned_run> runs;
  std::set<std::filesystem::path> names;
  const auto plan = [&](planned_run& run, const char* flag, const std::string& name_template,
                        output_kind kind) {
    // The format is left at its default here because it depends on the finished name;
    // output_format sets it below. The keep share is passed on for arrows alone.
    planned_output out{fill_template(flag, name_template, {run.answers, kind_word(kind)}),
                       {},
                       {kind, kind == output_kind::arrows ? keep : std::nullopt}};
    out.format = output_format(flag, out.name, kind);
    // Names are compared in normal form, so a/./x.png and a/x.png count as one file. Two outputs
    // with one name would overwrite each other, perhaps from two threads at once. With two alphas,
    // the template {strike}.png is refused here.
    if (!names.insert(out.name.lexically_normal()).second)
      throw usage_error(std::string(flag) + ": two outputs would both be " +
                        quote_answer(out.name.string()) +
                        "; let the names differ by {type}, {strike}, {alpha} and {picture}");
    run.outputs.push_back(std::move(out));
  };
  for (const fault_type type : types)
    for (const double strike : strikes)
      for (const double alpha : alphas) {
        planned_run run{{type, strike, alpha}, {}};
        check_model(run.answers, number_text(strike));
        if (grids_) plan(run, "--grids", *grids_, output_kind::grid);
        for (const output_kind kind : pictures) plan(run, "-o", output_, kind);
        runs.push_back(std::move(run));
      }
  if (names.empty()) throw usage_error("nothing to write: --pictures none asks for --grids");

  const unsigned workers = worker_count(jobs_, runs.size());
  // One worker fills its grids on several threads; more would contend for the same cores.
  const unsigned fill = workers == 1 ? fill_threads() : 1;
  progress bar(runs.size(), ::isatty(STDERR_FILENO) == 1);  // a bar only on a terminal
  std::atomic<std::size_t> next{0}, failures{0};
  const auto work = [&] {
    // The atomic increment hands each index to exactly one worker, so runs needs no lock: it is
    // only read from here on. A worker stops at its first index past the end.
    for (std::size_t i; (i = next++) < runs.size();) {
      const planned_run& run = runs[i];
      try {
        const model_grid grid = make_grid(run.answers, fill);
        for (const planned_output& out : run.outputs) {
          // The inner try lets the remaining outputs of this combination go ahead after one fails.
          // std::bad_alloc is caught first because it is itself a std::exception, and its own
          // message would not name the file.
          try {
            write_planned(out, grid);
          } catch (const std::bad_alloc&) {
            ++failures;
            bar.failed(out_of_memory_for(out.name));
          } catch (const std::exception& failure) {
            ++failures;
            bar.failed(failure.what());
          }
        }
      } catch (const std::bad_alloc&) {  // no grid: none of its outputs
        failures += run.outputs.size();
        for (const planned_output& out : run.outputs) bar.failed(out_of_memory_for(out.name));
      }
      bar.finished_one();
    }
  };
  {
    // The closing brace of this block destroys the pool, and each jthread joins as it is
    // destroyed. What follows may then read the counters and clear the bar with no worker left
    // running.
    std::vector<std::jthread> pool;
    try {
      // Counting starts at 1 because the calling thread is a worker too. With one worker no thread
      // is started, and if none can be started the calling thread does all the runs.
      for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads than asked for: those there are share the work.
    }
    work();
  }
  bar.clear();

  // Both numbers count outputs, not combinations, so they can be subtracted. With 12 combinations
  // of two pictures and one failure, the line reads "wrote 23 of 24 files for 12 combinations; 1
  // failed".
  const std::size_t total = names.size(), failed = failures;
  std::string summary = "wrote " + (failed ? std::to_string(total - failed) + " of " : "") +
                        std::to_string(total) + (total == 1 ? " file for " : " files for ") +
                        std::to_string(runs.size()) +
                        (runs.size() == 1 ? " combination" : " combinations");
  if (failed) summary += "; " + std::to_string(failed) + " failed";
  write_to_stdout(summary + '\n');
  return failed ? 1 : 0;
}

}  // namespace slipkit
