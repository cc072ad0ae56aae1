#include "slipkit/console_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "slipkit/decimal.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

[[noreturn]] void refuse(std::string_view question, std::string_view why) {
  std::string message(question);
  message += ": ";
  message += why;
  throw std::runtime_error(message);
}

// White space as formatted input knows it in the C locale.
bool is_blank(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

}  // namespace

void console::ask(std::string_view question_text) {
  while (!question_text.empty()) {
    const ssize_t wrote = write(out_, question_text.data(), question_text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      throw std::runtime_error(std::string("cannot write to standard output: ") +
                               std::strerror(wrote < 0 ? errno : EIO));
    question_text.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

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
      poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      refuse(question, std::string("cannot read standard input: ") + std::strerror(errno));
    }
  }
  return false;
}

int console::next(std::string_view question) {
  if (at_ == end_ && !refill(question)) return -1;
  return static_cast<unsigned char>(buffer_[at_++]);
}

answer_start console::read_start(std::string_view question, std::size_t limit) {
  int ch = next(question);
  while (is_blank(ch)) ch = next(question);
  answer_start start{"", false};
  while (ch != -1 && !is_blank(ch)) {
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
      if (is_blank(static_cast<unsigned char>(buffer_[at_++]))) return;
    if (!refill(question)) return;
  }
}

decimal_answer read_decimal_answer(console& terminal, std::string_view question) {
  answer_start answer = terminal.read_start(question, answer_limit);
  if (answer.text.empty()) refuse(question, "no answer, the input ended");
  const decimal_result number = answer.goes_on
                                     ? decimal_result{decimal_result::status::too_long, 0}
                                     : parse_decimal_real(answer.text);
  if (number.state != decimal_result::status::ok)
    refuse(question, decimal_refusal(number.state, answer.text));
  return {number.value, std::move(answer.text)};
}

}  // namespace slipkit
