// slipkit chamber and slipkit model: grids of point sources and of several
// sources, the grid files' record of them, and the model file's refusals.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <string>
#include <vector>

#include "cli_support.hpp"
#include "slipkit/map_place.hpp"
#include "slipkit/parameters.hpp"

namespace {

// Runs the chamber, model and elastic commands and compares what they write: grid files byte for
// byte, netCDF attributes one by one, and error messages in full. The same source is described in
// different ways, as options or as a JSON list, by x and y or by longitude and latitude, and the
// results must agree. The refusal test feeds in bad models and options and checks that nothing is
// written. Each test works in its own scratch directory, where later commands read the files of
// earlier ones.
double number_attribute(int file, const char* name) {
  double value = 0;
  EXPECT_EQ(nc_get_att_double(file, NC_GLOBAL, name, &value), NC_NOERR) << name;
  return value;
}

// A model of one source draws the bytes of that source's own command, and
// the file of several records each one.
TEST(ModelCommand, DrawsWhatEachSourcesCommandDraws) {
  scratch_dir dir;
  write_text(dir.work() / "fault.json", R"([{"kind": "fault", "strike": 87, "x": -4.5, "top": 2}])");
  write_text(dir.work() / "chamber.json", R"([{"kind": "chamber", "depth": 3, "volume": -2e6}])");
  write_text(dir.work() / "both.json",
             R"([{"kind": "fault", "strike": 87, "x": -4.5, "top": 2},
                 {"kind": "chamber", "depth": 3, "volume": -2e6, "y": 6}])");
  // The first four runs are two pairs, each a source's own command and its one-source model, with
  // the same cell so that their files can match. The last two leave the cell out and so show its
  // default.
  const std::vector<std::vector<std::string>> runs = {
      {"elastic", "--strike", "87", "--x", "-4.5", "--top", "2", "--cell", "0.1", "-o", "e.out"},
      {"model", "fault.json", "--cell", "0.1", "-o", "f.out"},
      {"chamber", "--depth", "3", "--volume", "-2e6", "--cell", "0.1", "-o", "c.out"},
      {"model", "chamber.json", "--cell", "0.1", "-o", "m.out"},
      {"model", "both.json", "-o", "both.nc"},
      {"chamber", "-o", "c.nc"},
  };
  for (const auto& args : runs) {
    const run_result r = run_slipkit(dir, args);
    ASSERT_EQ(r.status, 0) << args[0] << " " << args.back() << ": " << r.err;
    // Success is silent here; text on standard output would be a change for scripts.
    EXPECT_EQ(r.out, "");
  }
  // Bytes are compared, so even a difference in the last bit of one value fails.
  EXPECT_EQ(read_bytes(dir.work() / "e.out"), read_bytes(dir.work() / "f.out"));
  EXPECT_EQ(read_bytes(dir.work() / "c.out"), read_bytes(dir.work() / "m.out"));

  int file = -1;
  // The checks below need a valid id, so a failed open ends the test.
  ASSERT_EQ(nc_open((dir.work() / "both.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "model"), "elastic");
  // With several sources the attributes carry a prefix, source1_ and on, counted from 1 in the
  // order of the list.
  EXPECT_EQ(number_attribute(file, "sources"), 2);
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "source1_kind"), "fault");
  EXPECT_EQ(number_attribute(file, "source1_strike"), 87);
  // The comparison is exact: the number must reach the file as the same double that the JSON text
  // gives.
  EXPECT_EQ(number_attribute(file, "source1_x"), -4.5);
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "source2_kind"), "chamber");
  EXPECT_EQ(number_attribute(file, "source2_volume"), -2e6);
  EXPECT_EQ(number_attribute(file, "source2_y"), 6);
  EXPECT_EQ(number_attribute(file, "cell"), 0.2);
  // The history names the cell, though the run did not give it, and leaves out -o.
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "history"), "slipkit model both.json --cell 0.2");
  nc_close(file);
  ASSERT_EQ(nc_open((dir.work() / "c.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
  // A single source's own command writes its attributes without a prefix.
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "kind"), "chamber");
  EXPECT_EQ(number_attribute(file, "depth"), 4);
  // Every parameter is written out with its default, so the line still gives the same grid if a
  // default changes later.
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "history"),
            "slipkit chamber --depth 4 --volume 1e+07 --x 0 --y 0 --poisson 0.25 --cell 0.2");
  nc_close(file);

  // Drawn as any elastic grid: the line of sight by default, arrows in metres.
  EXPECT_EQ(run_slipkit(dir, {"fringes", "-i", "both.nc", "-o", "f.png"}).status, 0);
  EXPECT_EQ(run_slipkit(dir, {"arrows", "-i", "c.nc", "-o", "a.png"}).out,
            "arrow scale: 20 pixels = 0.1 m\n");
}

