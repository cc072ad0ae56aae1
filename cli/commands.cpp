/*
 * Declares the subcommands that evaluate a model into a grid file or draw a grid as a picture, and
 * carries them out. Each add_to binds flags to the command object's members, so the object must
 * outlive the parsing, and run reads those members afterwards. A run turns the texts into values,
 * settles the file format, and hands the result to make_and_write_grid or write_picture_output.
 * Flags of the parameter tables, their stored texts and the model's fields are matched by index,
 * so their orders must agree. Wrong usage found here is thrown as usage_error.
 */
#include "commands.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "slipkit/files.hpp"
#include "slipkit/source_file.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/map_projection.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/program.hpp"
#include "slipkit/tiff_out.hpp"
#include "slipkit/flag_values.hpp"

namespace slipkit {

namespace {

// Only the text is stored here. Whether an origin is allowed depends on the format and the cell,
// so origin_value settles it when the command runs.
void add_origin_flag(CLI::App* command, std::optional<std::string>& value) {
  command
      ->add_option("--origin", value,
                   "the longitude and latitude of the grid's centre, in degrees, to place a .nc "
                   "or .tif grid on the map")
      ->type_name("LON,LAT");
}

// The help comes from the caller because --format names one output format for a grid command, but
// may name the input's or both for a picture.
void add_format_flag(CLI::App* command, std::optional<std::string>& value,
                     const std::string& help) {
  command->add_option("--format", value, help)->type_name("WORD");
}

// -o and --format of a command that writes a grid in metres east, north and up.
void add_metres_grid_flags(CLI::App* command, std::string& output,
                           std::optional<std::string>& format, const std::string& more = "") {
  // The caller must set output to its default name first: capture_default_str puts the value held
  // at that moment into the help.
  command
      ->add_option("-o,--output", output,
                   "the grid file, east, north and up in m: " + format_help(true, true) + more)
      ->type_name("FILE")
      ->capture_default_str();
  add_format_flag(command, format, "the format, in place of the extension's: " + format_words(true));
}

// The --origin flag's place, refused off the Earth, unless it only places
// sources by --lon and --lat for a format that has no room for it, or for a
// lattice of `cell` km cells that reaches past the projection's one-to-one
// range (a classic lattice's cell is laid down as 1 km).
std::optional<geo_origin> origin_value(const std::optional<std::string>& text,
                                       file_format format, bool placing = false,
                                       double cell = grid_description().cell) {
  // The text is read before the format is looked at, so a bad origin is refused even where a good
  // one would be dropped.
  const std::optional<geo_origin> given = origin_flag_value(text);
  if (!given) return std::nullopt;
  const geo_origin origin = *given;
  // The origin has already served to turn longitude and latitude into x and y, so it can be left
  // out of the file. Returning here also skips the check of the cell below, which matters only for
  // a lattice laid on the map.
  if (format == file_format::grid_out && placing) return std::nullopt;
  if (format == file_format::grid_out)
    throw usage_error("--origin: the classic grid file has no room for it; write .nc or .tif");
  // Written as a negated "less than" so that a reach equal to the limit, or one that is not a
  // number, is refused too. The largest cell offered in the message is cut down to two decimals,
  // never rounded up: a limit of 27.638 would be offered as 27.63. It divides by the reach of a 1
  // km cell, so it relies on the reach growing in proportion to the cell.
  if (!(lattice_reach(cell) < projection_reach))
    throw usage_error("--origin: a lattice of " + number_text(cell) + " km cells reaches " +
                      number_text(std::round(lattice_reach(cell))) +
                      " km from its centre, past the " + number_text(std::round(projection_reach)) +
                      " km (half a meridian) within which the map's projection places each point "
                      "once; give --cell " + number_text(std::floor(projection_reach / lattice_reach(1) * 100) / 100) +
                      " or less");
  return origin;
}

}  // namespace

CLI::App* grid_command::add_to(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("grid", "Evaluate the fault model and write its grid (as slipgrid does).");
  command
      ->add_option("--type", type_,
                   "fault type: " + fault_word_list() + " (only the first two letters count)")
      ->type_name("WORD");
  // The help of each number from the classic model's table.
  const auto help = [](std::string_view name) {
    // The pointer from find_parameter is used without a test, so the name must be a row of
    // classic_parameters.
    return std::string(find_parameter(classic_parameters, name)->help);
  };
  command->add_option("--strike", strike_, help("strike"))->type_name("NUMBER");
  command->add_option("--alpha", alpha_, help("alpha"))->type_name("NUMBER");
  add_origin_flag(command, origin_);
  // The default has to be in place before the option is added, since capture_default_str copies it
  // into the help at that point.
  output_ = grid_file_name;
  command->add_option("-o,--output", output_, "the grid file: " + format_help(true, true))
      ->type_name("FILE")
      ->capture_default_str();
  add_format_flag(command, format_,
                  "the format, in place of the extension's: " + format_words(true));
  return command;
}

void grid_command::run() const {
  // Braced initialisers are evaluated from left to right, so the type is looked at first, then the
  // strike, then the alpha, and the first one refused is the one reported.
  const fault answers{type_value("--type", required(type_, "--type")),
                      number_value("--strike", required(strike_, "--strike")),
                      number_value("--alpha", required(alpha_, "--alpha"))};
  check_model(answers, *strike_);
  // The format must be known before the origin is judged, because the classic grid file cannot
  // hold one.
  const file_format format = output_format("-o", output_, output_kind::grid, format_);
  make_and_write_grid(output_, format, {answers, std::nullopt, origin_value(origin_, format)});
}

namespace {

// "--dip NUMBER  Dip: degrees down from the horizontal (more than 0 and at
// most 90 degrees; default 45 degrees)": a table row's flag and help.
void add_parameter_flag(CLI::App* command, const parameter& p, std::optional<std::string>& value) {
  // The space belongs to the unit, so a parameter without one ends in "default 45)" rather than
  // "default 45 )".
  std::string unit;  // in steps: GCC 12 warns falsely on " " + string
  if (!p.unit.empty()) unit = ' ' + std::string(p.unit);
  command
      ->add_option("--" + std::string(p.name), value,
                   std::string(p.label) + ": " + std::string(p.help) + " (" + range_text(p) +
                       "; default " + number_text(p.fallback) + unit + ")")
      ->type_name("NUMBER");
}

// The value of a table row's flag, or its default.
double parameter_or_default(const parameter& p, const std::optional<std::string>& value) {
  // Only a given flag goes through parameter_value; the fallback is taken from the table as it
  // stands, so it has to lie in the row's own range.
  return value ? parameter_value(p, *value) : p.fallback;
}

// The lattice's cell: the elastic table's row, which models of sources share.
const parameter& cell_row() { return *find_parameter(elastic_parameters, "cell"); }

// Longitude is element 0 and latitude element 1; place_source reads them in that order.
void add_place_flags(CLI::App* command, std::array<std::optional<std::string>, 2>& place) {
  command->add_option("--lon", place[0], "East: the source's longitude, degrees, in place of --x (needs --origin)")
      ->type_name("DEGREES");
  command->add_option("--lat", place[1], "North: the source's latitude, degrees, in place of --y (needs --origin)")
      ->type_name("DEGREES");
}

// Sets x and y (km) from --lon and --lat about --origin, when they are given;
// true then.
bool place_source(const std::array<std::optional<std::string>, 2>& place,
                  const std::optional<std::string>& origin, const std::optional<std::string>& x_flag,
                  const std::optional<std::string>& y_flag, double& x, double& y) {
  // With neither flag given, x and y are left as they are, so the values of --x and --y or their
  // defaults stand.
  if (!place[0] && !place[1]) return false;
  if (!place[0] || !place[1]) throw usage_error(place[0] ? "--lon needs --lat" : "--lat needs --lon");
  if (!origin) throw usage_error("--lon and --lat need --origin, the map centre's place");
  // Two ways of placing one source could contradict each other, so even one of --x and --y is
  // refused beside them.
  if (x_flag || y_flag) throw usage_error("--lon and --lat place the source: give them or --x and --y");
  // NetCDF is named whatever the real output is, because here the origin only places the source
  // and must not be refused for lack of room in the file. The value is present, since a missing
  // origin was refused just above. The command's own cell is not tested here; the later
  // origin_value call gets it.
  const geo_origin o = origin_value(origin, file_format::netcdf).value();
  const auto [east, north] = place_on_map("--lon, --lat", o, number_value("--lon", *place[0]),
                                          number_value("--lat", *place[1]));
  // One row serves for both directions and for every kind of source: east and north are each held
  // to the range of the chamber's x.
  const parameter& row = *find_parameter(chamber_parameters, "x");
  for (const double value : {east, north})
    if (const std::string why = range_refusal(row, value); !why.empty())
      throw usage_error("--lon, --lat: the place is too far off the map: " + why);
  // Both are set only after both passed the range check, so a refusal leaves neither changed.
  x = east;
  y = north;
  return true;
}

// Joins the words of grid_components with commas, for the help of --component and for the message
// that refuses an unknown word.
std::string component_words() {
  std::string words;
  for (const component_row& row : grid_components)
    words += (words.empty() ? "" : ", ") + std::string(row.word);
  return words;
}

}  // namespace

CLI::App* elastic_command::add_to(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "elastic",
      "Evaluate a rectangular fault in an elastic half-space and write its grid in metres.");
  // The text of row i goes into values_[i], and run pairs the same i with elastic_fields[i]. A new
  // row needs its place in all three.
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
    add_parameter_flag(command, elastic_parameters[i], values_[i]);
  add_place_flags(command, place_);
  add_origin_flag(command, origin_);
  output_ = "elastic.nc";
  add_metres_grid_flags(command, output_, format_,
                        " (the classic record layout: u = -north, v = east, w = up)");
  return command;
}

