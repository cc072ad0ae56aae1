/*
 * Checks a number answer against a small grammar by hand and only then lets strtod convert it. The
 * scanner moves one index through the token, and the token is accepted only when that index
 * reaches the end. Refusals carry a status that decimal_refusal() turns into words.
 */
#include "slipkit/decimal.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

std::size_t skip_digits(std::string_view s, std::size_t at) {
  while (at < s.size() && is_digit(s[at])) ++at;
  return at;
}

}  // namespace

bool is_decimal_real(std::string_view s) {
  std::size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  const std::size_t int_start = at;
  at = skip_digits(s, at);
  // Digits on both sides of the point count together: "5." and ".5" pass, "." does not.
  std::size_t digits = at - int_start;
  if (at < s.size() && s[at] == '.') {
    const std::size_t frac_start = ++at;
    at = skip_digits(s, at);
    digits += at - frac_start;
  }
  if (digits == 0) return false;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    const std::size_t exp_start = at;
    at = skip_digits(s, at);
    // An exponent sign or letter needs a digit after it, so "1e" and "1e+" are refused.
    if (at == exp_start) return false;
  }
  return at == s.size();
}

decimal_result parse_decimal_real(std::string_view token) {
  if (token.size() > answer_limit) return {decimal_result::status::too_long, 0};
  // Must precede strtod, which would also take hexadecimal, nan, inf and leading white space.
  if (!is_decimal_real(token)) return {decimal_result::status::not_decimal, 0};
  const std::string text(token);  // strtod wants a terminated string
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  // ERANGE may also mean underflow, so the infinity decides: "1e999" is refused, while "1e-999"
  // passes as 0.
  if (errno == ERANGE && std::isinf(value)) return {decimal_result::status::too_large, 0};
  return {decimal_result::status::ok, value};
}

// A refusal of a too-long answer shows its beginning, cut as any answer is.
static_assert(quote_limit < answer_limit);

std::string decimal_refusal(decimal_result::status why, std::string_view token) {
  switch (why) {
    case decimal_result::status::not_decimal: return quote_answer(token) + " is not a decimal number";
    case decimal_result::status::too_large: return quote_answer(token) + " is too large";
    case decimal_result::status::too_long:
      return "the answer beginning " + quote_answer(first_characters(token, quote_limit)) +
             " is too long (over " + std::to_string(answer_limit) + " characters)";
    case decimal_result::status::ok: break;
  }
  // Reached for ok, which has no refusal and so gives an empty string.
  return {};
}

}  // namespace slipkit
