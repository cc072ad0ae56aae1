// slipkit elastic and the drawing flags: the grid in both formats, read back
// by netCDF-C and the field's tools, and the pictures against their rules.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <sstream>

#include "cli_support.hpp"
#include "slipkit/arrows.hpp"
#include "slipkit/elastic.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/parallel_fill.hpp"

namespace {

// A normal fault striking 87: an east-west fault whose ground moves mostly
// north and south, and up and down.
const std::vector<std::string> normal_fault = {"--strike", "87", "--dip", "60", "--rake", "-90",
                                               "--slip", "2", "--top", "0.5"};

// Takes the base list by value, so the shared normal_fault list and each case's own flags stay
// unchanged; the extra arguments land after the base ones, in the order given.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The same fault as the normal_fault flags, as a value for calling the library directly. The two
// must be changed together: tests compare what the command wrote from the flags with what the
// library computes from this. Fields not set here keep their defaults, as flags not given do on
// the command line.
elastic_fault normal_fault_value() {
  elastic_fault f = default_elastic_fault();
  f.strike = 87;
  f.dip = 60;
  f.rake = -90;
  f.slip = 2;
  f.top = 0.5;
  return f;
}

// The pixels of one of the kit's TIFF pictures: its last 262,144 bytes.
std::vector<std::uint8_t> tiff_pixels(const fs::path& file) {
  // The copy starts image_pixels bytes before the end of the file, so the file must be at least
  // that long. Callers first assert that the command which writes it exited with 0.
  const auto bytes = read_bytes(file);
  std::vector<std::uint8_t> pixels(image_pixels);
  std::memcpy(pixels.data(), bytes.data() + bytes.size() - image_pixels, image_pixels);
  return pixels;
}

// Writes one fault in both formats into a scratch directory, afresh for each test, since
// GoogleTest builds a new fixture every time. The tests use the grid read back from e.out as the
// reference for e.nc and for the pictures.
class ElasticGrid : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_slipkit(dir, with({"elastic", "-o", "e.out"}, normal_fault)).status, 0);
    ASSERT_EQ(run_slipkit(dir, with({"elastic", "-o", "e.nc"}, normal_fault)).status, 0);
    // The grid can be read only once the command has written it, hence the optional. If an
    // assertion above fails, GoogleTest does not run the test body, so the tests can use the grid
    // without checking that it is there.
    grid.emplace(read_disp_grid(dir / "e.out"));
  }

  scratch_dir dir;
  std::optional<grid_file> grid;
};

TEST_F(ElasticGrid, OutHoldsTheModelAsClassicRecords) {
  const auto filled = allocate_disp_grid();
  fill_elastic_grid_parallel(normal_fault_value(), *filled, 1);
  EXPECT_EQ(read_bytes(dir / "e.out"), encode(*filled).bytes);
  // u is down the picture (south), v east, w up, in metres.
  const elastic_model model(normal_fault_value());
  // Row 256, column 256 is the origin and a cell is 0.2 km. Columns grow eastward but rows grow
  // southward, so row 200, column 300 lies at 8.8 km east and 11.2 km north. The other points take
  // in the origin, the north-east corner and the south-west quarter.
  for (const auto& [row, column] : {std::pair{256, 256}, {200, 300}, {0, 511}, {400, 17}}) {
    const enu_displacement d = model.at((column - 256) * 0.2, (256 - row) * 0.2);
    const disp_vector record = grid->view().at(row, column);
    // Exact equality is meant: the model answers in double, and the record must be that answer
    // rounded once to float. The sign turns because u counts southward while the model counts
    // northward.
    EXPECT_EQ(record.u, static_cast<float>(-d.north));
    EXPECT_EQ(record.v, static_cast<float>(d.east));
    EXPECT_EQ(record.w, static_cast<float>(d.up));
  }
  // Striking 87, the fault dips south: its hanging wall, south of the trace, drops.
  EXPECT_LT(grid->view().at(256 + 10, 256).w, 0);
  // Ten rows are 2 km, so this compares points 2 km south and 2 km north of the origin, on either
  // side of the trace.
  EXPECT_LT(grid->view().at(256 + 10, 256).w, grid->view().at(256 - 10, 256).w);
}