void elastic_command::run() const {
  elastic_fault f = default_elastic_fault();
  // Every field of the table is set here, from its flag or its default, so what
  // default_elastic_fault gave remains only in fields that have no row.
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
    f.*elastic_fields[i] = parameter_or_default(elastic_parameters[i], values_[i]);
  const file_format format = output_format("-o", output_, output_kind::grid, format_);
  // This must follow the loop, which would otherwise put the defaults of x and y back over the
  // place found from --lon and --lat. It must also come before the origin_value call, which needs
  // to know whether the origin placed the source.
  const bool placed = place_source(place_, origin_, values_[x_row], values_[y_row], f.x, f.y);
  // The fault's own cell is passed on, so an origin is refused when this lattice, not the default
  // one, reaches too far for the map.
  make_and_write_grid(output_, format, {std::nullopt, f, origin_value(origin_, format, placed, f.cell)});
}

CLI::App* chamber_command::add_to(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "chamber",
      "Evaluate a point pressure source (a magma chamber, Mogi's model) in an elastic "
      "half-space and write its grid in metres.");
  for (std::size_t i = 0; i < std::size(chamber_parameters); ++i)
    add_parameter_flag(command, chamber_parameters[i], values_[i]);
  add_place_flags(command, place_);
  // The chamber's table has no row for the cell, since it belongs to the lattice and not to the
  // source, so the flag is added by itself from the elastic table's row.
  add_parameter_flag(command, cell_row(), cell_);
  add_origin_flag(command, origin_);
  output_ = "chamber.nc";
  add_metres_grid_flags(command, output_, format_);
  return command;
}

