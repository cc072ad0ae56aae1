#include "slipkit/dialogue.hpp"

#include <stdexcept>
#include <string>

#include "slipkit/console_input.hpp"

namespace slipkit {

fault ask_fault(std::istream& in, std::ostream& out) {
  out << " Fault types to choose from: \n" << fault_type_menu() << " What fault type? " << std::flush;
  const std::string word = read_word(in, "fault type");
  const auto type = fault_type_from_word(word);
  if (!type)
    throw std::runtime_error("unknown fault type '" + word + "'; the types are " +
                             fault_word_list());

  out << " What is the strike angle with respect to north? " << std::flush;
  const double strike = read_decimal_real(in, "strike angle");
  out << " What value of alpha (sets the depth) ? " << std::flush;
  const double alpha = read_decimal_real(in, "alpha");
  return {*type, strike, alpha};
}

}  // namespace slipkit