TEST_F(ElasticGrid, NetcdfHoldsMetresOnKilometresWithEveryParameter) {
  int file = -1;
  ASSERT_EQ(nc_open((dir / "e.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
  int x_id, y_id;
  ASSERT_EQ(nc_inq_varid(file, "x", &x_id), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(file, "y", &y_id), NC_NOERR);
  std::vector<double> x(512), y(512);
  nc_get_var_double(file, x_id, x.data());
  nc_get_var_double(file, y_id, y.data());
  // The axes are not symmetric, because index 256 is the centre of 512 points: x runs from -51.2
  // to 51 km. The expected values are written as products so that they round as a double index
  // times cell does; a literal such as -51.2 could differ in the last bit.
  EXPECT_EQ(x[0], -256 * 0.2);
  EXPECT_EQ(x[511], 255 * 0.2);
  EXPECT_EQ(y[0], -255 * 0.2) << "increasing: the first row is the south edge";
  EXPECT_EQ(y[511], 256 * 0.2);
  // Mismatches are counted and checked once after the loops, so a wrong layout gives one failure
  // rather than up to 786,432.
  std::size_t wrong = 0;
  for (const char* name : {"east", "north", "up"}) {
    int id = -1;
    ASSERT_EQ(nc_inq_varid(file, name, &id), NC_NOERR) << name;
    EXPECT_EQ(text_attribute(file, id, "units"), "m") << name;
    std::vector<float> values(lattice_points);
    nc_get_var_float(file, id, values.data());
    for (int j = 0; j < 512; ++j)
      for (int i = 0; i < 512; ++i) {
        // The file's rows start at the south edge and the grid's at the north, so j = 0 reads grid
        // row 511, which is y = (256 - 511) x 0.2 = -51 km.
        const disp_vector d = grid->view().at(511 - j, i);
        // The first letter of the variable's name picks the component; north is u with its sign
        // turned.
        const float want = name[0] == 'e' ? d.v : name[0] == 'n' ? -d.u : d.w;
        // Comparing bytes is stricter than ==: it tells 0 from -0, so a u of 0 must be stored as a
        // north of -0.
        wrong += std::memcmp(&values[std::size_t(j) * 512 + i], &want, 4) != 0;
      }
  }
  EXPECT_EQ(wrong, 0u) << "the same floats as the .out grid";
  EXPECT_EQ(text_attribute(file, x_id, "units"), "km");
  EXPECT_EQ(text_attribute(file, y_id, "units"), "km");
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "model"), "elastic");
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "title"),
            "Ground displacement over a rectangular fault in an elastic half-space: strike 87, "
            "dip 60, rake -90 degrees, slip 2 m");
  // The history names every parameter, including those the command was not given, such as
  // --opening and --length, so the grid can be made again even if a default changes.
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "history"),
            "slipkit elastic --strike 87 --dip 60 --rake -90 --slip 2 --opening 0 --length 20 "
            "--width 10 --top 0.5 --poisson 0.25 --x 0 --y 0 --cell 0.2");
  const elastic_fault f = normal_fault_value();
  // The two tables are read in step: entry i of elastic_parameters names the attribute that must
  // hold the field at entry i of elastic_fields, so their order has to match.
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i) {
    // NaN equals nothing, itself included, so an attribute that could not be read also fails the
    // comparison below.
    double value = NAN;
    EXPECT_EQ(nc_get_att_double(file, NC_GLOBAL, std::string(elastic_parameters[i].name).c_str(),
                                &value),
              NC_NOERR);
    EXPECT_EQ(value, f.*elastic_fields[i]) << elastic_parameters[i].name;
  }
  nc_close(file);
}

