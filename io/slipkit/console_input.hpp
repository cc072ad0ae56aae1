#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace slipkit {

// Answers are whitespace-delimited tokens, so they may share a line or come from
// a pipe. Each reader throws std::runtime_error("<question>: ...") when the
// input has ended or the answer is not of the kind asked for.

// The next word, whole, however long.
std::string read_word(std::istream& in, std::string_view question);

// The next answer as a decimal real (see is_decimal_real); one too large for a
// double is refused.
double read_decimal_real(std::istream& in, std::string_view question);

}  // namespace slipkit
