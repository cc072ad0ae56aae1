// Echoing what a user typed back in a message, safely.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace slipkit {

// The most characters of an answer that a message shows.
inline constexpr std::size_t quote_limit = 40;

// The longest file name a message shows as it is: the system's limit for a
// path (PATH_MAX), which no name the system takes passes.
inline constexpr std::size_t name_limit = 4096;
static_assert(quote_limit < name_limit);

// The characters of the text: a whole UTF-8 sequence counts once, any other
// byte once.
std::size_t character_count(std::string_view text);

// The text's first `count` characters, never a part of one.
std::string_view first_characters(std::string_view text, std::size_t count);

// The answer in single quotes, fit for one line of a terminal: NUL, control
// and other bytes that are not printable ASCII are escaped (\0, \t, \n, \r,
// \\, \', \x1b, \xc3\xa9 ...), and an answer longer than quote_limit
// characters shows its first ones whole, then "..." and its length in
// characters. `length` is the whole answer's length when `answer` holds only
// its beginning (a word too long to keep).
std::string quote_answer(std::string_view answer, std::size_t length);
inline std::string quote_answer(std::string_view answer) {
  return quote_answer(answer, character_count(answer));
}

// A file name (or a template) as a message shows it: as it is when it is
// printable ASCII without quotes or backslashes, so that plain names read
// plainly; any other name is quoted and escaped as quote_answer does, so that
// it can neither break the message's line nor act on the terminal.
std::string quote_name(std::string_view name);

}  // namespace slipkit
