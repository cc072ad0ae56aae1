/*
 * Reads typed answers byte by byte through a buffer, so that what follows one answer stays there
 * for the next question. Words are split at whitespace, and a number is parsed only from a whole
 * word. Failures are thrown with the question in front of the reason; once the input has ended, it
 * is not read again.
 */
#include "slipkit/console_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "slipkit/decimal.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

[[noreturn]] void refuse(std::string_view question, std::string_view why) {
  std::string message(question);
  message += ": ";
  message += why;
  throw std::runtime_error(message);
}

}  // namespace

void console::ask(std::string_view question_text) {
  if (const int err = write_fully(out_, question_text))
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(err));
}

// Overwrites the buffer from its start, so it may be called only when every byte has been taken.
// False means the end of input; a read error throws.
bool console::refill(std::string_view question) {
  while (!ended_) {
    const ssize_t got = read(in_, buffer_.data(), buffer_.size());
    if (got > 0) {
      at_ = 0;
      end_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      ended_ = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{in_, POLLIN, 0};  // a descriptor someone made non-blocking
      if (poll(&ready, 1, -1) < 0 && errno != EINTR)
        refuse(question, std::string("cannot read standard input: ") + std::strerror(errno));
    } else if (errno != EINTR) {
      refuse(question, std::string("cannot read standard input: ") + std::strerror(errno));
    }
  }
  return false;
}

// The cast keeps a byte 0xFF at 255, distinct from the -1 that marks the end.
int console::next(std::string_view question) {
  if (at_ == end_ && !refill(question)) return -1;
  return static_cast<unsigned char>(buffer_[at_++]);
}

answer_start console::read_start(std::string_view question, std::size_t limit) {
  int ch = next(question);
  while (ch != -1 && is_answer_space(static_cast<char>(ch))) ch = next(question);
  answer_start start{"", false};
  while (ch != -1 && !is_answer_space(static_cast<char>(ch))) {
    // The byte that shows the word is too long has already been taken: with limit 2, "abc" gives
    // "ab" with goes_on set, and c is dropped.
    if (start.text.size() == limit) {
      start.goes_on = true;
      break;
    }
    start.text += static_cast<char>(ch);
    ch = next(question);
  }
  return start;
}

void console::skip_word(std::string_view question) {
  for (;;) {
    while (at_ < end_)
      if (is_answer_space(buffer_[at_++])) return;
    if (!refill(question)) return;
  }
}

decimal_answer read_decimal_answer(console& terminal, std::string_view question) {
  answer_start answer = terminal.read_start(question, answer_limit);
  if (answer.text.empty()) refuse(question, "no answer, the input ended");
  // A cut word is never parsed, as its first characters could pass for a different, valid number.
  const decimal_result number = answer.goes_on
                                     ? decimal_result{decimal_result::status::too_long, 0}
                                     : parse_decimal_real(answer.text);
  if (number.state != decimal_result::status::ok)
    refuse(question, decimal_refusal(number.state, answer.text));
  return {number.value, std::move(answer.text)};
}

}  // namespace slipkit
