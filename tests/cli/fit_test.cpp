// The fit through the tool: a thrust recovered from noisy stations and radar
// points, its result file read back with netCDF-C and its pictures with
// libpng; the seed rule; the refusals; and Ctrl-C in the middle of a fit.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <map>
#include <sstream>

#include "cli_support.hpp"
#include "slipkit/elastic.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/sources.hpp"

namespace {

// Normal-ish noise from a fixed stream (the sum of four uniforms, scaled to a
// standard deviation of 1), the same on every run.
class noise {
 public:
  double next() {
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
      sum += double(state_ >> 11) * 0x1.0p-53;
    }
    return (sum - 2) * std::sqrt(3.0);
  }

 private:
  std::uint64_t state_ = 12345;
};

// A thrust under 25 stations (1 mm east and north, 2 mm up) and 225 radar
// points of an ascending pass (5 mm), all with noise of those sigmas.
class SyntheticThrust : public testing::Test {
 protected:
  void SetUp() override {
    f.strike = 30, f.dip = 40, f.rake = 90, f.slip = 1, f.top = 2;
    const elastic_model model(f);
    noise n;
    std::ostringstream stations, points;
    stations.precision(17);
    points.precision(17);
    stations << "station,x,y,east_mm,north_mm,up_mm,sigma_east_mm,sigma_north_mm,sigma_up_mm\n";
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        const double x = -24 + 12 * i, y = -24 + 12 * j;
        const enu_displacement d = model.at(x, y);
        stations << "S" << i << j << "," << x << "," << y << "," << d.east * 1e3 + n.next() << ","
                 << d.north * 1e3 + n.next() << "," << d.up * 1e3 + 2 * n.next() << ",1,1,2\n";
      }
    write_text(dir / "stations.csv", stations.str());
    const look_vector look = radar_look(-12, 39);
    points << "x_km,y_km,value_m,look_east,look_north,look_up,count\n";
    for (int i = 0; i < 15; ++i)
      for (int j = 0; j < 15; ++j) {
        const double x = -28 + 4 * i, y = -28 + 4 * j;
        const enu_displacement d = model.at(x, y);
        const double los = d.east * look.east + d.north * look.north + d.up * look.up;
        // 5 mm of noise, and the map's reference 1 cm off.
        points << x << "," << y << "," << los + 0.005 * n.next() + 0.01 << "," << look.east << ","
               << look.north << "," << look.up << ",1\n";
      }
    write_text(dir / "asc.csv", points.str());
  }

  // The fit of the thrust's strike, dip, slip and top, with these flags too.
  run_result fit(std::vector<std::string> more, const char* samples = "2000") const {
    std::vector<std::string> args = {"fit",       "--rake",           "90",
                                     "--stations", "stations.csv",    "--los",
                                     "asc.csv",    "--sigma",         "5",
                                     "--free",     "strike=0:90",     "--free",
                                     "dip=10:80",  "--free",          "slip=0.2:3",
                                     "--free",     "top=0.5:6",       "--samples",
                                     samples};
    args.insert(args.end(), more.begin(), more.end());
    return run_slipkit(dir, args);
  }

  scratch_dir dir;
  elastic_fault f = default_elastic_fault();
};

