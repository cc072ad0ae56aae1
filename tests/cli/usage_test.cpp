// The tool's command line: help and version, the usage errors (exit 2, nothing
// written) and the failures of the job (exit 1, earlier files untouched).
#include <gtest/gtest.h>

#include "cli_support.hpp"

namespace {

// The three options a grid needs, each with a value that is accepted, so a case built on them can
// fail only through what it adds.
const std::vector<std::string> tr_30_2 = {"--type", "tr", "--strike", "30", "--alpha", "2"};

// Builds a grid command line that is complete before `extra` is added. The extra words go last, so
// a trailing "--output" has nothing after it to take as its value, and a further "--alpha 3" comes
// as a second --alpha rather than the first.
std::vector<std::string> grid_with(std::vector<std::string> extra) {
  std::vector<std::string> args = {"grid"};
  args.insert(args.end(), tr_30_2.begin(), tr_30_2.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(CommandLine, AnswersHelpAndVersion) {
  // One folder serves all six runs and is looked at once after the loop, so a file left by any of
  // them fails the test.
  scratch_dir dir;
  const struct {
    std::vector<std::string> args;
    // Only the opening of the output is compared, so the rest of a help text can change freely.
    // The version case includes its newline, which also pins the end of that first line.
    std::string starts;
  } cases[] = {
      {{"--version"}, "slipkit " SLIPKIT_VERSION "\n"},
      {{"--help"}, "Simulate the ground's displacement"},
      {{"grid", "--help"}, "Evaluate the fault model"},
      {{"fringes", "-h"}, "Draw the east displacement"},
      {{"arrows", "--help"}, "Draw the grid as arrows"},
      {{"sweep", "--help"}, "Make the grids and pictures"},
  };
  for (const auto& c : cases) {
    // front() and back() need at least one argument, which each case here has. A case of one word
    // shows it twice, as in "--version --version".
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const run_result r = run_slipkit(dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(c.starts)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(dir.listing().empty());
}

// Each case breaks one rule of the command line and expects the exact message. Status 2 sets these
// refusals apart from a job that was understood and then failed, which exits 1. Because the folder
// must stay empty, even faults that show up only after names or ranges are expanded have to be
// found before the first file is written.
TEST(CommandLine, RefusesABadCommandLineWithStatusTwoAndWritesNothing) {
  // A message ends by pointing at the help of the command it concerns. Where no single command can
  // be blamed, as with an unknown command or two commands at once, it points at 'slipkit --help'
  // instead.
  const std::string see_grid = "; see 'slipkit grid --help'\n";
  const std::string see_sweep = "; see 'slipkit sweep --help'\n";
  // Some expected texts follow from arithmetic or expansion. Strike 0:999:1 gives 1000 values and
  // alpha 0:100:1 gives 101, both ends included, so with one type there are 101000 combinations,
  // over the 100000 allowed. Strikes 0 and 90 under "{type}-{picture}.png" both expand to
  // tr-fringes.png, as the template leaves out {strike}. "0," splits into "0" and an empty item,
  // hence the empty quotes. "90:0:15" steps upwards from 90 and can never come to 0.
  const struct {
    // A word after an option that begins with a dash is the delicate case. "-o", "-h" and
    // "--alpha" are options, so the one before them "needs a value"; "-nan", "-inf" and "-e5" are
    // taken as the value and then refused as numbers. Long and short spellings count as one
    // option: "--output" is reported as -o, and "-j 1 --jobs=2" as -j given twice.
    std::vector<std::string> args;
    // In a list only the bad item is quoted: 'x' for "tr,x". Control characters from the command
    // line appear escaped, so the doubled backslashes here stand for a visible \x1b or \t in the
    // output.
    std::string message;  // after "slipkit: "
  } cases[] = {
      {{}, "no command given; see 'slipkit --help'\n"},
      {{"gird"}, "unknown command 'gird'; see 'slipkit --help'\n"},
      {{"--frobnicate"}, "unknown option '--frobnicate'; see 'slipkit --help'\n"},
      {grid_with({"--frobnicate"}), "unknown option '--frobnicate'" + see_grid},
      {grid_with({"extra"}), "unexpected argument 'extra'" + see_grid},
      {{"grid", "--strike", "30", "--alpha", "2"}, "--type is required" + see_grid},
      {{"grid", "--type", "tr", "--alpha", "2", "--strike"}, "--strike needs a value" + see_grid},
      {{"grid", "--type", "tr", "--strike", "--alpha", "2"}, "--strike needs a value" + see_grid},
      {{"grid", "--type=", "--strike", "30", "--alpha", "2"}, "--type needs a value" + see_grid},
      {grid_with({"--output"}), "-o needs a value" + see_grid},
      {{"fringes", "-i", "-h"}, "-i needs a value; see 'slipkit fringes --help'\n"},
      {grid_with({"-o", "c.out", "fringes", "-o", "c.png"}),
       "one command at a time: 'fringes' cannot follow 'grid'; see 'slipkit --help'\n"},
      {{"grid", "--type", "x", "--strike", "30", "--alpha", "2"},
       "--type: unknown fault type 'x'; the types are r, n, tr and tl" + see_grid},
      {{"grid", "--type", "r,n,tr,tl", "--strike", "30", "--alpha", "2"},
       "--type: 'r,n,tr,tl' is a list; give one fault type (a sweep takes lists)" + see_grid},
      {{"grid", "--type", "tr", "--strike", "north", "--alpha", "2"},
       "--strike: 'north' is not a decimal number" + see_grid},
      {{"grid", "--type", "tr", "--strike", "30", "--alpha", "nan"},
       "--alpha: 'nan' is not a decimal number" + see_grid},
      {{"grid", "--type", "tr", "--strike", "-nan", "--alpha", "2"},
       "--strike: '-nan' is not a decimal number" + see_grid},
      {{"grid", "--type", "tr", "--strike", "-inf", "--alpha", "2"},
       "--strike: '-inf' is not a decimal number" + see_grid},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "-e5"},
       "--alpha: '-e5' is not a decimal number" + see_sweep},
      {{"grid", "--type", "tr", "--strike", "30", "--alpha", "-o"}, "--alpha needs a value" + see_grid},
      {{"grid", "--type", "tr", "--strike", "30", "--alpha", "-h"}, "--alpha needs a value" + see_grid},
      {{"grid", "--type", "tr", "--strike", "30", "--alpha", "1e999"},
       "--alpha: '1e999' is too large" + see_grid},
      {{"grid", "--type", "tr", "--strike", "1e308", "--alpha", "2"},
       "--strike: '1e308' is too large for the model" + see_grid},
      {{"grid", "--type", "\x1b[2Jtr", "--strike", "30", "--alpha", "2"},
       "--type: unknown fault type '\\x1b[2Jtr'; the types are r, n, tr and tl" + see_grid},
      {grid_with({"-o", "grid.png"}),
       "-o: 'grid.png' names no format of a grid: use .out, .nc or .tif" + see_grid},
      {{"fringes", "-o", "fringes.jpg"},
       "-o: 'fringes.jpg' names no format of a picture: use .tif or .png; see 'slipkit fringes "
       "--help'\n"},
      {{"arrows", "--keep", "half"},
       "--keep: 'half' is not a decimal number; see 'slipkit arrows --help'\n"},
      {{"sweep", "--type", "tr,x", "--strike", "0", "--alpha", "1"},
       "--type: unknown fault type 'x'; the types are r, n, tr and tl" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0:90", "--alpha", "1"},
       "--strike: '0:90' is not a range; a range is start:stop:step" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "90:0:15", "--alpha", "1"},
       "--strike: '90:0:15' is empty: the step leads away from stop" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0:1:0", "--alpha", "1"},
       "--strike: '0:1:0' has a step of 0" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0,", "--alpha", "1"},
       "--strike: '' is not a decimal number" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0,90", "--alpha", "1", "-o", "{type}-{picture}.png"},
       "-o: two outputs would both be 'tr-fringes.png'; let the names differ by {type}, {strike}, "
       "{alpha} and {picture}" +
           see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "-o", "{kind}.png"},
       "-o: '{kind}' in '{kind}.png' is no placeholder; the placeholders are {type}, {strike}, "
       "{alpha} and {picture}" +
           see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "-o", "{type"},
       "-o: '{type' in '{type' is no placeholder; the placeholders are {type}, {strike}, "
       "{alpha} and {picture}" +
           see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0:999:1", "--alpha", "0:100:1"},
       "--type, --strike and --alpha ask for 101000 combinations; a sweep makes at most 100000" +
           see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "--grids", "{type}.png"},
       "--grids: 'tr.png' names no format of a grid: use .out, .nc or .tif" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "--pictures", "arrows,map"},
       "--pictures: unknown picture 'map'; the pictures are fringes and arrows, or none" +
           see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "-j", "0"},
       "-j: '0' is not a whole number from 1 to 32" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "-j", "2.5"},
       "-j: '2.5' is not a whole number from 1 to 32" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "-j", "33"},
       "-j: '33' is not a whole number from 1 to 32" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "--pictures", "none"},
       "nothing to write: --pictures none asks for --grids" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "-o", "-"},
       "-o: a sweep writes a file for each combination, not standard output; give a name "
       "template such as {type}-{strike}-{alpha}-{picture}.png" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "--grids", "-"},
       "--grids: a sweep writes a file for each combination, not standard output; give a name "
       "template such as {type}-{strike}-{alpha}.nc" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "--pictures", "fringes", "--keep",
        "0.5"},
       "--keep thins the arrows, but --pictures asks for none" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "--pictures", "none", "--grids",
        "{strike}.out", "--keep", "0.5"},
       "--keep thins the arrows, but --pictures asks for none" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--strike", "30", "--alpha", "1"},
       "--strike is given more than once" + see_sweep},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "-j", "1", "--jobs=2"},
       "-j is given more than once" + see_sweep},
      {grid_with({"--alpha", "3"}), "--alpha is given more than once" + see_grid},
      {{"grid", "--type", "tr\tx", "--strike", "30", "--alpha", "2"},
       "--type: unknown fault type 'tr\\tx'; the types are r, n, tr and tl" + see_grid},
      {{"sweep", "--type", "tl,tr x", "--strike", "0", "--alpha", "1"},
       "--type: unknown fault type 'tr x'; the types are r, n, tr and tl" + see_sweep},
  };
  for (const auto& c : cases) {
    // The first case has no arguments at all, so front() and back() would be undefined here;
    // joining the words in a loop copes with an empty list and shows the whole command line when a
    // case fails.
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    // A new folder for each case ties a stray file to the command line that wrote it.
    scratch_dir dir;
    const run_result r = run_slipkit(dir, c.args);
    EXPECT_EQ(r.status, 2);
    // The whole error stream is compared, so a second message or a missing newline fails as well.
    EXPECT_EQ(r.err, "slipkit: " + c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(dir.listing().empty());
  }
}

