#include "slipkit/cube.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "slipkit/grid_chunks.hpp"
#include "slipkit/files.hpp"
#include "slipkit/grid_layout.hpp"
#include "slipkit/progress.hpp"
#include "slipkit/file_replace.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/flag_values.hpp"
#include "slipkit/sweep_threads.hpp"

namespace slipkit {

namespace {

// The flags of a sweep that name its per-file outputs, which a cube replaces.
constexpr const char* per_file_flags[] = {"--output", "--grids", "--pictures", "--keep"};

// A parameter's coordinate: its label and unit from the table.
cube_axis parameter_axis(const parameter& p, std::vector<double> values) {
  cube_axis axis{std::string(p.name), {}, {}, std::move(values)};
  axis.attributes.texts = {{"long_name", std::string(p.label)},
                           {"units", p.unit.empty() ? "1" : std::string(p.unit)}};
  return axis;
}

// y and x as in a single grid's file: from the centre, increasing, in cells
// or in km.
void add_lattice_axes(cube_layout& layout, bool elastic, double cell) {
  const double step = elastic ? cell : 1;
  std::vector<variable_texts> texts = lattice_variable_texts(elastic, false);
  const auto texts_of = [&](std::string_view name) -> variable_texts& {
    return *std::find_if(texts.begin(), texts.end(),
                         [&](const variable_texts& t) { return t.name == name; });
  };
  layout.y = {"y", {texts_of("y").texts, {}}, {}, {}};
  layout.x = {"x", {texts_of("x").texts, {}}, {}, {}};
  for (int i = 0; i < lattice_side; ++i) {
    layout.y.numbers.push_back(lattice_y(i, step));
    layout.x.numbers.push_back(lattice_x(i, step));
  }
  layout.components.clear();
  for (const char* name : component_names)
    if (elastic || name[0] != 'u') layout.components.push_back({name, {texts_of(name).texts, {}}});
}

// The index along each axis of combination number `grid`.
std::vector<std::size_t> axis_indices(const cube_layout& layout, std::size_t grid) {
  std::vector<std::size_t> indices(layout.axes.size());
  for (std::size_t k = layout.axes.size(); k-- > 0;) {
    indices[k] = grid % layout.axes[k].size();
    grid /= layout.axes[k].size();
  }
  return indices;
}

// Bytes in GB with `decimals` decimals.
std::string gigabytes(double bytes, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f GB", decimals, bytes / 1e9);
  return text;
}

// The fewest decimals, two at least, that show `more` in GB above `less`.
int decimals_apart(double more, double less) {
  int decimals = 2;
  while (decimals < 12 && std::strtod(gigabytes(more, decimals).c_str(), nullptr) <=
                              std::strtod(gigabytes(less, decimals).c_str(), nullptr))
    ++decimals;
  return decimals;
}

// cube_size_limit, or the number of bytes in SLIPKIT_TEST_CUBE_LIMIT, so that
// the tests see the refusal without a sweep of thousands of grids.
double size_limit() {
  if (const char* given = std::getenv("SLIPKIT_TEST_CUBE_LIMIT")) {
    char* end = nullptr;
    const double bytes = std::strtod(given, &end);
    if (end != given && *end == '\0' && bytes > 0) return bytes;
  }
  return cube_size_limit;
}

// Refuses a cube whose data would exceed the limit or the room where it goes.
void check_size(const std::filesystem::path& file, std::size_t grids, std::size_t components) {
  const double estimate = double(grids) * lattice_points * components * sizeof(float);
  const double most = size_limit();
  double room = most;
  bool free_is_less = false;
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  struct statvfs space;
  if (::statvfs(folder.c_str(), &space) == 0) {
    const double free = double(space.f_bavail) * space.f_frsize;
    if (free < room) {
      room = free;
      free_is_less = true;
    }
  }
  if (estimate <= room) return;
  const int decimals = decimals_apart(estimate, room);
  const std::string limit = free_is_less
                                ? "the " + gigabytes(room, decimals) + " free where it goes"
                                : "the limit of " + number_text(most / 1e9) + " GB";
  throw std::runtime_error("the cube " + quote_name(file.string()) + " would take up to " +
                           gigabytes(estimate, decimals) + " (" + number_text(estimate) +
                           " bytes: " + std::to_string(grids) + " grids of " +
                           std::to_string(components) + " components, before compression), " +
                           "more than " + limit + "; --allow-large writes it all the same");
}

// What a sweep makes into a cube, for one model: the cube's layout (its axes,
// lattice and the model's own attributes), the command line that asks for it,
// and how to make the grid at given indices along the axes.
struct cube_plan {
  std::string model;
  cube_layout layout;
  std::string history;
  std::function<model_grid(const std::vector<std::size_t>& at, unsigned threads)> make;
};

// The classic sweep: fault type, strike and alpha, each a list.
cube_plan classic_plan(const classic_lists& classic, const elastic_lists& elastic) {
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
    if (elastic[i])
      throw usage_error("--" + std::string(elastic_parameters[i].name) + " is for --model elastic");
  const auto types = type_list("--type", required(classic.types, "--type"));
  const auto strikes = number_list("--strike", required(classic.strikes, "--strike"));
  const auto alphas = number_list("--alpha", required(classic.alphas, "--alpha"));
  cube_plan plan{"classic", {}, {}, {}};
  cube_layout& layout = plan.layout;
  cube_axis type_axis{"type", {{{"long_name", "fault type"}}, {}}, {}, {}};
  for (const fault_type type : types) type_axis.words.emplace_back(fault_word(type));
  layout.axes = {type_axis, parameter_axis(classic_parameters[0], strikes),
                 parameter_axis(classic_parameters[1], alphas)};
  plan.history = " --type " + *classic.types + " --strike " + *classic.strikes + " --alpha " +
                 *classic.alphas;
  layout.globals.texts = {
      {"Conventions", "CF-1.8"},
      {"title", "Horizontal ground displacement around a fault, for each combination of fault "
                "type, strike and alpha"}};
  add_lattice_axes(layout, false, 1);
  for (const fault_type type : types)
    for (const double strike : strikes)
      for (const double alpha : alphas) check_model({type, strike, alpha}, number_text(strike));
  plan.make = [types, strikes, alphas](const std::vector<std::size_t>& at, unsigned threads) {
    return make_grid({types[at[0]], strikes[at[1]], alphas[at[2]]}, threads);
  };
  return plan;
}

// The elastic sweep: an axis for each parameter given as a list, the others
// at their defaults (kept as attributes), one cell size for the lattice.
cube_plan elastic_plan(const classic_lists& classic, const elastic_lists& elastic) {
  for (const auto& [flag, value] :
       {std::pair{"--type", &classic.types}, {"--alpha", &classic.alphas}})
    if (*value) throw usage_error(std::string(flag) + " is for the classic model");
  cube_plan plan{"elastic", {}, " --model elastic", {}};
  cube_layout& layout = plan.layout;
  elastic_fault base = default_elastic_fault();
  std::vector<std::size_t> swept;  // the rows of elastic_parameters that are axes
  std::string names;
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i) {
    const parameter& p = elastic_parameters[i];
    const std::string flag = "--" + std::string(p.name);
    const std::optional<std::string>& text = p.name == "strike" ? classic.strikes : elastic[i];
    if (!text) continue;
    const std::vector<double> values = number_list(flag, *text);
    for (const double value : values)
      if (const std::string refusal = range_refusal(p, value); !refusal.empty())
        throw usage_error(flag + ": " + refusal);
    plan.history += " " + flag + " " + *text;
    if (p.name == "cell") {
      if (values.size() != 1)
        throw usage_error("--cell: a cube has one lattice; give one cell size");
      base.cell = values[0];
      continue;
    }
    layout.axes.push_back(parameter_axis(p, values));
    swept.push_back(i);
    names += (names.empty() ? "" : ", ") + std::string(p.name);
  }
  if (layout.axes.empty())
    throw usage_error("--model elastic sweeps the parameters given: give one of --strike, --dip, "
                      "--rake, ... as a list");
  layout.globals.texts = {
      {"Conventions", "CF-1.8"},
      {"title", "Ground displacement over a rectangular fault in an elastic half-space, for each "
                "combination of " + names}};
  add_lattice_axes(layout, true, base.cell);
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
    if (std::find(swept.begin(), swept.end(), i) == swept.end())
      layout.globals.numbers.emplace_back(elastic_parameters[i].name, base.*elastic_fields[i]);
  plan.make = [base, swept, axes = layout.axes](const std::vector<std::size_t>& at,
                                                unsigned threads) {
    elastic_fault f = base;
    for (std::size_t k = 0; k < swept.size(); ++k)
      f.*elastic_fields[swept[k]] = axes[k].numbers[at[k]];
    return make_elastic_grid(f, threads);
  };
  return plan;
}

// Refuses a value twice on an axis: it would make two combinations one
// coordinate, as a per-file sweep's two outputs would be one file.
void check_axes_once(const cube_layout& layout) {
  const auto twice = [](auto values) {
    std::sort(values.begin(), values.end());
    const auto found = std::adjacent_find(values.begin(), values.end());
    return found == values.end() ? std::optional<typename decltype(values)::value_type>()
                                 : *found;
  };
  for (const cube_axis& axis : layout.axes) {
    std::optional<std::string> again;
    if (axis.words.empty()) {
      if (const auto number = twice(axis.numbers)) again = number_text(*number);
    } else {
      again = twice(axis.words);
    }
    if (again)
      throw usage_error("--" + axis.name + ": " + quote_answer(*again) +
                        " is given twice; a cube's axis takes each value once");
  }
}

// The number of combinations, refused above most_values.
std::size_t combination_count(const cube_layout& layout) {
  unsigned long long product = 1;  // each list holds at most most_values
  for (const cube_axis& axis : layout.axes)
    product = std::min<unsigned long long>(product * axis.size(), most_values + 1ull);
  if (product > most_values)
    throw usage_error("the lists ask for more than " + std::to_string(most_values) +
                      " combinations, the most a sweep makes");
  return product;
}

// Puts packed grids into the cube in the order of their numbers, whichever
// thread packs them first, so that the file's bytes are the same for any
// number of threads and any timing. A grid that comes early waits until those
// before it are in; one that comes further ahead than `window` grids waits
// with its thread, so that waiting grids never take more than a window's
// memory. Whoever delivers the next grid puts it and any that wait after it,
// while the others go on making grids.
class grids_in_order {
 public:
  grids_in_order(cube_writer& encoder, std::size_t first, std::size_t window)
      : encoder_(encoder), next_(first), window_(window) {}