void chamber_command::run() const {
  point_chamber c = default_point_chamber();
  for (std::size_t i = 0; i < std::size(chamber_parameters); ++i)
    c.*chamber_fields[i] = parameter_or_default(chamber_parameters[i], values_[i]);
  const double cell = parameter_or_default(cell_row(), cell_);
  const file_format format = output_format("-o", output_, output_kind::grid, format_);
  // As in the elastic command, the place is set after the table's loop, so that no default
  // overwrites it, and before the model and its history are made from c.
  const bool placed = place_source(place_, origin_, values_[x_row], values_[y_row], c.x, c.y);
  source_list model{{chamber_source(c)}, cell, "slipkit chamber"};
  // The history lists the values used, not the flags typed: defaults appear too, and a source
  // given by --lon and --lat appears as the --x and --y in km worked out from them.
  for (std::size_t i = 0; i < std::size(chamber_parameters); ++i)
    model.history += " --" + std::string(chamber_parameters[i].name) + " " + number_text(c.*chamber_fields[i]);
  model.history += " --cell " + number_text(cell);
  make_and_write_grid(output_, format,
                      {std::nullopt, std::nullopt, origin_value(origin_, format, placed, cell), model});
}

CLI::App* model_command::add_to(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "model",
      "Evaluate a model of several sources (faults and chambers, listed in a JSON file) and "
      "write the grid of their summed motion in metres.");
  command
      ->add_option("FILE", file_,
                   "the sources, a JSON list: [{\"kind\": \"fault\", \"strike\": 10}, "
                   "{\"kind\": \"chamber\", \"depth\": 3}], each kind with the parameters "
                   "of 'slipkit elastic' (all but --cell) or 'slipkit chamber', by name; "
                   "lon and lat for x and y with --origin")
      ->type_name("FILE");
  add_parameter_flag(command, cell_row(), cell_);
  add_origin_flag(command, origin_);
  output_ = "model.nc";
  add_metres_grid_flags(command, output_, format_);
  return command;
}

