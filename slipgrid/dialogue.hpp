#pragma once

#include <iostream>

#include "fault_model.hpp"

struct fault_answers {
  fault_type kind;
  double strike;  // degrees clockwise from north
  double alpha;
};

// Asks for the fault type, the strike and alpha, each question shown before
// its answer is read. A word that selects no kind is refused at once, before
// the strike is asked for; every refusal throws std::runtime_error.
fault_answers ask_fault_answers(std::istream& in, std::ostream& out);
