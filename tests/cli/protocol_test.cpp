// The format worker's messages on a socket: an 8-byte little-endian length,
// then the body; a short header, a length past the limit and a body cut
// short are damaged, and an end before a message is just the end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "slipkit/format_protocol.hpp"

namespace {

std::string length_word(std::uint64_t length) {
  std::string word;
  for (int i = 0; i < 8; ++i) word += static_cast<char>(length >> (8 * i) & 0xFF);
  return word;
}

TEST(FormatMessages, AreReceivedWholeOrRefusedAsDamaged) {
  const struct {
    std::string what;
    std::string stream;  // all the other side sends before it closes
    int result;
    std::string body;
  } cases[] = {
      {"a message", length_word(5) + "grids", 0, "grids"},
      {"an empty message", length_word(0), 0, ""},
      {"the end", "", -1, ""},
      {"a short header", std::string("\x05\x00\x00", 3), EPROTO, ""},
      {"a body cut short", length_word(10) + "grid", EPROTO, ""},
      {"a length past the limit", length_word(slipkit::most_message_bytes + 1) + "grids", EPROTO,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_EQ(write(ends[0], c.stream.data(), c.stream.size()), ssize_t(c.stream.size()));
    close(ends[0]);
    std::vector<std::byte> body;
    EXPECT_EQ(slipkit::receive_message(ends[1], body), c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()), body.size()), c.body);
    }
    close(ends[1]);
  }
}

// The tail's pieces follow the body as one field: none, one, several, empty ones.
TEST(FormatMessages, ArriveAsSentWithTheirTail) {
  const auto bytes = [](const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
  };
  const std::string body = "cube ", a = "val", b = "ues", empty;
  const struct {
    std::vector<std::span<const std::byte>> tail;
    std::string whole;
  } cases[] = {
      {{}, "cube "},
      {{bytes(a)}, "cube val"},
      {{bytes(a), bytes(empty), bytes(b)}, "cube values"},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_EQ(slipkit::send_message(ends[0], bytes(body), c.tail), 0);
    std::vector<std::byte> got;
    EXPECT_EQ(slipkit::receive_message(ends[1], got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size()), c.whole);
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
