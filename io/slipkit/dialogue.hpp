#pragma once

#include "slipkit/console_input.hpp"
#include "slipkit/fault.hpp"

namespace slipkit {

// Asks for the fault type, the strike and alpha, each question shown before
// its answer is read. Only the type word's first two characters are read
// before they are judged: a word they select no kind for is refused at once,
// and the rest of a good one is skipped unread, however long. A strike too
// large for the model is refused before alpha is asked for. Every refusal
// throws std::runtime_error.
fault ask_fault(console& terminal);

// Asks thinarrows' one question: the fraction of arrows to keep.
double ask_fraction(console& terminal);

}  // namespace slipkit