// A netCDF file open for reading, closed at the end of the scope.
struct opened {
  explicit opened(const fs::path& name) { EXPECT_EQ(nc_open(name.c_str(), NC_NOWRITE, &id), NC_NOERR); }
  ~opened() {
    if (id >= 0) nc_close(id);
  }
  std::size_t length(const char* dimension) const {
    int d;
    std::size_t n = 0;
    EXPECT_EQ(nc_inq_dimid(id, dimension, &d), NC_NOERR) << dimension;
    nc_inq_dimlen(id, d, &n);
    return n;
  }
  // A variable's values as doubles, and its dimensions' names.
  std::vector<double> values(const char* name, std::vector<std::string>* shape = nullptr) const {
    int v, rank;
    EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
    nc_inq_varndims(id, v, &rank);
    std::vector<int> dims(static_cast<std::size_t>(rank));
    nc_inq_vardimid(id, v, dims.data());
    std::size_t count = 1;
    for (const int d : dims) {
      char dim_name[NC_MAX_NAME + 1];
      std::size_t n;
      nc_inq_dim(id, d, dim_name, &n);
      count *= n;
      if (shape) shape->push_back(dim_name);
    }
    std::vector<double> out(count);
    if (count) {
      EXPECT_EQ(nc_get_var_double(id, v, out.data()), NC_NOERR) << name;
    }
    return out;
  }
  std::vector<std::string> words(const char* name) const {
    int v, d;
    std::size_t n;
    EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
    nc_inq_vardimid(id, v, &d);
    nc_inq_dimlen(id, d, &n);
    std::vector<char*> raw(n);
    EXPECT_EQ(nc_get_var_string(id, v, raw.data()), NC_NOERR) << name;
    std::vector<std::string> out(raw.begin(), raw.end());
    nc_free_string(n, raw.data());
    return out;
  }
  bool has(const char* name) const {
    int v;
    return nc_inq_varid(id, name, &v) == NC_NOERR;
  }
  int id = -1;
};

// The PNG's width and height read back by libpng, or 0 x 0.
std::pair<unsigned, unsigned> png_size(const fs::path& name) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, name.c_str())) return {0, 0};
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  image.format = PNG_FORMAT_RGB;
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  return read ? std::pair{image.width, image.height} : std::pair{0u, 0u};
}

// The summary's row for a parameter: best, median, low, high, R-hat.
std::vector<double> summary_row(const std::string& out, const std::string& name) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with(name + "\t")) {
      std::istringstream cells(line.substr(name.size() + 1));
      std::vector<double> row(5);
      for (double& v : row) cells >> v;
      return row;
    }
  return {};
}

