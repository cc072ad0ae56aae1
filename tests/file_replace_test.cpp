#include "slipkit/file_replace.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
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

// Content made while it is written arrives whole and in order; content whose
// making fails, by an error or an exception, leaves the old file as it was.
TEST(ReplaceFile, ContentMadeInPiecesIsWrittenWholeOrNotAtAll) {
  scratch_dir dir;
  const auto target = dir / "made";
  replace_file(target, bytes_of("old"));
  const std::vector<std::byte> first = bytes_of("one "), second = bytes_of("two");

  replace_file_as_made(target, [&](const content_sink& sink) {
    if (const int err = sink(first)) return err;
    return sink(second);
  });
  EXPECT_EQ(read_bytes(target), bytes_of("one two"));

  replace_file(target, bytes_of("old"));
  try {
    replace_file_as_made(target, [&](const content_sink& sink) {
      sink(first);
      return EIO;
    });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + target.string() + ": Input/output error");
  }
  EXPECT_THROW(replace_file_as_made(target,
                                    [&](const content_sink& sink) -> int {
                                      sink(first);
                                      throw std::logic_error("made badly");
                                    }),
               std::logic_error);
  EXPECT_EQ(read_bytes(target), bytes_of("old"));
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"made"});
}

}  // namespace
