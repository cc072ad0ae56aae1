// The console of a dialogue: questions out, answers in, with bounded memory
// whatever standard input holds.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace slipkit {

// The beginning of a whitespace-delimited answer: at most the characters asked
// for, and whether the word goes on past them (its rest is left unread).
struct answer_start {
  std::string text;
  bool goes_on;
};

// Answers are whitespace-delimited tokens, so they may share a line or come
// from a pipe. Every read that fails throws std::runtime_error("<question>:
// cannot read standard input: <reason>").
class console {
 public:
  explicit console(int input = 0, int output = 1) : in_(input), out_(output) {}

  // Shows a question, whole, in one write. Throws std::runtime_error("cannot
  // write to standard output: <reason>"); a broken pipe raises SIGPIPE first.
  void ask(std::string_view question_text);

  // Skips white space, then reads at most `limit` characters of the next word.
  // Empty text means the input ended.
  answer_start read_start(std::string_view question, std::size_t limit);

  // Reads through the rest of the current word in constant memory.
  void skip_word(std::string_view question);

 private:
  int next(std::string_view question);  // a byte, or -1 at the end
  bool refill(std::string_view question);

  int in_;
  int out_;
  std::array<char, 65536> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

// A number answer: its value, and its text.
struct decimal_answer {
  double value;
  std::string text;  // as typed, for a message
};

// The next answer as a decimal real (see is_decimal_real). Refuses, naming the
// question, an answer that is missing, longer than answer_limit, not a decimal
// number or too large for a double.
decimal_answer read_decimal_answer(console& terminal, std::string_view question);

}  // namespace slipkit
