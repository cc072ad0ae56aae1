// slipgrid as a user or a script runs it: piped answers, a scratch folder.
#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "slipkit/fault.hpp"
#include "slipkit/grid_io.hpp"
#include "support.hpp"

using namespace slipkit;

namespace {

// Runs the built slipgrid through a shell in a scratch folder and compares its exit status, both
// console streams and slipgrid.out with what is computed inside the test. The fixture feeds the
// answers on standard input and reads the grid file back as bytes. The refusal and file-size tests
// make a good grid first, to show that it survives a failed run. The text here is the whole
// standard output of a good run; the questions follow each other on one line because piped answers
// are not echoed.
const std::string dialogue =
    " Fault types to choose from: \n"
    "    type = r : reverse thrust fault\n"
    "    type = n : normal fault\n"
    "    type = tr: transform right-lateral\n"
    "    type = tl: transform left-lateral\n\n"
    " What fault type? "
    " What is the strike angle with respect to north? "
    " What value of alpha (sets the depth) ? ";

std::vector<std::byte> expected_file(fault_type kind, double strike, double alpha) {
  const auto grid = model_grid(kind, strike, alpha);
  return encode(*grid).bytes;
}

// GoogleTest builds a new fixture for each test, so tests never see each other's files, while runs
// within one test share a folder.
class Slipgrid : public testing::Test {
 protected:
  run_result run(const std::string& answers, const std::string& setup = "") {
    return run_program_in(dir, SLIPGRID_PATH, answers, setup);
  }
  // Throws when there is no file, which fails the test that asked for it.
  std::vector<std::byte> grid_file() { return read_bytes(dir / "slipgrid.out"); }

  scratch_dir dir;
};

TEST_F(Slipgrid, AsksItsThreeQuestionsAndWritesTheGrid) {
  const run_result r = run("tr\n30\n2\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dialogue);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(grid_file(), expected_file(fault_type::right_lateral, 30, 2));
  // The only name in the folder: no temporary file may stay behind.
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"slipgrid.out"});
}

TEST_F(Slipgrid, AnswersOnOneLineGiveTheSameFile) {
  ASSERT_EQ(run("tr\n30\n2\n").status, 0);
  const auto three_lines = grid_file();
  // Other spellings of the same answers: the word begins with tr, 30.0 is 30 and 2e0 is 2. No
  // newline ends the input.
  const run_result r = run("  transform 30.0   2e0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dialogue);
  EXPECT_EQ(grid_file(), three_lines);
}

TEST_F(Slipgrid, SecondRunReplacesTheWholeFile) {
  ASSERT_EQ(run("tr 30 2").status, 0);
  ASSERT_EQ(run("n -45 0.75").status, 0);
  EXPECT_EQ(grid_file(), expected_file(fault_type::normal, -45, 0.75));
}

TEST_F(Slipgrid, RefusalsExitWithStatus1AndKeepTheEarlierGrid) {
  const struct {
    std::string input;
    std::string message;
    // Whether the run got as far as the second question; a bad type must be refused before it.
    bool asked_strike;
  } cases[] = {
      {"x 30 2", "unknown fault type 'x'; the types are r, n, tr and tl", false},
      {"tx", "unknown fault type 'tx'; the types are r, n, tr and tl", false},
      {"N 30 2", "unknown fault type 'N'; the types are r, n, tr and tl", false},
      {"", "fault type: no answer, the input ended", false},
      {"tr\nabc\n2\n", "strike angle: 'abc' is not a decimal number", true},
      {"tr\nnan\n2\n", "strike angle: 'nan' is not a decimal number", true},
      {"tr\n1e999\n2\n", "strike angle: '1e999' is too large", true},
      {"tr\n30\n", "alpha: no answer, the input ended", true},
      {"tr\n30\ninf\n", "alpha: 'inf' is not a decimal number", true},
  };
  ASSERT_EQ(run("tr 30 2").status, 0);
  const auto good = grid_file();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const run_result r = run(c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "slipgrid: " + c.message + "\n");
    // The word "strike" occurs in the second question and not in the list of types, so finding it
    // shows that the question was asked.
    EXPECT_EQ(r.out.find("strike") != std::string::npos, c.asked_strike);
    EXPECT_EQ(grid_file(), good);
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"slipgrid.out"});
  }
}

TEST_F(Slipgrid, TakesAVeryLongTypeWordWhole) {
  // If the word were cut at some length, the remaining x's would be read as the strike angle and
  // refused.
  const run_result r = run("tl" + std::string(100000, 'x') + " 30 2");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(grid_file(), expected_file(fault_type::left_lateral, 30, 2));
}

TEST_F(Slipgrid, FailedWritesAreReportedAndLoseNothing) {
  // slipgrid.out as a folder with something in it.
  fs::create_directory(dir / "slipgrid.out");
  write_text(dir / "slipgrid.out" / "notes", "keep me");
  run_result r = run("tr 30 2");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "slipgrid: cannot write slipgrid.out: Is a directory\n");
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"slipgrid.out"});
  // The folder has to go before a run can write a file of that name.
  fs::remove_all(dir / "slipgrid.out");

  // A file-size limit far below one grid, with its signal ignored.
  ASSERT_EQ(run("n 10 1").status, 0);
  const auto good = grid_file();
  // The shell counts blocks of 512 or 1024 bytes, so the limit is at most 204800 bytes. An ignored
  // signal stays ignored in the program the shell starts, so the write fails with an error instead
  // of killing slipgrid.
  r = run("tr 30 2", "ulimit -f 200; trap '' XFSZ;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "slipgrid: cannot write slipgrid.out: File too large\n");
  EXPECT_EQ(grid_file(), good);
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"slipgrid.out"});
}

}  // namespace
