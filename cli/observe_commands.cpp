/*
 * Implements two subcommands that share their reading of radar maps. One reduces a map to quadtree
 * points and writes them as CSV or netCDF. The other reads stations, maps and reduced points into
 * data sets, evaluates a model of sources at their places and prints a table of the misfit. Pixels
 * or points with a value that is not finite are dropped on the way in, and a list of the kept
 * pixels' indices lets the model and residual be painted back onto the map. Data sets keep a fixed
 * order, stations first and then one per --los, which the pictures rely on. Pictures are encoded
 * in memory before the first file is written.
 */
#include "observe_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "slipkit/elastic.hpp"
#include "slipkit/file_replace.hpp"
#include "slipkit/files.hpp"
#include "slipkit/flag_values.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/misfit.hpp"
#include "slipkit/plot.hpp"
#include "slipkit/png_out.hpp"
#include "slipkit/format_client.hpp"
#include "slipkit/points_netcdf.hpp"
#include "slipkit/quadtree.hpp"
#include "slipkit/quote.hpp"
#include "slipkit/raster_map.hpp"
#include "slipkit/source_file.hpp"
#include "slipkit/sources.hpp"
#include "slipkit/stations.hpp"

namespace slipkit {

namespace {

// CLI11 keeps a reference to `value` and fills it during parsing, so the command object that owns
// it must stay in place from registration until run.
void add_place_flag(CLI::App* command, std::optional<std::string>& value) {
  command
      ->add_option("--origin", value,
                   "the longitude and latitude of the kit's map centre, in degrees: places maps "
                   "in a CRS and stations by lon, lat")
      ->type_name("LON,LAT");
}

// The result of the search is dereferenced unchecked, so `name` must be a row of radar_parameters.
// The callers here pass only the literals "heading" and "incidence".
const parameter& radar_row(std::string_view name) {
  return *find_parameter(radar_parameters, name);
}

// The look geometry of a map: a fourth to sixth band of the map, a file of
// three bands, three files of one, or a heading and incidence.
looked_map with_look(raster_map map, const std::optional<std::string>& look,
                     const std::optional<std::string>& heading,
                     const std::optional<std::string>& incidence,
                     const std::optional<geo_origin>& origin, const std::string& name) {
  // Exactly one source of look vectors is chosen, in this order: the map's own bands, look files,
  // then one heading and incidence for the whole map. Whichever it is, east, north and up end with
  // one entry per pixel, in the same order as value.
  looked_map out;
  const std::size_t pixels = map.x.size();
  const auto doubles = [](const std::vector<float>& band) {
    return std::vector<double>(band.begin(), band.end());
  };
  out.value = doubles(map.bands[0]);
  // Band 0 is the value and bands 1 to 3 are the look vector. The map's own vectors are taken only
  // when no geometry flag is given; with one, a four-band map goes on to the refusal below rather
  // than having two geometries compete.
  if (map.bands.size() == 4 && !look && !heading && !incidence) {
    out.east = doubles(map.bands[1]);
    out.north = doubles(map.bands[2]);
    out.up = doubles(map.bands[3]);
  } else if (map.bands.size() != 1) {
    throw std::runtime_error(quote_name(name) + ": it has " + std::to_string(map.bands.size()) +
                             " bands: a map is one band of values, or four with its look "
                             "vectors east, north and up");
  } else if (look) {
    if (heading || incidence)
      throw usage_error("--look: give either look files or --heading and --incidence, not both");
    // One name stands for a file of three bands, and three names for EAST,NORTH,UP. A list such as
    // e.tif,n.tif splits into two and is refused before any look file is read.
    const std::vector<std::string_view> files = split(*look, ',');
    if (files.size() != 1 && files.size() != 3)
      throw usage_error("--look: " + quote_answer(*look) +
                        " is not one file of three bands or three files EAST,NORTH,UP");
    std::vector<std::vector<float>> bands;
    for (std::string_view file : files) {
      raster_map part = read_raster_map(std::string(file), origin);
      // Look vectors are paired with map pixels by index alone, so the look file must have the
      // same columns and rows as the map.
      if (part.columns != map.columns || part.rows != map.rows)
        throw std::runtime_error(quote_name(std::string(file)) + ": it is " +
                                 std::to_string(part.columns) + " x " +
                                 std::to_string(part.rows) + " pixels, the map " +
                                 quote_name(name) + " " + std::to_string(map.columns) + " x " +
                                 std::to_string(map.rows));
      // Bands are gathered in file order, so one file of three bands and three files of one band
      // give the same list. The check below is on the total: three files of three bands each would
      // give nine and be refused.
      for (auto& band : part.bands) bands.push_back(std::move(band));
    }
    if (bands.size() != 3)
      throw std::runtime_error(quote_name(*look) + ": the look vectors are three bands, east, "
                               "north and up, not " + std::to_string(bands.size()));
    out.east = doubles(bands[0]);
    out.north = doubles(bands[1]);
    out.up = doubles(bands[2]);
    // The look must be a unit vector to within 0.001: a length of 0.9995 passes and 1.002 is
    // refused. Pixels whose length is not finite are let through here, because read_observations
    // drops pixels with no finite look vector.
    for (std::size_t k = 0; k < pixels; ++k) {
      const double length = std::hypot(out.east[k], out.north[k], out.up[k]);
      if (std::isfinite(length) && std::abs(length - 1) > 1e-3)
        throw std::runtime_error(quote_name(*look) + ": its look vector at pixel " +
                                 std::to_string(k % map.columns) + ", " +
                                 std::to_string(k / map.columns) + " has length " +
                                 number_text(length) + ", not 1");
    }
  } else {
    // Heading and incidence fall back separately, so giving only --incidence keeps the default
    // heading. The one vector they produce is repeated for every pixel.
    const double h = heading ? parameter_value(radar_row("heading"), *heading)
                             : radar_row("heading").fallback;
    const double i = incidence ? parameter_value(radar_row("incidence"), *incidence)
                               : radar_row("incidence").fallback;
    const look_vector v = radar_look(h, i);
    out.east.assign(pixels, v.east);
    out.north.assign(pixels, v.north);
    out.up.assign(pixels, v.up);
  }
  // The move comes last because the branches above still read the map's bands, size and columns.
  out.map = std::move(map);
  return out;
}

// The view only points into `m` and copies no pixel, so `m` must outlive it and its vectors must
// not be resized while it is in use.
radar_map quadtree_view(const looked_map& m) {
  radar_map view;
  view.rows = m.map.rows;
  view.columns = m.map.columns;
  view.value = m.value.data();
  view.x = m.map.x.data();
  view.y = m.map.y.data();
  view.look_east = m.east.data();
  view.look_north = m.north.data();
  view.look_up = m.up.data();
  return view;
}

// A whole number of pixels of at least 1.
std::size_t pixels_value(std::string_view flag, const std::string& token) {
  // The flag is read as a double so that 4.5 can be refused rather than cut to 4. The negated
  // range test also refuses NaN, which fails both comparisons, and the range is checked before the
  // cast, so the conversion is exact.
  const double value = number_value(flag, token);
  if (!(value >= 1 && value <= 1 << 20) || value != std::floor(value))
    throw usage_error(std::string(flag) + ": " + quote_answer(token) +
                      " is out of range: a whole number of pixels from 1 to 1048576");
  return static_cast<std::size_t>(value);
}

// The text to the file through the safe replace, or to standard output.
void put_text_file(const std::string& name, const std::string& text) {
  if (name == stream_name) return write_to_stdout(text);
  for_output(name, [&] { replace_file(name, std::as_bytes(std::span(text))); });
}


// The leaves as a netCDF file of points, encoded by the format worker.
std::vector<std::byte> points_file(const std::vector<quadtree_leaf>& leaves,
                                   const std::string& input, const std::string& history) {
  // The names must match point_netcdf_columns, by which read_point_netcdf finds the columns again.
  // The file's seventh column, count, is not among those it looks for.
  std::vector<point_column> columns = {
      {"x", "km", "distance east of the map's centre", {}},
      {"y", "km", "distance north of the map's centre", {}},
      {"value", "m", "mean motion along the line of sight, towards the satellite", {}},
      {"look_east", "1", "mean look vector towards the satellite, east", {}},
      {"look_north", "1", "mean look vector towards the satellite, north", {}},
      {"look_up", "1", "mean look vector towards the satellite, up", {}},
      {"count", "1", "valid pixels in the leaf", {}}};
  for (const quadtree_leaf& leaf : leaves) {
    // The values are in the same order as the columns above and are matched to them by position
    // only, so a column added or moved there must be added or moved here too.
    const double row[] = {leaf.x,         leaf.y,       leaf.value, leaf.look_east,
                          leaf.look_north, leaf.look_up, double(leaf.count)};
    for (std::size_t k = 0; k < columns.size(); ++k) columns[k].values.push_back(row[k]);
  }
  message_out request;
  request.u32(static_cast<std::uint32_t>(format_job::encode_points));
  request.text("The quadtree's points of " + input);
  request.text(history);
  put_columns(request, columns);
  // This throws std::bad_alloc when the worker dies or runs out of memory, and std::runtime_error
  // with a reason when the job fails, so nothing below runs without a reply.
  std::vector<std::byte> reply = run_format_job(request.body);
  message_in in(reply);
  const auto bytes = in.bytes();
  // The bytes are copied out into a vector of their own, since `reply` ends with this function.
  return {bytes.begin(), bytes.end()};
}

}  // namespace

CLI::App* reduce_command::add_to(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "reduce",
      "Reduce a radar map to the points of a quadtree: the mean of each square's valid pixels "
      "at their mean place.");
  command->add_option("-i,--input", input_,
                      "the map: a single-band float GeoTIFF (.tif) or netCDF (.nc) of motion "
                      "along the line of sight in m, in lon/lat or a projected CRS")
      ->type_name("MAP")
      ->required();
  add_place_flag(command, origin_);
  command->add_option("--heading", heading_, "the satellite's heading, degrees (default -12)")
      ->type_name("NUMBER");
  command->add_option("--incidence", incidence_, "the incidence angle, degrees (default 39)")
      ->type_name("NUMBER");
  command
      ->add_option("--look", look_,
                   "the look vectors towards the satellite: one file of three bands east, north, "
                   "up, or three files EAST,NORTH,UP")
      ->type_name("FILES");
  command
      ->add_option("--threshold", threshold_,
                   "split a square while its valid pixels' variance is above this, in m^2 "
                   "(default 1e-6)")
      ->type_name("NUMBER");
  command->add_option("--smallest", smallest_, "the smallest square, pixels (default 4)")
      ->type_name("N");
  command->add_option("--largest", largest_, "the largest square, pixels (default 256)")
      ->type_name("N");
  command
      ->add_option("--valid-share", share_,
                   "the share of a leaf's pixels that must be valid (default 0.5)")
      ->type_name("FRACTION");
  command->add_option("--picture", picture_, "a PNG of the leaves over the map, in cm")
      ->type_name("FILE");
  // The default has to be set before the option is added, because capture_default_str records the
  // value the variable holds at that moment for the help text.
  output_ = "points.csv";
  command->add_option("-o,--output", output_,
                      "the points: .csv (x_km, y_km, value_m, look_east, look_north, look_up, "
                      "count) or .nc (netCDF-4, the same on a dimension point); - for standard "
                      "output, as CSV")
      ->type_name("FILE")
      ->capture_default_str();
  return command;
}

