// The grids the field's tools place on a map, checked by those tools: the
// netCDF's compression and units, the grid placed by --origin, the GeoTIFF
// grids; both read back by the tool; pipes; and the refusals and failures
// around them, with the format worker crashing or memory running out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cli_support.hpp"
#include "slipkit/grid_io.hpp"

namespace {

const std::vector<std::string> tr_30_2 = {"grid", "--type", "tr", "--strike", "30", "--alpha", "2"};
const std::vector<std::string> normal_fault = {"elastic", "--strike", "87", "--dip", "60",
                                               "--rake", "-90", "--slip", "2"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The command line of a slipkit run, for a shell pipeline.
std::string slipkit_line(const std::vector<std::string>& args) {
  std::string line = shell_word(SLIPKIT_PATH);
  for (const std::string& arg : args) {
    line += ' ';
    line += shell_word(arg);
  }
  return line;
}

// Debian's xarray lives under /usr/bin/python3, which another python3 on the
// PATH may hide.
const std::string python =
    "{ python3 -c 'import xarray, netCDF4' 2>/dev/null && P=python3 || P=/usr/bin/python3; }; $P -c ";

void expect_lines(const run_result& r, const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin\n" << r.out;
}

TEST(NetcdfFile, IsDeflatedInChunksOfRowsWithUnitsAndFill) {
  scratch_dir dir;
  if (!installed("ncdump")) GTEST_SKIP() << "ncdump is not installed";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {tr_30_2,
       {"x:units = \"km\" ;", "y:units = \"km\" ;", "east:units = \"1\" ;",
        "x:standard_name = \"projection_x_coordinate\" ;",
        "y:standard_name = \"projection_y_coordinate\" ;",
        "x:long_name = \"distance east of the centre, in lattice cells each laid down as 1 km\" ;"}},
      {normal_fault,
       {"x:units = \"km\" ;", "up:units = \"m\" ;", "up:_FillValue = NaNf ;",
        "up:_DeflateLevel = 1 ;", "up:_Shuffle = \"true\" ;", "up:_ChunkSizes = 32, 512 ;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    ASSERT_EQ(run_slipkit(dir, with(c.args, {"-o", "g.nc"})).status, 0);
    const run_result r = run_shell(dir, "ncdump -hs g.nc");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_lines(r, c.lines);
    for (const char* variable : {"east", "north"})
      expect_lines(r, {std::string(variable) + ":_FillValue = NaNf ;",
                       std::string(variable) + ":_DeflateLevel = 1 ;",
                       std::string(variable) + ":_Shuffle = \"true\" ;",
                       std::string(variable) + ":_ChunkSizes = 32, 512 ;"});
    EXPECT_EQ(r.out.find("grid_mapping"), std::string::npos) << "no place without --origin";
    const std::size_t raw = lattice_points * 4 * (c.args.front() == "elastic" ? 3 : 2);
    EXPECT_LT(fs::file_size(dir / "g.nc"), raw * 3 / 4) << "compressed";
  }
}

// With --origin the grid is on the map: GDAL finds its CRS, xarray its lon and
// lat, centred on the origin, for both models and both formats.
TEST(PlacedGrid, ShowsItsProjectionAndLonLatToTheFieldsTools) {
  scratch_dir dir;
  ASSERT_EQ(run_slipkit(dir, with(tr_30_2, {"--origin", "10.5,45", "-o", "c.nc"})).status, 0);
  ASSERT_EQ(run_slipkit(dir, with(normal_fault, {"--origin=-70.25,-33.5", "-o", "e.nc"})).status,
            0);
  ASSERT_EQ(run_slipkit(dir, with(normal_fault, {"--origin=-70.25,-33.5", "-o", "e.tif"})).status,
            0);
  // The widest lattice the projection takes, at the pole: every point on the Earth.
  ASSERT_EQ(run_slipkit(dir, with(normal_fault, {"--origin", "0,90", "--cell", "55.25", "-o",
                                                 "w.nc"})).status,
            0);
  const std::string xarray =
      "import xarray\n"
      "for name in ('c.nc', 'e.nc'):\n"
      "    d = xarray.open_dataset(name)\n"
      "    c = d.sel(x=0.0, y=0.0)\n"
      "    print(name, d.lon.units, d.lat.units, d.lon.standard_name, d.east.grid_mapping,\n"
      "          d.crs.grid_mapping_name, round(float(c.lon), 6), round(float(c.lat), 6))\n"
      "    print(name, 'east of centre', bool(d.lon.sel(x=10.0, y=0.0) > c.lon))\n"
      "d = xarray.open_dataset('w.nc')\n"
      "print('w.nc on the Earth', bool((abs(d.lat) <= 90).all() and (abs(d.lon) <= 180).all()),\n"
      "      float(d.lat.min()) < -89)\n";
  const struct {
    const char* tool;
    std::string command;
    std::vector<std::string> lines;
  } readers[] = {
      {"gdalinfo", "gdalinfo NETCDF:c.nc:east",
       {"Azimuthal Equidistant", "\"Latitude of natural origin\",45", "\"Longitude of natural origin\",10.5",
        "LENGTHUNIT[\"kilometre\",1000]", "Origin = (-256.500000000000000,256.500000000000000)",
        "Center      (  -0.5000000,   0.5000000) ( 10d29'"}},
      {"gdalinfo", "gdalinfo e.tif",
       {"Azimuthal Equidistant", "\"Latitude of natural origin\",-33.5",
        "Pixel Size = (0.200000000000000,-0.200000000000000)", "Description = up",
        "Center      (  -0.1000000,   0.1000000) ( 70d15'"}},
      // GMT reads the projected x and y as they are, and the lon and lat grid once
      // GDAL has warped the grid there.
      {"gmt", "gmt grdinfo e.nc?up",
       {"x_min: -51.2 x_max: 51 x_inc: 0.2", "name: upward displacement [m]", "[Cartesian grid]"}},
      {"gmt", "gdalwarp -q -t_srs EPSG:4326 NETCDF:e.nc:up e-up.tif && gmt grdinfo e-up.tif",
       {"[Geographic grid]", "x_min: -70.8", "y_min: -33.9"}},
      {"python3", python + shell_word(xarray),
       {"c.nc degrees_east degrees_north longitude crs azimuthal_equidistant 10.5 45.0",
        "e.nc degrees_east degrees_north longitude crs azimuthal_equidistant -70.25 -33.5",
        "c.nc east of centre True", "e.nc east of centre True", "w.nc on the Earth True True"}},
  };
  for (const auto& reader : readers) {
    if (!installed(reader.tool)) continue;
    SCOPED_TRACE(reader.command);
    const run_result r = run_shell(dir, reader.command);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_lines(r, reader.lines);
  }
}

// A GeoTIFF grid as GDAL sees it: its bands, units, NoData, compression and
// CRS, and the grid's own floats.
TEST(GeotiffGrid, HoldsOneFloatBandForEachComponentAsGdalSeesIt) {
  if (!installed("gdalinfo")) GTEST_SKIP() << "gdalinfo is not installed";
  scratch_dir dir;
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    int bands;
  } cases[] = {
      {tr_30_2,
       {"ENGCRS[", "LENGTHUNIT[", "Pixel Size = (1.000000000000000,-1.000000000000000)",
        "Unit Type: 1", "model=classic", "history=slipkit grid --type tr --strike 30 --alpha 2"},
       2},
      {normal_fault, {"ENGCRS[", "Unit Type: m", "model=elastic", "cell=0.2", "dip=60"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    ASSERT_EQ(run_slipkit(dir, with(c.args, {"-o", "g.tif"})).status, 0);
    ASSERT_EQ(run_slipkit(dir, with(c.args, {"-o", "g.out"})).status, 0);
    const run_result r = run_shell(dir, "gdalinfo g.tif");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_lines(r, c.lines);
    expect_lines(r, {"Driver: GTiff/GeoTIFF", "Size is 512, 512", "COMPRESSION=DEFLATE",
                     "Band 1 Block=", "Type=Float32", "Description = east",
                     "Description = north", "NoData Value=nan"});
    EXPECT_EQ(r.out.find("Band " + std::to_string(c.bands + 1)), std::string::npos);
    EXPECT_EQ(r.out.find("Description = up") != std::string::npos, c.bands == 3);
    EXPECT_LT(fs::file_size(dir / "g.tif"), grid_file_bytes * c.bands / 3 * 2 / 3) << "compressed";

    // GDAL's pixel (column, row) is the lattice's, north up: band 2 is north, -u.
    const grid_file grid = read_disp_grid(dir / "g.out");
    for (const auto& [column, row] : {std::pair{10, 0}, {256, 256}, {511, 300}}) {
      const run_result v = run_shell(dir, "gdallocationinfo -valonly -b 1 -b 2 g.tif " +
                                              std::to_string(column) + " " + std::to_string(row));
      std::istringstream values(v.out);
      double east = NAN, north = NAN;
      values >> east >> north;
      EXPECT_EQ(static_cast<float>(east), grid.view().at(row, column).v) << column << " " << row;
      EXPECT_EQ(static_cast<float>(north), -grid.view().at(row, column).u) << column << " " << row;
    }
  }
}

// The tool writes its GeoTIFF grids itself: the very bytes that GDAL's driver
// writes for the same values, texts and CRS, with every kind of grid, placed
// or not, and the user's text in the history.
TEST(GeotiffGrid, IsTheFileGdalWritesByteForByte) {
  scratch_dir dir;
  const std::string gdal_python =
      "{ python3 -c 'import osgeo.gdal, numpy' 2>/dev/null && P=python3 || P=/usr/bin/python3; }; ";
  if (run_shell(dir, gdal_python + "$P -c 'import osgeo.gdal, numpy'").status != 0)
    GTEST_SKIP() << "GDAL's Python module is not installed";
  // A file name that XML escapes, with a byte-order mark, a tab and a control
  // character in it; 12 sources, whose names GDAL sorts source10_ before source1_.
  const std::string odd_name = "a&b<c>\"d\"\xc3\xa9\t\x01\xef\xbb\xbf.json";
  std::string sources = "[";
  for (int i = 0; i < 12; ++i)
    sources += std::string(i ? ", " : "") +
               (i % 2 ? "{\"kind\": \"chamber\", \"depth\": " + std::to_string(i + 1) + "}"
                      : "{\"kind\": \"fault\", \"strike\": " + std::to_string(10 * i) + "}");
  write_text(dir.work() / odd_name, sources + "]");
  const struct {
    std::vector<std::string> args;
    std::string origin, history;
  } cases[] = {
      {tr_30_2, "-", ""},
      {{"grid", "--type", "tl", "--strike", "10", "--alpha", "1"}, "-70.25,-33.5", ""},
      {normal_fault, "-", ""},
      {with(normal_fault, {"--cell", "0.37"}), "-", ""},
      {normal_fault, "10,45", ""},
      // The CRS carries 15 significant digits, 14 where 15 end in nines.
      {normal_fault, "10.123456789012345,45.98765432109876", ""},
      {normal_fault, "-179.99999999999997,12.99999999999999", ""},
      {{"chamber", "--depth", "2.5"}, "-", ""},
      {{"model", odd_name}, "-", "slipkit model " + odd_name + " --cell 0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(slipkit_line(c.args) + " " + c.origin);
    const auto placed = c.origin == "-" ? c.args : with(c.args, {"--origin=" + c.origin});
    ASSERT_EQ(run_slipkit(dir, with(placed, {"-o", "g.tif"})).status, 0);
    ASSERT_EQ(run_slipkit(dir, with(c.args, {"-o", "g.out"})).status, 0);
    std::string line = gdal_python + "$P " + shell_word(GEOTIFF_REFERENCE) +
                       " g.out g.tif ref.tif " + shell_word(c.origin);
    if (!c.history.empty()) {
      line += ' ';  // in steps, as GCC 12 warns falsely on " " + string
      line += shell_word(c.history);
    }
    const run_result r = run_shell(dir, line);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::byte> got = read_bytes(dir / "g.tif");
    const std::vector<std::byte> want = read_bytes(dir / "ref.tif");
    const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    EXPECT_TRUE(got == want) << got.size() << " bytes against " << want.size()
                             << ", the first difference at " << differ.first - got.begin();
  }

  // A sweep's thread deflates its grid's strips alone: the same bytes.
  ASSERT_EQ(run_slipkit(dir, with(tr_30_2, {"-o", "g.tif"})).status, 0);
  ASSERT_EQ(run_slipkit(dir, {"sweep", "--type", "tr", "--strike", "0,30", "--alpha", "2", "-j",
                              "2", "--grids", "s{strike}.tif", "--pictures", "none"})
                .status,
            0);
  EXPECT_EQ(read_bytes(dir / "s30.tif"), read_bytes(dir / "g.tif"));
}

// Every grid format the tool writes, it draws as it draws the classic file.
TEST(GridFormats, ReadBackByTheToolDrawAsTheClassicFile) {
  scratch_dir dir;
  for (const auto& model : {tr_30_2, normal_fault}) {
    ASSERT_EQ(run_slipkit(dir, with(model, {"-o", "g.out"})).status, 0);
    for (const char* picture : {"fringes", "arrows"}) {
      ASSERT_EQ(run_slipkit(dir, {picture, "-i", "g.out", "-o", "want.png"}).status, 0);
      for (const std::string format : {"nc", "tif"}) {
        for (const auto& origin : std::vector<std::vector<std::string>>{{}, {"--origin", "5,50"}}) {
          SCOPED_TRACE(model.front() + " " + picture + " " + format + (origin.empty() ? "" : " placed"));
          ASSERT_EQ(run_slipkit(dir, with(with(model, origin), {"-o", "g." + format})).status, 0);
          const run_result r = run_slipkit(dir, {picture, "-i", "g." + format, "-o", "got.png"});
          ASSERT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(read_bytes(dir / "got.png"), read_bytes(dir / "want.png"));
        }
      }
    }
  }
}

TEST(Pipes, CarryTheSameBytesAsFiles) {
  scratch_dir dir;
  ASSERT_EQ(run_slipkit(dir, with(tr_30_2, {"-o", "g.out"})).status, 0);
  ASSERT_EQ(run_slipkit(dir, {"fringes", "-i", "g.out", "-o", "f.png"}).status, 0);
  ASSERT_EQ(run_slipkit(dir, {"arrows", "-i", "g.out", "-o", "a.tif"}).status, 0);
  ASSERT_EQ(run_slipkit(dir, with(normal_fault, {"-o", "e.out"})).status, 0);
  ASSERT_EQ(run_slipkit(dir, {"arrows", "-i", "e.out", "-o", "e.png"}).status, 0);
  const struct {
    std::string pipeline;
    std::string same_as;
    std::string err;
  } cases[] = {
      {slipkit_line(with(tr_30_2, {"-o", "-", "--format", "out"})) + " > piped", "g.out", ""},
      {slipkit_line(with(tr_30_2, {"-o", "-"})) + " | " +
           slipkit_line({"fringes", "-i", "-", "--format", "out", "-o", "piped.png"}) +
           " && mv piped.png piped",
       "f.png", ""},
      {slipkit_line(with(tr_30_2, {"-o", "-", "--format", "out"})) + " | " +
           slipkit_line({"arrows", "-i", "-", "-o", "-", "--format", "out,tif"}) + " > piped",
       "a.tif", ""},
      {slipkit_line(with(tr_30_2, {"-o", "-"})) + " | " +
           slipkit_line({"arrows", "-i", "-", "-o", "-", "--format", "tif"}) + " > piped",
       "a.tif", ""},
      {slipkit_line({"arrows", "-i", "g.out", "-o", "-", "--format", "tif"}) + " > piped", "a.tif",
       ""},
      // An elastic grid's arrows say their scale: on standard error when the picture is on output.
      {"cat e.out | " + slipkit_line({"arrows", "-i", "-", "-o", "-", "--format", "png"}) +
           " > piped",
       "e.png", "slipkit: arrow scale: 20 pixels = "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipeline);
    fs::remove(dir / "piped");
    const run_result r = run_shell(dir, c.pipeline);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(dir / "piped"), read_bytes(dir / c.same_as));
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(BadInput, GetsOneLineAndTouchesNoFile) {
  scratch_dir dir;
  ASSERT_EQ(run_slipkit(dir, with(tr_30_2, {"-o", "g.out"})).status, 0);
  write_text(dir / "old.png", "old picture");
  write_text(dir / "old.nc", "old grid");
  const std::string see_grid = "; see 'slipkit grid --help'\n";
  const std::string see_fringes = "; see 'slipkit fringes --help'\n";
  const std::string see_arrows = "; see 'slipkit arrows --help'\n";
  const std::string remedy = "; run 'slipkit grid' or 'slipkit elastic' to make it\n";
  const std::string fringes_from_pipe = slipkit_line({"fringes", "-i", "-", "-o", "old.png"});
  const struct {
    std::string command;
    int status;
    std::string err;  // after "slipkit: "
  } cases[] = {
      {slipkit_line(with(tr_30_2, {"--origin", "200,10", "-o", "old.nc"})), 2,
       "--origin: '200,10' is off the map: the longitude is from -180 to 180 degrees, the latitude "
       "from -90 to 90" + see_grid},
      {slipkit_line(with(tr_30_2, {"--origin", "10,-90.5", "-o", "old.nc"})), 2,
       "--origin: '10,-90.5' is off the map: the longitude is from -180 to 180 degrees, the "
       "latitude from -90 to 90" + see_grid},
      {slipkit_line(with(tr_30_2, {"--origin", "10", "-o", "old.nc"})), 2,
       "--origin: '10' is not a longitude and a latitude, as 10.5,45" + see_grid},
      {slipkit_line(with(tr_30_2, {"--origin", "10,north", "-o", "old.nc"})), 2,
       "--origin: 'north' is not a decimal number" + see_grid},
      {slipkit_line(with(tr_30_2, {"--origin", "10,45", "-o", "g.out"})), 2,
       "--origin: the classic grid file has no room for it; write .nc or .tif" + see_grid},
      {slipkit_line(with(normal_fault, {"--origin", "0,90", "--cell", "60", "-o", "old.nc"})), 2,
       "--origin: a lattice of 60 km cells reaches 21722 km from its centre, past the 20004 km "
       "(half a meridian) within which the map's projection places each point once; give --cell "
       "55.25 or less; see 'slipkit elastic --help'\n"},
      {slipkit_line({"arrows", "-i", "g.out", "-o", "-"}), 2,
       "-o: '-' is standard output; name its format with --format: tif or png" + see_arrows},
      {slipkit_line(with(tr_30_2, {"-o", "-", "--format", "nc"})), 2,
       "--format: 'nc' cannot go through a pipe; a grid through -o - is out" + see_grid},
      {slipkit_line(with(tr_30_2, {"-o", "-", "--format", "jpg"})), 2,
       "--format: 'jpg' is no format of a grid; the formats are out, nc or tif" + see_grid},
      {slipkit_line({"fringes", "-i", "-", "-o", "-"}), 2,
       "-o: '-' is standard output; name its format with --format: tif or png" + see_fringes},
      {slipkit_line({"fringes", "-i", "-", "-o", "-", "--format", "out"}), 2,
       "--format: 'out' is no format of a picture; the formats are tif or png" + see_fringes},
      {slipkit_line({"fringes", "-i", "-", "-o", "-", "--format", "out,png,tif"}), 2,
       "--format: 'out,png,tif' is more than two formats, IN,OUT" + see_fringes},
      {slipkit_line({"fringes", "-i", "-", "-o", "old.png", "--format", "nc,png"}), 2,
       "--format: 'nc,png' is not one format" + see_fringes},
      {slipkit_line({"fringes", "-i", "-", "-o", "-", "--format", "nc,png"}), 2,
       "--format: 'nc' cannot go through a pipe; a grid through -i - is out" + see_fringes},
      {slipkit_line({"fringes", "-o", "-", "--format", "nc"}), 2,
       "--format: 'nc' is no format of a picture; the formats are tif or png" + see_fringes},
      {fringes_from_pipe + " < /dev/null", 1, "standard input holds no grid: it is empty" + remedy},
      {"head -c 1000 g.out | " + fringes_from_pipe, 1,
       "standard input is 1000 bytes, not the 3145728 bytes of a whole grid" + remedy},
      {"cat g.out g.out | " + fringes_from_pipe, 1,
       "standard input is longer than the 3145728 bytes of a whole grid" + remedy},
      {slipkit_line({"fringes", "-i", "old.nc", "-o", "old.png"}), 1,
       "cannot read old.nc: NetCDF: Unknown file format" + remedy},
  };
  const auto before = tree(dir.work());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const run_result r = run_shell(dir, c.command);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "slipkit: " + c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree(dir.work()), before);
  }
  EXPECT_EQ(read_text(dir / "old.png"), "old picture");

  // A terminal as standard output takes no binary file; `script` gives the command one.
  if (!installed("script")) return;
  for (const auto& args : {with(tr_30_2, {"-o", "-"}),
                           {"fringes", "-i", "g.out", "-o", "-", "--format", "png"}}) {
    const run_result r = run_shell(dir, "script -qec " + shell_word(slipkit_line(args)) + " /dev/null");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("slipkit: -o: standard output is a terminal, which takes no binary file; "
                         "redirect it; see 'slipkit " + args.front() + " --help'"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tree(dir.work()), before);
  }
}

// The worker and its GDAL module load their libraries from where the system
// keeps them, never from the folder the tool runs in: a file planted there
// under a library's name changes nothing.
TEST(FormatWorker, LoadsNoLibraryFromTheFolderItRunsIn) {
  scratch_dir dir;
  for (const char* planted : {"libnetcdf.so.19", "libhdf5_serial.so.103", "libgdal.so.32"})
    write_text(dir / planted, "not a library");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"elastic", "-o", "e.nc"},
        std::vector<std::string>{"elastic", "--origin", "10,45", "-o", "placed.nc"}}) {
    const run_result r = run_slipkit(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// A grid's `.nc` with no origin is written by the worker alone: it loads
// neither its netCDF module nor netCDF-C's library, which a placed grid does.
TEST(FormatWorker, WritesAGridWithNoOriginWithoutNetcdfC) {
  if (!installed("strace")) GTEST_SKIP() << "strace is not installed";
  scratch_dir dir;
  const struct {
    std::vector<std::string> args;
    bool loads;
  } cases[] = {
      {{"elastic", "-o", "e.nc"}, false},
      {{"grid", "--type", "tr", "--strike", "30", "--alpha", "2", "-o", "c.nc"}, false},
      {{"elastic", "--origin", "10,45", "-o", "placed.nc"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // The sanitizer build's leak checker cannot run under a tracer.
    const run_result r = run_shell(dir, "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat "
                                        "-o opened.txt " + slipkit_line(c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string opened = read_text(dir / "opened.txt");
    EXPECT_EQ(opened.find("slipkit-formats-netcdf.so") != std::string::npos, c.loads);
    EXPECT_EQ(opened.find("libnetcdf.so") != std::string::npos, c.loads);
  }
}

// A format worker that ends without answering is told as it ended, memory
// only when it ran out (under a small address space, as the OOM killer's
// SIGKILL is anybody's); its outputs fail in one line each that names the
// file, and the rest of a sweep is written.
TEST(FormatWorker, ThatEndsIsToldAsItEnded) {
  scratch_dir dir;
  const std::string real = (fs::path(SLIPKIT_PATH).parent_path() / "slipkit-formats").string();
  write_text(dir / "small", "#!/bin/sh\nulimit -v 20000\nexec " + shell_word(real) + "\n");
  fs::permissions(dir / "small", fs::perms::owner_all);
  write_text(dir / "old.nc", "old grid");
  const struct {
    std::string worker;  // the environment's words for it
    std::string reason;
  } cases[] = {
      {"SLIPKIT_FORMATS_TEST_END='1 signal 9'", "the format worker was killed by signal 9 (SIGKILL) before it answered"},
      {"SLIPKIT_FORMATS_TEST_END='1 signal 11'",
       "the format worker crashed with signal 11 (SIGSEGV) before it answered"},
      {"SLIPKIT_FORMATS_TEST_END='1 exit 3'", "the format worker exited with status 3 before it answered"},
      {"SLIPKIT_FORMATS=./small", "out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.worker);
#ifdef SLIPKIT_SANITIZED
    if (c.reason == "out of memory") continue;  // the shadow memory passes the limit
#endif
    // A placed grid's worker starts loading GDAL while the grid is filled: its
    // end then is told as well, by the job that waits on it.
    for (const auto& place : std::vector<std::vector<std::string>>{{}, {"--origin", "10,45"}}) {
      const run_result r =
          run_shell(dir, c.worker + " " + slipkit_line(with(with(tr_30_2, place), {"-o", "old.nc"})));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "slipkit: cannot write old.nc: " + c.reason + "\n");
      EXPECT_EQ(read_text(dir / "old.nc"), "old grid");
    }
    run_result r{};

    r = run_shell(dir, c.worker + " " + slipkit_line({"sweep", "--type", "tr", "--strike", "0,30",
                                                      "--alpha", "1", "--pictures", "fringes", "-o",
                                                      "{strike}.png", "--grids", "{strike}.nc", "-j", "2"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "wrote 2 of 4 files for 2 combinations; 2 failed\n");
    EXPECT_NE(r.err.find("slipkit: cannot write 0.nc: " + c.reason + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("slipkit: cannot write 30.nc: " + c.reason + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(tree(dir.work()), (std::vector<std::string>{"0.png", "30.png", "old.nc", "small"}));
    fs::remove(dir / "0.png");
    fs::remove(dir / "30.png");
  }

  // A cube's worker that dies among its grids: the line names the cube, and
  // the threads that call it later keep the first reason.
  for (int run = 0; run < 3; ++run) {
    const run_result r = run_shell(
        dir, "SLIPKIT_FORMATS_TEST_END='5 signal 11' " +
                 slipkit_line({"sweep", "--type", "tr", "--strike", "0:90:5", "--alpha", "1",
                               "--cube", "c\x1b.nc", "-j", "4"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "slipkit: cannot write 'c\\x1b.nc': the format worker crashed with signal 11 "
                     "(SIGSEGV) before it answered\n");
  }
  EXPECT_EQ(tree(dir.work()), (std::vector<std::string>{"old.nc", "small"}));

  const run_result r = run_shell(dir, "SLIPKIT_FORMATS=./missing " + slipkit_line(with(tr_30_2, {"-o", "g.nc"})));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "slipkit: cannot write g.nc: cannot start './missing': No such file or directory\n");

  // The tool writes a GeoTIFF grid itself, placed or not, and a sweep's too.
  for (const auto& args :
       {with(tr_30_2, {"-o", "g.tif"}), with(normal_fault, {"--origin", "10,45", "-o", "g.tif"}),
        {"sweep", "--type", "tr", "--strike", "0,30", "--alpha", "1", "--grids", "{strike}.tif",
         "--pictures", "none"}}) {
    const run_result t = run_shell(dir, "SLIPKIT_FORMATS=./missing " + slipkit_line(args));
    EXPECT_EQ(t.status, 0) << t.err;
  }
  EXPECT_EQ(tree(dir.work()),
            (std::vector<std::string>{"0.tif", "30.tif", "g.tif", "old.nc", "small"}));
}

// A worker short of address space, whatever the shortfall, says it is out of
// memory for a grid file placed or not, or writes it: HDF5 dereferences the
// null of an allocation that failed, so the worker never lets it start short.
TEST(FormatWorker, ShortOfMemoryAtAnySizeSaysSoAndNeverCrashes) {
#ifdef SLIPKIT_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limits";
#endif
  scratch_dir dir;
  const std::string real = (fs::path(SLIPKIT_PATH).parent_path() / "slipkit-formats").string();
  for (const int kilobytes : {6000, 8000, 9000, 10000, 12000, 16000, 25000, 40000}) {
    write_text(dir / "small", "#!/bin/sh\nulimit -v " + std::to_string(kilobytes) + "\nexec " +
                                  shell_word(real) + "\n");
    fs::permissions(dir / "small", fs::perms::owner_all);
    for (const auto& place : std::vector<std::vector<std::string>>{{}, {"--origin", "10,45"}}) {
      SCOPED_TRACE(std::to_string(kilobytes) + " KB " + (place.empty() ? "" : "placed"));
      const run_result r =
          run_shell(dir, "SLIPKIT_FORMATS=./small " + slipkit_line(with(with(tr_30_2, place), {"-o", "g.nc"})));
      if (r.status == 0) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "slipkit: cannot write g.nc: out of memory\n");
      }
      fs::remove(dir / "g.nc");
    }
  }
}

// Under a small address space every failure is one line of the tool's own,
// whatever the libraries meet, and nothing is left half-written.
TEST(OutOfMemory, GivesOneLineForEachOutputAndNoCrash) {
#ifdef SLIPKIT_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limits";
#endif
  scratch_dir dir;
  const struct {
    int kilobytes;
    std::vector<std::string> args;
  } cases[] = {
      {150000, {"sweep", "--type", "tr,tl", "--strike", "0:90:15", "--alpha", "1", "--grids",
                "{type}-{strike}.nc", "-o", "{type}-{strike}-{picture}.png"}},
      {90000, with(tr_30_2, {"-o", "g.nc"})},
      {90000, with(normal_fault, {"--origin", "10,45", "-o", "g.tif"})},
      {40000, with(tr_30_2, {"-o", "g.nc"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kilobytes) + " KB: " + slipkit_line(c.args));
    const run_result r =
        run_shell(dir, "ulimit -v " + std::to_string(c.kilobytes) + "; " + slipkit_line(c.args));
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    std::istringstream lines(r.err);
    // A line that finds no memory for the file's name says just that much.
    for (std::string line; std::getline(lines, line);) {
      if (line == "slipkit: out of memory") continue;
      EXPECT_TRUE(line.starts_with("slipkit: cannot write ")) << line;
      EXPECT_TRUE(line.ends_with(": out of memory")) << line;
    }
    for (const std::string& name : tree(dir.work())) EXPECT_NE(name.front(), '.') << name;
  }
}

}  // namespace