// The field's tools see kilometres and metres, north up.
TEST_F(ElasticGrid, TheFieldsToolsReadItWithUnitsAndOrientation) {
  // Picks the python3 on the path if it can import both modules, and /usr/bin/python3 otherwise.
  // The text ends in "-c " so that the quoted script can be appended.
  const std::string python =
      "{ python3 -c 'import xarray, netCDF4' 2>/dev/null && P=python3 || P=/usr/bin/python3; }; $P -c ";
  // Prints two lines: the first is matched as text in the table below, the second is a number that
  // is parsed and compared with the grid. repr gives enough digits to recover the value exactly.
  const std::string script =
      "import xarray\n"
      "d = xarray.open_dataset('e.nc')\n"
      "print(d.x.units, d.up.units, float(d.x[0]), float(d.y[-1]))\n"
      "print(repr(float(d.up.sel(x=10.0, y=-20.0))))\n";
  const struct {
    const char* tool;
    std::string command;
    std::vector<std::string> lines;
  } readers[] = {
      {"gmt", "gmt grdinfo e.nc?up",
       {"x_min: -51.2 x_max: 51 x_inc: 0.2 name: distance east of the centre [km]",
        "y_min: -51 y_max: 51.2 y_inc: 0.2 name: distance north of the centre [km]",
        "name: upward displacement [m]"}},
      {"gdalinfo", "gdalinfo NETCDF:e.nc:up",
       {"Size is 512, 512", "Pixel Size = (0.200000000000000,-0.200000000000000)", "units=m"}},
      {"python3", python + shell_word(script), {"km m -51.2 51.2"}},
  };
  for (const auto& reader : readers) {
    // A tool that is not installed is passed over, so on a machine with none of them this test
    // passes without checking anything.
    if (!installed(reader.tool)) continue;
    const run_result r = run_shell(dir, reader.command);
    ASSERT_EQ(r.status, 0) << reader.tool << ": " << r.err;
    for (const std::string& line : reader.lines)
      EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  }
  if (installed("python3")) {
    const run_result r = run_shell(dir, python + shell_word(script));
    // Column 306 is 50 x 0.2 = 10 km east and row 356 is 100 x 0.2 = 20 km south, the point the
    // script selects.
    const float up = grid->view().at(256 + 100, 256 + 50).w;  // x 10 km, y -20 km
    // The number starts after the first newline, and strtod stops at the end of it.
    EXPECT_EQ(static_cast<float>(std::strtod(r.out.substr(r.out.find('\n') + 1).c_str(), nullptr)),
              up);
  }
}

// The fringe rule: floor(256 x value / cycle) mod 256, the value in double
// from the grid's floats; the line of sight towards a satellite on heading h
// looking right at incidence i is (-sin i cos h, sin i sin h, cos i).
std::vector<std::uint8_t> expected_fringes(const grid_view& view, int component, double cycle,
                                           double heading = -12, double incidence = 39) {
  const double h = heading * std::numbers::pi / 180, i = incidence * std::numbers::pi / 180;
  std::vector<std::uint8_t> pixels(image_pixels);
  for (int r = 0; r < 512; ++r)
    for (int c = 0; c < 512; ++c) {
      const disp_vector d = view.at(r, c);
      const double east = d.v, north = -double(d.u), up = d.w;
      // Any component other than 0 and 2 takes the line of sight, the only case that uses heading
      // and incidence.
      const double value = component == 0   ? east
                           : component == 2 ? up
                                            : -std::sin(i) * std::cos(h) * east +
                                                  std::sin(i) * std::sin(h) * north +
                                                  std::cos(i) * up;
      // floor, not a cast alone, keeps the steps even through zero. With value -0.01 and cycle
      // 0.05 the product is -51.2, which floors to -52 and becomes pixel 204; truncation would
      // give 205.
      const long long k = static_cast<long long>(std::floor(256 * value / cycle));
      // In C++ the remainder of a negative number is negative or zero, so 256 is added; the second
      // remainder brings a k of -256 back to 0 instead of 256.
      pixels[std::size_t(r) * 512 + c] = static_cast<std::uint8_t>(((k % 256) + 256) % 256);
    }
  return pixels;
}

// Pixels that differ: the test's own trigonometry may round the look vector
// differently in the last bit, which moves a pixel only where a value sits on
// a cycle's edge.
std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // b is read at every index of a, so it must be at least as long; both pictures here hold
  // image_pixels bytes.
  std::size_t n = 0;
  for (std::size_t k = 0; k < a.size(); ++k) n += a[k] != b[k];
  return n;
}

TEST_F(ElasticGrid, FringesFollowTheCycleRuleForEachComponent) {
  // Cycles are in metres, as the grid is. The wavelength is given in centimetres and one fringe is
  // half of it, since the path runs out and back: 23.6 cm gives 0.118 m. The heading of 0 for up
  // and east has no effect on the expected picture.
  const struct {
    std::vector<std::string> flags;
    int component;  // 0 east, 2 up, 3 line of sight
    double cycle, heading;
  } cases[] = {
      {{}, 3, 0.02773, -12},  // an elastic grid's default: the line of sight, C band
      {{"--component", "los", "--heading", "-168"}, 3, 0.02773, -168},
      {{"--component", "los", "--wavelength", "23.6"}, 3, 0.118, -12},
      {{"--component", "up", "--cycle", "0.05"}, 2, 0.05, 0},
      {{"--component", "east"}, 0, 0.02773, 0},
  };
  for (const auto& c : cases) {
    for (const char* input : {"e.nc", "e.out"}) {
      const run_result r =
          run_slipkit(dir, with({"fringes", "-i", input, "-o", "f.tif"}, c.flags));
      ASSERT_EQ(r.status, 0) << r.err;
      // Both input formats are held to the same expected picture, with 8 pixels of 262,144 allowed
      // for the rounding described above differing.
      EXPECT_LE(differing(tiff_pixels(dir / "f.tif"),
                          expected_fringes(grid->view(), c.component, c.cycle, c.heading)),
                8u)
          << input << " " << testing::PrintToString(c.flags);
    }
  }
}