TEST_F(SyntheticThrust, RecoversTheFaultAndWritesTheWholeResult) {
  const run_result r = fit({"--truth", "strike=30", "--truth", "dip=40", "--truth", "slip=1",
                            "--truth", "top=2", "-o", "thrust.nc", "--pictures", "thrust"});
  ASSERT_EQ(r.status, 0) << r.err;
  const struct {
    const char* name;
    double truth, tolerance;
  } expected[] = {{"strike", 30, 3}, {"dip", 40, 4}, {"slip", 1, 0.15}, {"top", 2, 0.5}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const std::vector<double> row = summary_row(r.out, e.name);
    ASSERT_EQ(row.size(), 5u) << r.out;
    EXPECT_NEAR(row[0], e.truth, e.tolerance);
    // A 95 % interval misses the truth one time in twenty: this one, half
    // as wide again each side, misses it about once in twenty thousand.
    const double half = (row[3] - row[2]) / 2;
    EXPECT_LE(row[2] - half, e.truth) << r.out;
    EXPECT_GE(row[3] + half, e.truth) << r.out;
    EXPECT_LT(row[2], row[1]);
    EXPECT_LT(row[1], row[3]);
  }
  EXPECT_NE(r.out.find("\nmoment\tbest\tmedian"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nset\tdata\trms_mm\texplained\tchi_square\nstations.csv\t75\t"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nasc.csv\t225\t"), std::string::npos) << r.out;

  const opened file(dir / "thrust.nc");
  const std::map<std::string, std::size_t> dimensions = {
      {"parameter", 4}, {"sample", 2000}, {"set", 2}, {"datum", 300}, {"y", 512}, {"x", 512}};
  for (const auto& [name, length] : dimensions) EXPECT_EQ(file.length(name.c_str()), length) << name;
  EXPECT_GE(file.length("minimum"), 1u);
  EXPECT_EQ(file.words("parameter"), (std::vector<std::string>{"strike", "dip", "slip", "top"}));
  EXPECT_EQ(file.words("unit"), (std::vector<std::string>{"degrees", "degrees", "m", "km"}));
  EXPECT_EQ(file.values("truth"), (std::vector<double>{30, 40, 1, 2}));
  EXPECT_EQ(file.values("lower_bound"), (std::vector<double>{0, 10, 0.2, 0.5}));
  EXPECT_EQ(file.words("minimum_what").front(), "best");
  std::vector<double> first_minimum = file.values("minimum_values");
  first_minimum.resize(4);
  EXPECT_EQ(first_minimum, file.values("best"));
  std::vector<std::string> shape;
  const std::vector<double> samples = file.values("samples", &shape);
  EXPECT_EQ(shape, (std::vector<std::string>{"sample", "parameter"}));
  const std::vector<double> chain = file.values("chain");
  EXPECT_EQ(chain.front(), 0);
  EXPECT_EQ(chain.back(), 3);
  EXPECT_TRUE(std::is_sorted(chain.begin(), chain.end()));
  // Every sample within the bounds.
  const std::vector<double> low = file.values("lower_bound"), high = file.values("upper_bound");
  for (std::size_t k = 0; k < samples.size(); ++k)
    ASSERT_TRUE(samples[k] >= low[k % 4] && samples[k] <= high[k % 4]) << k;
  // Each datum's residual is its value less its model; the stations' first.
  const std::vector<double> value = file.values("datum_value"), model = file.values("datum_model"),
                            residual = file.values("datum_residual"),
                            set = file.values("datum_set");
  for (std::size_t k = 0; k < value.size(); ++k)
    ASSERT_DOUBLE_EQ(residual[k], value[k] - model[k]) << k;
  EXPECT_EQ(set.front(), 0);
  EXPECT_EQ(set.back(), 1);
  EXPECT_EQ(file.words("set_name"), (std::vector<std::string>{"stations.csv", "asc.csv"}));
  // The radar set's offset found near the 1 cm put in.
  const std::vector<double> correction = file.values("set_correction");
  EXPECT_NEAR(correction[3], 0.01, 0.002);
  // The best model's grid: the motion above the fault is up, as a thrust lifts it.
  const std::vector<double> up = file.values("up", &(shape = {}));
  EXPECT_EQ(shape, (std::vector<std::string>{"y", "x"}));
  EXPECT_GT(*std::max_element(up.begin(), up.end()), 0.05);
  EXPECT_FALSE(file.has("lon"));  // no origin, no place on the Earth
  unsigned long long seed = 0;
  EXPECT_EQ(nc_get_att_ulonglong(file.id, NC_GLOBAL, "seed", &seed), NC_NOERR);
  EXPECT_EQ(seed, 1u);
  EXPECT_EQ(text_attribute(file.id, NC_GLOBAL, "history").find("-o"), std::string::npos);
  double mw = 0;
  EXPECT_EQ(nc_get_att_double(file.id, NC_GLOBAL, "mw_best", &mw), NC_NOERR);
  EXPECT_NEAR(mw, 2.0 / 3 * (std::log10(30e9 * 1 * 20e3 * 10e3) - 9.1), 0.1);

  const auto [width, height] = png_size(dir / "thrust-corner.png");
  EXPECT_GT(width, 400u);
  EXPECT_GT(height, 400u);
  EXPECT_GT(png_size(dir / "thrust-stations.png").first, 0u);
  // A file of points has no map to draw.
  EXPECT_FALSE(fs::exists(dir / "thrust-los1.png"));
}

TEST_F(SyntheticThrust, TheSameSeedGivesTheSameBytesWhateverTheThreads) {
  ASSERT_EQ(fit({"-j", "1", "-o", "one.nc"}).status, 0);
  ASSERT_EQ(fit({"-j", "4", "-o", "four.nc"}).status, 0);
  ASSERT_EQ(fit({"--seed", "2", "-o", "other.nc"}).status, 0);
  EXPECT_EQ(read_bytes(dir / "one.nc"), read_bytes(dir / "four.nc"));
  const opened one(dir / "one.nc"), other(dir / "other.nc");
  EXPECT_NE(one.values("samples"), other.values("samples"));
  // The optimum alone: no samples, and their estimates NaN.
  const run_result best = fit({"-o", "best.nc"}, "0");
  ASSERT_EQ(best.status, 0) << best.err;
  const opened alone(dir / "best.nc");
  EXPECT_EQ(alone.length("sample"), 0u);
  EXPECT_TRUE(std::isnan(alone.values("low").front()));
}

