/*
 * Joins shard cubes in two passes over one worker session. The first opens every input and
 * compares its layout with the first one's, then fills a table that gives each combination the
 * index of the cube holding it; a combination claimed twice or by no cube stops the merge before
 * any output is begun. The second walks that table in order, reading each grid from its owner and
 * putting it into the new cube.
 */
#include "slipkit/merge.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "slipkit/cube.hpp"
#include "slipkit/cube_relay.hpp"
#include "slipkit/files.hpp"
#include "slipkit/flag_values.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/shard.hpp"

namespace slipkit {

namespace {

// What two cubes' layouts differ in, or "" when they are of the same sweep.
std::string difference(const cube_layout& a, const cube_layout& b) {
  // The sizes are compared first because std::equal takes b's length on trust. It also lets the
  // next loop index both lists by one k.
  if (a.axes.size() != b.axes.size() ||
      !std::equal(a.axes.begin(), a.axes.end(), b.axes.begin(),
                  [](const cube_axis& p, const cube_axis& q) { return p.name == q.name; }))
    return "their dimensions differ";
  for (std::size_t k = 0; k < a.axes.size(); ++k)
    if (!(a.axes[k] == b.axes[k])) return "their " + a.axes[k].name + " values differ";
  if (!(a.y == b.y && a.x == b.x)) return "their lattices differ";
  if (a.components != b.components) return "their grids' variables differ";
  // The history and the shard's attributes are left out here, as they may differ between shards of
  // one sweep.
  const attribute_set p = sweep_attributes(a.globals), q = sweep_attributes(b.globals);
  for (const auto& text : p.texts)
    if (std::find(q.texts.begin(), q.texts.end(), text) == q.texts.end())
      return "their attribute " + text.first + " differs";
  for (const auto& number : p.numbers)
    if (std::find(q.numbers.begin(), q.numbers.end(), number) == q.numbers.end())
      return "their attribute " + number.first + " differs";
  // The loops above go over a's attributes only, so one that b alone has is caught here, without a
  // name.
  if (!(p == q)) return "their attributes differ";
  return {};
}

// The combinations a cube holds: all, or its shard's stretch. A shard's three
// attributes must name one shard of the cube's own combinations, as the sweep
// wrote them: merge fills its table of owners by them.
combination_range held(const cube_layout& layout) {
  const std::string* text = nullptr;
  std::optional<double> start, count;
  for (const auto& [name, value] : layout.globals.texts)
    if (name == "shard") text = &value;
  for (const auto& [name, value] : layout.globals.numbers) {
    if (name == "shard_start") start = value;
    if (name == "shard_count") count = value;
  }
  // A cube with none of the three is a whole one. One with only some of them goes on and is
  // refused below.
  if (!text && !start && !count) return {0, layout.grids()};
  std::optional<shard> part;
  // A text that is not K/N leaves part empty, so the user gets the message about the cube's
  // attributes rather than one about a flag.
  try {
    if (text) part = shard_value("shard", *text);
  } catch (const usage_error&) {
  }
  const combination_range stretch = shard_range(part, layout.grids());
  // The stretch is worked out again and must match exactly: for "2/3" of 10 combinations,
  // shard_start must be 3 and shard_count 3. This also keeps the stretch within the cube's
  // combinations.
  if (!part || !start || !count || *start != double(stretch.start) ||
      *count != double(stretch.count))
    throw std::runtime_error("its attributes shard, shard_start and shard_count name no shard of "
                             "its " + std::to_string(layout.grids()) + " combinations");
  return stretch;
}
}  // namespace

CLI::App* merge_command::add_to(CLI::App& app) {
  // CLI11 keeps references to inputs_ and output_ and fills them while parsing, so this object
  // must outlive the parse and run comes after it.
  CLI::App* command = app.add_subcommand(
      "merge", "Join the cubes of a sweep's shards (sweep --shard K/N --cube) into one cube.");
  command->add_option("cubes", inputs_, "the shards' cubes, in any order")
      ->type_name("CUBE...")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command->add_option("-o,--output", output_, "the whole sweep's cube (.nc)")->type_name("FILE");
  return command;
}

void merge_command::run() const {
  if (inputs_.empty()) throw usage_error("give the cubes to merge");
  if (output_.empty()) throw usage_error("-o is required");
  const std::filesystem::path output = output_;
  if (output.extension() != ".nc")
    throw usage_error("-o: " + quote_answer(output_) + " names no netCDF file: use .nc");

  // Declared before cubes, since each cube_source holds a reference to it and must be destroyed
  // first.
  format_session session;  // one worker reads every cube and writes the whole
  std::vector<std::unique_ptr<cube_source>> cubes;
  for (const std::string& input : inputs_) {
    try {
      cubes.push_back(std::make_unique<cube_source>(session, input));
    } catch (const std::runtime_error& failure) {
      throw std::runtime_error("cannot read " + quote_name(input) + ": " + failure.what() +
                               "; 'slipkit sweep --cube' makes cubes");
    }
    // The first input is compared with itself here, which lets one loop serve them all.
    if (const std::string what = difference(cubes.front()->layout(), cubes.back()->layout());
        !what.empty())
      throw std::runtime_error(quote_name(inputs_.front()) + " and " + quote_name(input) +
                               " are cubes of different sweeps: " + what);
  }
  const cube_layout& first = cubes.front()->layout();
  std::vector<std::size_t> owner(first.grids(), cubes.size());  // cubes.size(): none yet
  for (std::size_t i = 0; i < cubes.size(); ++i) {
    combination_range stretch;
    try {
      stretch = held(cubes[i]->layout());
    } catch (const std::runtime_error& failure) {
      throw std::runtime_error("cannot read " + quote_name(inputs_[i]) + ": " + failure.what());
    }
    // The axes have been found equal, so a stretch checked against this cube's own count fits the
    // first one's table too. An empty stretch, from a sweep with fewer combinations than shards,
    // claims nothing.
    for (std::size_t grid = stretch.start; grid < stretch.start + stretch.count; ++grid) {
      if (owner[grid] != cubes.size())
        throw std::runtime_error(quote_name(inputs_[owner[grid]]) + " and " + quote_name(inputs_[i]) +
                                 " both hold the combination " + combination_text(first, grid) +
                                 "; give each shard once");
      owner[grid] = i;
    }
  }
  // An entry still at cubes.size() has no owner; the lowest such combination is the one reported.
  const auto missing = std::find(owner.begin(), owner.end(), cubes.size());
  if (missing != owner.end())
    throw std::runtime_error(
        "no cube given holds the combination " +
        combination_text(first, static_cast<std::size_t>(missing - owner.begin())) +
        "; give every shard of the sweep");

  cube_layout whole = first;
  whole.globals = first.globals;
  // Without these attributes held takes the result for a whole cube; left in, they would name only
  // the first input's shard.
  for (const std::string_view name : shard_attributes) {
    std::erase_if(whole.globals.texts, [&](const auto& text) { return text.first == name; });
    std::erase_if(whole.globals.numbers, [&](const auto& number) { return number.first == name; });
  }
  // Puts go by combination number, not by input, so the order of the cubes on the command line
  // does not change the order of the grids in the file. Only one grid's floats are read at a time.
  write_cube_file(session, whole, output, [&](cube_writer& encoder) {
    for (std::size_t grid = 0; grid < owner.size(); ++grid)
      encoder.put(grid, cubes[owner[grid]]->get(grid));
  });
  write_to_stdout("wrote " + quote_name(output_) + " from " + std::to_string(cubes.size()) +
                  (cubes.size() == 1 ? " cube, " : " cubes, ") + std::to_string(owner.size()) +
                  (owner.size() == 1 ? " combination\n" : " combinations\n"));
}

}  // namespace slipkit
