// The plotting programs as a user or a script runs them, after slipgrid or on
// a damaged grid file.
#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "slipkit/fault.hpp"
#include "slipkit/grid_io.hpp"
#include "support.hpp"

using namespace slipkit;

namespace {

// One program's run and the results expected of it. The texts are compared whole, so an empty
// prompt means that standard output must stay empty.
struct plot_program {
  std::string name;
  std::string path;
  std::string picture;
  std::string answer;  // piped to standard input
  std::string prompt;  // what it prints on success
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages, not the
// bytes of the struct.
void PrintTo(const plot_program& program, std::ostream* out) { *out << program.name; }

// Ends in a space with no newline, since the tests compare standard output exactly. It must stay
// above thinarrows_program, which copies it during initialization in order of definition.
const std::string fraction_prompt = "What fraction of points do you want to keep? ";
const plot_program fringemap_program{"fringemap", FRINGEMAP_PATH, "fringemap.tif", "", ""};
const plot_program arrowmap_program{"arrowmap", ARROWMAP_PATH, "arrowmap.tif", "", ""};
// Writes to the same file name as arrowmap, so the two programs overwrite each other's picture in
// a shared directory.
const plot_program thinarrows_program{"thinarrows", THINARROWS_PATH, "arrowmap.tif", "0.5\n",
                                      fraction_prompt};

class PlotProgram : public testing::TestWithParam<plot_program> {
 protected:
  // The setup text is shell code, such as the ulimit and trap line below; empty runs the program
  // under no extra limits.
  run_result run(const std::string& setup = "") {
    return run_program_in(dir, GetParam().path, GetParam().answer, setup);
  }
  fs::path picture() { return dir / GetParam().picture; }

  void write_grid(fault_type kind, double strike, double alpha) {
    write_disp_grid(*model_grid(kind, strike, alpha), dir / "slipgrid.out");
  }

  scratch_dir dir;
};

TEST_P(PlotProgram, DrawsTheGridQuietly) {
  write_grid(fault_type::right_lateral, 30, 2);
  const run_result r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, GetParam().prompt);
  EXPECT_EQ(r.err, "");
  // The exact listing also fails if a temporary file is left behind.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{GetParam().picture, "slipgrid.out"}));
}

TEST_P(PlotProgram, RefusesADamagedGridAndTouchesNoPicture) {
  const std::string remedy = "; run slipgrid to make it\n";
  const struct {
    const char* what;
    std::size_t size;  // 0: no file at all
    std::string message;
  } cases[] = {
      {"missing", 0, "cannot read slipgrid.out: No such file or directory" + remedy},
      {"short", 3145727,
       "slipgrid.out is 3145727 bytes, not the 3145728 of a whole grid" + remedy},
      {"long", 3145729,
       "slipgrid.out is 3145729 bytes, not the 3145728 of a whole grid" + remedy},
  };
  // The pass without a picture must come first, because the one written in the second pass stays
  // for the check after the loops.
  for (const bool earlier_picture : {false, true}) {
    if (earlier_picture) write_text(picture(), "an earlier picture");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // Clears the previous case's file; without this the missing case of the second pass would
      // find the long grid of the first.
      fs::remove(dir / "slipgrid.out");
      if (c.size) write_bytes(dir / "slipgrid.out", std::vector<std::byte>(c.size));
      const run_result r = run();
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, GetParam().name + ": " + c.message);
      EXPECT_EQ(fs::exists(picture()), earlier_picture);
      if (earlier_picture) {
        EXPECT_EQ(fs::file_size(picture()), 18u);
      }
    }
  }
  // The last case left a regular file here, and create_directory cannot replace one.
  fs::remove(dir / "slipgrid.out");
  fs::create_directory(dir / "slipgrid.out");
  const run_result r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, GetParam().name + ": slipgrid.out is not a regular file" + remedy);
  EXPECT_EQ(fs::file_size(picture()), 18u);
}

TEST_P(PlotProgram, FailedWritesAreReportedAndKeepTheEarlierPicture) {
  write_grid(fault_type::normal, 30, 2);
  const std::string cannot = GetParam().name + ": cannot write " + GetParam().picture + ": ";

  // A directory under the picture's name makes the write fail, and the file inside shows that its
  // contents were not cleared away.
  fs::create_directory(picture());
  write_text(picture() / "keep", "x");
  run_result r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, cannot + "Is a directory\n");
  EXPECT_TRUE(fs::exists(picture() / "keep"));
  fs::remove_all(picture());

  ASSERT_EQ(run().status, 0);
  const auto good = read_bytes(picture());
  // Another fault, so that a picture replaced despite the error would not match the earlier bytes.
  write_grid(fault_type::reverse, 70, 1);
  // The limit is 51,200 or 102,400 bytes, depending on whether the shell counts in 512 or 1024
  // byte blocks; both are below the roughly 262,000 bytes of a picture. Ignoring XFSZ lets the
  // write return an error that the program can report, where the signal would otherwise kill it.
  r = run("ulimit -f 100; trap '' XFSZ;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, cannot + "File too large\n");
  EXPECT_EQ(read_bytes(picture()), good);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{GetParam().picture, "slipgrid.out"}));
}