TEST_F(ElasticGrid, ArrowsSayTheirScale) {
  const run_result r = run_slipkit(dir, {"arrows", "-i", "e.nc", "-o", "a.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected scale comes from the library's own functions, so this checks that the command
  // applies and reports that scale, not that the rounding rule itself is right.
  const double scale = round_scale(largest_sample_motion(grid->view()));
  EXPECT_EQ(r.out, "arrow scale: 20 pixels = " + [&] {
    std::ostringstream text;
    text << scale;
    return text.str();
  }() + " m\n");
  const auto png = read_bytes(dir / "a.png");
  // Built with an explicit length, because a PNG holds zero bytes that would end a C string early.
  const std::string bytes(reinterpret_cast<const char*>(png.data()), png.size());
  EXPECT_NE(bytes.find("tEXtComment"), std::string::npos);
  // The picture must carry the same sentence as the output, less its final newline. It can be
  // found by a plain search because a tEXt chunk is stored uncompressed.
  EXPECT_NE(bytes.find(r.out.substr(0, r.out.size() - 1)), std::string::npos);

  // 0 stands for no --scale flag, where the picture must match one drawn at the computed scale.
  // The 0.05 here and the "0.05" passed to the command must stay equal.
  for (const double given : {0.0, 0.05}) {
    std::vector<std::string> args = {"arrows", "-i", "e.out", "-o", "a.tif"};
    if (given > 0) args = with(args, {"--scale", "0.05"});
    ASSERT_EQ(run_slipkit(dir, args).status, 0);
    const auto image = std::make_unique<image8>();
    render_arrows(grid->view(), *image, [] { return true; }, given > 0 ? given : scale);
    EXPECT_EQ(tiff_pixels(dir / "a.tif"),
              std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.end()))
        << "scale " << given;
  }
}

TEST(ElasticCommand, RefusesImpossibleFaultsAndFlagsAsUsageErrors) {
  // Messages are compared whole, so a change of wording, limit or suggested value in the command
  // must be made here too. The "slipkit: " prefix and the final newline are added in the loop.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"elastic", "--dip", "95"},
       "--dip: '95' is out of range: more than 0 and at most 90 degrees; see 'slipkit elastic "
       "--help'"},
      {{"elastic", "--dip", "0"},
       "--dip: '0' is out of range: more than 0 and at most 90 degrees; see 'slipkit elastic "
       "--help'"},
      {{"elastic", "--length", "0"},
       "--length: '0' is out of range: more than 0 and at most 1e+07 km; see 'slipkit elastic "
       "--help'"},
      {{"elastic", "--width", "-2"},
       "--width: '-2' is out of range: more than 0 and at most 1e+07 km; see 'slipkit elastic "
       "--help'"},
      {{"elastic", "--top", "-1"},
       "--top: '-1' is out of range: from 0 to 1e+07 km; see 'slipkit elastic --help'"},
      {{"elastic", "--poisson", "0.5"},
       "--poisson: '0.5' is out of range: from 0 to less than 0.5; see 'slipkit elastic --help'"},
      {{"elastic", "--cell", "200"},
       "--cell: '200' is out of range: more than 0 and at most 195.3125 km; see 'slipkit "
       "elastic --help'"},
      {{"elastic", "--slip", "one"},
       "--slip: 'one' is not a decimal number; see 'slipkit elastic --help'"},
      {{"elastic", "-o", "e.png"},
       "-o: 'e.png' names no format of a grid: use .out, .nc or .tif; see 'slipkit elastic "
       "--help'"},
      {{"fringes", "-i", "classic.out", "--component", "los"},
       "--component: 'los' needs an elastic grid; 'classic.out' is a classic one, which has no "
       "vertical part and no unit; see 'slipkit fringes --help'"},
      {{"fringes", "-i", "classic.out", "--component", "sideways"},
       "--component: 'sideways' is no component; the components are east, north, up, los; see "
       "'slipkit fringes --help'"},
      {{"fringes", "-i", "classic.out", "--component", "e"},
       "--component: 'e' is no component; the components are east, north, up, los; see "
       "'slipkit fringes --help'"},
      {{"fringes", "-i", "classic.out", "--component", ""},
       "--component: '' is no component; the components are east, north, up, los; see "
       "'slipkit fringes --help'"},
      {{"fringes", "-i", "classic.out", "--heading", "10"},
       "--heading is for --component los; see 'slipkit fringes --help'"},
      {{"fringes", "-i", "classic.out", "--cycle", "0"},
       "--cycle: '0' is out of range: more than 0; see 'slipkit fringes --help'"},
      {{"arrows", "-i", "classic.out", "--scale", "-1"},
       "--scale: '-1' is out of range: more than 0; see 'slipkit arrows --help'"},
      // Lengths that would draw one blob or one colour.
      {{"fringes", "-i", "classic.out", "--cycle", "1e300"},
       "--cycle: '1e300' is more than 256 times the span of the grid's values, which would all "
       "take one colour; give 200 or less; see 'slipkit fringes --help'"},
      {{"fringes", "-i", "classic.out", "--cycle", "1e-300"},
       "--cycle: '1e-300' is so small against the grid's values that every point would wrap to "
       "one colour; give 5e-14 or more; see 'slipkit fringes --help'"},
      {{"arrows", "-i", "classic.out", "--scale", "1e-300"},
       "--scale: '1e-300' makes every arrow longer than the picture, one blob; give 0.0001 or "
       "more; see 'slipkit arrows --help'"},
      {{"arrows", "-i", "classic.out", "--scale", "50"},
       "--scale: '50' makes the longest arrow shorter than a pixel; give 20 or less; see "
       "'slipkit arrows --help'"},
  };
  scratch_dir dir;
  // The fringes and arrows cases read this grid, so it must exist before they run, and before the
  // snapshot below so that it does not count as a change.
  ASSERT_EQ(run_slipkit(dir, {"grid", "--type", "tr", "--strike", "30", "--alpha", "2", "-o",
                              "classic.out"})
                .status,
            0);
  const auto before = tree(dir.work());
  for (const auto& c : cases) {
    const run_result r = run_slipkit(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, "slipkit: " + c.message + "\n");
    // Checked after every case, so a refused command may neither leave a new output behind nor
    // alter the grid it was pointed at.
    EXPECT_EQ(tree(dir.work()), before) << "no file touched";
  }
}

