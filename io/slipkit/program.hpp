#pragma once

#include <exception>
#include <iostream>
#include <new>

namespace slipkit {

// Runs a program's body; any failure is reported on standard error as
// "program: what went wrong" and turns into exit status 1.
template <class Body>
int run_program(const char* program, Body body) {
  try {
    body();
    return 0;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << program << ": out of memory\n";
    return 1;
  } catch (const std::exception& failure) {
    std::cout.flush();
    std::cerr << program << ": " << failure.what() << '\n';
    return 1;
  }
}

}  // namespace slipkit
