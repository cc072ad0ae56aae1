/*
 * Asks for a fault's type, strike and alpha in turn, or for a fraction, over one console. Each
 * answer is checked before the next question is put, and a bad one throws rather than being asked
 * again.
 */
#include "slipkit/dialogue.hpp"

#include <stdexcept>
#include <string>

namespace slipkit {

fault ask_fault(console& terminal) {
  terminal.ask(" Fault types to choose from: \n" + fault_type_menu() + " What fault type? ");
  const answer_start word = terminal.read_start("fault type", 2);
  if (word.text.empty()) throw std::runtime_error("fault type: no answer, the input ended");
  const auto type = fault_type_from_word(word.text);
  if (!type) throw std::runtime_error(fault_type_refusal(word.text, word.goes_on));
  // Only for a cut word: a whole one has already taken its closing space, and skipping would
  // swallow the strike.
  if (word.goes_on) terminal.skip_word("fault type");

  terminal.ask(" What is the strike angle with respect to north? ");
  const decimal_answer strike = read_decimal_answer(terminal, "strike angle");
  if (!fault_is_finite({*type, strike.value, 0}))
    throw std::runtime_error("strike angle: " + strike_refusal(strike.text));
  terminal.ask(" What value of alpha (sets the depth) ? ");
  const double alpha = read_decimal_answer(terminal, "alpha").value;
  return {*type, strike.value, alpha};
}

double ask_fraction(console& terminal) {
  terminal.ask("What fraction of points do you want to keep? ");
  return read_decimal_answer(terminal, "fraction of points to keep").value;
}

}  // namespace slipkit
