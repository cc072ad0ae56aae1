/*
 * Checks how typed answers become numbers or refusals, from the bare text of a decimal number up
 * to a console reading word by word from a descriptor. The console tests put their input in a file
 * in memory, so a console reads it as it would standard input. Successive reads share one position
 * in that input, so their order matters. The last test starts a program with its standard streams
 * closed.
 */
#include "slipkit/console_input.hpp"
#include "slipkit/decimal.hpp"
#include "slipkit/program.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "support.hpp"

using namespace slipkit;

namespace {

// A digit is needed before or after the point, and another after an exponent's e. Words and hex
// forms that strtod would take, such as nan, inf and 0x10, are refused.
TEST(DecimalReal, AcceptsSignDigitsPointAndExponentOnly) {
  for (const char* good : {"30", "-2", "+2", "2.", ".5", "-.5", "0.0013", "1e3", "1E-3", "2.5e+10",
                           "-0", "007"})
    EXPECT_TRUE(is_decimal_real(good)) << good;
  for (const char* bad : {"", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "30abc", "1,5", "nan",
                          "NaN", "inf", "-inf", "infinity", "0x10", "0x1p3", "--1", "1e5.0"})
    EXPECT_FALSE(is_decimal_real(bad)) << bad;
}

TEST(DecimalReal, TakesAtMostTheAnswerLimitOfCharacters) {
  // 2 + 9997 + 1 characters make exactly the limit of 10000; one more zero below goes over it.
  const std::string longest = "0." + std::string(answer_limit - 3, '0') + "5";
  const decimal_result at_limit = parse_decimal_real(longest);
  EXPECT_EQ(at_limit.state, decimal_result::status::ok);
  EXPECT_EQ(at_limit.value, 0.0);  // 5e-9999 underflows, and is still a number
  EXPECT_EQ(parse_decimal_real(longest + "0").state, decimal_result::status::too_long);
  // A refusal quotes the first 40 characters: "0." and 38 zeros.
  EXPECT_EQ(decimal_refusal(decimal_result::status::too_long, longest + "0"),
            "the answer beginning '0." + std::string(38, '0') +
                "' is too long (over 10000 characters)");
}

// A console whose standard input holds `text`.
class typed_console {
 public:
  explicit typed_console(const std::string& text) : fd_(memfd_create("answers", 0)) {
    // A short write counts as a failure too. The seek back to the start is needed because writing
    // leaves the position at the end, where the console would find no input.
    if (fd_ < 0 || write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        lseek(fd_, 0, SEEK_SET) != 0)
      throw std::runtime_error("cannot make the answers");
    terminal = std::make_unique<console>(fd_, -1);
  }
  ~typed_console() { close(fd_); }
  std::unique_ptr<console> terminal;

 private:
  // Closed once, by the destructor: the unique_ptr member rules out copies that would close it
  // again.
  int fd_;
};

// Returns the message of the refusal, or an empty string if the answer was accepted.
std::string refusal(const std::string& input) {
  typed_console typed(input);
  try {
    read_decimal_answer(*typed.terminal, "alpha");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(DecimalAnswer, ReadsTheNextTokenAndLeavesTheRest) {
  // Leading blanks are skipped and the space ends the token; -12.5e-1 is -1.25, which a double
  // holds exactly.
  typed_console typed("  \n\t-12.5e-1 rest");
  const decimal_answer answer = read_decimal_answer(*typed.terminal, "alpha");
  EXPECT_EQ(answer.value, -1.25);
  EXPECT_EQ(answer.text, "-12.5e-1");
  EXPECT_EQ(typed.terminal->read_start("next", 100).text, "rest");

  typed_console tiny("1e-400");
  EXPECT_EQ(read_decimal_answer(*tiny.terminal, "alpha").value, 0.0);  // underflow is a number

  // The longest answer allowed still reads exactly.
  typed_console longest("2." + std::string(answer_limit - 3, '0') + "1");
  EXPECT_EQ(read_decimal_answer(*longest.terminal, "alpha").value, 2.0);
}

TEST(DecimalAnswer, RefusalsNameTheQuestionAndQuoteTheAnswerSafely) {
  using namespace std::string_literals;
  const std::string too_long = " is too long (over 10000 characters)";
  const struct {
    // In "3\0"s "0 2" the literal is split because "\00" would be read as one octal escape, and
    // the s suffix keeps the text beyond the NUL. 10000 characters are still within the limit, so
    // their count is given; with 10001 only the beginning is quoted. The 40 quoted characters are
    // counted before escaping, so 40 NULs show as 80.
    std::string input, message;
  } cases[] = {
      {"", "alpha: no answer, the input ended"},
      {" \n ", "alpha: no answer, the input ended"},
      {"abc", "alpha: 'abc' is not a decimal number"},
      {"nan", "alpha: 'nan' is not a decimal number"},
      {"1e999", "alpha: '1e999' is too large"},
      {"-1e400", "alpha: '-1e400' is too large"},
      {"3\0"s "0 2", "alpha: '3\\00' is not a decimal number"},
      {"\x1b]0;x\x07\x1b[2J", "alpha: '\\x1b]0;x\\x07\\x1b[2J' is not a decimal number"},
      {std::string(answer_limit, 'z'),
       "alpha: '" + std::string(40, 'z') + "...' (10000 characters) is not a decimal number"},
      {std::string(answer_limit + 1, '1'),
       "alpha: the answer beginning '" + std::string(40, '1') + "'" + too_long},
      {std::string(3 * answer_limit, '\0'),
       "alpha: the answer beginning '" + repeat("\\0", 40) + "'" + too_long},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.input), c.message) << c.input.size();
}

TEST(Console, ReadsTheStartOfAWordAndSkipsTheRestUnread) {
  const std::string long_word = "tl" + std::string(200000, 'q');
  typed_console typed("\n  " + long_word + " next");
  const answer_start start = typed.terminal->read_start("fault type", 2);
  EXPECT_EQ(start.text, "tl");
  EXPECT_TRUE(start.goes_on);
  // Drops the 200000 q's, so that the next question starts at "next".
  typed.terminal->skip_word("fault type");
  const answer_start next = typed.terminal->read_start("strike", 2);
  EXPECT_EQ(next.text, "ne");
  EXPECT_TRUE(next.goes_on);

  typed_console short_word("x");
  EXPECT_EQ(short_word.terminal->read_start("fault type", 2).goes_on, false);
}

TEST(Console, AReadErrorGivesTheSystemsReason) {
  // A directory opens for reading, but read() refuses it.
  const int folder = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  console terminal(folder, -1);
  try {
    terminal.read_start("fault type", 2);
    // Reached only if the read succeeds, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "fault type: cannot read standard input: Is a directory");
  }
  close(folder);
}

// A program started with its standard streams closed must not let the files it
// opens take their numbers: its prompts or messages would land in them.
TEST(ProgramDeathTest, ClosedStandardStreamsAreHeldSoThatNoFileTakesThem) {
  // Runs in a child process, so the test runner keeps its own streams. The new file's number must
  // be above 2, which shows that 0 to 2 are occupied; EBADF alone would also come from closed
  // descriptors.
  EXPECT_EXIT(
      {
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        begin_program("slipgrid");
        const int file = open("/dev/zero", O_RDONLY);
        char byte = 0;
        const bool held = file > 2 && read(0, &byte, 1) < 0 && errno == EBADF &&
                          write(1, "x", 1) < 0 && errno == EBADF &&
                          write(2, "x", 1) < 0 && errno == EBADF;
        std::_Exit(held ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
