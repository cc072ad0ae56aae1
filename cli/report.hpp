// The tool's messages on standard error: one line, one write, so that lines of
// parallel jobs or of several tools never mix.
#pragma once

#include <string>
#include <string_view>

namespace slipkit {

// Writes the text to standard error with a single write (retried only for
// what an interrupted or partial write left).
void write_to_stderr(std::string_view text);

// "slipkit: <what>\n".
void report(std::string_view what);

// True when standard error is a terminal, where a progress bar may show.
bool stderr_is_terminal();

}  // namespace slipkit