TEST_F(SyntheticThrust, ChainsTooShortToAgreeAreAWarning) {
  const run_result r = fit({"-o", "short.nc"}, "40");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.err);
  std::string line;
  int warnings = 0;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(line.starts_with("slipkit: warning: ")) << line;
    EXPECT_NE(line.find("R-hat"), std::string::npos) << line;
    ++warnings;
  }
  EXPECT_GT(warnings, 0);
  // The file keeps them, one a line.
  const opened file(dir / "short.nc");
  const std::string kept = text_attribute(file.id, NC_GLOBAL, "warnings");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n') + 1, warnings) << kept;
}

TEST(SeveralSources, OneIsFittedByItsNameTheOthersHeld) {
  // An inflating chamber 3 km deep beside a held fault, under 36 stations.
  scratch_dir dir;
  const char* model = R"([{"kind": "fault", "strike": 0, "dip": 60, "rake": 0, "slip": 0.5,
                           "x": -15},
                          {"kind": "chamber", "depth": 3, "volume": 5e6, "x": 4, "y": -2}])";
  write_text(dir / "model.json", model);
  std::vector<model_source> sources = {default_source(*find_source_kind("fault")),
                                       default_source(*find_source_kind("chamber"))};
  sources[0].values = {0, 60, 0, 0.5, 0, 20, 10, 1, 0.25, -15, 0};
  sources[1].values = {3, 5e6, 4, -2, 0.25};
  const source_model truth(sources, 0.2);
  std::ostringstream csv;
  csv.precision(17);
  csv << "station,x,y,east_mm,north_mm,up_mm,sigma_east_mm,sigma_north_mm,sigma_up_mm\n";
  noise n;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const double x = -10 + 4 * i, y = -10 + 4 * j;
      const enu_displacement d = truth.at(x, y);
      csv << "S" << i << j << "," << x << "," << y << "," << d.east * 1e3 + n.next() << ","
          << d.north * 1e3 + n.next() << "," << d.up * 1e3 + n.next() << ",1,1,1\n";
    }
  write_text(dir / "gnss.csv", csv.str());
  const run_result r = run_slipkit(
      dir, {"fit", "--model", "model.json", "--stations", "gnss.csv", "--free",
            "chamber1.depth=1:8", "--free", "chamber1.volume=1e6:2e7", "--free",
            "chamber1.x=-5:10", "--samples", "2000", "--origin", "10,45", "-o", "chamber.nc"});
  ASSERT_EQ(r.status, 0) << r.err;
  const struct {
    const char* name;
    double truth, tolerance;
  } expected[] = {{"chamber1.depth", 3, 0.2}, {"chamber1.volume", 5e6, 5e5}, {"chamber1.x", 4, 0.2}};
  for (const auto& e : expected) {
    const std::vector<double> row = summary_row(r.out, e.name);
    ASSERT_EQ(row.size(), 5u) << r.out;
    EXPECT_NEAR(row[0], e.truth, e.tolerance) << e.name;
  }
  const opened file(dir / "chamber.nc");
  EXPECT_EQ(file.words("parameter"),
            (std::vector<std::string>{"chamber1.depth", "chamber1.volume", "chamber1.x"}));
  // Placed about the origin, the best model's grid says where it lies.
  int east = -1;
  ASSERT_EQ(nc_inq_varid(file.id, "east", &east), NC_NOERR);
  EXPECT_EQ(text_attribute(file.id, east, "grid_mapping"), "crs");
  EXPECT_TRUE(file.has("crs"));
  const std::vector<double> lon = file.values("lon"), lat = file.values("lat");
  ASSERT_EQ(lon.size(), 512u * 512u);
  EXPECT_NEAR(lon[256 * 512 + 256], 10, 0.01);  // the lattice's centre
  EXPECT_NEAR(lat[256 * 512 + 256], 45, 0.01);
  // A bare name is ambiguous in a model of several sources.
  const run_result bare = run_slipkit(dir, {"fit", "--model", "model.json", "--stations",
                                            "gnss.csv", "--free", "depth=1:8"});
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.err.find("--free: "), std::string::npos) << bare.err;
  EXPECT_NE(bare.err.find("chamber1.depth"), std::string::npos) << bare.err;
}

