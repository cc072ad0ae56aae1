#include "tool.hpp"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "outputs.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"
#include "sweep.hpp"
#include "values.hpp"

namespace slipkit {

namespace {

// The command a failed parse was about: the first argument that names one.
std::string command_named(int argc, char** argv, const CLI::App& app) {
  for (int i = 1; i < argc; ++i)
    for (const CLI::App* command : app.get_subcommands({}))
      if (command->get_name() == argv[i]) return command->get_name();
  return {};
}

// CLI11's own account of a bad command line, in the tool's words.
std::string parse_failure(const CLI::ParseError& failure) {
  std::string what = failure.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&failure)) {
    const std::size_t end = what.find_first_of(": ");
    return what.substr(0, end) + " needs a value";
  }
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
  grid_command grid;
  picture_command fringes(false), arrows(true);
  sweep_command sweep;
  CLI::App* grid_app = grid.add_to(app);
  CLI::App* fringes_app = fringes.add_to(app);
  CLI::App* arrows_app = arrows.add_to(app);
  CLI::App* sweep_app = sweep.add_to(app);
  for (CLI::App* command : {grid_app, fringes_app, arrows_app, sweep_app}) command->allow_extras();

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {  // --help or --version
    return app.exit(done);
  } catch (const CLI::ParseError& failure) {
    return usage(parse_failure(failure), command_named(argc, argv, app));
  }

  const auto chosen = app.get_subcommands();
  if (chosen.empty())
    return usage(app.remaining().empty() ? "no command given" : leftover(app.remaining(), false),
                 "");
  CLI::App* command = chosen.front();
  const std::string name = command->get_name();
  if (!command->remaining().empty()) return usage(leftover(command->remaining(), true), name);
  if (!app.remaining().empty()) return usage(leftover(app.remaining(), true), name);

  try {
    if (command == grid_app) grid.run();
    if (command == fringes_app) fringes.run();
    if (command == arrows_app) arrows.run();
    if (command == sweep_app) return sweep.run();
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