// --lon and --lat (or "lon" and "lat") about --origin put a source where the
// map's projection puts that place.
TEST(ModelCommand, PlacesSourcesByLongitudeAndLatitude) {
  scratch_dir dir;
  // Places are given as longitude, then latitude. This one lies 0.1 degrees east and 0.05 south of
  // the origin, about 8 km and 5.6 km, so x is positive and y negative.
  const auto at = slipkit::map_point_of({10, 45}, {10.1, 44.95});
  ASSERT_TRUE(at);
  // The text must carry enough digits to read back as the same numbers, or b.out would be drawn
  // for a slightly different place.
  const std::string x = slipkit::number_text(at->x), y = slipkit::number_text(at->y);
  write_text(dir.work() / "placed.json", R"([{"kind": "chamber", "lon": 10.1, "lat": 44.95}])");
  // One chamber is placed in three ways, by options, by x and y, and by a model file. The fourth
  // run puts a fault at the same place and writes netCDF, whose attributes show the x and y it
  // used.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"chamber", "--origin", "10,45", "--lon", "10.1", "--lat", "44.95", "-o", "a.out"},
           {"chamber", "--x", x, "--y", y, "-o", "b.out"},
           {"model", "placed.json", "--origin", "10,45", "-o", "c.out"},
           {"elastic", "--origin", "10,45", "--lon", "10.1", "--lat", "44.95", "-o", "d.nc"}})
    ASSERT_EQ(run_slipkit(dir, args).status, 0) << args.back();
  EXPECT_EQ(read_bytes(dir.work() / "a.out"), read_bytes(dir.work() / "b.out"));
  EXPECT_EQ(read_bytes(dir.work() / "a.out"), read_bytes(dir.work() / "c.out"));
  int file = -1;
  ASSERT_EQ(nc_open((dir.work() / "d.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
  // The file records the projected position, equal to the last bit to what map_point_of returns.
  EXPECT_EQ(number_attribute(file, "x"), at->x);
  EXPECT_EQ(number_attribute(file, "y"), at->y);
  nc_close(file);
}

TEST(ModelCommand, RefusesBadModelsWithTheSourceAndTheReason) {
  std::string many = "[";
  // Counting from 0 up to and including 10000 makes 10001 sources, one more than a model takes.
  // The comma goes before each but the first, so the list is valid JSON and is refused for its
  // length alone.
  for (int i = 0; i <= 10000; ++i) many += std::string(i ? "," : "") + R"({"kind":"chamber"})";
  many += "]";
  const struct {
    // A plain pointer, so many must outlive the table that points into it.
    const char* contents;  // of m.json; null for the arguments alone
    std::vector<std::string> args;
    // The middle of the message; the loop adds the program's name before it and the hint at the
    // help after it. Columns count from 1: in [{"kind": "fault",} the comma is character 18 and
    // the stray brace 19.
    std::string message;
  } cases[] = {
      {R"([{"kind": "dyke"}])", {}, "m.json: source 1: kind: 'dyke' is no kind; the kinds are fault or chamber"},
      {R"([{"kind": "chamber"}, {"depth": 2}])", {}, "m.json: source 2: has no \"kind\"; the kinds are fault or chamber"},
      {R"([{"kind": "chamber", "dpth": 2}])", {},
       "m.json: source 1: no parameter 'dpth'; a chamber's are depth, volume, x, y and poisson"},
      {R"([{"kind": "fault", "cell": 2}])", {},
       "m.json: source 1: no parameter 'cell'; a fault's are strike, dip, rake, slip, opening, "
       "length, width, top, poisson, x and y (the cell is --cell's)"},
      {R"([{"kind": "fault"}, {"kind": "chamber"}, {"kind": "chamber", "depth": 0}])", {},
       "m.json: source 3: depth: 0 is out of range: more than 0 and at most 1e+07 km"},
      {R"([{"kind": "fault", "dip": "45"}])", {}, "m.json: source 1: dip: a string is not a number"},
      {R"([{"kind": "chamber", "lon": 10, "lat": 45}])", {},
       "m.json: source 1: no parameter 'lon'; a chamber's are depth, volume, x, y and poisson "
       "(lon and lat need --origin)"},
      {R"([{"kind": "chamber", "lon": 10}])", {"--origin", "10,45"}, "m.json: source 1: lon without lat"},
      {R"([{"kind": "chamber", "lon": 10, "lat": 45, "x": 1}])", {"--origin", "10,45"},
       "m.json: source 1: both lon and lat, and x or y: give one place"},
      {R"([7])", {}, "m.json: source 1: is a number, not an object"},
      {"[]", {}, "m.json: an empty list: a model needs at least one source"},
      {R"({"kind": "fault"})", {}, "m.json: is an object, not a list of sources ([{\"kind\": ...}, ...])"},
      {"[{\"kind\": \"fault\",}]", {},
       "m.json: not JSON: parse error at line 1, column 19: syntax error while parsing object key - "
       "unexpected '}'; expected string literal"},
      {"", {}, "m.json: not JSON: parse error at line 1, column 1: syntax error while parsing value - "
               "unexpected end of input; expected '[', '{', or a literal"},
      {many.c_str(), {}, "m.json: 10001 sources, more than the 10000 a model takes"},
      {R"([{"kind": "chamber"}])", {"--cell", "0"},
       "--cell: '0' is out of range: more than 0 and at most 195.3125 km"},
      {nullptr, {"chamber", "--volume", "1e14"},
       "--volume: '1e14' is out of range: from -1e+13 to 1e+13 m^3"},
      {nullptr, {"chamber", "--lon", "10", "--lat", "45"}, "--lon and --lat need --origin, the map centre's place"},
      {nullptr, {"chamber", "--origin", "10,45", "--lon", "10"}, "--lon needs --lat"},
      {nullptr, {"elastic", "--origin", "10,45", "--lon", "10", "--lat", "45", "--x", "2"},
       "--lon and --lat place the source: give them or --x and --y"},
      {nullptr, {"elastic", "--origin", "0,0", "--lon", "180", "--lat", "0"},
       "--lon, --lat: 180,0 is about the origin's antipode, where the map has no direction"},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    if (c.contents) write_text(dir.work() / "m.json", c.contents);
    // Taken after m.json is written, so any difference later is the command's doing.
    const auto before = tree(dir.work());
    std::vector<std::string> args = c.args;
    // Cases with contents run the model command with their args as further options; the others
    // already start with their command. Either way the first word is the command that the hint
    // names.
    if (c.contents) args.insert(args.begin(), {"model", "m.json"});
    const std::string command = args.front();
    const run_result r = run_slipkit(dir, args);
    // Status 2 stands for bad input or options, unlike the 1 for a file that cannot be read,
    // below.
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, "slipkit: " + c.message + "; see 'slipkit " + command + " --help'\n");
    EXPECT_EQ(tree(dir.work()), before) << "no file written";
  }
  const run_result missing = run_slipkit(dir, {"model", "none.json"});
  EXPECT_EQ(missing.status, 1);
  // A file that cannot be read gets the system's reason and no hint at the help, since the usage
  // was right.
  EXPECT_EQ(missing.err, "slipkit: cannot read none.json: No such file or directory\n");
  // A folder exists, so it must fail with a reason of its own, not as a missing file.
  fs::create_directory(dir.work() / "folder.json");
  EXPECT_EQ(run_slipkit(dir, {"model", "folder.json"}).err,
            "slipkit: cannot read folder.json: Is a directory\n");
}

TEST(ChamberCommand, HelpListsTheChambersParameters) {
  scratch_dir dir;
  const std::string help = run_slipkit(dir, {"chamber", "--help"}).out;
  // Only pieces of the help are looked for, so its layout and order may change while names, ranges
  // and defaults must stay.
  for (const char* line :
       {"--depth NUMBER", "Depth: of the chamber's centre (more than 0 and at most 1e+07 km; default 4 km)",
        "--volume NUMBER", "default 1e+07 m^3", "--poisson NUMBER", "--lon DEGREES", "--cell NUMBER"})
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  const std::string model_help = run_slipkit(dir, {"model", "--help"}).out;
  EXPECT_NE(model_help.find("FILE"), std::string::npos);
}

}  // namespace
