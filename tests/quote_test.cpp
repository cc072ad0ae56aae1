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
      // Characters, not bytes, are counted and cut: a UTF-8 sequence is one,
      // a broken or stray byte is one of its own.
      {repeat("\xc3\xa9", 40), std::string("'") + repeat("\\xc3\\xa9", 40) + "'"},
      {repeat("\xc3\xa9", 50), std::string("'") + repeat("\\xc3\\xa9", 40) + "...' (50 characters)"},
      {std::string(39, 'x') + "\xe2\x82\xac\xe2\x82\xac",
       std::string("'") + std::string(39, 'x') + "\\xe2\\x82\\xac...' (41 characters)"},
      {std::string(39, 'x') + "\xe2\x82" + "yy",
       std::string("'") + std::string(39, 'x') + "\\xe2...' (43 characters)"},
      {repeat("\xf0\x9f\x98\x80", 41), std::string("'") + repeat("\\xf0\\x9f\\x98\\x80", 40) +
                                              "...' (41 characters)"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_answer(c.answer), c.quoted);
  EXPECT_EQ(quote_answer("tlxx", 100000000), "'tlxx...' (100000000 characters)");
}

// A plain name reads as it is; anything a terminal would act on, or that
// could be taken for the quotes, is quoted and escaped.
TEST(QuoteName, LeavesPlainNamesAndQuotesTheRest) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"slipgrid.out", "slipgrid.out"},
      {"run 1/tr-30-2.png", "run 1/tr-30-2.png"},
      {"a\nb.png", "'a\\nb.png'"},
      {"\x1b]0;owned\x07.tif", "'\\x1b]0;owned\\x07.tif'"},
      {"\x1b[2J.out", "'\\x1b[2J.out'"},
      {"it's.png", "'it\\'s.png'"},
      {"caf\xc3\xa9.png", "'caf\\xc3\\xa9.png'"},
      {std::string(name_limit, 'n'), std::string(name_limit, 'n')},
      {std::string(name_limit + 1, 'n'),
       "'" + std::string(quote_limit, 'n') + "...' (" + std::to_string(name_limit + 1) +
           " characters)"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_name(c.name), c.shown);
}

}  // namespace
