#include "slipkit/console_input.hpp"

#include <stdexcept>

#include "slipkit/decimal.hpp"

namespace slipkit {

namespace {

[[noreturn]] void refuse(std::string_view question, std::string_view why) {
  throw std::runtime_error(std::string(question) + ": " + std::string(why));
}

}  // namespace

std::string read_word(std::istream& in, std::string_view question) {
  std::string word;
  if (!(in >> word)) refuse(question, "no answer, the input ended");
  return word;
}

double read_decimal_real(std::istream& in, std::string_view question) {
  const std::string token = read_word(in, question);
  const decimal_result number = parse_decimal_real(token);
  switch (number.state) {
    case decimal_result::status::ok: break;
    case decimal_result::status::not_decimal: refuse(question, "'" + token + "' is not a decimal number");
    case decimal_result::status::too_large: refuse(question, "'" + token + "' is too large");
  }
  return number.value;
}

}  // namespace slipkit
