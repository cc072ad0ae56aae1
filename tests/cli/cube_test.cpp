// slipkit sweep --cube, --shard and slipkit merge: the cube read by xarray
// against the single grids, shards that merge into the whole sweep's cube,
// and the refusals that leave no file.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>

#include "cli_support.hpp"
#include "slipkit/elastic.hpp"

namespace {

// Debian's xarray lives under /usr/bin/python3, which another python3 on the
// PATH may hide.
const std::string with_xarray = "python3 -c 'import xarray, netCDF4' 2>/dev/null";
// The braces group the choice without a subshell, so P is still set for the command after them.
// The text ends in "-c ", ready for a quoted script to be appended.
const std::string pick_python =
    "{ " + with_xarray + " && P=python3 || P=/usr/bin/python3; }; $P -c ";

// Tries the two interpreters in the order pick_python does, so a test that is not skipped finds
// xarray in the one it then runs.
bool xarray_installed(const scratch_dir& dir) {
  return run_shell(dir, with_xarray + " || /usr/bin/python3 -c 'import xarray, netCDF4'").status ==
         0;
}

// Takes args by value: the caller's base command stays as it was and can be extended again for the
// next run.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A copy of the cube `from` (nccopy's) as `to` with its global attribute `name` set to
// `text` or `number`, or deleted when neither is given: a cube edited by hand.
struct attribute_edit {
  std::string name;
  // When text and number are both set, the text is written.
  std::optional<std::string> text;
  std::optional<double> number;
};
// Returns void because the ASSERT macros need it; a failed one leaves this function, not the test
// that called it.
void edit_cube(const scratch_dir& dir, const std::string& from, const std::string& to,
               const std::vector<attribute_edit>& edits) {
  // nccopy writes a file netCDF-C opens for writing, as the tool's streamed one is not.
  ASSERT_EQ(run_shell(dir, "nccopy " + from + " " + to).status, 0);
  int id = 0;
  ASSERT_EQ(nc_open((dir / to).c_str(), NC_WRITE, &id), NC_NOERR);
  // Attributes are added, resized and deleted in define mode; nc_close leaves that mode by itself.
  ASSERT_EQ(nc_redef(id), NC_NOERR);
  for (const attribute_edit& edit : edits) {
    // A number is stored as a double whatever type the attribute had, so an edit can also put a
    // fraction such as 2.5 where a whole number belongs.
    if (edit.text)
      ASSERT_EQ(nc_put_att_text(id, NC_GLOBAL, edit.name.c_str(), edit.text->size(),
                                edit.text->data()), NC_NOERR);
    else if (edit.number)
      ASSERT_EQ(nc_put_att_double(id, NC_GLOBAL, edit.name.c_str(), NC_DOUBLE, 1, &*edit.number),
                NC_NOERR);
    else
      ASSERT_EQ(nc_del_att(id, NC_GLOBAL, edit.name.c_str()), NC_NOERR);
  }
  ASSERT_EQ(nc_close(id), NC_NOERR);
}

// A cube's combination and the single run that makes its grid as "single.nc".
struct selection {
  std::string sel;  // xarray's sel() arguments
  // The arguments come without -o; the test adds it with a numbered name, so that the grids of
  // several selections stand side by side.
  std::vector<std::string> single;
};

// One sweep and what its cube must hold. The selections need not cover every combination.
struct cube_case {
  std::string what;
  std::vector<std::string> sweep;  // after "sweep --cube cube.nc"
  // Kept as text, since it goes straight into the expected summary line.
  std::string combinations;
  std::vector<selection> selections;
  // The data variables to compare, which depend on the model: the elastic one adds up.
  std::vector<std::string> components;
};

std::vector<cube_case> cube_cases() {
  // Two types, the strikes -45, 0 and 45, and two alphas make 2 x 3 x 2 = 12 combinations.
  cube_case classic{"classic, every combination",
                    {"--type", "tr,normal", "--strike=-45:45:45", "--alpha", "0.5,2"},
                    "12",
                    {},
                    {"east", "north"}};
  // The sweep is asked for "normal" but the selection says "n": the cube's type axis holds the
  // short word, however the flag spelled it. These loops list all 12 combinations.
  for (const std::string type : {"tr", "n"})
    for (const std::string strike : {"-45", "0", "45"})
      for (const std::string alpha : {"0.5", "2"})
        classic.selections.push_back(
            {"type='" + type + "', strike=" + strike + ", alpha=" + alpha,
             {"grid", "--type", type, "--strike", strike, "--alpha", alpha}});
  // Two dips and three rakes make 6 combinations, of which three are compared. Slip has a single
  // value and is still selected by it, so a parameter named by a flag gets an axis even of length
  // one. The cell size is no axis: it shapes the lattice, so the single runs must be given the
  // same one.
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
    // One script gathers the checks of all selections, so Python starts once for each case; it
    // prints a line for each check, and the lines are compared as a whole.
    std::string script = "import xarray\nc = xarray.open_dataset('cube.nc')\n";
    for (std::size_t i = 0; i < c.selections.size(); ++i) {
      const std::string single = "single" + std::to_string(i) + ".nc";
      ASSERT_EQ(run_slipkit(dir, with(c.selections[i].single, {"-o", single})).status, 0);
      script += "g = xarray.open_dataset('" + single + "')\ns = c.sel(" + c.selections[i].sel +
                ")\n";
      // Once a combination is selected, y and x must be the dimensions left. NaN equals nothing,
      // itself included, so a grid left at the cube's fill cannot pass as equal.
      for (const std::string& variable : c.components)
        script += "print('" + single + " " + variable + "', s." + variable +
                  ".dims == ('y', 'x'), bool((s." + variable + " == g." + variable +
                  ").all()))\n";
      // The coordinates are compared too: equal values on another lattice would be another grid.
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

// The threads of a cube sweep finish its grids in any order; the file is the
// same byte for byte on one thread and on eight, into a file or a pipe, and
// each of its grids equals the grid file the same sweep writes for that
// combination.
TEST(Cube, IsTheSameOnAnyNumberOfThreadsWithEachGridInItsPlace) {
  scratch_dir dir;
  // In the order of the sweep's flags, since the loops below use the positions as indices along
  // the cube's axes.
  const std::vector<std::string> types = {"tr", "tl", "r", "n"}, alphas = {"1", "2"};
  // 0:345:15 is 24 strikes, so the sweep has 4 x 24 x 2 = 192 combinations, enough for eight
  // threads to finish out of order.
  const std::vector<std::string> sweep = {"sweep", "--type", "tr,tl,r,n", "--strike",
                                          "0:345:15", "--alpha", "1,2"};
  for (const std::string jobs : {"1", "8"}) {
    const run_result r = run_slipkit(dir, with(sweep, {"--cube", jobs + ".nc", "-j", jobs}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 1 file for 192 combinations\n");
  }
  // Compares bytes, not values, so the place of each compressed chunk in the file may not depend
  // on which thread finished first.
  EXPECT_EQ(read_bytes(dir / "1.nc"), read_bytes(dir / "8.nc"));
  // A pipe is written into as it is: the worker's file comes back through
  // the tool, before the tool's own line.
  std::string line = "ln -s /dev/stdout piped.nc && " + shell_word(SLIPKIT_PATH);
  for (const std::string& arg : with(sweep, {"--cube", "piped.nc", "-j", "8"})) {
    line += ' ';  // in steps: GCC 12 warns falsely on " " + string
    line += shell_word(arg);
  }
  // The link's name ends in .nc because --cube takes no other kind of name, while what it leads to
  // is the pipe. The pipeline's status is that of cat, its last command; the tool's part is judged
  // by the bytes that arrive.
  const run_result piped = run_shell(dir, line + " | cat > read.nc");
  ASSERT_EQ(piped.status, 0) << piped.err;
  // Cube and summary share standard output here, so read.nc must be the file's bytes followed by
  // the line, with nothing before or between them.
  std::vector<std::byte> expected = read_bytes(dir / "1.nc");
  for (const char c : std::string("wrote 1 file for 192 combinations\n"))
    expected.push_back(static_cast<std::byte>(c));
  EXPECT_EQ(read_bytes(dir / "read.nc"), expected);

  // The same combinations as separate files; the sweep makes the folder g itself.
  ASSERT_EQ(run_slipkit(dir, with(sweep, {"--pictures", "none", "--grids",
                                          "g/{type}-{strike}-{alpha}.nc", "-j", "8"}))
                .status,
            0);
  int cube = 0;
  ASSERT_EQ(nc_open((dir / "8.nc").c_str(), NC_NOWRITE, &cube), NC_NOERR);
  // Room for one component of one grid, used again for each comparison.
  std::vector<float> in_cube(512 * 512), alone(512 * 512);
  for (std::size_t t = 0; t < types.size(); ++t)
    for (std::size_t s = 0; s < 24; ++s)
      for (std::size_t a = 0; a < alphas.size(); ++a) {
        // Rebuilds the name the template gave: the strike at index 3 is 45, so the first type and
        // alpha give g/tr-45-1.nc.
        const std::string single = "g/" + types[t] + "-" + std::to_string(15 * s) + "-" +
                                   alphas[a] + ".nc";
        SCOPED_TRACE(single);
        int grid = 0;
        ASSERT_EQ(nc_open((dir / single).c_str(), NC_NOWRITE, &grid), NC_NOERR);
        for (const char* name : {"east", "north"}) {
          int in = 0, by_itself = 0;
          ASSERT_EQ(nc_inq_varid(cube, name, &in), NC_NOERR);
          ASSERT_EQ(nc_inq_varid(grid, name, &by_itself), NC_NOERR);
          // The axes are type, strike, alpha, y and x. A count of 1 along the first three reads
          // the one grid at that combination.
          const std::size_t start[] = {t, s, a, 0, 0}, count[] = {1, 1, 1, 512, 512};
          ASSERT_EQ(nc_get_vara_float(cube, in, start, count, in_cube.data()), NC_NOERR);
          ASSERT_EQ(nc_get_var_float(grid, by_itself, alone.data()), NC_NOERR);
          EXPECT_EQ(in_cube, alone) << name;
        }
        nc_close(grid);
      }
  nc_close(cube);
}

// The cube's data as ncdump prints it, less the first line (the file's name).
std::string cube_dump(const scratch_dir& dir, const std::string& file) {
  // A helper that returns a value cannot use ASSERT, so a failed ncdump is noted here and the test
  // goes on with whatever was printed.
  const run_result r = run_shell(dir, "ncdump " + file + " | tail -n +2");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Both sweeps have 6 combinations: two types by three strikes, and two strikes by three dips. That
// is why one expected count serves both.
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
        // stoi stops at the first character that is no digit, so "wrote 1 file for 2 of 6
        // combinations" gives the shard's own 2, not the sweep's 6.
        made += std::stoi(r.out.substr(std::string("wrote 1 file for ").size()));
        merge.push_back(part);
      }
      // With eight shards at least two hold no combination, yet each must succeed, write a cube
      // and be accepted by merge; the shards' counts still add up to 6.
      EXPECT_EQ(made, 6);
      const run_result r = run_slipkit(dir, merge);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "wrote merged.nc from " + std::to_string(shards) +
                           (shards == 1 ? " cube" : " cubes") + ", 6 combinations\n");
      // The dump shows dimensions, attributes and values, so a merged cube may not differ from the
      // whole one in its attributes either.
      EXPECT_EQ(cube_dump(dir, "merged.nc"), whole);
    }
  }
}

// A shard's cube: its stretch and its shard named in attributes, NaN (the
// fill) in every other combination, each grid a deflated chunk of its own, and
// the parameters not swept as attributes of their value.
TEST(Shards, CubeNamesItsStretchAndFillsTheRestWithNaN) {
  scratch_dir dir;
  // Dip varies fastest, so the six combinations are strike 0 with dips 45, 60 and 90, then strike
  // 90 with the same. The second of four shards begins at number 1, counted from 0, and holds two.
  const run_result r = run_slipkit(dir, {"sweep", "--model", "elastic", "--strike", "0,90",
                                         "--dip", "45,60,90", "--cube", "c.nc", "--shard", "2/4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote 1 file for 2 of 6 combinations\n");
  int file = -1;
  ASSERT_EQ(nc_open((dir / "c.nc").c_str(), NC_NOWRITE, &file), NC_NOERR);
  EXPECT_EQ(text_attribute(file, NC_GLOBAL, "shard"), "2/4");
  const auto number = [&](const std::string& name) {
    // Starts as NaN, so an attribute that cannot be read also fails the caller's comparison
    // instead of matching a stray value.
    double value = NAN;
    EXPECT_EQ(nc_get_att_double(file, NC_GLOBAL, name.c_str(), &value), NC_NOERR) << name;
    return value;
  };
  EXPECT_EQ(number("shard_start"), 1);
  EXPECT_EQ(number("shard_count"), 2);
  const slipkit::elastic_fault base = slipkit::default_elastic_fault();
  // elastic_parameters and elastic_fields run in parallel: entry i of one names the parameter
  // whose member entry i of the other points to.
  for (std::size_t i = 0; i < std::size(slipkit::elastic_parameters); ++i) {
    const std::string name(slipkit::elastic_parameters[i].name);
    if (name == "strike" || name == "dip") {
      // A swept parameter is an axis, so it must not appear as an attribute too. With null for
      // both results the call merely asks whether the attribute exists.
      EXPECT_NE(nc_inq_att(file, NC_GLOBAL, name.c_str(), nullptr, nullptr), NC_NOERR) << name;
    } else {
      // No flag was given for these, so their attributes must equal the defaults exactly.
      EXPECT_EQ(number(name), base.*slipkit::elastic_fields[i]) << name;
    }
  }
  for (const char* name : {"east", "north", "up"}) {
    SCOPED_TRACE(name);
    int id = -1;
    ASSERT_EQ(nc_inq_varid(file, name, &id), NC_NOERR);
    int shuffle = 0, deflate = 0, level = 0;
    ASSERT_EQ(nc_inq_var_deflate(file, id, &shuffle, &deflate, &level), NC_NOERR);
    EXPECT_EQ(shuffle, 1);
    EXPECT_EQ(deflate, 1);
    EXPECT_EQ(level, 1);
    int storage = 0;
    std::size_t chunks[4] = {};
    ASSERT_EQ(nc_inq_var_chunking(file, id, &storage, chunks), NC_NOERR);
    EXPECT_EQ(storage, NC_CHUNKED);
    // The axes are strike, dip, y and x; a chunk of 1 x 1 x 512 x 512 is one whole grid, so no
    // chunk is shared by two combinations or two shards.
    EXPECT_EQ(std::vector<std::size_t>(chunks, chunks + 4), (std::vector<std::size_t>{1, 1, 512, 512}));
    int no_fill = 1;
    float fill = 0;
    ASSERT_EQ(nc_inq_var_fill(file, id, &no_fill, &fill), NC_NOERR);
    // A no_fill of 0 means filling is on: grids that were never written read back as the fill
    // value, NaN.
    EXPECT_EQ(no_fill, 0);
    EXPECT_TRUE(std::isnan(fill));
    // Combinations 1 and 2 (strike 0, dip 60 and 90) are this shard's.
    for (std::size_t combination = 0; combination < 6; ++combination) {
      // Turns a combination's number into its place on the two axes, with three dips to a strike:
      // number 4 is strike index 1 and dip index 1, that is strike 90, dip 60.
      const std::size_t start[4] = {combination / 3, combination % 3, 0, 0};
      const std::size_t count[4] = {1, 1, 512, 512};
      std::vector<float> values(512 * 512);
      ASSERT_EQ(nc_get_vara_float(file, id, start, count, values.data()), NC_NOERR);
      const auto nans = std::count_if(values.begin(), values.end(), [](float v) { return std::isnan(v); });
      // The || is the whole condition of the ?:, so combinations 1 and 2 may hold no NaN, and the
      // other four must be NaN in all 262144 places.
      EXPECT_EQ(nans, combination == 1 || combination == 2 ? 0 : 512 * 512) << combination;
    }
  }
  nc_close(file);
}

// A cube's coordinates and components carry a single grid's attributes.
TEST(Cube, DescribesItsLatticeAsASingleGridDoes) {
  scratch_dir dir;
  // Each pair is a single grid's command and a cube's with the same model and lattice; the two
  // files of the second pair replace those of the first.
  const std::vector<std::vector<std::string>> runs[] = {
      {{"grid", "--type", "tr", "--strike", "30", "--alpha", "2", "-o", "single.nc"},
       {"sweep", "--type", "tr", "--strike", "30,60", "--alpha", "2", "--cube", "cube.nc"}},
      {{"elastic", "--cell", "0.5", "-o", "single.nc"},
       {"sweep", "--model", "elastic", "--dip", "30,60", "--cell", "0.5", "--cube", "cube.nc"}},
  };
  for (const auto& run : runs) {
    // The third word of the cube's command tells the pairs apart: "tr" or "elastic".
    SCOPED_TRACE(run[1][2]);
    for (const auto& args : run) ASSERT_EQ(run_slipkit(dir, args).status, 0);
    int single = -1, cube = -1;
    ASSERT_EQ(nc_open((dir / "single.nc").c_str(), NC_NOWRITE, &single), NC_NOERR);
    ASSERT_EQ(nc_open((dir / "cube.nc").c_str(), NC_NOWRITE, &cube), NC_NOERR);
    for (const char* variable : {"x", "y", "east", "north", "up"}) {
      int in_single = -1, in_cube = -1;
      const bool here = nc_inq_varid(single, variable, &in_single) == NC_NOERR;
      // Whether a variable exists must agree as well: a classic grid has no up, and then its cube
      // may have none.
      EXPECT_EQ(nc_inq_varid(cube, variable, &in_cube) == NC_NOERR, here) << variable;
      if (!here) continue;
      // An attribute missing from both files reads as "(none)" twice and so counts as equal; one
      // missing from a single file does not.
      for (const char* name : {"standard_name", "long_name", "units", "axis"})
        EXPECT_EQ(text_attribute(cube, in_cube, name), text_attribute(single, in_single, name))
            << variable << " " << name;
      std::vector<double> a(512), b(512);
      // One-letter names are the coordinates x and y, of 512 values each. The components are left
      // out, as they would not fit in these buffers; other tests compare their values.
      if (variable[1] == '\0') {
        nc_get_var_double(single, in_single, a.data());
        nc_get_var_double(cube, in_cube, b.data());
        EXPECT_EQ(a, b) << variable;
      }
    }
    EXPECT_EQ(text_attribute(cube, NC_GLOBAL, "model"), text_attribute(single, NC_GLOBAL, "model"));
    nc_close(single);
    nc_close(cube);
  }
}

// Shards of a per-file sweep write disjoint files that together are the whole sweep's.
TEST(Shards, SplitAPerFileSweep) {
  // Separate folders, so that the shards' files can be compared with the whole sweep's by name and
  // by content.
  scratch_dir whole, parts;
  const std::vector<std::string> sweep = {"sweep", "--type", "r,n", "--strike", "0:40:10",
                                          "--alpha", "1", "--pictures", "none", "--grids",
                                          "{type}{strike}.out"};
  ASSERT_EQ(run_slipkit(whole, sweep).status, 0);
  std::size_t files = 0;
  for (const std::string part : {"1/3", "2/3", "3/3"}) {
    // The folder grows with each shard, so the difference in size is what this shard wrote. With
    // no pictures a combination makes one file, and the same number serves for files and
    // combinations in the summary.
    const auto before = tree(parts.work()).size();
    const run_result r = run_slipkit(parts, with(sweep, {"--shard", part}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + std::to_string(tree(parts.work()).size() - before) +
                         " files for " + std::to_string(tree(parts.work()).size() - before) +
                         " combinations\n");
    files = tree(parts.work()).size();
  }
  // Two types by five strikes are 10 names. Shards that wrote the same file twice would leave
  // fewer, as the second would replace the first.
  EXPECT_EQ(files, 10u);
  EXPECT_EQ(tree(parts.work()), tree(whole.work()));
  for (const std::string& name : tree(whole.work()))
    EXPECT_EQ(read_bytes(parts / name), read_bytes(whole / name)) << name;
}

TEST(Cube, RefusesBadInputInOneLineAndLeavesTheOldFile) {
  // A valid command that the cases extend with one thing to refuse. Cases that need other values
  // for a flag already given spell out the whole command instead.
  const std::vector<std::string> classic = {"sweep", "--type", "tr", "--strike", "0,30",
                                            "--alpha", "2", "--cube", "old.nc"};
  const std::vector<std::string> elastic = {"sweep", "--model", "elastic", "--strike", "0,30",
                                            "--cube", "old.nc"};
  const struct {
    std::vector<std::string> args;
    // 2 for a usage error, 1 for a run refused for its size.
    int status;
    std::string err;  // the line, before "; see 'slipkit ... --help'" for a usage error
    // Lowers the size limit, in bytes, for the last cases. A component takes 512 x 512 x 4 =
    // 1048576 bytes, so two classic grids of two components take 4194304. The elastic shard 2/2
    // holds one of two combinations, and just its own grid counts: three components, 3145728
    // bytes.
    std::string environment = "";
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
      {with(classic, {"--shard", "1/100001"}), 2,
       "--shard: '1/100001' is not K/N with N from 1 to 100000 and K from 1 to N"},
      {with(classic, {"--keep", "0.5"}), 2,
       "--keep names a file for each output; --cube writes them all into one"},
      // Limits given for the test: two grids of 2 components take 4,194,304 bytes, and
      // the sizes get the decimals that tell them from the limit.
      {with(classic, {}), 1,
       "the cube old.nc would take up to 0.0042 GB (4194304 bytes: 2 grids of 2 components, before "
       "compression), more than the limit of 0.004 GB; --allow-large writes it all the same",
       "SLIPKIT_TEST_CUBE_LIMIT=4e6"},
      {with(classic, {}), 1,
       "the cube old.nc would take up to 0.0041943 GB (4194304 bytes: 2 grids of 2 components, "
       "before compression), more than the limit of 0.004194 GB; --allow-large writes it all the "
       "same",
       "SLIPKIT_TEST_CUBE_LIMIT=4194000"},
      {with(elastic, {"--shard", "2/2"}), 1,
       "the cube old.nc would take up to 0.0031 GB (3145728 bytes: 1 grids of 3 components, before "
       "compression), more than the limit of 0.003 GB; --allow-large writes it all the same",
       "SLIPKIT_TEST_CUBE_LIMIT=3e6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    scratch_dir dir;
    // The old file has the name most cases would write to, so a refusal that came after the file
    // was opened or replaced would show.
    write_text(dir / "old.nc", "an earlier file");
    const run_result r = run_slipkit(dir, c.args, c.environment);
    EXPECT_EQ(r.status, c.status);
    const std::string help = c.status == 2 ? "; see 'slipkit sweep --help'" : "";
    // The whole of standard error is compared, so a second line or a warning fails the case.
    EXPECT_EQ(r.err, "slipkit: " + c.err + help + "\n");
    EXPECT_EQ(r.out, "");
    // Nothing else may be in the folder, a temporary file included.
    EXPECT_EQ(tree(dir.work()), std::vector<std::string>{"old.nc"});
    EXPECT_EQ(read_text(dir / "old.nc"), "an earlier file");
  }
  // A cube of just the limit is written, and --allow-large writes past it.
  for (const auto& [flags, limit] : {std::pair{std::vector<std::string>{}, "4194304"},
                                     {{"--allow-large"}, "4e6"}}) {
    SCOPED_TRACE(limit);
    scratch_dir dir;
    const run_result r =
        run_slipkit(dir, with(classic, flags), std::string("SLIPKIT_TEST_CUBE_LIMIT=") + limit);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 1 file for 2 combinations\n");
    EXPECT_EQ(tree(dir.work()), std::vector<std::string>{"old.nc"});
  }
}

TEST(Merge, RefusesCubesThatDoNotMakeOneSweep) {
  scratch_dir dir;
  const std::vector<std::string> sweep = {"sweep", "--type", "tr,tl", "--strike", "0,30",
                                          "--alpha", "2"};
  // The sweep has four combinations: s1.nc holds tr at strikes 0 and 30, and s2.nc holds tl at
  // both.
  for (const std::string k : {"1", "2"})
    ASSERT_EQ(run_slipkit(dir, with(sweep, {"--cube", "s" + k + ".nc", "--shard", k + "/2"})).status, 0);
  // The same shape as the sweep above and the very shard s1.nc lacks; just the strike values
  // differ, so matching sizes and shard numbers cannot be enough for merge.
  ASSERT_EQ(run_slipkit(dir, {"sweep", "--type", "tr,tl", "--strike", "0,45", "--alpha", "2",
                              "--shard", "2/2", "--cube", "other.nc"})
                .status,
            0);
  ASSERT_EQ(run_slipkit(dir, {"sweep", "--model", "elastic", "--strike", "0,30", "--cube", "e.nc"})
                .status,
            0);
  // Differs from e.nc in its cell size alone, so that the lattice is the one thing to refuse.
  ASSERT_EQ(run_slipkit(dir, {"sweep", "--model", "elastic", "--strike", "0,30", "--cell", "0.5",
                              "--cube", "coarse.nc"})
                .status,
            0);
  ASSERT_EQ(run_slipkit(dir, {"grid", "--type", "tr", "--strike", "0", "--alpha", "2", "-o", "g.nc"})
                .status,
            0);
  // Shards whose attributes were edited: each must name a shard of the cube's
  // own combinations (a start far past them once wrote outside merge's table).
  if (!installed("nccopy")) GTEST_SKIP() << "nccopy is not installed";
  // One message serves all the edited shards, whichever of the three attributes is wrong.
  const std::string no_shard =
      "its attributes shard, shard_start and shard_count name no shard of its 4 combinations";
  // s2.nc is shard 2/2 of four combinations: it starts at 2 and holds 2. Here the start lies far
  // past the last combination.
  edit_cube(dir, "s2.nc", "far.nc", {{"shard_start", {}, 1e9}});
  // 2 + 3 = 5 passes the end, though the start is right.
  edit_cube(dir, "s2.nc", "long.nc", {{"shard_count", {}, 3}});
  // Combinations 1 to 3 lie within the cube but are not the stretch of shard 2/2, so a check of
  // the bounds alone would let this one through.
  edit_cube(dir, "s2.nc", "early.nc", {{"shard_start", {}, 1}, {"shard_count", {}, 3}});
  // A start must be a whole number.
  edit_cube(dir, "s2.nc", "half.nc", {{"shard_start", {}, 2.5}});
  // Start and count stay while the shard's name is gone; the three go together.
  edit_cube(dir, "s2.nc", "unnamed.nc", {{"shard", {}, {}}});
  // K is above N here; in the next, N is above the 100000 that --shard takes.
  edit_cube(dir, "s2.nc", "renamed.nc", {{"shard", "3/2", {}}});
  edit_cube(dir, "s2.nc", "wide.nc", {{"shard", "2/200000", {}}});
  write_text(dir / "merged.nc", "an earlier file");
  const struct {
    std::vector<std::string> cubes;
    int status;
    // The full message after "slipkit: "; the one usage error includes its own pointer to the
    // help.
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
      {{"e.nc", "coarse.nc"}, 1,
       "e.nc and coarse.nc are cubes of different sweeps: their lattices differ"},
      {{"g.nc"}, 1,
       "cannot read g.nc: it holds no cube: no float variable over swept dimensions, y and x; "
       "'slipkit sweep --cube' makes cubes"},
      {{"none.nc"}, 1,
       "cannot read none.nc: No such file or directory; 'slipkit sweep --cube' makes cubes"},
      {{}, 2, "give the cubes to merge; see 'slipkit merge --help'"},
      {{"s1.nc", "far.nc"}, 1, "cannot read far.nc: " + no_shard},
      {{"s1.nc", "long.nc"}, 1, "cannot read long.nc: " + no_shard},
      {{"s1.nc", "early.nc"}, 1, "cannot read early.nc: " + no_shard},
      {{"s1.nc", "half.nc"}, 1, "cannot read half.nc: " + no_shard},
      {{"s1.nc", "unnamed.nc"}, 1, "cannot read unnamed.nc: " + no_shard},
      {{"s1.nc", "renamed.nc"}, 1, "cannot read renamed.nc: " + no_shard},
      {{"s1.nc", "wide.nc"}, 1, "cannot read wide.nc: " + no_shard},
  };
  // Taken after all the cubes and the earlier merged.nc are in place; every refused merge must
  // leave this same list.
  const auto before = tree(dir.work());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const run_result r = run_slipkit(dir, with({"merge", "-o", "merged.nc"}, c.cubes));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "slipkit: " + c.err + "\n");
    EXPECT_EQ(tree(dir.work()), before);
    // The list shows names alone, so the content is read to see that the earlier file was not
    // replaced.
    EXPECT_EQ(read_text(dir / "merged.nc"), "an earlier file");
  }
  // These two cubes do make one sweep, so the output's name is the one reason to refuse, and x.out
  // must not appear.
  const run_result r = run_slipkit(dir, {"merge", "s1.nc", "s2.nc", "-o", "x.out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "slipkit: -o: 'x.out' names no netCDF file: use .nc; see 'slipkit merge --help'\n");
  EXPECT_EQ(tree(dir.work()), before);
}

}  // namespace
