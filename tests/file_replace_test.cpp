#include "slipkit/file_replace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

using namespace slipkit;

namespace {

std::vector<std::byte> bytes_of(const std::string& text) {
  std::vector<std::byte> bytes;
  for (const char ch : text) bytes.push_back(static_cast<std::byte>(ch));
  return bytes;
}

// The temporary file's name is longer than the file's own; a name near the
// system's limit (255 bytes) must still be written and replaced, with no
// temporary file left beside it.
TEST(ReplaceFile, WritesAndReplacesFilesWithNamesUpToTheSystemsLimit) {
  for (const std::size_t length : {std::size_t{1}, std::size_t{237}, std::size_t{238},
                                   std::size_t{255}}) {
    SCOPED_TRACE(length);
    scratch_dir dir;
    const std::string name(length, 'g');
    replace_file(dir / name, bytes_of("first"));
    EXPECT_EQ(read_bytes(dir / name), bytes_of("first"));
    replace_file(dir / name, bytes_of("second, longer"));
    EXPECT_EQ(read_bytes(dir / name), bytes_of("second, longer"));
    EXPECT_EQ(dir.listing(), std::vector<std::string>{name});
  }
}

}  // namespace