// These command lines are well formed and fail only when the job meets the file system, so the
// status is 1 and the message carries no pointer to the help. The folder is prepared, recorded,
// and compared after the run, which shows that a failure neither damages the file already there
// nor leaves a partial one beside it.
TEST(CommandLine, AFailedJobExitsOneAndLeavesTheEarlierFile) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    // A trailing slash asks for a folder of that name instead of a file. In the case of the
    // missing folder this is slipgrid.out, the name grid writes to without -o, so the test also
    // shows that a failed -o does not fall back on it.
    std::string earlier;  // a file there before, which must stay as it was
    std::string message;
  } cases[] = {
      {"no grid",
       {"fringes", "-o", "f.png"},
       "f.png",
       "cannot read slipgrid.out: No such file or directory; run 'slipkit grid' or 'slipkit elastic' to make it"},
      {"a damaged grid",
       {"arrows", "-i", "short.out"},
       "arrowmap.tif",
       "short.out is 10 bytes, not the 3145728 of a whole grid; run 'slipkit grid' or 'slipkit elastic' to make it"},
      {"a folder that is not there", grid_with({"-o", "missing/grid.nc"}), "slipgrid.out",
       "cannot write missing/grid.nc: No such file or directory"},
      {"a folder in the way", grid_with({"-o", "taken.nc"}), "taken.nc/",
       "cannot write taken.nc: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    // Ten characters, which is where the "10 bytes" of the damaged grid's message comes from. The
    // file is made in all the cases, though only that one reads it.
    write_text(dir / "short.out", "0123456789");
    if (c.earlier.ends_with('/'))
      fs::create_directory(dir / c.earlier);
    else
      write_text(dir / c.earlier, "an earlier file");
    // Taken after the set-up and before the run: any earlier and the prepared files would count as
    // changes, any later and there would be nothing to compare with.
    const auto before = tree(dir.work());
    const run_result r = run_slipkit(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "slipkit: " + c.message + "\n");
    EXPECT_EQ(tree(dir.work()), before);
    // The text is read back too, to show that the file was not rewritten under the same name. A
    // folder has no text to read, so that case rests on the comparison of the trees.
    if (!c.earlier.ends_with('/')) {
      EXPECT_EQ(read_text(dir / c.earlier), "an earlier file");
    }
  }
}

