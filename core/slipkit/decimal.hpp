// The one rule for a number answer, shared by the dialogues and the command line.
#pragma once

#include <string_view>

namespace slipkit {

// True for a decimal real: an optional sign, digits with an optional decimal
// point, an optional exponent. No hexadecimal, nan or inf.
bool is_decimal_real(std::string_view token);

struct decimal_result {
  enum class status { ok, not_decimal, too_large };
  status state;
  double value;  // when ok
};

// The token's value as the nearest double. An underflow still yields the
// nearest double, which is a fine answer; an overflow is too large.
decimal_result parse_decimal_real(std::string_view token);

}  // namespace slipkit