TEST_F(SyntheticThrust, RefusesBadProblemsWithTheReasonAndWritesNothing) {
  write_text(dir / "masked.csv", "x_km,y_km,value_m,look_east,look_north,look_up\n"
                                 "1,2,nan,0,0,1\n3,4,nan,0,0,1\n");
  write_text(dir / "one.csv", "station,x,y,east_mm,north_mm\nA,1,2,3,4\n");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--free", "dip=10:80"}, "give --stations or --los, or both"},
      {{"--stations", "stations.csv"}, "give --free NAME=LOW:HIGH"},
      {{"--los", "masked.csv", "--free", "dip=10:80"}, "no datum: every value is masked"},
      {{"--stations", "stations.csv", "--free", "dpth=1:2"}, "--free: no parameter 'dpth'"},
      {{"--stations", "stations.csv", "--free", "dip=80:10"}, "dip: bounds 80:10 are inverted"},
      {{"--stations", "stations.csv", "--free", "dip=0:100"}, "are outside its range"},
      {{"--stations", "stations.csv", "--free", "dip=10-80"}, "'dip=10-80' is not NAME=LOW:HIGH"},
      {{"--stations", "stations.csv", "--free", "dip"}, "'dip' is not NAME=LOW:HIGH"},
      {{"--stations", "stations.csv", "--free", "dip=a:3"}, "'a' is not a decimal number"},
      {{"--stations", "one.csv", "--free", "dip=10:80", "--free", "slip=0:2", "--free",
        "top=0:5"},
       "3 free parameters are more unknowns than the 2 data"},
      {{"--stations", "stations.csv", "--free", "dip=10:80", "--truth", "slip=1"},
       "'slip' is not a free parameter"},
      {{"--stations", "stations.csv", "--free", "dip=10:80", "--samples", "-1"}, "--samples: "},
      {{"--stations", "stations.csv", "--free", "dip=10:80", "--free", "slip=0:2", "--samples",
        "100000000"},
       "--samples: 100000000 samples of 2 free parameters take 2.4 GB, more than 2 GB: at most "
       "83333333"},
      {{"--stations", "stations.csv", "--free", "dip=10:80", "--seed", "1.5"}, "--seed: "},
      {{"--stations", "stations.csv", "--free", "dip=10:80", "--weight", "0"}, "--weight: "},
      {{"--stations", "stations.csv", "--free", "dip=10:80", "-o", "fit.txt"}, "is not a .nc"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--pictures", "p"});
    const run_result r = run_slipkit(dir, args);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(tree(dir.work()),
            (std::vector<std::string>{"asc.csv", "masked.csv", "one.csv", "stations.csv"}));
}

TEST_F(SyntheticThrust, CtrlCStopsTheFitAndWritesNothing) {
  if (!installed("timeout")) GTEST_SKIP() << "timeout is not installed";
  write_bytes(dir / "old.nc", std::as_bytes(std::span("an earlier result", 17)));
  // A posterior of hours, asked to stop after half a second; were the fit
  // not to stop, timeout would kill it 10 s later.
  std::string line = "timeout --preserve-status -k 10 -s INT 0.5 " + shell_word(SLIPKIT_PATH);
  for (const char* arg : {"fit", "--stations", "stations.csv", "--los", "asc.csv", "--free",
                          "strike=0:90", "--free", "dip=10:80", "--samples", "10000000",
                          "-o", "old.nc", "--pictures", "p"}) {
    line += ' ';
    line += shell_word(arg);
  }
  const run_result r = run_shell(dir, line);
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_EQ(read_text(dir / "old.nc"), "an earlier result");
  EXPECT_EQ(tree(dir.work()), (std::vector<std::string>{"asc.csv", "old.nc", "stations.csv"}));
}

}  // namespace

