// The values of the command line's flags, by the same rules as the dialogue's
// answers: the decimal-number rule, the fault-type words, the model's limits.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/map_place.hpp"
#include "slipkit/parameters.hpp"

namespace slipkit {

// A command line the tool cannot take: exit status 2, with a pointer to the
// command's help. what() is the message without the "slipkit: " prefix.
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The most values a sweep's list may hold, and the most combinations a sweep
// may make: enough for any sweep a machine finishes; more is surely a typing
// slip, and planning it alone would run out of memory.
inline constexpr std::size_t most_values = 100000;

// The place of an --origin flag's "LON,LAT", or none without the flag; throws
// usage_error for text that is not two numbers or a place off the Earth.
std::optional<geo_origin> origin_flag_value(const std::optional<std::string>& text);

// The value of a required flag, or usage_error "<flag> is required".
const std::string& required(const std::optional<std::string>& value, const char* flag);

// The items between the separators: "a,,b" gives a, "" and b, and "" one
// empty item.
std::vector<std::string_view> split(std::string_view text, char separator);

// The flag's decimal number; throws usage_error
// "<flag>: '<token>' is not a decimal number" (or "is too large").
double number_value(std::string_view flag, std::string_view token);

// The kind a type word selects; throws usage_error naming the known words.
fault_type type_value(std::string_view flag, std::string_view word);

// Throws usage_error "--strike: '<token>' is too large for the model" when the
// answers would make a grid of values that are not finite.
void check_model(const fault& answers, std::string_view strike_token);

// A sweep's values: numbers and start:stop:step ranges, separated by commas.
// A range runs from start towards stop by step and takes stop when a step
// lands on it. Its first value is start as typed; each later one drops the
// rounding noise of its sum (nine digits below the step's, or the start's last
// digit if that is finer). A zero is +0. Throws usage_error on a bad item or
// on more than most_values values.
std::vector<double> number_list(std::string_view flag, std::string_view text);

// A sweep's fault kinds: type words separated by commas.
std::vector<fault_type> type_list(std::string_view flag, std::string_view text);

// "--type tr --strike 30 --alpha 2": the answers as the grid command takes them.
std::string answers_text(const fault& answers);

// "--strike 30 --dip 45 ...": every parameter of the fault as the elastic
// command takes them.
std::string elastic_text(const elastic_fault& f);

// The flag's value for a row of a parameter table; throws usage_error
// "--dip: '95' is out of range: more than 0 and at most 90 degrees" and the
// like.
double parameter_value(const parameter& p, std::string_view token);

}  // namespace slipkit