void reduce_command::run() const {
  // The threshold, sizes, share and file names are checked before the map is read, so a mistake in
  // them costs no reading. The default threshold of 1e-6 m^2 is the variance of a spread of 1 mm,
  // as the square root of 1e-6 is 0.001 m.
  quadtree_options options{1e-6};
  if (threshold_) options.threshold = number_value("--threshold", *threshold_);
  if (smallest_) options.smallest = pixels_value("--smallest", *smallest_);
  if (largest_) options.largest = pixels_value("--largest", *largest_);
  if (share_) options.valid_share = number_value("--valid-share", *share_);
  // The negated comparison catches NaN as well as negative numbers, and isfinite catches infinity.
  // The default passes, so threshold_ is set whenever the message dereferences it.
  if (!(options.threshold >= 0) || !std::isfinite(options.threshold))
    throw usage_error("--threshold: " + quote_answer(*threshold_) +
                      " is out of range: 0 or more");
  if (const char* refusal = quadtree_refusal(options)) throw usage_error(refusal);
  // A path of "-" has no extension, hence the exception for standard output. The comparison is
  // exact, so .CSV is refused.
  const std::string extension = std::filesystem::path(output_).extension().string();
  if (output_ != stream_name && extension != ".csv" && extension != ".nc")
    throw usage_error("-o: " + quote_answer(output_) +
                      " names no format of points: use .csv or .nc");
  if (picture_ && std::filesystem::path(*picture_).extension() != ".png")
    throw usage_error("--picture: " + quote_answer(*picture_) + " is not a .png");
  const std::optional<geo_origin> origin = origin_flag_value(origin_);
  const looked_map map =
      with_look(read_raster_map(input_, origin), look_, heading_, incidence_, origin, input_);
  const std::vector<quadtree_leaf> leaves = quadtree(quadtree_view(map), options);
  // An empty result is an error rather than a file with only a header, and it is raised before an
  // existing output is touched.
  if (leaves.empty())
    throw std::runtime_error(quote_name(input_) + ": no square has enough valid pixels");
  // These headings are the ones read_point_csv looks for, so the file can be given to --los. It
  // ignores the additional count column.
  std::string text = "x_km,y_km,value_m,look_east,look_north,look_up,count\n";
  for (const quadtree_leaf& leaf : leaves)
    text += number_text(leaf.x) + "," + number_text(leaf.y) + "," + number_text(leaf.value) +
            "," + number_text(leaf.look_east) + "," + number_text(leaf.look_north) + "," +
            number_text(leaf.look_up) + "," + std::to_string(leaf.count) + "\n";
  std::vector<std::byte> picture;
  if (picture_) {
    // The picture is only encoded here and is written after the points, so a failure in drawing
    // leaves both output files as they were.
    for_output(*picture_, [&] {
      std::vector<pixel_square> squares;
      for (const quadtree_leaf& leaf : leaves)
        squares.push_back({leaf.row, leaf.column, leaf.size});
      picture = encode_png_rgb(draw_map_panels(
          {map.map.rows, map.map.columns, map.map.x, map.map.y, map.value, {}, {}, squares}));
    });
  }
  if (extension == ".nc" && output_ != stream_name) {
    // The history records the numeric options as used, defaults included, while heading, incidence
    // and look appear only if given, in the user's own words.
    std::string history = "slipkit reduce -i " + input_;
    if (origin) history += " --origin " + number_text(origin->lon) + "," + number_text(origin->lat);
    for (const auto& [flag, value] : {std::pair{" --heading ", heading_},
                                      {" --incidence ", incidence_}, {" --look ", look_}})
      if (value) history += flag + *value;
    history += " --threshold " + number_text(options.threshold) + " --smallest " +
               std::to_string(options.smallest) + " --largest " +
               std::to_string(options.largest) + " --valid-share " +
               number_text(options.valid_share);
    // points_file is evaluated before replace_file is entered, so a failed encoding does not reach
    // the file already there.
    for_output(output_, [&] { replace_file(output_, points_file(leaves, input_, history)); });
  } else {
    put_text_file(output_, text);
  }
  if (picture_) for_output(*picture_, [&] { replace_file(*picture_, picture); });
}