  // Puts or keeps the grid; returns at once once the run is stopped. Throws
  // what the put threw, and then stops the run.
  void deliver(std::size_t grid, packed_grid packed) {
    std::unique_lock lock(turn_);
    room_.wait(lock, [&] { return stopped_ || grid < next_ + window_; });
    if (stopped_) return;
    waiting_.emplace(grid, std::move(packed));
    if (putting_) return;
    putting_ = true;
    while (!stopped_ && !waiting_.empty() && waiting_.begin()->first == next_) {
      auto node = waiting_.extract(waiting_.begin());
      lock.unlock();
      try {
        encoder_.put(node.key(), node.mapped());
      } catch (...) {
        lock.lock();
        putting_ = false;
        lock.unlock();
        stop();
        throw;
      }
      lock.lock();
      ++next_;
      room_.notify_all();
    }
    putting_ = false;
  }

  // Ends the run: no grid is put any more, and no thread waits.
  void stop() {
    const std::lock_guard lock(turn_);
    stopped_ = true;
    waiting_.clear();
    room_.notify_all();
  }

 private:
  cube_writer& encoder_;
  std::mutex turn_;
  std::condition_variable room_;
  std::map<std::size_t, packed_grid> waiting_;
  std::size_t next_;
  const std::size_t window_;
  bool putting_ = false;
  bool stopped_ = false;
};

// Makes and packs the grids of the stretch `part` on `threads` threads side
// by side and puts them into the cube in their order, the progress bar
// counting them; throws the first failure once the threads are done and the
// bar is cleared.
void put_side_by_side(const cube_plan& plan, combination_range part, unsigned threads,
                      cube_writer& encoder) {
  const unsigned fill = threads == 1 ? fill_threads() : 1;
  grids_in_order writer(encoder, part.start, 2 * std::size_t{threads});
  progress_bar bar(part.count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_turn;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t i; !stop && (i = next++) < part.count;) {
      try {
        const std::size_t grid = part.start + i;
        const model_grid made = plan.make(axis_indices(plan.layout, grid), fill);
        std::vector<extremes> ranges;  // a cube's components keep no actual_range
        writer.deliver(grid, pack_grid(made.view(), plan.layout.components.size(), lattice_side,
                                       cube_deflate_level, 1, ranges));
        bar.finished_one();
      } catch (...) {
        {
          const std::lock_guard turn(failure_turn);
          if (!failure) failure = std::current_exception();
        }
        stop = true;
        writer.stop();
      }
    }
  };
  run_side_by_side(threads, work);
  bar.clear();
  if (failure) std::rethrow_exception(failure);
}

