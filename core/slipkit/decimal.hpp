// The rules for answers, shared by the dialogues, the command line and the page:
// what separates answers, and what a number answer is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace slipkit {

// True for the white space that separates answers, as formatted input knows it
// in the C locale: space, \t, \n, \v, \f and \r.
constexpr bool is_answer_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The most characters a number answer may have. Digits past a few hundred
// cannot change the nearest double, and the bound lets a reader keep an
// answer in bounded memory.
inline constexpr std::size_t answer_limit = 10000;

// True for a decimal real: an optional sign, digits with an optional decimal
// point, an optional exponent. No hexadecimal, nan or inf.
bool is_decimal_real(std::string_view token);

struct decimal_result {
  enum class status { ok, not_decimal, too_large, too_long };
  status state;
  double value;  // when ok
};

// The token's value as the nearest double. An underflow still yields the
// nearest double, which is a fine answer; an overflow is too large, and a
// token of more than answer_limit characters too long.
decimal_result parse_decimal_real(std::string_view token);

// Why a token is refused, for a message after the question's name: "'abc' is
// not a decimal number", "'1e999' is too large", or "the answer beginning
// '123...' is too long (over 10000 characters)". `token` may hold only the
// beginning of a longer answer.
std::string decimal_refusal(decimal_result::status why, std::string_view token);

}  // namespace slipkit
