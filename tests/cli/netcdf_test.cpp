// The netCDF grid read back by the netCDF-C library, and opened by the tools
// people use on it: GMT, GDAL (the reader under QGIS), ncdump and xarray.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "cli_support.hpp"
#include "slipkit/grid_io.hpp"

namespace {

const std::string history = "slipkit grid --type tr --strike 30 --alpha 2";
const std::string source = "slipkit " SLIPKIT_VERSION;
// A classic displacement is a pure number, and its long_name says which.
const std::string profile_unit = ", in units of the profile, pi/2 far from the fault";

class NetcdfGrid : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_slipkit(
                  dir, {"grid", "--type", "tr", "--strike", "30", "--alpha", "2", "-o", "grid.nc"})
                  .status,
              0);
    ASSERT_EQ(run_slipkit(dir, {"grid", "--type", "tr", "--strike", "30", "--alpha", "2"}).status,
              0);
    grid.emplace(read_disp_grid(dir / "slipgrid.out"));
  }

  // The grid's v at a point x cells east and y cells north of the centre.
  float east_at(int x, int y) const { return grid->view().at(256 - y, 256 + x).v; }

  scratch_dir dir;
  std::optional<grid_file> grid;  // the classic grid of the same answers
};

std::vector<float> float_variable(int file, const char* name) {
  int variable = -1;
  std::vector<float> values(lattice_points);
  if (nc_inq_varid(file, name, &variable) != NC_NOERR ||
      nc_get_var_float(file, variable, values.data()) != NC_NOERR)
    values.clear();
  return values;
}

std::vector<double> axis(int file, const char* name) {
  int variable = -1;
  std::vector<double> values(lattice_side);
  if (nc_inq_varid(file, name, &variable) != NC_NOERR ||
      nc_get_var_double(file, variable, values.data()) != NC_NOERR)
    values.clear();
  return values;
}