// With no new flag a classic grid draws as fringemap draws it; its other
// component follows the classic phase too.
TEST(ElasticCommand, LeavesClassicGridsToTheClassicRule) {
  scratch_dir dir;
  // The shell text runs ahead of fringemap: it pipes one line of parameters into slipgrid, whose
  // grid fringemap then draws. This leaves slipgrid.out and fringemap.tif for the steps below.
  ASSERT_EQ(run_program_in(dir, FRINGEMAP_PATH, "", "printf 'tr 30 2\\n' | " +
                                                        shell_word(SLIPGRID_PATH) + " >/dev/null;")
                .status,
            0);
  ASSERT_EQ(run_slipkit(dir, {"fringes", "-o", "tool.tif"}).status, 0);
  // Here the whole files must match, header included, not just the pixels.
  EXPECT_EQ(read_bytes(dir / "tool.tif"), read_bytes(dir / "fringemap.tif"));
  ASSERT_EQ(run_slipkit(dir, {"fringes", "--component", "north", "--cycle", "0.25", "-o",
                              "north.tif"})
                .status,
            0);
  const grid_file grid = read_disp_grid(dir / "slipgrid.out");
  auto want = std::make_unique<image8>();
  // The expected picture comes straight from the library with the same component and cycle as the
  // flags. The third setting stays at its default, as no viewing flag is given.
  fill_cycle_raster(grid.view(), {grid_component::north, 0.25, {}}, *want);
  EXPECT_EQ(tiff_pixels(dir / "north.tif"),
            std::vector<std::uint8_t>(want->pixels.begin(), want->pixels.end()));
  // The counterpart of ArrowsSayTheirScale, where an elastic grid makes the command print its
  // scale.
  const run_result arrows = run_slipkit(dir, {"arrows"});
  EXPECT_EQ(arrows.out, "") << "a classic grid's arrows keep their classic scale unsaid";
}

}  // namespace