// The names become test name suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Kit, PlotProgram, testing::Values(fringemap_program, arrowmap_program,
                                                         thinarrows_program),
                         [](const auto& info) { return info.param.name; });

// Fingerprints of the pictures for tr, 30 and 2, fixed from a build whose
// grid and phase values match their known figures.
TEST(Pictures, MatchTheirGoldenFingerprints) {
  // arrowmap and thinarrows give files of equal size, so the fingerprint is what tells their
  // pictures apart.
  const struct {
    const plot_program& program;
    std::size_t size;
    std::uint64_t fingerprint;
  } cases[] = {{fringemap_program, 263866, 0xd0dbb36aceed293du},
               {arrowmap_program, 262318, 0x24df22ec4fc9d4c8u},
               {thinarrows_program, 262318, 0xc25a31d8a1bab178u}};
  for (const auto& c : cases) {
    scratch_dir dir;
    ASSERT_EQ(run_program_in(dir, SLIPGRID_PATH, "tr 30 2").status, 0);
    ASSERT_EQ(run_program_in(dir, c.program.path, c.program.answer).status, 0);
    const auto picture = read_bytes(dir / c.program.picture);
    EXPECT_EQ(picture.size(), c.size);
    EXPECT_EQ(fnv1a(picture), c.fingerprint) << c.program.name << std::hex << " 0x" << fnv1a(picture);
  }
}

class Thinarrows : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a grid.
    ASSERT_EQ(run_program_in(dir, SLIPGRID_PATH, "tr 30 2").status, 0);
  }
  run_result run(const std::string& answer) {
    return run_program_in(dir, THINARROWS_PATH, answer);
  }
  std::vector<std::byte> picture() { return read_bytes(dir / "arrowmap.tif"); }

  scratch_dir dir;
};

TEST_F(Thinarrows, KeepingEverythingDrawsWhatArrowmapDraws) {
  ASSERT_EQ(run_program_in(dir, ARROWMAP_PATH, "").status, 0);
  // Read before the loop, since thinarrows writes over the same file.
  const auto all = picture();
  // A fraction above 1 keeps everything, so 50 is not taken as a percentage. The last answer shows
  // that leading blanks and newlines are skipped and that the words after the number are ignored.
  for (const char* answer : {"1", "1.0", "50", " \n 1e3 trailing words"}) {
    const run_result r = run(answer);
    EXPECT_EQ(r.status, 0) << answer;
    EXPECT_EQ(r.out, fraction_prompt);
    EXPECT_EQ(picture(), all) << answer;
  }
}

// The thinning must be repeatable from run to run; the 0.7 run shows that the fraction does change
// the picture.
TEST_F(Thinarrows, SameAnswerGivesTheSameFile) {
  ASSERT_EQ(run("0.3").status, 0);
  const auto first = picture();
  ASSERT_EQ(run("0.3").status, 0);
  EXPECT_EQ(picture(), first);
  ASSERT_EQ(run("0.7").status, 0);
  EXPECT_NE(picture(), first);
}

TEST_F(Thinarrows, RefusesAnAnswerThatIsNotANumberBeforeTouchingAnyFile) {
  // The whole first word must be a decimal number, so 50% is refused and not read as 50. 1e400 is
  // well formed but beyond the largest double, about 1.8e308, and gets a message of its own.
  const struct {
    std::string answer, message;
  } cases[] = {
      {"", "no answer, the input ended"},
      {"half", "'half' is not a decimal number"},
      {"nan", "'nan' is not a decimal number"},
      {"50%", "'50%' is not a decimal number"},
      {"1e400", "'1e400' is too large"},
  };
  // If the grid were read first, the error would be about the missing slipgrid.out and the message
  // check would fail.
  fs::remove(dir / "slipgrid.out");  // the answer is judged before the grid is read
  for (const bool earlier_picture : {false, true}) {
    if (earlier_picture) write_text(dir / "arrowmap.tif", "earlier");
    for (const auto& c : cases) {
      const run_result r = run(c.answer);
      EXPECT_EQ(r.status, 1) << c.answer;
      EXPECT_EQ(r.out, fraction_prompt);
      EXPECT_EQ(r.err, "thinarrows: fraction of points to keep: " + c.message + "\n");
      EXPECT_EQ(fs::exists(dir / "arrowmap.tif"), earlier_picture);
    }
  }
  EXPECT_EQ(fs::file_size(dir / "arrowmap.tif"), 7u);
}

}  // namespace
