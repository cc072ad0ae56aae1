#include "slipkit/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace slipkit {

namespace {

const char* current_program = "";

// A descriptor someone made non-blocking (a terminal, a pipe) refuses a write
// while it is full; waits for room, as a blocking one would.
void wait_until_writable(int fd) noexcept {
  pollfd ready{fd, POLLOUT, 0};
  poll(&ready, 1, -1);  // a failure shows in the next write
}

}  // namespace

void begin_program(const char* program) {
  current_program = program;
  // In order, so that open() hands out exactly the closed number. Standard
  // input gets a write-only descriptor and the outputs read-only ones: a
  // closed stream then still fails (EBADF) as a closed one would.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY) == -1)
      throw std::runtime_error(std::string("cannot open /dev/null: ") + std::strerror(errno));
  }
}

int write_fully(int fd, std::span<const std::byte> bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote > 0) bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    else if (wrote == 0) return EIO;
    else if (errno == EAGAIN || errno == EWOULDBLOCK) wait_until_writable(fd);
    else if (errno != EINTR) return errno;
  }
  return 0;
}

std::string failure_line(std::string_view what) {
  std::string line;
  if (*current_program != '\0') {
    line = current_program;
    line += ": ";
  }
  line += what;
  line += '\n';
  return line;
}

void write_to_stderr(std::string_view text) noexcept {
  write_fully(STDERR_FILENO, text);  // a failure leaves nowhere to say it
}

void report_failure(std::string_view what) noexcept {
  try {
    write_to_stderr(failure_line(what));
  } catch (...) {
    // Out of memory for the line itself: say at least that much, in a line
    // put together on the stack.
    static constexpr std::string_view tail = "out of memory\n";
    char line[128];
    std::size_t used = 0;
    const std::string_view program = current_program;
    if (!program.empty() && program.size() + 2 + tail.size() <= sizeof line) {
      program.copy(line, program.size());
      used = program.size();
      line[used++] = ':';
      line[used++] = ' ';
    }
    tail.copy(line + used, tail.size());
    used += tail.size();
    write_fully(STDERR_FILENO, std::as_bytes(std::span(line, used)));
  }
}

}  // namespace slipkit
