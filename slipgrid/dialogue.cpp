/*
 * Holds the console conversation: each prompt goes to out, its answer is read from in, and the
 * three answers return together. Prompts end without a newline, so each is flushed to be visible
 * before the read waits.
 */
#include "dialogue.hpp"

#include <stdexcept>
#include <string>

#include "console_input.hpp"

fault_answers ask_fault_answers(std::istream& in, std::ostream& out) {
  out << " Fault types to choose from: \n"
         "    type = r : reverse thrust fault\n"
         "    type = n : normal fault\n"
         "    type = tr: transform right-lateral\n"
         "    type = tl: transform left-lateral\n\n"
         " What fault type? "
      << std::flush;
  const std::string word = read_word(in, "fault type");
  const auto kind = fault_type_from_word(word);
  if (!kind)
    throw std::runtime_error("unknown fault type '" + word +
                             "'; the types are r, n, tr and tl");

  out << " What is the strike angle with respect to north? " << std::flush;
  const double strike = read_decimal_real(in, "strike angle");
  out << " What value of alpha (sets the depth) ? " << std::flush;
  const double alpha = read_decimal_real(in, "alpha");
  // The order must match the fields of fault_answers: strike and alpha are both doubles, so
  // swapping them would still compile.
  return {*kind, strike, alpha};
}
