// slipkit sweep: exactly the expected files, each the same as a single run's,
// and a failed output that spares the others.
#include <gtest/gtest.h>
#include <sys/resource.h>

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

// A range's values as its files' names show them: each step that lands on
// stop counts despite rounding, sums lose their rounding noise, and a zero is
// 0, never -0.
TEST(Sweep, NamesEachValueOfARangeAsTyped) {
  const struct {
    std::string strikes;
    std::vector<std::string> names;
  } cases[] = {
      {"0:0.3:0.1", {"0.1.out", "0.2.out", "0.3.out", "0.out"}},
      {"0.7:0:-0.35", {"0.35.out", "0.7.out", "0.out"}},
      {"0.7:0:-0.1",
       {"0.1.out", "0.2.out", "0.3.out", "0.4.out", "0.5.out", "0.6.out", "0.7.out", "0.out"}},
      {"-0.2:0.2:0.2", {"-0.2.out", "0.2.out", "0.out"}},
      {"-0:1.5:1", {"0.out", "1.out"}},
      {"1e-7:3e-7:1e-7", {"1e-07.out", "2e-07.out", "3e-07.out"}},
      {"10:0:-4", {"10.out", "2.out", "6.out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strikes);
    scratch_dir dir;
    const run_result r =
        run_slipkit(dir, {"sweep", "--type", "tr", "--strike", c.strikes, "--alpha", "1",
                          "--pictures", "none", "--grids", "{strike}.out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(dir.work()), c.names);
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

// On a slow disk (each thread's first write delayed) with the most jobs, the first rename meets SIGTERM while every other
// combination holds a temporary file: none may stay behind.
TEST(Sweep, ASignalLeavesNoTemporaryFileBehindHoweverManyJobs) {
  if (!installed("strace")) GTEST_SKIP() << "strace is not installed";
  scratch_dir dir;
  const std::string sweep = shell_word(SLIPKIT_PATH) +
                            " sweep --type tr,tl,n,r --strike 0:350:10 --alpha 1,2 -j 32"
                            " --pictures arrows -o '{type}-{strike}-{alpha}-{picture}.tif'";
  const run_result r = run_shell(
      dir, "ASAN_OPTIONS=detect_leaks=0 env --default-signal strace -f -qq -o /dev/null "
           "-e inject=write:delay_enter=300000:when=1 -e inject=rename:signal=TERM:when=1 " +
               sweep);
  EXPECT_EQ(r.status, 128 + 15);
  for (const std::string& name : tree(dir.work())) EXPECT_NE(name[0], '.') << name;
}

// The most jobs -j takes hold no more than the help says, each
// holding its grid and a picture: the sweep's peak resident size (the
// largest of this test's children) stays far below 432 grids' worth.
TEST(Sweep, HoldsBoundedMemoryAtTheMostJobs) {
  scratch_dir dir;
  const run_result r =
      run_shell(dir, shell_word(SLIPKIT_PATH) +
                         " sweep --type tr,tl,n,r --strike 0:350:10 --alpha 1,2,3 -j 32"
                         " --pictures arrows -o '{type}-{strike}-{alpha}.tif' --grids"
                         " '{type}-{strike}-{alpha}.out'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "wrote 864 files for 432 combinations\n");
  rusage children {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 800 * 1024) << "kB";  // 32 at once, about 12 MB each
}

// Two names that reach one file through links would overwrite each other.
TEST(Sweep, RefusesTwoNamesThatReachOneFile) {
  const struct {
    const char* what;
    std::string setup;
    std::string message;
  } cases[] = {
      {"a link to another output's folder", "mkdir 0 && ln -s 0 90",
       "-o: '90/fringes.png' and '0/fringes.png' are one file, through links"},
      {"a link to another output, not there yet", "ln -s tr-0-2-fringes.png tr-90-2-fringes.png",
       "-o: 'tr-90-2-fringes.png' and 'tr-0-2-fringes.png' are one file, through links"},
      {"a link to another output that is there",
       "touch tr-0-2-arrows.png && ln -s tr-0-2-arrows.png tr-90-2-arrows.png",
       "-o: 'tr-90-2-arrows.png' and 'tr-0-2-arrows.png' are one file, through links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    ASSERT_EQ(run_shell(dir, c.setup).status, 0);
    const auto before = tree(dir.work());
    const std::string output = c.setup.starts_with("mkdir") ? "{strike}/{picture}.png"
                                                            : "{type}-{strike}-{alpha}-{picture}.png";
    const run_result r = run_slipkit(
        dir, {"sweep", "--type", "tr", "--strike", "0,90", "--alpha", "2", "-o", output});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "slipkit: " + c.message + "; let them be two files; see 'slipkit sweep --help'\n");
    EXPECT_EQ(tree(dir.work()), before);
  }
}

}  // namespace
