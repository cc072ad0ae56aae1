// The tool's .out and .tif outputs against the classic programs' files for the
// same answers: byte for byte.
#include <gtest/gtest.h>

#include "cli_support.hpp"

namespace {

struct answer_set {
  std::string dialogue;            // piped to slipgrid
  std::vector<std::string> flags;  // the same answers for slipkit grid
  bool named;                      // slipkit reads and writes other names than the classic ones
};

const answer_set answer_sets[] = {
    {"tr 30 2\n", {"--type", "tr", "--strike", "30", "--alpha", "2"}, false},
    {"transform -45 .5\n", {"--type", "transform", "--strike=-45", "--alpha", ".5"}, true},
    {"n\n1e2\n-1.5\n", {"--type=n", "--strike", "1e2", "--alpha", "-1.5"}, false},
    {"r 0 3\n", {"--alpha", "3", "--strike", "0", "--type", "r"}, true},
    {"tl -45 1\n", {"--type", "tl", "--strike", "-45", "--alpha", "1"}, false},
};

// thinarrows' answers: a share, the one sample at row 25, column 25, all, none.
const char* const fractions[] = {"0.5", "0.0013", "1", "-1"};

TEST(ClassicFiles, TheToolWritesTheProgramsBytes) {
  for (const answer_set& answers : answer_sets) {
    SCOPED_TRACE(answers.dialogue);
    scratch_dir classic, tool;
    ASSERT_EQ(run_program_in(classic, SLIPGRID_PATH, answers.dialogue).status, 0);
    ASSERT_EQ(run_program_in(classic, FRINGEMAP_PATH, "").status, 0);

    const std::string grid = answers.named ? "answers.out" : "slipgrid.out";
    const auto in = [&](std::vector<std::string> args, const std::string& output) {
      if (answers.named) args.insert(args.end(), {"-i", grid, "-o", output});
      return args;
    };
    const auto check = [&](const std::vector<std::string>& args, const std::string& classic_name,
                           const std::string& tool_name) {
      SCOPED_TRACE(args.front());
      const run_result r = run_slipkit(tool, args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out + r.err, "");
      EXPECT_EQ(read_bytes(tool / tool_name), read_bytes(classic / classic_name));
    };

    std::vector<std::string> grid_args = {"grid"};
    grid_args.insert(grid_args.end(), answers.flags.begin(), answers.flags.end());
    if (answers.named) grid_args.insert(grid_args.end(), {"-o", grid});
    check(grid_args, "slipgrid.out", grid);
    check(in({"fringes"}, "fringes.tif"), "fringemap.tif",
          answers.named ? "fringes.tif" : "fringemap.tif");
    const std::string arrows = answers.named ? "arrows.tif" : "arrowmap.tif";
    ASSERT_EQ(run_program_in(classic, ARROWMAP_PATH, "").status, 0);
    check(in({"arrows"}, arrows), "arrowmap.tif", arrows);
    for (const char* fraction : fractions) {
      SCOPED_TRACE(fraction);
      ASSERT_EQ(run_program_in(classic, THINARROWS_PATH, std::string(fraction) + "\n").status, 0);
      check(in({"arrows", "--keep", fraction}, arrows), "arrowmap.tif", arrows);
    }
    // Nothing but the outputs: no temporary file is left behind.
    EXPECT_EQ(tool.listing().size(), 3u);
  }
}

}  // namespace