// A name whose link reaches a pipe (/dev/stdout here) is written into.
TEST(CommandLine, WritesIntoAPipeThatANameReaches) {
  scratch_dir dir;
  // Both links lead to the program's own standard output, which the shell has made a pipe. The
  // first command counts the bytes that come through, 3145728 for a whole grid. The second writes
  // slipgrid.out, which arrows then reads as its default input. The last shows the first four
  // bytes of the picture: od -c prints the unprintable byte 0x89 in octal as 211, followed by P, N
  // and G, the start of every PNG file.
  const run_result r = run_shell(
      dir, "ln -s /dev/stdout out.png && ln -s /proc/self/fd/1 out.out && " +
               shell_word(SLIPKIT_PATH) + " grid --type tr --strike 30 --alpha 2 -o out.out | wc -c && " +
               shell_word(SLIPKIT_PATH) + " grid --type tr --strike 30 --alpha 2 && " +
               shell_word(SLIPKIT_PATH) + " arrows -o out.png | head -c 4 | od -An -c");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "3145728\n 211   P   N   G\n");
  // The two links and the grid of the second command, and nothing more: no temporary file stays
  // behind when the output goes into a pipe.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"out.out", "out.png", "slipgrid.out"}));
}

// A file name in a message is escaped, so that a newline or an escape
// sequence in it neither breaks the line nor acts on the terminal.
TEST(CommandLine, EscapesFileNamesInMessages) {
  // Holds a newline, a sequence that sets the terminal's title, ended by the bell character, and
  // one that clears the screen.
  const std::string odd = "x\n\x1b]0;title\x07\x1b[2J";
  // The same name as messages must show it: the newline as \n, other control characters as \x and
  // two hex digits. A name that needed escaping also stands in quotes, while a plain one such as
  // slipgrid.out stands bare.
  const std::string shown = "x\\n\\x1b]0;title\\x07\\x1b[2J";
  // The odd name is tried on each route a file name takes into a message: grids, pictures, folders
  // made for a sweep, NetCDF input, merged cubes and the size limit. The loop below first makes
  // the files these cases stumble over.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {grid_with({"-o", "missing/" + odd + ".out"}),
       "cannot write 'missing/" + shown + ".out': No such file or directory"},
      {{"fringes", "-i", odd + ".out", "-o", "f.png"},
       "cannot read '" + shown + ".out': No such file or directory; run 'slipkit grid' or 'slipkit elastic' to make it"},
      {{"arrows", "-i", "short" + odd + ".out"},
       "'short" + shown + ".out' is 10 bytes, not the 3145728 of a whole grid; run 'slipkit grid' or 'slipkit elastic' to make it"},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "--pictures", "none", "--grids",
        "in-the-way" + odd + "/{type}.out"},
       "cannot write 'in-the-way" + shown + "/tr.out': cannot make folder 'in-the-way" + shown +
           "': Not a directory"},
      {{"fringes", "-i", "bad" + odd + ".nc", "-o", "f.png"},
       "cannot read 'bad" + shown + ".nc': NetCDF: Unknown file format; run 'slipkit grid' or "
       "'slipkit elastic' to make it"},
      {{"merge", "bad" + odd + ".nc", "-o", "m.nc"},
       "cannot read 'bad" + shown + ".nc': NetCDF: Unknown file format; 'slipkit sweep --cube' "
       "makes cubes"},
      {{"merge", "cube" + odd + ".nc", "cube" + odd + ".nc", "-o", "m" + odd + ".nc"},
       "'cube" + shown + ".nc' and 'cube" + shown + ".nc' both hold the combination type tr, "
       "strike 0, alpha 1; give each shard once"},
      {{"sweep", "--type", "tr", "--strike", "0", "--alpha", "1", "--cube", "missing/" + odd + ".nc"},
       "cannot write 'missing/" + shown + ".nc': No such file or directory"},
      // Under the limit of 4 MB the tests give (SLIPKIT_TEST_CUBE_LIMIT, below).
      {{"sweep", "--type", "tr", "--strike", "0,1", "--alpha", "2", "--cube", odd + ".nc"},
       "the cube '" + shown + ".nc' would take up to 0.0042 GB (4194304 bytes: 2 grids of "
       "2 components, before compression), more than the limit of 0.004 GB; --allow-large writes "
       "it all the same"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    scratch_dir dir;
    write_text(dir / ("short" + odd + ".out"), "0123456789");
    // A plain file where the sweep wants a folder, so making the folder fails with "Not a
    // directory".
    write_text(dir / ("in-the-way" + odd), "in the way");
    // The name ends in .nc but the content is no NetCDF, so the reason in the message is the
    // library's own.
    write_text(dir / ("bad" + odd + ".nc"), "not a netCDF file");
    // Makes a real cube of one combination, tr, 0 and 1, for the merge case, which names it twice
    // and so meets that combination twice. ASSERT stops the test if the cube cannot be made, as
    // the merge would then fail for another reason.
    ASSERT_EQ(run_slipkit(dir, {"sweep", "--type", "tr", "--strike", "0", "--alpha", "1",
                                "--cube", "cube" + odd + ".nc"})
                  .status,
              0);
    // The limit is 4000000 bytes. Two grids of two components take 4194304, or 1048576 for each
    // component, and are refused. The cube of one combination takes 2097152, which is under the
    // limit, so that case gets as far as its missing folder.
    const run_result r = run_slipkit(dir, c.args, "SLIPKIT_TEST_CUBE_LIMIT=4e6");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "slipkit: " + c.message + "\n");
  }
}

