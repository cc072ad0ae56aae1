// slipkit sweep --cube, --shard and slipkit merge: the cube read by xarray
// against the single grids, shards that merge into the whole sweep's cube,
// and the refusals that leave no file.
#include <gtest/gtest.h>

#include "cli_support.hpp"

namespace {

// Debian's xarray lives under /usr/bin/python3, which another python3 on the
// PATH may hide.
const std::string with_xarray = "python3 -c 'import xarray, netCDF4' 2>/dev/null";
const std::string pick_python =
    "{ " + with_xarray + " && P=python3 || P=/usr/bin/python3; }; $P -c ";

bool xarray_installed(const scratch_dir& dir) {
  return run_shell(dir, with_xarray + " || /usr/bin/python3 -c 'import xarray, netCDF4'").status ==
         0;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A cube's combination and the single run that makes its grid as "single.nc".
struct selection {
  std::string sel;  // xarray's sel() arguments
  std::vector<std::string> single;
};

struct cube_case {
  std::string what;
  std::vector<std::string> sweep;  // after "sweep --cube cube.nc"
  std::string combinations;
  std::vector<selection> selections;
  std::vector<std::string> components;
};

std::vector<cube_case> cube_cases() {
  cube_case classic{"classic, every combination",
                    {"--type", "tr,normal", "--strike=-45:45:45", "--alpha", "0.5,2"},
                    "12",
                    {},
                    {"east", "north"}};
  for (const std::string type : {"tr", "n"})
    for (const std::string strike : {"-45", "0", "45"})
      for (const std::string alpha : {"0.5", "2"})
        classic.selections.push_back(
            {"type='" + type + "', strike=" + strike + ", alpha=" + alpha,
             {"grid", "--type", type, "--strike", strike, "--alpha", alpha}});
  return {
      classic,
      {"elastic, two swept parameters, the rest their defaults or one value",
       {"--model", "elastic", "--dip", "30,60", "--rake=-90,0,90", "--slip", "2", "--cell", "0.5"},
       "6",
       {{"dip=30, rake=-90, slip=2",
         {"elastic", "--dip", "30", "--rake", "-90", "--slip", "2", "--cell", "0.5"}},
        {"dip=60, rake=0, slip=2",
         {"elastic", "--dip", "60", "--rake", "0", "--slip", "2", "--cell", "0.5"}},
        {"dip=60, rake=90, slip=2",
         {"elastic", "--dip", "60", "--rake", "90", "--slip", "2", "--cell", "0.5"}}},
       {"east", "north", "up"}},
  };
}

TEST(Cube, HoldsEachCombinationsGridAsXarraySelectsIt) {
  for (const cube_case& c : cube_cases()) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    if (!xarray_installed(dir)) GTEST_SKIP() << "xarray is not installed";
    const run_result r = run_slipkit(dir, with({"sweep", "--cube", "cube.nc"}, c.sweep));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 1 file for " + c.combinations + " combinations\n");
    EXPECT_EQ(r.err, "");
    std::string script = "import xarray\nc = xarray.open_dataset('cube.nc')\n";
    for (std::size_t i = 0; i < c.selections.size(); ++i) {
      const std::string single = "single" + std::to_string(i) + ".nc";
      ASSERT_EQ(run_slipkit(dir, with(c.selections[i].single, {"-o", single})).status, 0);
      script += "g = xarray.open_dataset('" + single + "')\ns = c.sel(" + c.selections[i].sel +
                ")\n";
      for (const std::string& variable : c.components)
        script += "print('" + single + " " + variable + "', s." + variable +
                  ".dims == ('y', 'x'), bool((s." + variable + " == g." + variable +
                  ").all()))\n";
      script += "print('" + single + " lattice', bool((s.x == g.x).all() and (s.y == g.y).all()))\n";
    }
    const run_result read = run_shell(dir, pick_python + shell_word(script));
    ASSERT_EQ(read.status, 0) << read.err;
    std::string expected;
    for (std::size_t i = 0; i < c.selections.size(); ++i) {
      const std::string single = "single" + std::to_string(i) + ".nc";
      for (const std::string& variable : c.components)
        expected += single + " " + variable + " True True\n";
      expected += single + " lattice True\n";
    }
    EXPECT_EQ(read.out, expected);
  }
}

// The cube's data as ncdump prints it, less the first line (the file's name).
std::string cube_dump(const scratch_dir& dir, const std::string& file) {
  const run_result r = run_shell(dir, "ncdump " + file + " | tail -n +2");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(Shards, MergeIntoTheWholeSweepsCube) {
  scratch_dir dir;
  if (!installed("ncdump")) GTEST_SKIP() << "ncdump is not installed";
  const std::vector<std::string> sweeps[] = {
      {"sweep", "--type", "tr,tl", "--strike", "0:60:30", "--alpha", "2"},
      {"sweep", "--model", "elastic", "--strike", "0,90", "--dip", "45,60,90"},
  };
  for (const auto& sweep : sweeps) {
    SCOPED_TRACE(sweep[2]);
    ASSERT_EQ(run_slipkit(dir, with(sweep, {"--cube", "whole.nc"})).status, 0);
    const std::string whole = cube_dump(dir, "whole.nc");
    for (const int shards : {4, 8}) {  // 8: more shards than combinations
      SCOPED_TRACE(shards);
      std::vector<std::string> merge = {"merge", "-o", "merged.nc"};
      int made = 0;
      for (int k = shards; k >= 1; --k) {  // the order given does not matter
        const std::string part = "part" + std::to_string(k) + ".nc";
        const run_result r = run_slipkit(
            dir, with(sweep, {"--cube", part, "--shard", std::to_string(k) + "/" + std::to_string(shards)}));
        ASSERT_EQ(r.status, 0) << r.err;
        made += std::stoi(r.out.substr(std::string("wrote 1 file for ").size()));
        merge.push_back(part);
      }
      EXPECT_EQ(made, 6);
      const run_result r = run_slipkit(dir, merge);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "wrote merged.nc from " + std::to_string(shards) +
                           (shards == 1 ? " cube" : " cubes") + ", 6 combinations\n");
      EXPECT_EQ(cube_dump(dir, "merged.nc"), whole);
    }
  }
}

// Shards of a per-file sweep write disjoint files that together are the whole sweep's.
TEST(Shards, SplitAPerFileSweep) {
  scratch_dir whole, parts;
  const std::vector<std::string> sweep = {"sweep", "--type", "r,n", "--strike", "0:40:10",
                                          "--alpha", "1", "--pictures", "none", "--grids",
                                          "{type}{strike}.out"};
  ASSERT_EQ(run_slipkit(whole, sweep).status, 0);
  std::size_t files = 0;
  for (const std::string part : {"1/3", "2/3", "3/3"}) {
    const auto before = tree(parts.work()).size();
    const run_result r = run_slipkit(parts, with(sweep, {"--shard", part}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + std::to_string(tree(parts.work()).size() - before) +
                         " files for " + std::to_string(tree(parts.work()).size() - before) +
                         " combinations\n");
    files = tree(parts.work()).size();
  }
  EXPECT_EQ(files, 10u);
  EXPECT_EQ(tree(parts.work()), tree(whole.work()));
  for (const std::string& name : tree(whole.work()))
    EXPECT_EQ(read_bytes(parts / name), read_bytes(whole / name)) << name;
}

TEST(Cube, RefusesBadInputInOneLineAndLeavesTheOldFile) {
  const std::vector<std::string> classic = {"sweep", "--type", "tr", "--strike", "0,30",
                                            "--alpha", "2", "--cube", "old.nc"};
  const std::vector<std::string> elastic = {"sweep", "--model", "elastic", "--strike", "0,30",
                                            "--cube", "old.nc"};
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the line, before "; see 'slipkit ... --help'" for a usage error
  } cases[] = {
      {with(classic, {"--shard", "0/3"}), 2,
       "--shard: '0/3' is not K/N with N from 1 to 100000 and K from 1 to N"},
      {with(classic, {"--shard", "4/3"}), 2,
       "--shard: '4/3' is not K/N with N from 1 to 100000 and K from 1 to N"},
      {with(classic, {"--shard", "1/3/4"}), 2,
       "--shard: '1/3/4' is not K/N with N from 1 to 100000 and K from 1 to N"},
      {with(classic, {"--shard", "1.5/3"}), 2,
       "--shard: '1.5/3' is not K/N with N from 1 to 100000 and K from 1 to N"},
      {with(classic, {"-o", "{strike}.png"}), 2,
       "--output names a file for each output; --cube writes them all into one"},
      {with(classic, {"--grids", "{strike}.nc"}), 2,
       "--grids names a file for each output; --cube writes them all into one"},
      {with(classic, {"--pictures", "arrows"}), 2,
       "--pictures names a file for each output; --cube writes them all into one"},
      {{"sweep", "--type", "tr", "--strike", "0,30", "--alpha", "2", "--cube", "old.out"}, 2,
       "--cube: 'old.out' names no netCDF file: use .nc"},
      {with(classic, {"--cube", "other.nc"}), 2, "--cube is given more than once"},
      {with(classic, {"--dip", "30"}), 2, "--dip is for --model elastic"},
      {with(elastic, {"--alpha", "2"}), 2, "--alpha is for the classic model"},
      {with(elastic, {"--dip", "30,95"}), 2,
       "--dip: 95 is out of range: more than 0 and at most 90 degrees"},
      {with(elastic, {"--cell", "0.1,0.2"}), 2, "--cell: a cube has one lattice; give one cell size"},
      {{"sweep", "--type", "tr,tl,tr", "--strike", "0", "--alpha", "2", "--cube", "old.nc"}, 2,
       "--type: 'tr' is given twice; a cube's axis takes each value once"},
      {{"sweep", "--type", "tr", "--strike", "0:90:30,60", "--alpha", "2", "--cube", "old.nc"}, 2,
       "--strike: '60' is given twice; a cube's axis takes each value once"},
      {with(elastic, {"--dip", "30,45,30.0"}), 2,
       "--dip: '30' is given twice; a cube's axis takes each value once"},
      {{"sweep", "--model", "elastic", "--dip", "30"}, 2,
       "--model elastic writes a cube only: give --cube FILE"},
      {with(classic, {"--model", "plastic"}), 2,
       "--model: 'plastic' is no model; the models are classic and elastic"},
      {{"sweep", "--type", "tr", "--strike", "0:4768:1", "--alpha", "2", "--cube", "old.nc"}, 1,
       "the cube old.nc would take up to 10.001 GB (10001317888 bytes: 4769 grids of 2 "
       "components, before compression), more than the limit of 10 GB; --allow-large writes it "
       "all the same"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    scratch_dir dir;
    write_text(dir / "old.nc", "an earlier file");
    const run_result r = run_slipkit(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string help = c.status == 2 ? "; see 'slipkit sweep --help'" : "";
    EXPECT_EQ(r.err, "slipkit: " + c.err + help + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree(dir.work()), std::vector<std::string>{"old.nc"});
    EXPECT_EQ(read_text(dir / "old.nc"), "an earlier file");
  }
}

TEST(Merge, RefusesCubesThatDoNotMakeOneSweep) {
  scratch_dir dir;
  const std::vector<std::string> sweep = {"sweep", "--type", "tr,tl", "--strike", "0,30",
                                          "--alpha", "2"};
  for (const std::string k : {"1", "2"})
    ASSERT_EQ(run_slipkit(dir, with(sweep, {"--cube", "s" + k + ".nc", "--shard", k + "/2"})).status, 0);
  ASSERT_EQ(run_slipkit(dir, {"sweep", "--type", "tr,tl", "--strike", "0,45", "--alpha", "2",
                              "--shard", "2/2", "--cube", "other.nc"})
                .status,
            0);
  ASSERT_EQ(run_slipkit(dir, {"sweep", "--model", "elastic", "--strike", "0,30", "--cube", "e.nc"})
                .status,
            0);
  ASSERT_EQ(run_slipkit(dir, {"grid", "--type", "tr", "--strike", "0", "--alpha", "2", "-o", "g.nc"})
                .status,
            0);
  write_text(dir / "merged.nc", "an earlier file");
  const struct {
    std::vector<std::string> cubes;
    int status;
    std::string err;
  } cases[] = {
      {{"s1.nc"}, 1,
       "no cube given holds the combination type tl, strike 0, alpha 2; give every shard of the "
       "sweep"},
      {{"s1.nc", "s2.nc", "s1.nc"}, 1,
       "s1.nc and s1.nc both hold the combination type tr, strike 0, alpha 2; give each shard "
       "once"},
      {{"s1.nc", "other.nc"}, 1,
       "s1.nc and other.nc are cubes of different sweeps: their strike values differ"},
      {{"s1.nc", "e.nc"}, 1, "s1.nc and e.nc are cubes of different sweeps: their dimensions differ"},
      {{"g.nc"}, 1,
       "cannot read g.nc: it holds no cube: no float variable over swept dimensions, y and x; "
       "'slipkit sweep --cube' makes cubes"},
      {{"none.nc"}, 1,
       "cannot read none.nc: No such file or directory; 'slipkit sweep --cube' makes cubes"},
      {{}, 2, "give the cubes to merge; see 'slipkit merge --help'"},
  };
  const auto before = tree(dir.work());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const run_result r = run_slipkit(dir, with({"merge", "-o", "merged.nc"}, c.cubes));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "slipkit: " + c.err + "\n");
    EXPECT_EQ(tree(dir.work()), before);
    EXPECT_EQ(read_text(dir / "merged.nc"), "an earlier file");
  }
}

}  // namespace