void model_command::run() const {
  // FILE is checked here and not by the parser, so leaving it out is reported in the same way as a
  // missing flag of the grid command.
  const std::string& name = required(file_, "FILE");
  const double cell = parameter_or_default(cell_row(), cell_);
  const file_format format = output_format("-o", output_, output_kind::grid, format_);
  // The origin places sources whatever the format; whether the file can hold
  // it is known once the sources are read.
  const std::optional<geo_origin> place = origin_value(origin_, file_format::netcdf);
  const std::string text = read_text_file(name);
  std::vector<model_source> sources;
  bool placing = false;  // a source placed by lon and lat: an origin a .out cannot hold is not refused
  try {
    // Sets placing as well as returning the sources, so the flag may be read only after this call.
    sources = read_source_list(text, place, &placing);
  } catch (const usage_error& why) {
    // Puts the file's name before the reason, since the reader is given the text alone. The file
    // is read outside the try, so a failure to open it does not pass through here.
    throw usage_error(quote_name(name) + ": " + why.what());
  }
  // The origin is judged a second time, now with the real format, the real cell and the knowledge
  // of whether it placed a source. The first call let any format pass and tested the default cell
  // only.
  make_and_write_grid(output_, format,
                      {std::nullopt, std::nullopt, origin_value(origin_, format, placing, cell),
                       source_list{std::move(sources), cell,
                                   "slipkit model " + name + " --cell " + number_text(cell)}});
}

CLI::App* picture_command::add_to(CLI::App& app) {
  CLI::App* command =
      arrows_
          ? app.add_subcommand(
                "arrows", "Draw the grid as arrows (as arrowmap does, or thinarrows with --keep).")
          : app.add_subcommand("fringes",
                               "Draw the east displacement as colour fringes (as fringemap does).");
  // Each picture gets only its own flags. The members of the other one therefore stay empty, which
  // run relies on when it reads keep_, scale_, cycle_, component_ and radar_ without asking which
  // picture it draws.
  if (arrows_) {
    command
        ->add_option("--keep", keep_,
                     "the fraction of arrows to keep, the same share thinarrows keeps")
        ->type_name("FRACTION");
    command
        ->add_option("--scale", scale_,
                     "the horizontal motion that reaches 20 pixels, in the grid's unit (default: "
                     "pi/2 for a classic grid; for an elastic one the largest motion of the "
                     "arrows, rounded up to 1, 2 or 5 times a power of ten)")
        ->type_name("LENGTH");
  } else {
    command
        ->add_option("--component", component_,
                     "what the fringes show: " + component_words() +
                         " (the line of sight; default: east for a classic grid, los for an "
                         "elastic one)")
        ->type_name("WORD");
    command
        ->add_option("--cycle", cycle_,
                     "the displacement of one colour cycle, in the grid's unit (default: pi/8 "
                     "for a classic grid; for an elastic one half the wavelength, in m)")
        ->type_name("LENGTH");
    for (std::size_t i = 0; i < std::size(radar_parameters); ++i)
      add_parameter_flag(command, radar_parameters[i], radar_[i]);
  }
  input_ = grid_file_name;
  command->add_option("-i,--input", input_, "the grid file to draw: " + format_help(true, false))
      ->type_name("GRID")
      ->capture_default_str();
  output_ = arrows_ ? arrow_file_name : fringe_file_name;
  command->add_option("-o,--output", output_, "the picture: " + format_help(false, true))
      ->type_name("FILE")
      ->capture_default_str();
  add_format_flag(command, format_,
                  "the format of -o - (" + format_words(false) + "), or of -i - (" +
                      format_words(true) + ") when only it is -; IN,OUT for both");
  return command;
}

