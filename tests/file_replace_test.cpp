#include "slipkit/file_replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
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

// Content written into the temporary file by its name, as another process
// writes it: the file opened anew and truncated keeps the old file's mode; a
// failed fill leaves the old file and no temporary; a FIFO gets the pieces.
TEST(ReplaceFile, ContentFilledByNameKeepsTheModeOrLeavesTheOldFile) {
  scratch_dir dir;
  const auto target = dir / "filled";
  replace_file(target, bytes_of("old"));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const auto never_streamed = [](const content_sink&) -> int {
    ADD_FAILURE() << "streamed into a plain file";
    return EIO;
  };
  replace_file_by_name(
      target,
      [&](const std::string& temporary) {
        EXPECT_EQ(fs::path(temporary).parent_path(), target.parent_path());
        write_text(temporary, "new content");
        return 0;
      },
      never_streamed);
  EXPECT_EQ(read_bytes(target), bytes_of("new content"));
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const auto fails = [&](const std::string& temporary) {
    write_text(temporary, "half");
    return ENOSPC;
  };
  EXPECT_THROW(replace_file_by_name(target, fails, never_streamed), std::runtime_error);
  EXPECT_EQ(read_bytes(target), bytes_of("new content"));
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"filled"});

  // /dev/null stands for every target that is written as it is.
  bool streamed = false;
  replace_file_by_name(
      "/dev/null",
      [](const std::string&) {
        ADD_FAILURE() << "filled a device's temporary";
        return 0;
      },
      [&](const content_sink& sink) {
        streamed = true;
        return sink(bytes_of("gone"));
      });
  EXPECT_TRUE(streamed);
}

// More replaces at once than there are slots for temporary files: a signal
// that ends the process must still remove every temporary file. In a child
// process, 100 threads each hold a replace open inside its content; the one
// that brings the replaces in their content to the number of slots ends the
// process by SIGTERM a moment later, while any others could make theirs.
TEST(ReplaceFile, ASignalRemovesEveryTemporaryFileHoweverManyThreadsReplace) {
  scratch_dir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<std::ptrdiff_t> making{0};
    const std::vector<std::byte> piece = bytes_of("part");
    for (int i = 0; i < 100; ++i)
      std::thread([&, i] {
        std::string name = "f";  // in steps: GCC 12 warns falsely on "f" + string
        name += std::to_string(i);
        replace_file_as_made(dir / name, [&](const content_sink& sink) {
          sink(piece);
          if (++making == most_temporaries) {
            usleep(100000);
            kill(getpid(), SIGTERM);
          }
          for (;;) pause();
          return 0;
        });
      }).detach();
    for (;;) pause();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(dir.listing(), std::vector<std::string>{});
}

}  // namespace
