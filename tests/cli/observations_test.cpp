// Measured maps and stations through the tool: radar maps written by GDAL in
// lon/lat and UTM, north-up and south-up, packed and with nodata, placed where
// the model says; grids from other tools drawn as the kit's own; the misfit of
// a model against its own motion; and the refusals.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <sstream>

#include "cli_support.hpp"
#include "slipkit/elastic.hpp"

namespace {

// The fault's flags, and its grid's with the lattice's cell.
const std::vector<std::string> thrust_fault = {"--strike", "30", "--dip", "40", "--rake", "90",
                                               "--top", "2"};
const std::vector<std::string> thrust = {"--strike", "30", "--dip", "40", "--rake", "90",
                                         "--top", "2", "--cell", "0.25"};

// The in-process twin of the thrust flags, from which RadarMap builds its reference model. The two
// must change together, or the tests compare two different faults. Slip is left at its default
// here, as it is in the flags and in model.json.
elastic_fault thrust_value() {
  elastic_fault f = default_elastic_fault();
  f.strike = 30;
  f.dip = 40;
  f.rake = 90;
  f.top = 2;
  f.cell = 0.25;
  return f;
}

// Takes args by value, so the shared constants stay as they are and calls can be nested to join
// several lists.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The first three columns of a row. The value is in metres, since it is compared with the model's
// up directly.
struct point {
  double x, y, value;
};

// The points of reduce's CSV.
std::vector<point> points_of(const std::string& csv) {
  std::vector<point> points;
  std::istringstream lines(csv);
  std::string line;
  // The first line is dropped unread, so text without a header would lose its first point.
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    // Zeroed first, so a field that does not parse leaves zeros instead of stray memory; the line
    // still yields a point.
    point p{};
    char comma;
    std::istringstream fields(line);
    // The separators are read into comma and not checked, and whatever follows the third field is
    // ignored.
    fields >> p.x >> comma >> p.y >> comma >> p.value;
    points.push_back(p);
  }
  return points;
}

// The up map of the thrust, about 10,45, made by the tool and cut to one band by GDAL.
class RadarMap : public testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp also keeps the test body from running, so the tests below
    // can count on g.tif and up.tif.
    if (!installed("gdalwarp") || !installed("gdal_translate"))
      GTEST_SKIP() << "GDAL's tools are not installed";
    // The origin ties the centre of the lattice to 10 E, 45 N. The tests must pass the same origin
    // when reading the map, or the points land away from the model's coordinates.
    ASSERT_EQ(run_slipkit(dir, with(with({"elastic"}, thrust), {"--origin", "10,45", "-o", "g.tif"}))
                  .status,
              0);
    // Bands 1 to 3 are east, north and up. The three-band g.tif stays in place, as the refusals
    // need it too.
    ASSERT_EQ(run_shell(dir, "gdal_translate -q -b 3 g.tif up.tif").status, 0);
  }

  // The model's up at the lattice point nearest to (x, y), or at one of the
  // four about it: a map resampled by nearest neighbour holds one of them.
  bool near_lattice_value(double x, double y, double value, double tolerance) const {
    // Columns grow eastward and rows southward, with the centre at 256, 256. With a cell of 0.25,
    // x = 1.1 gives column 260.4 and y = -0.6 gives row 258.4, so the candidates are x 1 or 1.25
    // and y -0.5 or -0.75.
    const double c = x / f.cell + 256, r = 256 - y / f.cell;
    // For a whole column or row, floor and ceil agree and the same place is tried twice, which
    // does no harm.
    for (const double column : {std::floor(c), std::ceil(c)})
      for (const double row : {std::floor(r), std::ceil(r)}) {
        // Rounded to float because the map holds floats. Near 0.5 m the rounding alone can reach
        // about 3e-8, far above the tolerance of 1e-9.
        const float up = static_cast<float>(
            model.at((column - 256) * f.cell, (256 - row) * f.cell).up);
        if (std::abs(up - value) <= tolerance) return true;
      }
    return false;
  }

  scratch_dir dir;
  // Must stay declared before model, which is built from it; members are initialised in the order
  // of declaration.
  elastic_fault f = thrust_value();
  elastic_model model{f};
};

