/*
 * Turns console answers into words and numbers; a failure is thrown with the question at the front
 * of its message. A real is read as a whole word, checked for its spelling, and only then
 * converted. The check must come before strtod, which alone would accept hexadecimal, nan and inf
 * and would stop quietly at trailing characters.
 */
#include "console_input.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

[[noreturn]] void refuse(std::string_view question, std::string_view why) {
  throw std::runtime_error(std::string(question) + ": " + std::string(why));
}

std::size_t skip_digits(std::string_view s, std::size_t at) {
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

}  // namespace

std::string read_word(std::istream& in, std::string_view question) {
  std::string word;
  if (!(in >> word)) refuse(question, "no answer, the input ended");
  return word;
}

bool is_decimal_real(std::string_view s) {
  std::size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  const std::size_t int_start = at;
  at = skip_digits(s, at);
  std::size_t digits = at - int_start;
  if (at < s.size() && s[at] == '.') {
    const std::size_t frac_start = ++at;
    at = skip_digits(s, at);
    digits += at - frac_start;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+"
  // fail.
  if (digits == 0) return false;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    const std::size_t exp_start = at;
    at = skip_digits(s, at);
    // An exponent needs a digit of its own: "1e" and "2e+" end here.
    if (at == exp_start) return false;
  }
  return at == s.size();
}

double read_decimal_real(std::istream& in, std::string_view question) {
  const std::string token = read_word(in, question);
  if (!is_decimal_real(token)) refuse(question, "'" + token + "' is not a decimal number");
  errno = 0;
  const double value = std::strtod(token.c_str(), nullptr);
  // An underflow still yields the nearest double, which is a fine answer.
  if (errno == ERANGE && std::isinf(value)) refuse(question, "'" + token + "' is too large");
  return value;
}