// The sweep's flags that shape the run rather than the cube's grids.
struct cube_run_flags {
  std::optional<shard> part;
  const std::optional<std::string>& jobs;
  bool allow_large;
};

// Makes the plan's grids (the shard's stretch of them) and writes them into
// `file` as one cube, through one format worker; says so on standard output.
void make_cube(cube_plan plan, const std::filesystem::path& file, const cube_run_flags& flags) {
  cube_layout& layout = plan.layout;
  check_axes_once(layout);
  layout.globals.texts.emplace_back("history", "slipkit sweep" + plan.history);
  layout.globals.texts.emplace_back("source", tool_version());
  layout.globals.texts.emplace_back("model", plan.model);
  const std::size_t combinations = combination_count(layout);
  const combination_range part = shard_range(flags.part, combinations);
  if (flags.part) {
    layout.globals.texts.emplace_back("shard", shard_text(*flags.part));
    layout.globals.numbers.emplace_back("shard_start", double(part.start));
    layout.globals.numbers.emplace_back("shard_count", double(part.count));
  }
  const unsigned threads = worker_count(flags.jobs, part.count);
  if (!flags.allow_large) check_size(file, part.count, layout.components.size());

  format_session session;
  write_cube_file(session, layout, file, [&](cube_writer& encoder) {
    put_side_by_side(plan, part, threads, encoder);
  });
  write_to_stdout("wrote 1 file for " +
                  (flags.part ? std::to_string(part.count) + " of " : std::string()) +
                  std::to_string(combinations) +
                  (combinations == 1 ? " combination\n" : " combinations\n"));
}

}  // namespace