namespace {

// The flag's value for the map `index` of `count`: one given for every map,
// or one for all.
std::optional<std::string> per_map(const std::vector<std::string>& values, std::size_t index,
                                   std::size_t count, const char* flag) {
  // With three maps, one value serves all three, three values go to the maps in turn, and two are
  // refused. Files of points count as maps here, so they take up a place in the list too.
  if (values.empty()) return std::nullopt;
  if (values.size() == 1) return values.front();
  if (values.size() != count)
    throw usage_error(std::string(flag) + " is given " + std::to_string(values.size()) +
                      " times for " + std::to_string(count) +
                      " maps: give it once for all, or once for each --los in turn");
  return values[index];
}

std::string fixed(double value, int digits) {
  // NaN marks a figure that does not exist, and the table shows it as a dash.
  if (std::isnan(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// A map's data | model | residual, NaN off its data.
rgb_image map_picture(const looked_map& map, const std::vector<std::size_t>& pixels,
                      const set_misfit& fit) {
  const std::size_t all = map.value.size();
  // The three panels start as NaN over the whole map, and only pixels that entered the fit are
  // filled in, so dropped pixels stay blank in each panel.
  std::vector<double> data(all, std::numeric_limits<double>::quiet_NaN()), model = data,
                                                                             residual = data;
  // `pixels` maps the place of a datum in its set to its place in the map. With pixels {3, 7},
  // fit.model[1] belongs to map pixel 7. The list must therefore be the one made when this set was
  // built.
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    data[pixels[k]] = map.value[pixels[k]];
    model[pixels[k]] = fit.model[k];
    residual[pixels[k]] = fit.residual[k];
  }
  return draw_map_panels({map.map.rows, map.map.columns, map.map.x, map.map.y, data, model,
                          residual});
}

// The stations' arrows from their data set's components and its fit.
rgb_image station_picture(const data_set& set, const set_misfit& fit) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  // Only x and y start at 0. The other nine fields are NaN, so a component the station did not
  // measure stays marked as absent.
  std::vector<station_arrow> arrows(set.x.size(),
                                    {0, 0, none, none, none, none, none, none, none, none, none});
  for (std::size_t k = 0; k < arrows.size(); ++k) arrows[k].x = set.x[k], arrows[k].y = set.y[k];
  for (std::size_t k = 0; k < set.data.size(); ++k) {
    const datum& d = set.data[k];
    station_arrow& a = arrows[d.point];
    // A station has one datum for each component, and d.point says which station it belongs to.
    // The first nonzero entry of its direction picks the axis: toward (0, 1, 0) gives axis 1, so
    // the value, sigma and model go to the three north fields.
    const int axis = d.toward[0] != 0 ? 0 : d.toward[1] != 0 ? 1 : 2;
    double* fields[3][3] = {{&a.east, &a.sigma_east, &a.model_east},
                            {&a.north, &a.sigma_north, &a.model_north},
                            {&a.up, &a.sigma_up, &a.model_up}};
    *fields[axis][0] = d.value;
    *fields[axis][1] = d.sigma;
    *fields[axis][2] = fit.model[k];
  }
  return draw_station_arrows(arrows);
}

// A file of points that `slipkit reduce` wrote: x, y (km), the value (m)
// and the look vector east, north and up.
struct point_table {
  // The six vectors are parallel: entry p of each belongs to the same point, so they must be
  // filled and filtered together.
  std::vector<double> x, y, value, east, north, up;
};

// The columns the points need, as the CSV and the netCDF file name them.
constexpr const char* point_csv_columns[] = {"x_km",      "y_km",       "value_m",
                                             "look_east", "look_north", "look_up"};
// Index k means the same quantity here, in point_csv_columns and in point_fields. A change of
// order in one must be made in all three.
constexpr const char* point_netcdf_columns[] = {"x",         "y",          "value",
                                                "look_east", "look_north", "look_up"};

// The pointer returned leads into the caller's table and is valid only while that table lives. `k`
// must be below 6, as it is not checked.
std::vector<double>* point_fields(point_table& points, std::size_t k) {
  std::vector<double>* fields[] = {&points.x,    &points.y,     &points.value,
                                   &points.east, &points.north, &points.up};
  return fields[k];
}

point_table read_point_csv(const std::string& name) {
  const std::string text = read_text_file(name);
  // Holds where each needed column sits in a row. It is filled from the header, and no data row is
  // read before that.
  std::size_t at[std::size(point_csv_columns)];
  std::istringstream lines(text);
  std::string line;
  std::size_t number = 0;
  const auto refuse = [&](const std::string& why) {
    throw std::runtime_error(quote_name(name) + ": line " + std::to_string(number) + ": " + why);
  };
  bool header = false;
  point_table points;
  while (std::getline(lines, line)) {
    // Blank and comment lines are counted too, so that the number in a message is the line's
    // number in the file.
    ++number;
    // getline leaves the carriage return of a CRLF file on the line, where it would spoil the last
    // column's name or number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> fields = split(line, ',');
    // The first line that is neither blank nor a comment is the header. Columns are found by exact
    // name, so they may come in any order with others between them.
    if (!header) {
      for (std::size_t k = 0; k < std::size(point_csv_columns); ++k) {
        const auto found = std::find(fields.begin(), fields.end(), point_csv_columns[k]);
        if (found == fields.end())
          refuse(std::string("no column ") + point_csv_columns[k] +
                 ": a file of points has x_km, y_km, value_m, look_east, look_north and look_up");
        at[k] = static_cast<std::size_t>(found - fields.begin());
      }
      header = true;
      continue;
    }
    for (std::size_t k = 0; k < std::size(point_csv_columns); ++k) {
      if (at[k] >= fields.size()) refuse(std::string("no ") + point_csv_columns[k]);
      // strtod needs a terminated string, which a view into the line is not.
      const std::string field(fields[at[k]]);
      char* end = nullptr;
      const double value = std::strtod(field.c_str(), &end);
      // An empty field has to be tested for itself, since strtod stops at its terminator and it
      // would pass as 0. Text after the number is refused, as in "1.5x", but "nan" and "inf" are
      // read as numbers and their points are dropped later by read_observations.
      if (field.empty() || *end != '\0')
        refuse(std::string(point_csv_columns[k]) + ": " + quote_answer(field) +
               " is not a number");
      point_fields(points, k)->push_back(value);
    }
  }
  // A file with a header and no rows passes and returns an empty table; the caller decides whether
  // that is an error.
  if (!header) throw std::runtime_error(quote_name(name) + ": it holds no header row");
  return points;
}

// The points of a netCDF file of points, or none when it is a map.
std::optional<point_table> read_point_netcdf(const std::string& name) {
  const std::optional<std::vector<point_column>> columns = read_points_file(name);
  // Returning none is not a failure: read_observations then reads the same .nc file as a raster
  // map.
  if (!columns) return std::nullopt;
  point_table points;
  for (std::size_t k = 0; k < std::size(point_netcdf_columns); ++k) {
    const auto found = std::find_if(columns->begin(), columns->end(), [&](const point_column& c) {
      return c.name == point_netcdf_columns[k];
    });
    if (found == columns->end())
      throw std::runtime_error(quote_name(name) + ": no variable " + point_netcdf_columns[k] +
                               ": a file of points has x, y, value, look_east, look_north and "
                               "look_up on the dimension point");
    *point_fields(points, k) = found->values;
  }
  return points;
}

}  // namespace

void observation_flags::add_to(CLI::App* command) {
  // The fault's flags but the lattice's cell, which points do not have.
  for (std::size_t i = 0; i < fault_source_parameters.size(); ++i) {
    // values[i] belongs to elastic_parameters[i], and read_observations pairs them by the same
    // index over the full list. An entry that gets no flag here stays empty and leaves its default
    // in force.
    const parameter& p = elastic_parameters[i];
    command
        ->add_option("--" + std::string(p.name), values[i],
                     std::string(p.label) + ": " + std::string(p.help) + " (default " +
                         number_text(p.fallback) + (p.unit.empty() ? "" : " ") +
                         std::string(p.unit) + ")")
        ->type_name("NUMBER");
  }
  command
      ->add_option("--model", model,
                   "the model's sources in place of the fault's flags: a JSON list, as "
                   "'slipkit model' reads")
      ->type_name("FILE");
  add_place_flag(command, origin);
  command
      ->add_option("--stations", stations,
                   "station vectors: a CSV with a header row (station, lon, lat or x, y, east, "
                   "north, up, sigma_east, ...; unit suffixes _mm, _cm, _m)")
      ->type_name("FILE");
  const auto each = [&](const char* flag, std::vector<std::string>& list, const char* help,
                        const char* type) {
    // Repeated flags are all kept in the order given, which per_map depends on to pair them with
    // maps. Each occurrence takes a single value, so a list is written --los a.tif --los b.tif.
    command->add_option(flag, list, help)
        ->type_name(type)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
  };
  each("--los", maps,
       "a radar map of motion along the line of sight in m (.tif or .nc), or the points "
       "'slipkit reduce' wrote (.csv or .nc); may be given again",
       "MAP");
  each("--heading", headings, "the satellite's heading, degrees: once, or once for each --los",
       "NUMBER");
  each("--incidence", incidences, "the incidence angle, degrees: once, or once for each --los",
       "NUMBER");
  each("--look", looks,
       "a map's look vectors: a file of three bands or three files EAST,NORTH,UP; once, or once "
       "for each --los",
       "FILES");
  each("--sigma", sigmas,
       "a map's one-sigma error, in mm: once, or once for each --los (default: unweighted)",
       "MM");
  command->add_flag("--ramp", ramp,
                    "solve a plane a + b x + c y for each map rather than a constant offset");
}

// Collects everything the model is compared with. With `keep_maps` the raster maps are kept for
// drawing, and with `empty_sets` a map or file of points with nothing valid gives an empty set
// instead of an error.
observations read_observations(const observation_flags& flags, bool keep_maps,
                               bool empty_sets) {
  elastic_fault f = default_elastic_fault();
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
    if (flags.values[i])
      f.*elastic_fields[i] = parameter_value(elastic_parameters[i], *flags.values[i]);
  if (const std::string refusal = elastic_refusal(f, "--"); !refusal.empty())
    throw usage_error(refusal);
  if (!flags.stations && flags.maps.empty()) throw usage_error("give --stations or --los, or both");
  const std::optional<geo_origin> origin = origin_flag_value(flags.origin);
  observations out;
  // With --model this is the default cell, because any fault flag, the cell's included, is refused
  // below.
  out.cell = f.cell;
  out.origin = origin;
  out.sources = {fault_source(f)};
  if (flags.model) {
    for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
      if (flags.values[i])
        throw usage_error("--" + std::string(elastic_parameters[i].name) +
                          ": the fault's flags are for a model without --model");
    try {
      out.sources = read_source_list(read_text_file(*flags.model), origin);
    } catch (const usage_error& why) {
      // The reader of the list does not know the file's name, so it is added here, and the error
      // remains a usage error.
      throw usage_error(quote_name(*flags.model) + ": " + why.what());
    }
  }
  if (flags.stations) {
    station_table table = read_stations(read_text_file(*flags.stations), origin);
    if (!table.refusal.empty())
      throw std::runtime_error(quote_name(*flags.stations) + ": " + table.refusal);
    // The stations have to be set 0. The set of the k-th --los is then sets[k + 1], or sets[k]
    // without stations, and misfit_pictures counts on this.
    out.sets.push_back(station_data(*flags.stations, table.stations));
    out.stations = true;
  }
  const std::size_t count = flags.maps.size();
  bool any_map = false;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string& name = flags.maps[k];
    const std::optional<std::string> look = per_map(flags.looks, k, count, "--look"),
                                     heading = per_map(flags.headings, k, count, "--heading"),
                                     incidence = per_map(flags.incidences, k, count, "--incidence");
    // NaN stands for a map with no error given, which is left unweighted. A given sigma is turned
    // from mm into the metres of the data, so 5 becomes 0.005.
    double sigma = std::numeric_limits<double>::quiet_NaN();
    if (const auto mm = per_map(flags.sigmas, k, count, "--sigma")) {
      sigma = number_value("--sigma", *mm) * 1e-3;
      if (!(sigma > 0) || !std::isfinite(sigma))
        throw usage_error("--sigma: " + quote_answer(*mm) + " is out of range: more than 0");
    }
    const set_correction correction = flags.ramp ? set_correction::ramp : set_correction::offset;
    std::optional<point_table> points;
    // A .csv is taken to be points, while a .nc may be points or a map and is settled by its
    // contents. Any other extension is read as a raster map.
    const std::filesystem::path extension = std::filesystem::path(name).extension();
    if (extension == ".csv") points = read_point_csv(name);
    if (extension == ".nc") points = read_point_netcdf(name);
    if (points) {
      // Only the points that measured something, as of a map's pixels.
      point_table kept;
      for (std::size_t p = 0; p < points->value.size(); ++p) {
        bool finite = true;
        for (std::size_t k = 0; k < std::size(point_csv_columns); ++k)
          finite = finite && std::isfinite((*point_fields(*points, k))[p]);
        if (finite)
          for (std::size_t k = 0; k < std::size(point_csv_columns); ++k)
            point_fields(kept, k)->push_back((*point_fields(*points, k))[p]);
      }
      points = std::move(kept);
      if (points->value.empty() && !empty_sets)
        throw std::runtime_error(quote_name(name) + ": it holds no point");
      out.sets.push_back(radar_data(name, points->x, points->y, points->value, points->east,
                                    points->north, points->up, sigma, correction));
      // Empty entries keep maps and pixels in step with the list of --los, so that index k means
      // the same file in all of them.
      out.maps.emplace_back();
      out.pixels.emplace_back();
      continue;
    }
    any_map = true;
    looked_map map =
        with_look(read_raster_map(name, origin), look, heading, incidence, origin, name);
    // Only the pixels that measured something.
    std::vector<double> x, y, value, east, north, up;
    // Remembers which map pixel each kept datum came from, as map_picture needs it to put the fit
    // back in place.
    std::vector<std::size_t> pixels;
    for (std::size_t p = 0; p < map.value.size(); ++p)
      if (std::isfinite(map.value[p]) && std::isfinite(map.map.x[p]) &&
          std::isfinite(map.map.y[p]) && std::isfinite(map.east[p] + map.north[p] + map.up[p])) {
        pixels.push_back(p);
        x.push_back(map.map.x[p]);
        y.push_back(map.map.y[p]);
        value.push_back(map.value[p]);
        east.push_back(map.east[p]);
        north.push_back(map.north[p]);
        up.push_back(map.up[p]);
      }
    if (value.empty() && !empty_sets)
      throw std::runtime_error(quote_name(name) + ": it has no valid pixel");
    out.sets.push_back(radar_data(name, x, y, value, east, north, up, sigma, correction));
    if (keep_maps) {
      // The data set was built from the copied columns, so the map can be moved away now. Without
      // `keep_maps` it is freed at the end of this turn, and only one full map is held at a time.
      out.maps.emplace_back(std::move(map));
      out.pixels.push_back(std::move(pixels));
    } else {
      out.maps.emplace_back();
      out.pixels.emplace_back();
    }
  }
  // Points carry their own look vectors: a geometry given for a map among
  // them is the map's, but one given when there is none is a mistake.
  if (!any_map && (!flags.looks.empty() || !flags.headings.empty() || !flags.incidences.empty()))
    throw usage_error("a file of points carries its own look vectors: give it no --look, "
                      "--heading or --incidence");
  return out;
}

