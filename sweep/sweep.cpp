#include "slipkit/sweep.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "slipkit/files.hpp"
#include "slipkit/progress.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/file_replace.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/flag_values.hpp"
#include "slipkit/sweep_threads.hpp"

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
    name += name_template.substr(at, open - at);
    if (open == std::string_view::npos) break;
    const std::size_t close = name_template.find('}', open);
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

// What a name reaches: an existing file's device and inode (a name that
// arrives through links or another mount is the same file), else the path
// with every link along it resolved.
struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::filesystem::path path;
  auto operator<=>(const file_identity&) const = default;
};

file_identity identity_of(const std::filesystem::path& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) == 0) return {status.st_dev, status.st_ino, {}};
  // A link to a file not there yet names where the replace will make it.
  std::filesystem::path path = name;
  std::error_code failed;
  for (int links = 0; links < 40 && std::filesystem::is_symlink(path, failed); ++links) {
    const std::filesystem::path to = std::filesystem::read_symlink(path, failed);
    if (failed) break;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, failed);
  return {0, 0, failed ? path.lexically_normal() : resolved};
}

// A template may put outputs in folders of their own; a folder that cannot be
// made fails the write with the folder's own reason. A grid's file is
// encoded on `threads` threads.
void write_planned(const planned_output& out, const model_grid& grid, unsigned threads) {
  const std::filesystem::path folder = out.name.parent_path();
  std::error_code failed;
  if (!folder.empty()) std::filesystem::create_directories(folder, failed);
  if (failed)
    throw std::runtime_error("cannot write " + quote_name(out.name.string()) +
                             ": cannot make folder " + quote_name(folder.string()) + ": " +
                             failed.message());
  if (out.picture.kind == output_kind::grid)
    write_grid_output(out.name, out.format, grid, threads);
  else
    write_picture_output(out.name, out.format, out.picture, grid.view());
}

}  // namespace

CLI::App* sweep_command::add_to(CLI::App& app) {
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
      ->add_option("-j,--jobs", jobs_,
                   "how many combinations run at once, from 1 to " + std::to_string(most_at_once) +
                       " (default: one per core, as many at most): each holds about 12 MB while "
                       "it runs")
      ->type_name("N");
  cube_.add_to(command);
  return command;
}

int sweep_command::run() const {
  if (cube_.wanted()) return cube_.run({types_, strikes_, alphas_, jobs_});
  const auto types = type_list("--type", required(types_, "--type"));
  const auto strikes = number_list("--strike", required(strikes_, "--strike"));
  const auto alphas = number_list("--alpha", required(alphas_, "--alpha"));
  const auto pictures = picture_list(pictures_);
  std::optional<double> keep;
  if (keep_) keep = number_value("--keep", *keep_);
  if (keep && std::find(pictures.begin(), pictures.end(), output_kind::arrows) == pictures.end())
    throw usage_error("--keep thins the arrows, but --pictures asks for none");
  // Three lists of most_values each multiply within 64 bits.
  static_assert(most_values <= 2'000'000);
  const unsigned long long combinations =
      1ull * types.size() * strikes.size() * alphas.size();  // each list holds at most most_values
  if (combinations > most_values)
    throw usage_error("--type, --strike and --alpha ask for " + std::to_string(combinations) +
                      " combinations; a sweep makes at most " + std::to_string(most_values));

  std::vector<planned_run> runs;
  std::set<std::filesystem::path> names;
  // Each output by the file it reaches, through links, as the first name for it.
  std::map<file_identity, std::filesystem::path> files;
  const auto plan = [&](planned_run& run, const char* flag, const std::string& name_template,
                        output_kind kind) {
    planned_output out{fill_template(flag, name_template, {run.answers, kind_word(kind)}),
                       {},
                       {kind, kind == output_kind::arrows ? keep : std::nullopt}};
    // Standard output carries the sweep's summary, and would carry every file at once.
    if (out.name == stream_name)
      throw usage_error(std::string(flag) +
                        ": a sweep writes a file for each combination, not standard output; "
                        "give a name template such as " +
                        (kind == output_kind::grid ? "{type}-{strike}-{alpha}.nc"
                                                   : sweep_command().output_));
    out.format = output_format(flag, out.name, kind);
    if (!names.insert(out.name.lexically_normal()).second)
      throw usage_error(std::string(flag) + ": two outputs would both be " +
                        quote_answer(out.name.string()) +
                        "; let the names differ by {type}, {strike}, {alpha} and {picture}");
    const auto [first, fresh] = files.emplace(identity_of(out.name), out.name);
    if (!fresh)
      throw usage_error(std::string(flag) + ": " + quote_answer(out.name.string()) + " and " +
                        quote_answer(first->second.string()) +
                        " are one file, through links; let them be two files");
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
  const combination_range part = shard_range(cube_.part(), runs.size());  // --shard: a stretch
  runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(part.start + part.count), runs.end());
  runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(part.start));

  const unsigned workers = worker_count(jobs_, runs.size());
  // One worker fills its grids on several threads; more would contend for the same cores.
  const unsigned fill = workers == 1 ? fill_threads() : 1;
  progress_bar bar(runs.size());
  std::atomic<std::size_t> next{0}, failures{0};
  const auto work = [&] {
    // Each thread's worker loads its libraries while the thread makes its first grid.
    if (!runs.empty())
      for (const planned_output& out : runs.front().outputs)
        if (out.picture.kind == output_kind::grid) prepare_grid_output(out.format, false);
    for (std::size_t i; (i = next++) < runs.size();) {
      const planned_run& run = runs[i];
      try {
        const model_grid grid = make_grid(run.answers, fill);
        for (const planned_output& out : run.outputs) {
          try {
            write_planned(out, grid, fill);
          } catch (const std::bad_alloc&) {
            ++failures;
            bar.failed_for_memory(out.name);
          } catch (const std::exception& failure) {
            ++failures;
            bar.failed(failure.what());
          }
        }
      } catch (const std::bad_alloc&) {  // no grid: none of its outputs
        failures += run.outputs.size();
        for (const planned_output& out : run.outputs) bar.failed_for_memory(out.name);
      }
      bar.finished_one();
    }
  };
  run_side_by_side(workers, work);
  bar.clear();

  std::size_t total = 0;
  for (const planned_run& run : runs) total += run.outputs.size();
  const std::size_t failed = failures;
  std::string summary = "wrote " + (failed ? std::to_string(total - failed) + " of " : "") +
                        std::to_string(total) + (total == 1 ? " file for " : " files for ") +
                        std::to_string(runs.size()) +
                        (runs.size() == 1 ? " combination" : " combinations");
  if (failed) summary += "; " + std::to_string(failed) + " failed";
  write_to_stdout(summary + '\n');
  return failed ? 1 : 0;
}

}  // namespace slipkit