attribute_set sweep_attributes(const attribute_set& globals) {
  attribute_set kept;
  const auto dropped = [](const std::string& name) {
    return name == "history" ||
           std::find(std::begin(shard_attributes), std::end(shard_attributes), name) !=
               std::end(shard_attributes);
  };
  for (const auto& text : globals.texts)
    if (!dropped(text.first)) kept.texts.push_back(text);
  for (const auto& number : globals.numbers)
    if (!dropped(number.first)) kept.numbers.push_back(number);
  return kept;
}

std::string combination_text(const cube_layout& layout, std::size_t grid) {
  const std::vector<std::size_t> indices = axis_indices(layout, grid);
  std::string text;
  for (std::size_t k = 0; k < layout.axes.size(); ++k) {
    const cube_axis& axis = layout.axes[k];
    text += (k ? ", " : "") + axis.name + " " +
            (axis.words.empty() ? number_text(axis.numbers[indices[k]]) : axis.words[indices[k]]);
  }
  return text;
}

void check_cube_name(std::string_view flag, const std::filesystem::path& file) {
  if (file.extension() != ".nc")
    throw usage_error(std::string(flag) + ": " + quote_answer(file.string()) +
                      " names no netCDF file: use .nc");
}

void cube_options::add_to(CLI::App* sweep) {
  sweep_ = sweep;
  sweep->add_option("--cube", cube_,
                    "write every grid into this one compressed netCDF file (.nc), with a "
                    "dimension for each swept parameter, instead of a file for each output")
      ->type_name("FILE");
  sweep->add_flag("--allow-large", allow_large_,
                  "write a cube of more than 10 GB of data (or more than there is room for)");
  sweep->add_option("--model", model_, "the model swept: classic (default) or elastic (a cube)")
      ->type_name("WORD");
  sweep->add_option("--shard", shard_,
                    "make only the K-th of N parts of the combinations, for one of N machines")
      ->type_name("K/N");
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i) {
    const parameter& p = elastic_parameters[i];
    if (find_parameter(classic_parameters, p.name)) continue;  // the sweep's own flag
    const std::string unit = p.unit.empty() ? "" : " " + std::string(p.unit);
    sweep->add_option("--" + std::string(p.name), elastic_[i],
                      "with --model elastic: " + std::string(p.label) + ", " +
                          std::string(p.help) + " (" + range_text(p) + "; default " +
                          number_text(p.fallback) + unit + ")")
        ->type_name(p.name == "cell" ? "NUMBER" : "LIST");
  }
}

std::optional<shard> cube_options::part() const {
  if (!shard_) return std::nullopt;
  return shard_value("--shard", *shard_);
}

int cube_options::run(const classic_lists& classic) const {
  const bool elastic = model_ && *model_ == "elastic";
  if (model_ && !elastic && *model_ != "classic")
    throw usage_error("--model: " + quote_answer(*model_) +
                      " is no model; the models are classic and elastic");
  if (!cube_)
    throw usage_error(elastic ? "--model elastic writes a cube only: give --cube FILE"
                              : "--allow-large is for --cube");
  for (const char* flag : per_file_flags)
    if (sweep_->count(flag))
      throw usage_error(std::string(flag) +
                        " names a file for each output; --cube writes them all into one");
  const std::filesystem::path file = *cube_;
  check_cube_name("--cube", file);
  const std::optional<shard> part_given = part();
  make_cube(elastic ? elastic_plan(classic, elastic_) : classic_plan(classic, elastic_), file,
            {part_given, classic.jobs, allow_large_});
  return 0;
}

}  // namespace slipkit