// Encodes the pictures and returns them with their file names, writing nothing. `data` must have
// been read with keep_maps for radar pictures to appear, and `result` must come from the same sets
// in the same order.
std::vector<std::pair<std::string, std::vector<std::byte>>> misfit_pictures(
    const std::string& prefix, const observations& data, const misfit_result& result) {
  std::vector<std::pair<std::string, std::vector<std::byte>>> pictures;
  for_output(prefix, [&] {
    const std::size_t first_map = data.stations ? 1 : 0;
    if (data.stations)
      pictures.emplace_back(prefix + "-stations.png",
                            encode_png_rgb(station_picture(data.sets[0], result.sets[0])));
    for (std::size_t k = 0; k < data.maps.size(); ++k)
      if (data.maps[k])
        pictures.emplace_back(prefix + "-los" + std::to_string(k + 1) + ".png",
                              encode_png_rgb(map_picture(*data.maps[k], data.pixels[k],
                                                         result.sets[first_map + k])));
  });
  return pictures;
}

std::string misfit_table(const misfit_result& result) {
  std::string text = "set\tdata\trms_mm\texplained\tchi_square\n";
  for (const set_misfit& set : result.sets)
    text += set.name + "\t" + std::to_string(set.count) + "\t" + fixed(set.rms_mm, 3) + "\t" +
            fixed(set.explained, 4) + "\t" + fixed(set.chi_square, 3) + "\n";
  return text;
}

