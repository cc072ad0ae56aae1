// Echoing what a user typed back in a message, safely.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace slipkit {

// The most characters of an answer that a message shows.
inline constexpr std::size_t quote_limit = 40;

// The answer in single quotes, fit for one line of a terminal: NUL, control
// and other bytes that are not printable ASCII are escaped (\0, \t, \n, \r,
// \\, \', \x1b ...), and an answer longer than quote_limit shows its first
// characters, then "..." and its length. `length` is the whole answer's length
// when `answer` holds only its beginning (a word too long to keep).
std::string quote_answer(std::string_view answer, std::size_t length);
inline std::string quote_answer(std::string_view answer) {
  return quote_answer(answer, answer.size());
}

}  // namespace slipkit