// Each row turns up.tif into another form of the same map and reads it back through reduce. The
// points must then match the model at their own coordinates, so a shifted, flipped or wrongly
// unpacked map fails.
TEST_F(RadarMap, PlacesEveryPixelWhereTheModelHasItsValue) {
  // Scaled to Int16 so that 1 m is 32767.
  const std::string packed = " -ot Int16 -scale -1 1 -32767 32767 -a_scale 3.0518509475997192e-05 "
                             "-a_offset 0 -a_nodata -32768 ";
  const struct {
    const char* name;
    std::string make;  // the map m.tif or m.nc from up.tif
    // In metres. The packed map needs more room: its step is 1/32767, about 3.05e-5, so rounding
    // to a step can be off by 1.53e-5, just under 2e-5.
    double tolerance;
    // Holds for the plain copy only. A warped pixel takes the value of a lattice point near it,
    // but its own centre lies between lattice points.
    bool exact_place;  // every pixel on a lattice point
  } maps[] = {
      {"the kit's own projection", "cp up.tif m.tif", 1e-9, true},
      {"lon/lat", "gdalwarp -q -overwrite -t_srs EPSG:4326 -r near -ts 160 120 -dstnodata -9999 up.tif m.tif",
       1e-9, false},
      {"UTM 32N", "gdalwarp -q -overwrite -t_srs EPSG:32632 -r near -ts 150 150 -dstnodata -9999 up.tif m.tif",
       1e-9, false},
      {"lon/lat, packed in Int16 with nodata",
       ("gdalwarp -q -overwrite -t_srs EPSG:4326 -r near -ts 160 120 -dstnodata -9999 up.tif w.tif && "
        "gdal_translate -q" + packed + "w.tif m.tif"),
       2e-5, false},
      // GDAL's netCDF holds rows from the south, with a _FillValue.
      {"netCDF lon/lat, rows from the south",
       "gdalwarp -q -overwrite -t_srs EPSG:4326 -r near -ts 160 120 -dstnodata -9999 up.tif w.tif && "
       "gdal_translate -q -of netCDF w.tif m.nc",
       1e-9, false},
  };
  for (const auto& m : maps) {
    SCOPED_TRACE(m.name);
    // Both names are cleared because the choice below goes by whether m.nc exists; one left from
    // an earlier row would be read in place of the new m.tif.
    std::filesystem::remove(dir / "m.tif");
    std::filesystem::remove(dir / "m.nc");
    const run_result made = run_shell(dir, m.make);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string file = std::filesystem::exists(dir / "m.nc") ? "m.nc" : "m.tif";
    // Threshold 0 and smallest 1 ask for points down to single pixels. The comparison is with
    // single lattice values, which the mean of a block would not match.
    const run_result r = run_slipkit(dir, {"reduce", "-i", file, "--origin", "10,45",
                                           "--threshold", "0", "--smallest", "1", "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<point> points = points_of(r.out);
    // Keeps the check from passing on a nearly empty result. The warped maps have 19200 or 22500
    // pixels, some of them nodata around the edge.
    ASSERT_GT(points.size(), 10000u);
    // Misses are counted and reported once, not with one failure for each of thousands of points.
    std::size_t off = 0;
    for (const point& p : points) {
      if (m.exact_place) {
        const double c = p.x / f.cell + 256, row = 256 - p.y / f.cell;
        EXPECT_NEAR(c, std::round(c), 1e-6);
        EXPECT_NEAR(row, std::round(row), 1e-6);
      }
      off += !near_lattice_value(p.x, p.y, p.value, m.tolerance);
    }
    EXPECT_EQ(off, 0u);
  }
}

TEST_F(RadarMap, MisfitOfTheModelAgainstItsOwnMotionIsZero) {
  // Stations at a few places with the model's motion in mm and sigmas.
  std::string csv = "# the thrust's own motion\nstation,x,y,east_mm,north_mm,up_mm,sigma_east_mm,"
                    "sigma_north_mm,sigma_up_mm\n";
  // Five stations with three components each make the 15 data expected in the table.
  const double places[][2] = {{-20, 5}, {3, -7}, {12, 18}, {30, -25}, {-8, -30}};
  for (const auto& [x, y] : places) {
    const enu_displacement d = model.at(x, y);
    std::ostringstream row;
    // 17 significant digits bring a double back exactly from its decimal, so the text adds no
    // misfit of its own.
    row.precision(17);
    // The model's motion is in metres and the columns are in mm, hence the factor 1e3.
    row << "S" << x << "," << x << "," << y << "," << d.east * 1e3 << "," << d.north * 1e3
        << "," << d.up * 1e3 << ",1,1,2\n";
    csv += row.str();
  }
  write_text(dir / "stations.csv", csv);
  // Incidence 0 looks straight up: the line of sight is up.
  const run_result r =
      run_slipkit(dir, with(with({"misfit"}, thrust_fault), {"--stations", "stations.csv", "--los", "up.tif",
                                     "--incidence", "0", "--origin", "10,45"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // 262144 is 512 x 512, the whole map. It has no sigmas, so its chi-square is a dash. Its floats
  // differ slightly from the model's doubles, but by too little to show in three decimals of a mm.
  EXPECT_EQ(r.out,
            "set\tdata\trms_mm\texplained\tchi_square\n"
            "stations.csv\t15\t0.000\t1.0000\t0.000\n"
            "up.tif\t262144\t0.000\t1.0000\t-\n");
  // The same fault as a model file of sources.
  write_text(dir / "model.json", R"([{"kind": "fault", "strike": 30, "dip": 40, "rake": 90, "top": 2}])");
  // The file gives no slip, like the flags, so both runs rest on the same default and the whole
  // output must agree.
  const run_result from_file =
      run_slipkit(dir, {"misfit", "--model", "model.json", "--stations", "stations.csv", "--los",
                        "up.tif", "--incidence", "0", "--origin", "10,45"});
  EXPECT_EQ(from_file.out, r.out) << from_file.err;
  const run_result both =
      run_slipkit(dir, {"misfit", "--model", "model.json", "--slip", "2", "--los", "up.tif"});
  // Status 2 is for a wrong command line; the unreadable table further down gives 1.
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "slipkit: --slip: the fault's flags are for a model without --model; see "
                      "'slipkit misfit --help'\n");
  // The pictures, and none when a file is refused.
  const run_result drawn = run_slipkit(
      dir, with(with({"misfit"}, thrust_fault), {"--stations", "stations.csv", "--los", "up.tif",
                                           "--incidence", "0", "--origin", "10,45",
                                           "--pictures", "fit"}));
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  // A PNG file starts with the byte 0x89 and then the letters PNG, so the comparison begins at the
  // second byte.
  for (const char* picture : {"fit-stations.png", "fit-los1.png"})
    EXPECT_EQ(read_text(dir / picture).substr(1, 3), "PNG") << picture;
  write_text(dir / "bad.csv", "station,x,y,east,north\nA,1,2,0.1,oops\n");
  const run_result refused = run_slipkit(
      dir, with(with({"misfit"}, thrust_fault), {"--stations", "bad.csv", "--los", "up.tif",
                                           "--incidence", "0", "--origin", "10,45",
                                           "--pictures", "bad"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("slipkit: bad.csv: line 2: ")) << refused.err;
  // The map in this run is good and could have been drawn. Its picture must be missing all the
  // same, which shows that the tables are checked before pictures are written.
  EXPECT_FALSE(std::filesystem::exists(dir / "bad-los1.png"));
  // A slip of 2 m explains less of the same data.
  const run_result twice = run_slipkit(
      dir, with(with({"misfit"}, thrust_fault), {"--slip", "2", "--los", "up.tif", "--incidence", "0",
                         "--origin", "10,45"}));
  ASSERT_EQ(twice.status, 0) << twice.err;
  // Only the rms column can match this pattern: explained has four decimals and the map's
  // chi-square is a dash.
  EXPECT_EQ(twice.out.find("\t0.000\t"), std::string::npos) << twice.out;
}

TEST_F(RadarMap, WhatIsNoMapIsRefusedWithTheReason) {
  // Makes one file for each kind of refusal. For bare.tif, the BASELINE profile leaves out the
  // GeoTIFF tags, and turning PAM off keeps GDAL from saving the georeferencing in a side file.
  ASSERT_EQ(run_shell(dir,
                      "gdal_translate -q -ot Byte -scale -b 1 -b 1 -b 1 -colorinterp "
                      "red,green,blue up.tif rgb.tif 2>/dev/null && "
                      "gdal_translate -q -ot Int16 up.tif int.tif 2>/dev/null && "
                      "gdal_translate -q --config GDAL_PAM_ENABLED NO -co PROFILE=BASELINE "
                      "up.tif bare.tif && gdalwarp -q -overwrite -t_srs EPSG:4326 up.tif lonlat.tif")
                .status,
            0);
  // On Linux a directory can be opened for reading and fails only at the read, so code that checks
  // just the open would see an empty table.
  std::filesystem::create_directory(dir / "folder.csv");
  // g.tif can stand in as a look file because it has three bands, but its vectors are
  // displacements of a few millimetres, not of length 1. up.txt is not created at all: its name
  // alone must be refused.
  const struct {
    std::vector<std::string> args;
    std::string message;  // the whole line, or its start
  } cases[] = {
      {{"reduce", "-i", "rgb.tif", "--origin", "10,45"},
       "slipkit: rgb.tif: its band 1 is a picture's colour, not measured values\n"},
      {{"reduce", "-i", "int.tif", "--origin", "10,45"},
       "slipkit: int.tif: it holds integers with no scale or offset: a picture or a "
       "classification, not measured values\n"},
      {{"reduce", "-i", "bare.tif", "--origin", "10,45"},
       "slipkit: bare.tif: it has no georeferencing, so its pixels have no place\n"},
      {{"reduce", "-i", "lonlat.tif"},
       "slipkit: lonlat.tif: it is in WGS 84; give --origin LON,LAT to place it on the kit's "
       "map\n"},
      {{"reduce", "-i", "g.tif", "--origin", "10,45"},
       "slipkit: g.tif: it has 3 bands: a map is one band of values, or four with its look "
       "vectors east, north and up\n"},
      {{"reduce", "-i", "up.tif", "--look", "g.tif", "--origin", "10,45"},
       "slipkit: g.tif: its look vector at pixel 0, 0 has length 0.004"},
      {{"reduce", "-i", "up.txt"},
       "slipkit: up.txt names no format of a map: use .nc (netCDF) or .tif (GeoTIFF); see "
       "'slipkit reduce --help'\n"},
      {{"misfit", "--los", "up.tif", "--los", "up.tif", "--heading", "1", "--heading", "2",
        "--heading", "3", "--origin", "10,45"},
       "slipkit: --heading is given 3 times for 2 maps: give it once for all, or once for each "
       "--los in turn; see 'slipkit misfit --help'\n"},
      {{"misfit"}, "slipkit: give --stations or --los, or both; see 'slipkit misfit --help'\n"},
      // A folder is no table, not an empty one.
      {{"misfit", "--stations", "folder.csv"}, "slipkit: cannot read folder.csv: Is a directory\n"},
      {{"misfit", "--los", "folder.csv"}, "slipkit: cannot read folder.csv: Is a directory\n"},
      {{"reduce", "-i", "up.tif", "--picture", "leaves.txt"},
       "slipkit: --picture: 'leaves.txt' is not a .png; see 'slipkit reduce --help'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const run_result r = run_slipkit(dir, with(c.args, {"-o", "points.csv"}));
    // The misfit rows are judged by a second run with just their own arguments; the run above adds
    // -o, which is there for reduce.
    const run_result m = c.args[0] == "misfit" ? run_slipkit(dir, c.args) : r;
    EXPECT_TRUE(m.err.starts_with(c.message)) << m.err;  // a message ends in "\n"
    // The rows mix wrong command lines with unusable files, whose statuses differ, so only failure
    // is asked for.
    EXPECT_NE(m.status, 0);
    // A refusal must leave no output behind. All rows share one folder, so a file left by one
    // would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(dir / "points.csv"));
  }
}

}  // namespace

namespace {

// ASSERT_EQ needs a function that returns void. On failure it leaves this helper only: the test is
// marked failed, but the caller goes on.
void nc_ok(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// Reads a whole variable, with a 2-D one flattened row by row. count must cover all its values, as
// netCDF is not told the size of the buffer. The result is empty if the variable is missing or
// cannot be read.
std::vector<double> doubles_of(int file, const char* name, std::size_t count) {
  int variable = -1;
  std::vector<double> values(count);
  if (nc_inq_varid(file, name, &variable) != NC_NOERR ||
      nc_get_var_double(file, variable, values.data()) != NC_NOERR)
    values.clear();
  return values;
}

// The kit's grid as another tool may write it: dimensions (x, y), y from the
// north, and the components packed in 64-bit integers (2^-60 m a step, about
// an offset of 0.5 m), which hold every float of the grid exactly.
void write_reshaped(const fs::path& from, const fs::path& to) {
  int in = -1;
  nc_ok(nc_open(from.c_str(), NC_NOWRITE, &in));
  const std::size_t n = 512;
  const std::vector<double> x = doubles_of(in, "x", n), y = doubles_of(in, "y", n);
  std::vector<std::vector<double>> parts;
  // Each part is stored as [y * n + x] with the south row first, the layout that the repacking
  // loop relies on.
  for (const char* name : {"east", "north", "up"}) parts.push_back(doubles_of(in, name, n * n));
  nc_close(in);
  int out = -1, dims[2], x_var, y_var;
  // The netCDF-4 format is needed for NC_INT64, which the classic format does not have.
  nc_ok(nc_create(to.c_str(), NC_NETCDF4 | NC_CLOBBER, &out));
  nc_ok(nc_def_dim(out, "x", n, &dims[0]));
  nc_ok(nc_def_dim(out, "y", n, &dims[1]));
  nc_ok(nc_def_var(out, "x", NC_DOUBLE, 1, &dims[0], &x_var));
  nc_ok(nc_def_var(out, "y", NC_DOUBLE, 1, &dims[1], &y_var));
  // The length counts the characters without the closing zero: 2 for km here, and 7 for elastic
  // below.
  nc_ok(nc_put_att_text(out, x_var, "units", 2, "km"));
  nc_ok(nc_put_att_text(out, y_var, "units", 2, "km"));
  // A 64-bit integer at this step reaches 8 m either side of the offset. A value of 0.25 m becomes
  // (0.25 - 0.5) * 2^60 = -2^58, with nothing lost.
  const double scale = std::ldexp(1.0, -60), offset = 0.5;
  int variables[3];
  const char* names[] = {"east", "north", "up"};
  for (int k = 0; k < 3; ++k) {
    nc_ok(nc_def_var(out, names[k], NC_INT64, 2, dims, &variables[k]));
    nc_ok(nc_put_att_double(out, variables[k], "scale_factor", NC_DOUBLE, 1, &scale));
    nc_ok(nc_put_att_double(out, variables[k], "add_offset", NC_DOUBLE, 1, &offset));
  }
  nc_ok(nc_put_att_text(out, NC_GLOBAL, "model", 7, "elastic"));
  nc_ok(nc_enddef(out));
  // The axis is reversed together with the rows in the loop below. Turning only one of them would
  // give a file that really is upside down.
  std::vector<double> north_first(y.rbegin(), y.rend());
  nc_ok(nc_put_var_double(out, x_var, x.data()));
  nc_ok(nc_put_var_double(out, y_var, north_first.data()));
  for (int k = 0; k < 3; ++k) {
    std::vector<long long> packed(n * n);
    // Transposes and flips in one pass. For i = 0, j = 0, the north-west corner, the source index
    // is 511 * 512 + 0 = 261632 and the target is 0.
    for (std::size_t i = 0; i < n; ++i)      // x
      for (std::size_t j = 0; j < n; ++j)    // y, from the north
        packed[i * n + j] = std::llround((parts[k][(n - 1 - j) * n + i] - offset) / scale);
    nc_ok(nc_put_var_longlong(out, variables[k], packed.data()));
  }
  // Closing writes out what is still buffered, which must happen before the tool opens the file in
  // its own process.
  nc_ok(nc_close(out));
}

TEST(GridFromAnotherTool, FlippedTransposedAndPackedDrawsAsTheOriginal) {
  scratch_dir dir;
  ASSERT_EQ(run_slipkit(dir, with(with({"elastic"}, thrust), {"-o", "g.nc"})).status, 0);
  write_reshaped(dir / "g.nc", dir / "other.nc");
  for (const char* picture : {"fringes", "arrows"}) {
    SCOPED_TRACE(picture);
    ASSERT_EQ(run_slipkit(dir, {picture, "-i", "g.nc", "-o", "a.png"}).status, 0);
    const run_result r = run_slipkit(dir, {picture, "-i", "other.nc", "-o", "b.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print the bytes of both pictures.
    EXPECT_TRUE(read_bytes(dir / "a.png") == read_bytes(dir / "b.png"));
  }
}

}  // namespace

namespace {

// Runs reduce with its default settings, which the history attribute below must spell out although
// they were not on the command line.
TEST_F(RadarMap, ReducedPointsAreTheSameInCsvAndNetcdf) {
  for (const char* out : {"p.csv", "p.nc"})
    ASSERT_EQ(run_slipkit(dir, {"reduce", "-i", "up.tif", "--origin", "10,45", "-o", out})
                  .status,
              0);
  const std::vector<point> csv = points_of(read_text(dir / "p.csv"));
  ASSERT_GT(csv.size(), 50u);
  int file = -1, dimension = -1;
  ASSERT_EQ(nc_open((dir / "p.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
  std::size_t count = 0;
  ASSERT_EQ(nc_inq_dimid(file, "point", &dimension), NC_NOERR);
  nc_inq_dimlen(file, dimension, &count);
  // Must hold before the loop below, which uses one index for both files.
  ASSERT_EQ(count, csv.size());
  const std::vector<double> x = doubles_of(file, "x", count), value = doubles_of(file, "value", count);
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "history"),
            "slipkit reduce -i up.tif --origin 10,45 --threshold 1e-06 --smallest 4 --largest 256 "
            "--valid-share 0.5");
  nc_close(file);
  for (std::size_t k = 0; k < count; ++k) {
    // Exact equality asks two things of the CSV: the same order of points as the netCDF file, and
    // enough digits to bring each double back.
    EXPECT_EQ(x[k], csv[k].x);
    EXPECT_EQ(value[k], csv[k].value);
  }
}

}  // namespace

namespace {

TEST(GridFromAnotherTool, APackedGeotiffDrawsAsTheOriginal) {
  if (!installed("gdal_translate")) GTEST_SKIP() << "gdal_translate is not installed";
  scratch_dir dir;
  ASSERT_EQ(run_slipkit(dir, with(with({"elastic"}, thrust), {"-o", "g.tif"})).status, 0);
  // 2^-30 m a step: every float of the grid comes back.
  ASSERT_EQ(run_shell(dir, "gdal_translate -q -ot Int32 -scale -1 1 -1073741824 1073741824 "
                           "-a_scale 9.313225746154785e-10 -a_offset 0 g.tif packed.tif 2>/dev/null")
                .status,
            0);
  // The packing takes 1 m to 2^30 and the stored scale is 2^-30, so 0.5 m is held as 536870912 and
  // reads back as 0.5. The pictures can therefore be compared byte for byte.
  ASSERT_EQ(run_slipkit(dir, {"fringes", "-i", "g.tif", "-o", "a.png"}).status, 0);
  ASSERT_EQ(run_slipkit(dir, {"fringes", "-i", "packed.tif", "-o", "b.png"}).status, 0);
  EXPECT_TRUE(read_bytes(dir / "a.png") == read_bytes(dir / "b.png"));
}

}  // namespace
