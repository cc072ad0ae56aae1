// The sweep's progress bar: its line at any width, and the bar as a terminal
// shows it, redrawn in place within the terminal's width, also after a change.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "cli_support.hpp"
#include "slipkit/progress.hpp"

namespace {

// Checks the progress line in two ways: by calling progress_line with fixed counts, times and
// widths, and by running whole sweeps on a pseudo-terminal. run_on_terminal collects the raw
// output of a command, and bar_lines splits it into the lines drawn, the final clearing and the
// text after it. The terminal tests then judge those pieces, since rates and the number of redraws
// vary from run to run.
TEST(ProgressLine, GivesUpTheBarThenTheRateThenTheTimeLeftAsTheWidthShrinks) {
  const struct {
    std::size_t done, total;
    double seconds;
    unsigned width;
    std::string line;
  } cases[] = {
      {0, 40, 0, 120, "  0% [" + std::string(107, '.') + "] 0/40"},
      {20, 40, 2, 120,
       " 50% [" + std::string(45, '#') + std::string(46, '.') + "] 20/40 10.0/s 2s left"},
      {20, 40, 2, 30, " 50% 20/40 10.0/s 2s left"},
      {20, 40, 2, 33, " 50% 20/40 10.0/s 2s left"},
      {20, 40, 2, 34, " 50% [##...] 20/40 10.0/s 2s left"},
      {5000, 5760, 41, 30, " 86% 5000/5760 122/s 7s left"},
      {5000, 5760, 41, 28, " 86% 5000/5760 7s left"},
      {5000, 5760, 41, 20, " 86% 5000/5760"},
      {5000, 5760, 41, 8, " 86%"},
      {5000, 5760, 41, 3, " 8"},
      {5000, 5760, 41, 0, ""},
      {1, 10000, 1, 40, "  0% [......] 1/10000 1.00/s 2h46m left"},
      {30, 100, 30, 40, " 30% [##.....] 30/100 1.00/s 1m10s left"},
      {40, 40, 3, 30, "100% 40/40 13.3/s 0s left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A line takes at most width - 1 characters, and the bar at least 5 cells. For 20 of 40 the
    // text alone is 25 long and a bar adds 3 plus its cells: width 34 leaves 33 - 28 = 5 cells, 2
    // of them filled, while width 33 leaves 4 and the bar goes.
    EXPECT_EQ(progress_line(c.done, c.total, c.seconds, c.width), c.line);
  }
}

// Filling the last column can make a terminal wrap, and \r would then return to the wrong row. The
// percentage is padded to three characters, so from width 5 on the % sits at index 3.
TEST(ProgressLine, NeverReachesTheLastColumn) {
  for (unsigned width = 1; width <= 200; ++width)
    for (const std::size_t done : {0, 1, 99999, 100000}) {
      const std::string line = progress_line(done, 100000, 7.5, width);
      EXPECT_LT(line.size(), width) << width;
      if (width > 4) {
        EXPECT_EQ(line[3], '%') << line;
      }
    }
}

// Runs the command line under sh in dir.work() on a new pseudo-terminal of
// `columns`, narrowed to `narrowed` columns (if not 0) once the bar shows;
// returns all the terminal received.
std::string run_on_terminal(const scratch_dir& dir, const std::string& command_line,
                            unsigned short columns, unsigned short narrowed = 0,
                            int expected_status = 0) {
  // The size goes to forkpty, so the program finds it set from its very first draw.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    if (::chdir(dir.work().c_str()) == 0)
      ::execl("/bin/sh", "sh", "-c", command_line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  EXPECT_GT(child, 0);
  std::string seen;
  char chunk[4096];
  // Reading goes on until the child's side closes, which Linux reports as an error rather than 0;
  // both end the loop. Waiting for the child before draining could hang, as it blocks once the
  // terminal's buffer is full.
  for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;) {
    seen.append(chunk, static_cast<std::size_t>(got));
    // The first % proves that a line was drawn at the old width, so the change falls in the middle
    // of the sweep.
    if (narrowed && seen.find('%') != std::string::npos) {
      size.ws_col = narrowed;
      ::ioctl(terminal, TIOCSWINSZ, &size);
      // Zero marks the change as done, so later chunks do not repeat it.
      narrowed = 0;
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(exit_status(status), expected_status) << seen;
  return seen;
}

// The bar's lines as drawn ("\r<line>\x1b[K"), whether the last was the bar
// cleared ("\r\x1b[K"), and whatever follows.
struct drawn_bar {
  std::vector<std::string> lines;
  bool cleared = false;
  std::string after;
};

// For "\r 50%\x1b[K\r\x1b[K" the first round finds the clear code at 5 and keeps " 50%"; the
// second starts at 8, finds it at 9, right after the \r, and so counts as cleared.
drawn_bar bar_lines(const std::string& seen) {
  drawn_bar drawn;
  const std::string clear = "\x1b[K";
  std::size_t at = 0;
  while (at < seen.size() && seen[at] == '\r') {
    const std::size_t end = seen.find(clear, at);
    if (end == std::string::npos) break;
    // Set afresh in each round, so only the last one decides.
    drawn.cleared = end == at + 1;
    if (!drawn.cleared) drawn.lines.push_back(seen.substr(at + 1, end - at - 1));
    at = end + clear.size();
  }
  drawn.after = seen.substr(at);
  return drawn;
}

TEST(ProgressBar, FitsTheTerminalAndEndsInTheSummary) {
  const std::string sweep = shell_word(SLIPKIT_PATH) +
                            " sweep --type tr --strike 0:39:1 --alpha 2 --pictures arrows"
                            " -o '{strike}.tif' -j 2";
  const struct {
    unsigned short columns;
    std::string last;  // the last line drawn, its rate as R
  } cases[] = {
      {30, "100% 40/40 R 0s left"},
      {120, "100% \\[#{91,92}\\] 40/40 R 0s left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    scratch_dir dir;
    // Strikes 0 to 39 with one type and one alpha make the 40 combinations.
    const drawn_bar drawn = bar_lines(run_on_terminal(dir, sweep, c.columns));
    ASSERT_FALSE(drawn.lines.empty());
    for (const std::string& line : drawn.lines) {
      EXPECT_LT(line.size(), c.columns) << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    EXPECT_TRUE(drawn.lines.front().starts_with("  0%")) << drawn.lines.front();
    const std::string rate = "[0-9.]+/s";
    // The rate depends on the machine, so a pattern stands in for R. At 120 columns a
    // six-character rate such as 13.3/s leaves 91 cells and a five-character one such as 122/s
    // leaves 92.
    EXPECT_TRUE(std::regex_match(drawn.lines.back(),
                                 std::regex(std::regex_replace(c.last, std::regex("R"), rate))))
        << drawn.lines.back();
    EXPECT_TRUE(drawn.cleared);
    // The terminal turns the program's \n into \r\n.
    EXPECT_EQ(drawn.after, "wrote 40 files for 40 combinations\r\n");
  }
}

// A failure clears the bar's line for its message, and the bar goes on below.
TEST(ProgressBar, ClearsItsLineForAFailure) {
  scratch_dir dir;
  // A folder under the output's name makes that one file fail, hence the expected status of 1.
  fs::create_directory(dir / "20.tif");
  const std::string seen = run_on_terminal(
      dir,
      shell_word(SLIPKIT_PATH) + " sweep --type tr --strike 0:39:1 --alpha 2 --pictures arrows"
                                 " -o '{strike}.tif' -j 1",
      80, 0, 1);
  const std::size_t message = seen.find("slipkit: cannot write");
  ASSERT_NE(message, std::string::npos) << seen;
  // The clear sequence is 4 characters long and must stand directly before the message.
  EXPECT_EQ(seen.substr(message - 4, 4), "\r\x1b[K") << seen;
  const std::size_t message_end = seen.find("\r\n", message);
  ASSERT_NE(message_end, std::string::npos);
  const drawn_bar after = bar_lines(seen.substr(message_end + 2));
  ASSERT_FALSE(after.lines.empty()) << seen;
  EXPECT_TRUE(after.lines.back().starts_with("100% [")) << after.lines.back();
  // The failed combination counts as done too, or the bar would stop at 39.
  EXPECT_NE(after.lines.back().find("] 40/40 "), std::string::npos) << after.lines.back();
  EXPECT_TRUE(after.cleared);
}

// The bar is redrawn at most ten times a second, and once more at the end.
TEST(ProgressBar, RedrawsAtMostTenTimesASecond) {
  scratch_dir dir;
  const auto start = std::chrono::steady_clock::now();
  const drawn_bar drawn = bar_lines(run_on_terminal(
      dir,
      shell_word(SLIPKIT_PATH) + " sweep --type tr --strike 0:299:1 --alpha 2 --pictures none"
                                 " --grids '{strike}.out' -j 2",
      80));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The 2 allows for the first draw and the closing one. The time measured includes starting the
  // program, which only loosens the bound.
  EXPECT_LE(double(drawn.lines.size()), 10 * seconds + 2) << seconds << " s";
  EXPECT_NE(drawn.lines.back().find("] 300/300 "), std::string::npos) << drawn.lines.back();
}

TEST(ProgressBar, FollowsAWidthChange) {
  const std::string sweep = shell_word(SLIPKIT_PATH) +
                            " sweep --type tr --strike 0:199:1 --alpha 2 --pictures arrows"
                            " -o '{strike}.tif' -j 1";
  scratch_dir dir;
  const drawn_bar drawn = bar_lines(run_on_terminal(dir, sweep, 120, 30));
  // At least one line must come from before the change and one from after it, so the sweep has to
  // outlast its first draw.
  ASSERT_GE(drawn.lines.size(), 2u);
  EXPECT_GE(drawn.lines.front().size(), 100u);
  EXPECT_LT(drawn.lines.back().size(), 30u) << drawn.lines.back();
  EXPECT_TRUE(drawn.lines.back().starts_with("100% 200/200 ")) << drawn.lines.back();
}

}  // namespace