namespace {

// The points `slipkit reduce` writes, as CSV or netCDF, are radar data for
// misfit and fit alike, with their own look vectors; beside them a map is
// drawn at the fit's best.
TEST(ReducedPoints, ServeAsRadarDataInEitherFormat) {
  if (!installed("gdal_translate")) GTEST_SKIP() << "GDAL's tools are not installed";
  scratch_dir dir;
  const std::vector<std::string> fault = {"--strike", "30", "--dip", "40", "--rake", "90",
                                          "--top", "2"};
  std::vector<std::string> elastic = {"elastic", "--cell", "0.25", "--origin", "10,45", "-o",
                                      "g.tif"};
  elastic.insert(elastic.end(), fault.begin(), fault.end());
  ASSERT_EQ(run_slipkit(dir, elastic).status, 0);
  ASSERT_EQ(run_shell(dir, "gdal_translate -q -b 3 g.tif up.tif").status, 0);
  for (const char* points : {"p.csv", "p.nc"})
    ASSERT_EQ(run_slipkit(dir, {"reduce", "-i", "up.tif", "--origin", "10,45", "--incidence", "0",
                                "-o", points})
                  .status,
              0);
  std::vector<std::string> misfit = {"misfit", "--los", "p.csv", "--los", "p.nc", "--los",
                                     "up.tif", "--incidence", "0", "--origin", "10,45"};
  misfit.insert(misfit.end(), fault.begin(), fault.end());
  const run_result r = run_slipkit(dir, misfit);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each leaf's mean of the very motion the model gives: a misfit of only
  // the leaves' averaging, the same from either file.
  std::istringstream lines(r.out);
  std::string header, csv, nc;
  std::getline(lines, header);
  std::getline(lines, csv);
  std::getline(lines, nc);
  EXPECT_TRUE(csv.starts_with("p.csv\t")) << r.out;
  EXPECT_EQ(csv.substr(csv.find('\t')), nc.substr(nc.find('\t'))) << r.out;
  EXPECT_NE(r.out.find("\nup.tif\t262144\t0.000\t1.0000\t"), std::string::npos) << r.out;
  // A fit draws a map's data | model | residual at the best; points have none.
  ASSERT_EQ(run_shell(dir, "gdal_translate -q -outsize 64 64 up.tif small.tif").status, 0);
  std::vector<std::string> fit = {"fit", "--los", "small.tif", "--los", "p.nc", "--incidence", "0",
                                  "--origin", "10,45", "--sigma", "5", "--free", "strike=0:90",
                                  "--free", "dip=10:80", "--samples", "200", "--pictures", "f"};
  fit.insert(fit.end(), fault.begin() + 4, fault.end());  // the rake and the top held
  const run_result fitted = run_slipkit(dir, fit);
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_GT(png_size(dir / "f-los1.png").first, 3 * 64u);
  EXPECT_GT(png_size(dir / "f-corner.png").first, 0u);
  EXPECT_FALSE(fs::exists(dir / "f-los2.png"));
  // A geometry for points alone is refused: they carry their own.
  const run_result refused = run_slipkit(dir, {"misfit", "--los", "p.nc", "--heading", "-12"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("a file of points carries its own look vectors"), std::string::npos)
      << refused.err;
  // A point that measured nothing is no datum, as a map's masked pixel.
  write_text(dir / "partial.csv", "x_km,y_km,value_m,look_east,look_north,look_up\n"
                                  "1,2,0.01,0,0,1\n3,4,nan,0,0,1\n5,6,0.02,0,0,1\n");
  const run_result partial = run_slipkit(dir, {"misfit", "--los", "partial.csv"});
  EXPECT_EQ(partial.status, 0) << partial.err;
  EXPECT_NE(partial.out.find("\npartial.csv\t2\t"), std::string::npos) << partial.out;
  write_text(dir / "bad.csv", "x_km,y_km,value_m,look_east,look_north,look_up\n1,2,oops,0,0,1\n");
  const run_result bad = run_slipkit(dir, {"misfit", "--los", "bad.csv"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "slipkit: bad.csv: line 2: value_m: 'oops' is not a number\n");
}

}  // namespace
