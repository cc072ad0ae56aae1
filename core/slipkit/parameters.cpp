/*
 * Looks up parameter rows and puts their ranges, refusals and values into words. A typed token is
 * parsed first and then held against the row's range, while a value that is already a number goes
 * straight to the range; both refusals end in the same range_text.
 */
#include "slipkit/parameters.hpp"

#include <charconv>
#include <cmath>

#include "slipkit/decimal.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

const parameter* find_parameter(std::span<const parameter> table, std::string_view name) {
  for (const parameter& p : table)
    if (p.name == name) return &p;
  return nullptr;
}

std::string range_text(const parameter& p) {
  const value_range& r = p.range;
  std::string unit;  // in steps: GCC 12 warns falsely on " " + string
  if (!p.unit.empty()) unit = ' ' + std::string(p.unit);
  const bool low = std::isfinite(r.low), high = std::isfinite(r.high);
  std::string text;
  if (low && high && r.low_allowed && r.high_allowed)
    text = "from " + number_text(r.low) + " to " + number_text(r.high);
  else if (low && high && r.low_allowed)
    text = "from " + number_text(r.low) + " to less than " + number_text(r.high);
  else if (low && high)
    text = "more than " + number_text(r.low) + " and at most " + number_text(r.high);
  else if (low)
    text = (r.low_allowed ? "at least " : "more than ") + number_text(r.low);
  else if (high)
    text = (r.high_allowed ? "at most " : "less than ") + number_text(r.high);
  else
    text = "any number";
  return text + unit;
}

std::string range_refusal(const parameter& p, double value) {
  if (p.range.holds(value)) return {};
  return number_text(value) + " is out of range: " + range_text(p);
}

parameter_answer read_parameter(const parameter& p, std::string_view token) {
  const decimal_result number = parse_decimal_real(token);
  if (number.state != decimal_result::status::ok)
    return {std::nullopt, decimal_refusal(number.state, token)};
  // The refusal quotes the token as typed, so 95.0 stays 95.0, where range_refusal would print 95.
  if (!p.range.holds(number.value))
    return {std::nullopt, quote_answer(token) + " is out of range: " + range_text(p)};
  return {number.value, {}};
}

std::string number_text(double value) {
  char text[32];
  // The shortest form of a double takes at most 24 characters, so the buffer holds it; to_chars
  // writes no ending zero, hence the string made from two pointers.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return {text, end};
}

}  // namespace slipkit
