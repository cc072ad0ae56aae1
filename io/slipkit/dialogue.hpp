#pragma once

#include <iostream>

#include "slipkit/fault.hpp"

namespace slipkit {

// Asks for the fault type, the strike and alpha, each question shown before
// its answer is read. A word that selects no kind is refused at once, before
// the strike is asked for; every refusal throws std::runtime_error.
fault ask_fault(std::istream& in, std::ostream& out);

}  // namespace slipkit
