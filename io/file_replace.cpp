#include "slipkit/file_replace.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace slipkit {

namespace {

[[noreturn]] void fail(const std::filesystem::path& target, int err) {
  throw std::runtime_error("cannot write " + target.string() + ": " +
                           std::strerror(err != 0 ? err : EIO));
}

struct temporary_file {
  std::filesystem::path name;
  std::FILE* stream;
};

// Opens a new file with a name no other run can share; "x" makes the open fail
// rather than reuse a file that exists, and a plain create gives the file the
// usual permissions (0666 less the umask).
temporary_file create_beside(const std::filesystem::path& target) {
  std::random_device entropy;
  std::string stem = ".";  // hidden, and named after its target
  stem += target.filename().string();
  stem += '.';
  for (int attempt = 0;; ++attempt) {
    const auto tag = (std::uint64_t{entropy()} << 32) | entropy();
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(tag));
    auto name = target.parent_path() / (stem + suffix);
    errno = 0;
    if (std::FILE* stream = std::fopen(name.c_str(), "wbx")) return {std::move(name), stream};
    if (errno != EEXIST || attempt == 100) fail(target, errno);
  }
}

}  // namespace

void replace_file(const std::filesystem::path& target, std::span<const std::byte> bytes) {
  auto [temp, stream] = create_beside(target);
  // Unbuffered, so the whole file goes to the system in one write.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  int err = 0;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) err = errno ? errno : EIO;
  if (std::fclose(stream) != 0 && err == 0) err = errno ? errno : EIO;
  if (err == 0 && std::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err == 0) return;
  std::remove(temp.c_str());
  fail(target, err);
}

}  // namespace slipkit