namespace {

// A positive length of a flag, as --cycle and --scale take.
double length_value(std::string_view flag, const std::string& token) {
  // The negated comparison refuses a value that is not a number along with zero and negatives, and
  // isfinite refuses infinity. As zero is never returned, run can use it for a length that was not
  // given.
  const double value = number_value(flag, token);
  if (!(value > 0) || !std::isfinite(value))
    throw usage_error(std::string(flag) + ": " + quote_answer(token) +
                      " is out of range: more than 0");
  return value;
}

// A number as people write it: at most 15 significant digits, so "2e+37",
// not the "1.9999999999999997e+37" that a power of ten's product may be.
std::string written(double value) {
  // The longest text at 15 digits has a sign, a point and an exponent such as e-308, 22 characters
  // in all, so 32 are enough and the error code needs no look.
  char text[32];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
  // to_chars writes no closing zero, so the string is made from both ends of the text.
  return {text, end};
}

// "0.5 m", "2 (the profile's unit)": a scale as the output says it.
std::string scale_text(double scale, bool elastic) {
  return written(scale) + (elastic ? " m" : " (the profile's unit)");
}

// A bound as a round number on its right side: 1, 2 or 5 times a power of ten.
std::string round_bound(const length_bound& b) {
  // round_scale goes up, which is the right side for a least value: a bound of 3 is told as "5 or
  // more".
  double round = round_scale(b.bound);
  if (!b.at_least && round > b.bound)  // one step down: 1 to 0.5, 2 to 1, 5 to 2
    round = written(round).front() == '5' ? round / 5 * 2 : round / 2;
  return written(round) + (b.at_least ? " or more" : " or less");
}

}  // namespace

