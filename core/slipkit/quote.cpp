/*
 * Makes text fit to show inside a message, quoting and escaping it and shortening it when long.
 * Lengths are counted in characters, with character_size as the one judge of where a character
 * ends, so a cut never splits a UTF-8 sequence. Names that are short and plain skip the quotes.
 */
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

// The bytes of the character that begins `text`: a whole UTF-8 sequence, or
// one byte of anything else (a stray or broken byte counts as a character).
std::size_t character_size(std::string_view text) {
  // The text must not be empty. Bytes 0xc0, 0xc1 and those above 0xf4 never begin valid UTF-8, so
  // they count alone.
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t size = lead >= 0xc2 && lead <= 0xdf   ? 2
                           : lead >= 0xe0 && lead <= 0xef ? 3
                           : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                          : 1;
  if (size > text.size()) return 1;
  for (std::size_t i = 1; i < size; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) return 1;
  return size;
}

void escape(std::string& quoted, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (const char ch : text) {
    // A plain char may be negative, which would spoil the range test and the index into hex; as
    // unsigned, byte 0xe9 gives \xe9.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\0': quoted += "\\0"; break;
      case '\t': quoted += "\\t"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\\': quoted += "\\\\"; break;
      case '\'': quoted += "\\'"; break;
      default:
        if (byte >= 0x20 && byte < 0x7f) {
          quoted += ch;
        } else {
          quoted += "\\x";
          quoted += hex[byte >> 4];
          quoted += hex[byte & 15];
        }
    }
  }
}

// Plain printable ASCII, nothing a terminal acts on and nothing to escape.
bool is_plain(std::string_view name) {
  // Bytes from 0x80 up fail either way: where char is signed they are below 0x20, otherwise above
  // 0x7f.
  for (const char ch : name)
    if (ch < 0x20 || ch >= 0x7f || ch == '\'' || ch == '\\') return false;
  return true;
}

}  // namespace

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (; !text.empty(); ++count) text.remove_prefix(character_size(text));
  return count;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; count > 0 && at < text.size(); --count) at += character_size(text.substr(at));
  return text.substr(0, at);
}

std::string quote_answer(std::string_view answer, std::size_t length) {
  // The given length, not the answer's own size, decides on the cut and is printed, so a caller
  // can pass just the beginning of a long answer. Cutting comes before escaping, so no escape is
  // split.
  const bool cut = length > quote_limit;
  std::string quoted = "'";
  escape(quoted, cut ? first_characters(answer, quote_limit) : answer);
  if (cut) quoted += "...";
  quoted += '\'';
  if (cut) quoted += " (" + std::to_string(length) + " characters)";
  return quoted;
}

std::string quote_name(std::string_view name) {
  // A plain name is ASCII, so its size in bytes is its count of characters.
  if (is_plain(name) && name.size() <= name_limit) return std::string(name);
  return quote_answer(name);
}

}  // namespace slipkit
