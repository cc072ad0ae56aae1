/*
 * Turns the text of command-line flags into checked numbers, fault types and origins, and writes
 * fault answers back as flag text. List text is split at commas first, and a number item holding a
 * colon is then expanded as a range. Bad input ends in a usage_error that names the flag, so a
 * returned value has passed its checks. The functions share no state.
 */
#include "slipkit/flag_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "slipkit/decimal.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

// The result refers to the string inside the caller's optional, so that optional must outlive it.
const std::string& required(const std::optional<std::string>& value, const char* flag) {
  if (!value) throw usage_error(std::string(flag) + " is required");
  return *value;
}

std::optional<geo_origin> origin_flag_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::vector<std::string_view> parts = split(*text, ',');
  if (parts.size() != 2)
    throw usage_error("--origin: " + quote_answer(*text) +
                      " is not a longitude and a latitude, as 10.5,45");
  const geo_origin origin{number_value("--origin", parts[0]), number_value("--origin", parts[1])};
  // The bounds themselves pass. Negating the whole test also refuses a NaN, which fails every
  // comparison.
  if (!(origin.lon >= -180 && origin.lon <= 180 && origin.lat >= -90 && origin.lat <= 90))
    throw usage_error("--origin: " + quote_answer(*text) +
                      " is off the map: the longitude is from -180 to 180 degrees, the "
                      "latitude from -90 to 90");
  return origin;
}

namespace {

[[noreturn]] void refuse(std::string_view flag, std::string_view what) {
  throw usage_error(std::string(flag) + ": " + std::string(what));
}

// The decimals of the value's shortest form: 0.125 has 3, 1.5e-07 has 8, 30 none.
int decimals_of(double value) {
  const std::string text = number_text(value);
  const std::size_t exponent = text.find('e'), point = text.find('.');
  // Without an exponent, npos loses the min and the text's end counts instead. For 1.5e-07 the
  // point is at 1 and the e at 3, which gives 1 decimal.
  int decimals =
      point == std::string::npos ? 0 : static_cast<int>(std::min(exponent, text.size()) - point - 1);
  // Subtracting -7 turns that 1 into 8. A positive exponent can make the result negative;
  // add_range takes the maximum with 0.
  if (exponent != std::string::npos) decimals -= std::stoi(text.substr(exponent + 1));
  return decimals;
}

// The value start + i x step, cut to `decimals`, so that 0:1:0.1 gives 0.3 and
// not 0.30000000000000004.
double range_value(double start, double step, double i, int decimals) {
  // Computed from start each time, so rounding errors do not build up along the range.
  const double raw = start + i * step;
  char text[700];  // 309 integer digits, 340 decimals
  std::snprintf(text, sizeof text, "%.*f", std::min(decimals, 340), raw);
  return parse_decimal_real(text).value + 0.0;  // + 0.0 turns -0 into +0
}

// Appends start and the steps after it. 0:1:0.1 has a quotient of 10, so 11 values; the step's
// log10 is -1, so they are cut to 10 decimals.
void add_range(std::string_view flag, std::string_view item, std::vector<double>& values) {
  const auto parts = split(item, ':');
  if (parts.size() != 3)
    refuse(flag, quote_answer(item) + " is not a range; a range is start:stop:step");
  const double start = number_value(flag, parts[0]);
  const double stop = number_value(flag, parts[1]);
  const double step = number_value(flag, parts[2]);
  if (step == 0) refuse(flag, quote_answer(item) + " has a step of 0");
  const double steps = (stop - start) / step;
  // Equal start and stop give 0 steps and one value. A falling range needs a negative step: 5:1:-2
  // gives 5, 3, 1.
  if (!(steps >= 0)) refuse(flag, quote_answer(item) + " is empty: the step leads away from stop");
  // Must come before the loop, which would otherwise push without limit; an infinite quotient is
  // refused here too.
  if (!(steps < most_values)) refuse(flag, quote_answer(item) + " has too many values");
  // A step that lands on stop but for the rounding of the quotient still counts.
  const double last = std::floor(steps + 1e-9);
  // The digits the step's size warrants, or all of the start's: the first
  // value is start itself, and the rest keep its digits.
  const int decimals = std::max({0, 9 - static_cast<int>(std::floor(std::log10(std::fabs(step)))),
                                 decimals_of(start)});
  values.push_back(start + 0.0);  // + 0.0 turns -0 into +0
  for (double i = 1; i <= last; ++i) values.push_back(range_value(start, step, i, decimals));
}

}  // namespace

// The items are views into the caller's text and must not outlive it. Empty items are kept: "1,"
// gives two, and empty text gives one.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> items;
  for (;;) {
    const std::size_t at = text.find(separator);
    items.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return items;
    text.remove_prefix(at + 1);
  }
}

double number_value(std::string_view flag, std::string_view token) {
  const decimal_result number = parse_decimal_real(token);
  if (number.state != decimal_result::status::ok)
    refuse(flag, decimal_refusal(number.state, token));
  return number.value;
}

fault_type type_value(std::string_view flag, std::string_view word) {
  // The dialogue's words hold no white space, so neither may a flag's.
  const bool one_word = std::none_of(word.begin(), word.end(), is_answer_space);
  // Only the first two letters count, so "r,n" would mean r: a list is refused.
  if (word.find(',') != std::string_view::npos)
    refuse(flag, quote_answer(word) + " is a list; give one fault type (a sweep takes lists)");
  const auto type = fault_type_from_word(word);
  // White space is refused only after the list test, so "r, n" is reported as a list.
  if (!type || !one_word) refuse(flag, fault_type_refusal(word));
  return *type;
}

void check_model(const fault& answers, std::string_view strike_token) {
  if (!fault_is_finite(answers))
    refuse("--strike", strike_refusal(strike_token));
}

// Numbers and ranges mix in the order given: "1,2:4:1" yields 1, 2, 3, 4.
std::vector<double> number_list(std::string_view flag, std::string_view text) {
  std::vector<double> values;
  for (const std::string_view item : split(text, ',')) {
    if (item.find(':') != std::string_view::npos)
      add_range(flag, item, values);
    else
      values.push_back(number_value(flag, item));
    // Tested after each item, so many short ranges cannot add up past the limit; exactly
    // most_values passes.
    if (values.size() > most_values) refuse(flag, "too many values");  // before memory runs out
  }
  return values;
}

std::vector<fault_type> type_list(std::string_view flag, std::string_view text) {
  std::vector<fault_type> types;
  for (const std::string_view word : split(text, ',')) types.push_back(type_value(flag, word));
  return types;
}

std::string answers_text(const fault& answers) {
  return "--type " + std::string(fault_word(answers.type)) + " --strike " +
         number_text(answers.strike) + " --alpha " + number_text(answers.alpha);
}

std::string elastic_text(const elastic_fault& f) {
  std::string text;
  // The two arrays are paired by index, so they must keep the same order and length.
  for (std::size_t i = 0; i < std::size(elastic_parameters); ++i)
    text += (i ? " --" : "--") + std::string(elastic_parameters[i].name) + " " +
            number_text(f.*elastic_fields[i]);
  return text;
}

double parameter_value(const parameter& p, std::string_view token) {
  const parameter_answer answer = read_parameter(p, token);
  if (!answer.value) refuse("--" + std::string(p.name), answer.refusal);
  return *answer.value;
}

}  // namespace slipkit