void picture_command::run() const {
  // The second member is the fraction to keep; it stays empty unless --keep is given.
  picture_job picture{arrows_ ? output_kind::arrows : output_kind::fringes, std::nullopt};
  if (keep_) picture.keep = number_value("--keep", *keep_);
  // 0 for a length not given.
  const double scale = scale_ ? length_value("--scale", *scale_) : 0;
  const double cycle = cycle_ ? length_value("--cycle", *cycle_) : 0;
  std::optional<grid_component> component;
  if (component_) {
    component = component_from_word(*component_);
    if (!component)
      throw usage_error("--component: " + quote_answer(*component_) +
                        " is no component; the components are " + component_words());
  }
  // The radar's values by name, each its flag's or its default.
  const auto radar = [&](std::string_view name) {
    for (std::size_t i = 0; i < std::size(radar_parameters); ++i)
      if (radar_parameters[i].name == name) return parameter_or_default(radar_parameters[i], radar_[i]);
    return 0.0;  // unreachable for a name of the table
  };
  // Read for both pictures and before the grid, so a bad radar value is refused without reading a
  // possibly large file. For arrows the flags do not exist and these are the defaults, which go
  // unused.
  const double heading = radar("heading"), incidence = radar("incidence"),
               wavelength = radar("wavelength");
  // --format names the output's format, or the input's when only -i is -;
  // IN,OUT names both when both are -.
  std::optional<std::string> input_word, output_word;
  if (format_) {
    const std::vector<std::string_view> words = split(*format_, ',');
    const bool both = input_ == stream_name && output_ == stream_name;
    // Two words make sense only when both ends are streams. With -i - and -o - a single word names
    // the output's format, and the input is left without one.
    if (words.size() > (both ? 2u : 1u))
      throw usage_error("--format: " + quote_answer(*format_) +
                        (both ? " is more than two formats, IN,OUT" : " is not one format"));
    if (words.size() == 2) input_word = std::string(words.front());
    if (input_ == stream_name && output_ != stream_name)
      input_word = std::string(words.front());
    else
      output_word = std::string(words.back());
  }
  const file_format format = output_format("-o", output_, picture.kind, output_word);
  const file_format in_format = input_format("-i", input_, input_word);
  std::optional<input_grid> read;  // memory running out while reading fails the output
  for_output(output_, [&] { read.emplace(read_grid_input(input_, in_format)); });
  // A reference into read, which has to live until the picture is written because the views below
  // are taken from this grid.
  const input_grid& grid = *read;

  if (!arrows_) {
    // The default depends on the grid's kind, so the checks of --component and of the radar flags
    // have to wait until the grid is read.
    const grid_component shown =
        component.value_or(grid.elastic ? grid_component::los : grid_component::east);
    // A radar flag changes only the line of sight, so giving one for another component is refused
    // rather than ignored.
    for (std::size_t i = 0; i < std::size(radar_parameters); ++i)
      if (radar_[i] && shown != grid_component::los)
        throw usage_error("--" + std::string(radar_parameters[i].name) +
                          " is for --component los");
    // A classic grid defaults to east, so up or los can come only from the flag, and component_
    // holds a word for the message.
    if (!grid.elastic && (shown == grid_component::up || shown == grid_component::los))
      throw usage_error("--component: " + quote_answer(*component_) + " needs an elastic grid; " +
                        quote_answer(input_) +
                        " is a classic one, which has no vertical part and no unit");
    // The classic picture, east with no --cycle, leaves the rule empty. Any other choice, even a
    // classic grid with --cycle equal to pi/8, gets a rule.
    const bool classic_phase = !grid.elastic && !cycle_ && shown == grid_component::east;
    // The cycle is the flag's if given, else half the wavelength for an elastic grid, else pi/8. A
    // wavelength of 0.056 m, for example, gives one colour cycle for each 0.028 m.
    if (!classic_phase)
      picture.rule = fringe_rule{
          shown, cycle_ ? cycle : grid.elastic ? half_wavelength_m(wavelength) : pi / 8,
          radar_look(heading, incidence)};
    // Only a cycle asked for is checked against the grid's values; the defaults are used as they
    // are. With the flag given classic_phase is false, so the rule is there to be read.
    if (cycle_)
      if (const auto refused = cycle_refusal(grid.view(), *picture.rule))
        throw usage_error(
            "--cycle: " + quote_answer(*cycle_) +
            (refused->at_least ? " is so small against the grid's values that every point would "
                                 "wrap to one colour"
                               : " is more than 256 times the span of the grid's values, which "
                                 "would all take one colour") +
            "; give " + round_bound(*refused));
  } else {
    // For an elastic grid the largest sampled motion is rounded up, so 0.34 m gives a reach of 0.5
    // m and no sampled arrow needs more than 20 pixels.
    picture.reach = scale_          ? scale
                    : grid.elastic ? round_scale(largest_sample_motion(grid.view()))
                                   : classic_reach;
    if (scale_)
      if (const auto refused = arrow_reach_refusal(grid.view(), scale))
        throw usage_error("--scale: " + quote_answer(*scale_) +
                          (refused->at_least
                               ? " makes every arrow longer than the picture, one blob"
                               : " makes the longest arrow shorter than a pixel") +
                          "; give " + round_bound(*refused));
    // A classic grid drawn at its usual scale gets no comment and prints nothing here.
    if (grid.elastic || scale_) {
      // The same text goes into the picture and to the user. It is printed before the picture is
      // written, so it appears even if the writing then fails.
      picture.comment = "arrow scale: 20 pixels = " + scale_text(picture.reach, grid.elastic);
      // Standard output may be the picture itself: then the scale goes to standard error.
      if (output_ == stream_name)
        report_failure(picture.comment);
      else
        write_to_stdout(picture.comment + "\n");
    }
  }
  write_picture_output(output_, format, picture, grid.view());
}

}  // namespace slipkit