// Help, version and the sweep's summary that cannot be written fail the run,
// as the classic programs' questions do.
TEST(CommandLine, ReportsAnOutputThatCannotBeWritten) {
  const struct {
    // /dev/full accepts being opened but fails each write for lack of space; ">&-" starts the
    // program with its standard output closed, so the write meets a bad descriptor. The two give
    // different reasons, and the message has to pass on the right one.
    std::string args, redirect;
    std::string reason;
  } cases[] = {
      {"--help", ">/dev/full", "No space left on device"},
      {"--version", ">/dev/full", "No space left on device"},
      {"sweep --help", ">&-", "Bad file descriptor"},
      {"sweep --type tr --strike 0 --alpha 1 --pictures arrows", ">/dev/full",
       "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.redirect);
    scratch_dir dir;
    // The redirection touches standard output alone, so the message still arrives on the error
    // stream, where it is compared.
    const run_result r = run_shell(dir, shell_word(SLIPKIT_PATH) + " " + c.args + " " + c.redirect);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "slipkit: cannot write to standard output: " + c.reason + "\n");
  }
}

// A full non-blocking standard output (EAGAIN, made by strace for the first
// two writes) is waited on, not reported.
TEST(CommandLine, WaitsForAFullNonBlockingOutput) {
  if (!installed("strace")) GTEST_SKIP() << "strace is not installed";
#if defined(__SANITIZE_ADDRESS__)
  // GCC defines the macro tested above, while Clang answers through __has_feature. That question
  // has an #if of its own, because a preprocessor without __has_feature could not parse it even
  // behind a defined() test on the same line.
  GTEST_SKIP() << "the sanitizer probes memory with writes of its own, which meet the error too";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer probes memory with writes of its own, which meet the error too";
#endif
#endif
  // Each literal becomes a std::string, so the comparison with "--version" below compares text and
  // not pointers.
  for (const std::string args : {"--version", "sweep --type tr --strike 0 --alpha 1"}) {
    SCOPED_TRACE(args);
    scratch_dir dir;
    // strace makes the first two writes fail with EAGAIN without carrying them out, so the program
    // has to try again for its output to appear. -qq and -o /dev/null keep strace's own lines out
    // of the error stream, which must be empty. Leak detection is off because it cannot work in a
    // process that is already being traced.
    const run_result r = run_shell(dir, "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
                                        "-e inject=write:error=EAGAIN:when=1..2 " +
                                            shell_word(SLIPKIT_PATH) + " " + args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The text must come out whole and once, with nothing lost or doubled by the retries. The
    // sweep names no pictures and so makes both, fringes and arrows: 2 files for 1 combination.
    EXPECT_EQ(r.out, args == "--version" ? "slipkit " SLIPKIT_VERSION "\n"
                                         : "wrote 2 files for 1 combination\n");
  }
}

}  // namespace