TEST_F(NetcdfGrid, HoldsTheGridsFloatsNorthUpWithTheirAttributes) {
  int file = -1;
  ASSERT_EQ(nc_open((dir / "grid.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
  int format = 0;
  nc_inq_format(file, &format);
  EXPECT_EQ(format, NC_FORMAT_NETCDF4);

  int east_id = -1, dims[2] = {-1, -1}, ndims = 0;
  ASSERT_EQ(nc_inq_varid(file, "east", &east_id), NC_NOERR);
  nc_inq_varndims(file, east_id, &ndims);
  ASSERT_EQ(ndims, 2);
  nc_inq_vardimid(file, east_id, dims);
  char name[NC_MAX_NAME + 1];
  std::size_t length = 0;
  nc_inq_dim(file, dims[0], name, &length);
  EXPECT_EQ(std::string(name) + " " + std::to_string(length), "y 512");
  nc_inq_dim(file, dims[1], name, &length);
  EXPECT_EQ(std::string(name) + " " + std::to_string(length), "x 512");

  const auto x = axis(file, "x"), y = axis(file, "y");
  ASSERT_EQ(x.size(), 512u);
  ASSERT_EQ(y.size(), 512u);
  for (int i = 0; i < 512; ++i) {
    EXPECT_EQ(x[i], i - 256);
    EXPECT_EQ(y[i], i - 255);  // increasing: the first row is the south edge
  }
  const auto east = float_variable(file, "east"), north = float_variable(file, "north");
  ASSERT_EQ(east.size(), lattice_points);
  ASSERT_EQ(north.size(), lattice_points);
  std::size_t wrong = 0;
  for (int j = 0; j < 512; ++j)
    for (int i = 0; i < 512; ++i) {
      const disp_vector d =
          grid->view().at(256 - static_cast<int>(y[j]), 256 + static_cast<int>(x[i]));
      const std::size_t at = std::size_t(j) * 512 + i;
      wrong += std::bit_cast<std::uint32_t>(east[at]) != std::bit_cast<std::uint32_t>(d.v);
      wrong += std::bit_cast<std::uint32_t>(north[at]) != std::bit_cast<std::uint32_t>(-d.u);
    }
  EXPECT_EQ(wrong, 0u);

  const struct {
    const char* variable;  // nullptr: global
    const char* attribute;
    std::string value;
  } attributes[] = {
      {nullptr, "Conventions", "CF-1.8"},
      {nullptr, "title",
       "Horizontal ground displacement around a fault: transform right-lateral, strike 30 "
       "degrees, alpha 2"},
      {nullptr, "history", history},
      {nullptr, "source", source},
      {"east", "long_name", "eastward displacement" + profile_unit},
      {"east", "units", "1"},
      {"north", "long_name", "northward displacement" + profile_unit},
      {"north", "units", "1"},
      {"x", "axis", "X"},
      {"y", "axis", "Y"},
  };
  for (const auto& a : attributes) {
    int variable = NC_GLOBAL;
    if (a.variable) {
      ASSERT_EQ(nc_inq_varid(file, a.variable, &variable), NC_NOERR);
    }
    EXPECT_EQ(text_attribute(file, variable, a.attribute), a.value) << a.attribute;
  }
  nc_close(file);
}

// A reader of the file: the shell command that tells whether it can run, the
// command, the lines it must print, and the points whose east value it prints,
// one number a line, in order.
struct reader_row {
  std::string name;
  std::string probe;
  std::string command;
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> points;  // x, y
};

void PrintTo(const reader_row& row, std::ostream* out) { *out << row.name; }

// Debian's xarray lives under /usr/bin/python3, which another python3 on the
// PATH may hide.
const std::string with_xarray = "python3 -c 'import xarray, netCDF4' 2>/dev/null";
const std::string pick_python =
    "{ " + with_xarray + " && P=python3 || P=/usr/bin/python3; }; $P -c ";
const std::string xarray_script =
    "import xarray\n"
    "d = xarray.open_dataset('grid.nc')\n"
    "for x, y in ((-256, 256), (10, 20), (255, -255)):\n"
    "    print(repr(float(d.east.sel(x=x, y=y))))\n";

const reader_row readers[] = {
    {"gmt",
     "command -v gmt",
     "gmt grdinfo grid.nc",
     {"x_min: -256 x_max: 255 x_inc: 1", "n_columns: 512", "y_min: -255 y_max: 256 y_inc: 1",
      "n_rows: 512", "Gridline node registration"},
     {}},
    {"gdalinfo",
     "command -v gdalinfo",
     "gdalinfo NETCDF:grid.nc:east",
     {"Size is 512, 512", "Origin = (-256.500000000000000,256.500000000000000)",
      "Pixel Size = (1.000000000000000,-1.000000000000000)"},
     {}},
    // GDAL's first row is the north edge: pixel (10, 0) is x -246, y 256.
    {"gdallocationinfo",
     "command -v gdallocationinfo",
     "gdallocationinfo -valonly NETCDF:grid.nc:east 10 0",
     {},
     {{-246, 256}}},
    {"ncdump",
     "command -v ncdump",
     "ncdump -h grid.nc",
     {"float east(y, x) ;", "float north(y, x) ;", "east:units = \"1\" ;",
      "east:long_name = \"eastward displacement" + profile_unit + "\" ;", ":Conventions = \"CF-1.8\" ;",
      ":history = \"" + history + "\" ;", ":source = \"" + source + "\" ;"},
     {}},
    {"xarray",
     with_xarray + " || /usr/bin/python3 -c 'import xarray, netCDF4'",
     pick_python + shell_word(xarray_script),
     {},
     {{-256, 256}, {10, 20}, {255, -255}}},
};

class NetcdfReader : public NetcdfGrid, public testing::WithParamInterface<reader_row> {};

TEST_P(NetcdfReader, SeesTheGridNorthUp) {
  const reader_row& row = GetParam();
  if (run_shell(dir, row.probe).status != 0) GTEST_SKIP() << row.name << " is not installed";
  const run_result r = run_shell(dir, row.command);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& line : row.lines)
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin\n" << r.out;
  std::vector<float> printed, expected;
  for (const char* at = r.out.c_str(); *at;) {
    char* end = nullptr;
    const double value = std::strtod(at, &end);
    if (end == at) break;
    printed.push_back(static_cast<float>(value));  // the float back from its decimal
    at = end;
  }
  for (const auto& [x, y] : row.points) expected.push_back(east_at(x, y));
  if (!row.points.empty()) {
    EXPECT_EQ(printed, expected) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, NetcdfReader, testing::ValuesIn(readers),
                         [](const auto& info) { return info.param.name; });

}  // namespace
