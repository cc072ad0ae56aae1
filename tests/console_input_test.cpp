#include "slipkit/console_input.hpp"
#include "slipkit/decimal.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace slipkit;

namespace {

TEST(DecimalReal, AcceptsSignDigitsPointAndExponentOnly) {
  for (const char* good : {"30", "-2", "+2", "2.", ".5", "-.5", "0.0013", "1e3", "1E-3", "2.5e+10",
                           "-0", "007"})
    EXPECT_TRUE(is_decimal_real(good)) << good;
  for (const char* bad : {"", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "30abc", "1,5", "nan",
                          "NaN", "inf", "-inf", "infinity", "0x10", "0x1p3", "--1", "1e5.0"})
    EXPECT_FALSE(is_decimal_real(bad)) << bad;
}

std::string refusal(const std::string& input) {
  std::istringstream in(input);
  try {
    read_decimal_real(in, "alpha");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(DecimalReal, ReadsTheNextTokenAndNamesTheQuestionOnRefusal) {
  std::istringstream in("  \n\t-12.5e-1 rest");
  EXPECT_EQ(read_decimal_real(in, "alpha"), -1.25);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "rest");

  std::istringstream tiny("1e-400");
  EXPECT_EQ(read_decimal_real(tiny, "alpha"), 0.0);  // underflow is still a number

  EXPECT_EQ(refusal(""), "alpha: no answer, the input ended");
  EXPECT_EQ(refusal(" \n "), "alpha: no answer, the input ended");
  EXPECT_EQ(refusal("abc"), "alpha: 'abc' is not a decimal number");
  EXPECT_EQ(refusal("nan"), "alpha: 'nan' is not a decimal number");
  EXPECT_EQ(refusal("1e999"), "alpha: '1e999' is too large");
  EXPECT_EQ(refusal("-1e400"), "alpha: '-1e400' is too large");
}

TEST(Word, IsReadWholeWhateverItsLength) {
  const std::string long_word = "tl" + std::string(100000, 'q');
  std::istringstream in("\n  " + long_word + " next");
  EXPECT_EQ(read_word(in, "fault type"), long_word);
}

}  // namespace
