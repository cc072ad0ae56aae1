// slipkit sweep: exactly the expected files, each the same as a single run's,
// and a failed output that spares the others.
#include <gtest/gtest.h>

#include "cli_support.hpp"

namespace {

// One output of a sweep and the single runs that make the same file.
struct expected_file {
  std::string name;
  std::vector<std::vector<std::string>> single_runs;  // the last one writes "single"
};

std::vector<std::string> grid_run(const std::string& type, const std::string& strike,
                                  const std::string& alpha, const std::string& output) {
  return {"grid", "--type", type, "--strike", strike, "--alpha", alpha, "-o", output};
}

struct sweep_case {
  std::string what;
  std::vector<std::string> args;
  int combinations;
  std::vector<expected_file> files;
};

std::vector<sweep_case> sweep_cases() {
  std::vector<sweep_case> cases;
  sweep_case pngs{"the default pictures and netCDF grids",
                  {"sweep", "--type", "tr,normal", "--strike", "0:30:30", "--alpha", "2", "--grids",
                   "{type}-{strike}-{alpha}.nc"},
                  4,
                  {}};
  for (const std::string type : {"tr", "n"})
    for (const std::string strike : {"0", "30"}) {
      const std::string stem = type + "-" + strike + "-2";
      const auto grid = grid_run(type, strike, "2", "g.out");
      pngs.files.push_back({stem + ".nc", {grid_run(type, strike, "2", "single")}});
      pngs.files.push_back(
          {stem + "-fringes.png", {grid, {"fringes", "-i", "g.out", "-o", "single.png"}}});
      pngs.files.push_back(
          {stem + "-arrows.png", {grid, {"arrows", "-i", "g.out", "-o", "single.png"}}});
    }
  cases.push_back(pngs);

  sweep_case tifs{
      "thinned arrows and classic grids in folders, one job at a time",
      {"sweep", "--type", "tl", "--strike=-45", "--alpha", "0.5:1:0.5", "--pictures", "arrows",
       "--keep", "0.25", "-o", "a/{alpha}-{picture}.tif", "--grids", "g/{alpha}.out", "-j", "1"},
      2,
      {}};
  for (const std::string alpha : {"0.5", "1"}) {
    const auto grid = grid_run("tl", "-45", alpha, "g.out");
    tifs.files.push_back({"g/" + alpha + ".out", {grid_run("tl", "-45", alpha, "single.out")}});
    tifs.files.push_back({"a/" + alpha + "-arrows.tif",
                          {grid, {"arrows", "--keep", "0.25", "-i", "g.out", "-o", "single.tif"}}});
  }
  cases.push_back(tifs);

  cases.push_back({"a range that starts with more digits than its step keeps, and grids only",
                   {"sweep", "--type", "r", "--strike", "-0.1234567890123:1:1", "--alpha", "1",
                    "--pictures", "none", "--grids", "{strike}.out"},
                   2,
                   {{"-0.1234567890123.out", {grid_run("r", "-0.1234567890123", "1", "single")}},
                    {"0.8765432109877.out", {grid_run("r", "0.8765432109877", "1", "single")}}}});
  return cases;
}

std::string single_output(const expected_file& file) {
  const std::vector<std::string>& last = file.single_runs.back();
  return last.back() == "single" ? "single" + fs::path(file.name).extension().string()
                                 : last.back();
}

TEST(Sweep, WritesEachCombinationAsASingleRunWouldAndNothingElse) {
  for (const sweep_case& c : sweep_cases()) {
    SCOPED_TRACE(c.what);
    scratch_dir sweep, single;
    const run_result r = run_slipkit(sweep, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // no progress bar in a pipe
    EXPECT_EQ(r.out, "wrote " + std::to_string(c.files.size()) + " files for " +
                         std::to_string(c.combinations) + " combinations\n");

    std::vector<std::string> names;
    for (const expected_file& file : c.files) {
      SCOPED_TRACE(file.name);
      names.push_back(file.name);
      if (fs::path(file.name).has_parent_path())
        names.push_back(fs::path(file.name).parent_path().string() + "/");
      for (std::vector<std::string> run : file.single_runs) {
        if (run.back() == "single") run.back() = single_output(file);
        ASSERT_EQ(run_slipkit(single, run).status, 0);
      }
      EXPECT_EQ(read_bytes(sweep / file.name), read_bytes(single / single_output(file)));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(tree(sweep.work()), names);
  }
}

TEST(Sweep, ReportsAFailedOutputAndWritesTheRest) {
  const struct {
    std::string what;
    std::string in_the_way;         // a folder "name/", or a plain file
    std::vector<std::string> args;  // after --type tr --strike 0,90 --alpha 2
    std::string err, out;
    std::vector<std::string> tree;
  } cases[] = {
      {"a folder in the way of a file",
       "tr-0-2-fringes.png/",
       {},
       "slipkit: cannot write tr-0-2-fringes.png: Is a directory\n",
       "wrote 3 of 4 files for 2 combinations; 1 failed\n",
       {"tr-0-2-arrows.png", "tr-0-2-fringes.png/", "tr-90-2-arrows.png", "tr-90-2-fringes.png"}},
      {"a file in the way of a folder",
       "0",
       {"-o", "{strike}/{picture}.png", "-j", "1"},
       "slipkit: cannot write 0/fringes.png: cannot make folder 0: Not a directory\n"
       "slipkit: cannot write 0/arrows.png: cannot make folder 0: Not a directory\n",
       "wrote 2 of 4 files for 2 combinations; 2 failed\n",
       {"0", "90/", "90/arrows.png", "90/fringes.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    if (c.in_the_way.ends_with('/'))
      fs::create_directory(dir / c.in_the_way);
    else
      write_text(dir / c.in_the_way, "in the way");
    std::vector<std::string> args = {"sweep", "--type", "tr", "--strike", "0,90", "--alpha", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_slipkit(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(tree(dir.work()), c.tree);
  }
}

// A signal that ends a sweep while several threads write files removes every
// temporary file then being written, not just the one begun last. Each
// thread's first write, of a file's bytes, meets SIGTERM.
TEST(Sweep, ASignalLeavesNoTemporaryFileBehind) {
  if (!installed("strace")) GTEST_SKIP() << "strace is not installed";
  scratch_dir dir;
  const std::string sweep = shell_word(SLIPKIT_PATH) +
                            " sweep --type tr,tl,n,r --strike 0:150:30 --alpha 1,2 -j 8"
                            " -o '{type}-{strike}-{alpha}-{picture}.tif'";
  // The sanitizer build's leak checker cannot run under a tracer.
  const run_result r = run_shell(dir, "ASAN_OPTIONS=detect_leaks=0 env --default-signal strace "
                                      "-f -qq -o /dev/null -e inject=write:signal=TERM:when=1 " +
                                          sweep);
  EXPECT_EQ(r.status, 128 + 15);
  for (const std::string& name : tree(dir.work())) EXPECT_NE(name[0], '.') << name;
}

}  // namespace
