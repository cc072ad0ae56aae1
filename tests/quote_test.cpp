#include "slipkit/quote.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

using namespace slipkit;

namespace {

TEST(QuoteAnswer, EscapesWhatATerminalWouldActOnAndShortensLongAnswers) {
  using namespace std::string_literals;
  const struct {
    std::string answer;
    std::string quoted;
  } cases[] = {
      {"30abc", "'30abc'"},
      {"", "''"},
      {"3\0" "00"s, "'3\\000'"},
      {"\x1b]0;x\x07\x1b[2J", "'\\x1b]0;x\\x07\\x1b[2J'"},
      {"a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
      {"it's \\", "'it\\'s \\\\'"},
      {"\xc3\xa9\x7f", "'\\xc3\\xa9\\x7f'"},
      {std::string(40, 'x'), "'" + std::string(40, 'x') + "'"},
      {std::string(41, 'x'), "'" + std::string(40, 'x') + "...' (41 characters)"},
      {"tl" + std::string(100000, '\n'), "'tl" + repeat("\\n", 38) + "...' (100002 characters)"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_answer(c.answer), c.quoted);
  EXPECT_EQ(quote_answer("tlxx", 100000000), "'tlxx...' (100000000 characters)");
}

}  // namespace
