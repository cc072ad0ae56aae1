#include "tool.hpp"

#include <CLI/CLI.hpp>
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "fit_command.hpp"
#include "observe_commands.hpp"
#include "slipkit/merge.hpp"
#include "slipkit/files.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/sweep.hpp"
#include "slipkit/flag_values.hpp"

namespace slipkit {

namespace {

// The command an argument names, or null.
const CLI::App* command_called(const CLI::App& app, std::string_view word) {
  for (const CLI::App* command : app.get_subcommands({}))
    if (command->get_name() == word) return command;
  return nullptr;
}

// The command the command line is about: the first argument that names one, or null.
const CLI::App* command_named(int argc, char** argv, const CLI::App& app) {
  for (int i = 1; i < argc; ++i)
    if (const CLI::App* command = command_called(app, argv[i])) return command;
  return nullptr;
}

std::string name_of(const CLI::App* command) { return command ? command->get_name() : ""; }

// An option as the messages name it: by its short name when it has one.
std::string flag_name(const CLI::Option& option) {
  return option.get_snames().empty() ? "--" + option.get_lnames().front()
                                     : "-" + option.get_snames().front();
}

// An argument that is a flag, not a value: "--" and a name, or '-' and a
// letter the command knows as a flag, so that "--strike -45", "-45:0:15" and
// even "-nan" or "-e5" still give values (which the number rule then judges).
bool looks_like_flag(std::string_view arg, const CLI::App& command) {
  if (arg.size() > 2 && arg.starts_with("--")) return true;
  return arg.size() > 1 && arg[0] == '-' &&
         command.get_option_no_throw(std::string(arg.substr(0, 2))) != nullptr;
}

// CLI11 takes whatever follows an option as its value, even the next flag
// ("--strike --alpha 2"). Returns "<flag> needs a value" for the command's
// first option with no value, an empty one ("--type=") or a flag after it,
// else "".
std::string missing_value(int argc, char** argv, const CLI::App* command) {
  int i = 1;
  while (i < argc && command && command->get_name() != argv[i]) ++i;
  for (++i; command && i < argc && std::string_view(argv[i]) != "--"; ++i) {
    std::string arg = argv[i];
    const bool joined = arg.starts_with("--") && arg.ends_with('=');
    if (joined) arg.pop_back();
    const CLI::Option* option = command->get_option_no_throw(arg);
    if (!option || option->get_items_expected_max() == 0) continue;  // no option, or a flag
    if (joined || i + 1 == argc || looks_like_flag(argv[i + 1], *command))
      return flag_name(*option) + " needs a value";
    ++i;  // its value
  }
  return {};
}

// CLI11's own account of a bad command line, its first letter made small.
std::string parse_failure(const CLI::ParseError& failure) {
  std::string what = failure.what();
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return what;
}

// What CLI11 left over: an option it does not know, or a stray argument.
std::string leftover(const std::vector<std::string>& extras, bool command_given) {
  const std::string& first = extras.front();
  if (first.starts_with('-')) return "unknown option " + quote_answer(first);
  return (command_given ? "unexpected argument " : "unknown command ") + quote_answer(first);
}

int usage(std::string_view what, const std::string& command) {
  report_failure(std::string(what) + "; see 'slipkit " + (command.empty() ? "" : command + " ") +
                 "--help'");
  return 2;
}

// Parses the command line and runs the command it names; returns the exit
// status, or throws a failure of the job.
int run_command_line(int argc, char** argv) {
  begin_program("slipkit");  // names the messages; holds closed descriptors 0 to 2
  CLI::App app(
      "Simulate the ground's displacement around a straight fault and draw it, "
      "in the classic files or as PNG and netCDF.",
      "slipkit");
  app.set_version_flag("--version", tool_version());
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.allow_extras();
  app.require_subcommand(0, 1);  // a second command is left over and refused
  grid_command grid;
  elastic_command elastic;
  chamber_command chamber;
  model_command model;
  picture_command fringes(false), arrows(true);
  sweep_command sweep;
  merge_command merge;
  reduce_command reduce;
  misfit_command misfit;
  fit_command fit;
  CLI::App* grid_app = grid.add_to(app);
  CLI::App* elastic_app = elastic.add_to(app);
  CLI::App* chamber_app = chamber.add_to(app);
  CLI::App* model_app = model.add_to(app);
  CLI::App* fringes_app = fringes.add_to(app);
  CLI::App* arrows_app = arrows.add_to(app);
  CLI::App* sweep_app = sweep.add_to(app);
  CLI::App* merge_app = merge.add_to(app);
  CLI::App* reduce_app = reduce.add_to(app);
  CLI::App* misfit_app = misfit.add_to(app);
  CLI::App* fit_app = fit.add_to(app);
  for (CLI::App* command : {grid_app, elastic_app, chamber_app, model_app, fringes_app, arrows_app,
                            sweep_app, merge_app, reduce_app, misfit_app, fit_app})
    command->allow_extras();

  const CLI::App* named = command_named(argc, argv, app);
  if (const std::string what = missing_value(argc, argv, named); !what.empty())
    return usage(what, name_of(named));
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help or --version
    std::ostringstream text;
    const int status = app.exit(done, text);
    write_to_stdout(text.str());
    return status;
  } catch (const CLI::ParseError& failure) {
    return usage(parse_failure(failure), name_of(named));
  }

  const auto chosen = app.get_subcommands();
  if (chosen.empty())
    return usage(app.remaining().empty() ? "no command given" : leftover(app.remaining(), false),
                 "");
  CLI::App* command = chosen.front();
  const std::string name = command->get_name();
  std::vector<std::string> extras = command->remaining();
  for (std::string& extra : app.remaining()) extras.push_back(std::move(extra));
  if (!extras.empty() && command_called(app, extras.front()))
    return usage("one command at a time: " + quote_answer(extras.front()) + " cannot follow " +
                     quote_answer(name),
                 "");
  if (!extras.empty()) return usage(leftover(extras, true), name);
  for (const CLI::Option* option : command->get_options())
    // Else the last would silently win; a flag that takes all its values may repeat.
    if (option->nonpositional() && option->count() > 1 &&
        option->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll)
      return usage(flag_name(*option) + " is given more than once", name);

  try {
    if (command == grid_app) grid.run();
    if (command == elastic_app) elastic.run();
    if (command == chamber_app) chamber.run();
    if (command == model_app) model.run();
    if (command == fringes_app) fringes.run();
    if (command == arrows_app) arrows.run();
    if (command == sweep_app) return sweep.run();
    if (command == merge_app) merge.run();
    if (command == reduce_app) reduce.run();
    if (command == misfit_app) misfit.run();
    if (command == fit_app) fit.run();
    return 0;
  } catch (const usage_error& failure) {
    return usage(failure.what(), name);
  }
}

}  // namespace

int run_tool(int argc, char** argv) {
  return run_guarded([&] { return run_command_line(argc, argv); });
}

}  // namespace slipkit
