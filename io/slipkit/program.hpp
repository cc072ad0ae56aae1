#pragma once

#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace slipkit {

// Readies the process for one of the kit's programs: descriptors 0 to 2 that
// are closed are held by /dev/null, opened so that using them still fails, so
// that no file the program opens takes their place; `program` names the
// program in its messages. Throws std::runtime_error if /dev/null won't open.
void begin_program(const char* program);

// Writes all of `bytes` to `fd`, going on after a short write or an
// interruption, and waiting while a non-blocking descriptor is full. Returns 0, or the errno of the failure (EIO when the system
// takes nothing).
int write_fully(int fd, std::span<const std::byte> bytes) noexcept;
inline int write_fully(int fd, std::string_view text) noexcept {
  return write_fully(fd, std::as_bytes(std::span(text.data(), text.size())));
}

// "program: what\n", the line of a message (just "what\n" before begin_program).
std::string failure_line(std::string_view what);

// Writes the text to standard error in one write, so that lines of parallel
// runs sharing a log never mix (a short write, rare, goes on).
void write_to_stderr(std::string_view text) noexcept;

// Writes "program: what\n" to standard error in one write.
void report_failure(std::string_view what) noexcept;

// Runs `body`, which returns an exit status; a failure it throws is reported
// on standard error as "program: what went wrong" and turns into status 1.
template <class Body>
int run_guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    report_failure("out of memory");
    return 1;
  } catch (const std::exception& failure) {
    report_failure(failure.what());
    return 1;
  }
}

// Runs a program's body after begin_program, as run_guarded does: exit status
// 0, or 1 after a failure.
template <class Body>
int run_program(const char* program, Body body) {
  return run_guarded([&] {
    begin_program(program);
    body();
    return 0;
  });
}

}  // namespace slipkit
