#include "slipkit/quote.hpp"

namespace slipkit {

std::string quote_answer(std::string_view answer, std::size_t length) {
  static constexpr char hex[] = "0123456789abcdef";
  const bool cut = length > quote_limit;
  std::string quoted = "'";
  for (const char ch : answer.substr(0, cut ? quote_limit : answer.size())) {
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
  if (cut) quoted += "...";
  quoted += '\'';
  if (cut) quoted += " (" + std::to_string(length) + " characters)";
  return quoted;
}

}  // namespace slipkit
