#pragma once

#include <istream>
#include <string>
#include <string_view>

// Answers are whitespace-delimited tokens, so they may share a line or come from
// a pipe. Each reader throws std::runtime_error("<question>: ...") when the
// input has ended or the answer is not of the kind asked for.

// The next word, whole, however long.
std::string read_word(std::istream& in, std::string_view question);

// True for a decimal real: an optional sign, digits with an optional decimal
// point, an optional exponent. No hexadecimal, nan or inf.
bool is_decimal_real(std::string_view token);

// The next answer as a decimal real; one too large for a double is refused.
double read_decimal_real(std::istream& in, std::string_view question);
