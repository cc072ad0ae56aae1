/*
 * Sends messages straight to the descriptor, with no stdio buffer, and gives up silently on
 * failure.
 */
#include "report.hpp"

#include <unistd.h>

#include <cerrno>

namespace slipkit {

void write_to_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(STDERR_FILENO, text.data(), text.size());
    // EINTR means nothing was written, so the text is still whole.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // nowhere left to tell
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void report(std::string_view what) {
  std::string line = "slipkit: ";
  line += what;
  line += '\n';
  write_to_stderr(line);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace slipkit