void write_files(const std::vector<std::pair<std::string, std::vector<std::byte>>>& files) {
  // Each file is replaced on its own, in order, so files written before a failure stay written.
  for (const auto& file : files)
    for_output(file.first, [&] { replace_file(file.first, file.second); });
}

CLI::App* misfit_command::add_to(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "misfit",
      "Compare an elastic fault (or a model of sources) with measured motion: stations and "
      "radar maps, each map with its own offset (or ramp).");
  flags_.add_to(command);
  command
      ->add_option("--pictures", pictures_,
                   "write PREFIX-los1.png, ... (each map's data | model | residual in cm) and "
                   "PREFIX-stations.png (observed black, modelled red)")
      ->type_name("PREFIX");
  return command;
}

void misfit_command::run() const {
  // The full maps are held in memory only when pictures were asked for.
  const observations data = read_observations(flags_, pictures_.has_value());
  const source_model model(data.sources, data.cell);
  // misfit asks for the model's motion at n places through this callback, so it needs no knowledge
  // of the sources. `model` is captured by reference and outlives the call.
  const misfit_result result =
      misfit(data.sets, [&](const double* x, const double* y, std::size_t n, enu_displacement* out) {
        model.at_points(x, y, n, out);
      });
  if (!result.refusal.empty()) throw std::runtime_error(result.refusal);
  // Every picture is made before any is written.
  std::vector<std::pair<std::string, std::vector<std::byte>>> pictures;
  if (pictures_) pictures = misfit_pictures(*pictures_, data, result);
  // The table comes after the drawing and before the files: a picture that cannot be drawn stops
  // the command with nothing printed, while one that cannot be written still leaves the user the
  // table.
  write_to_stdout(misfit_table(result));
  write_files(pictures);
}

}  // namespace slipkit
