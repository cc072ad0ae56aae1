#include "slipkit/grid_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "slipkit/file_replace.hpp"

namespace slipkit {

namespace {

const std::string remedy = "; run slipgrid to make it";

[[noreturn]] void unreadable(const std::filesystem::path& file, int err) {
  throw std::runtime_error("cannot read " + file.string() + ": " +
                           std::strerror(err != 0 ? err : EIO) + remedy);
}

[[noreturn]] void wrong_size(const std::filesystem::path& file, long long size) {
  throw std::runtime_error(file.string() + " is " + std::to_string(size) + " bytes, not the " +
                           std::to_string(grid_file_bytes) + " of a whole grid" + remedy);
}

}  // namespace

void write_disp_grid(const disp_grid& grid, const std::filesystem::path& file) {
  const auto bytes = std::make_unique_for_overwrite<std::array<std::byte, grid_file_bytes>>();
  encode_disp_grid(grid, *bytes);
  replace_file(file, *bytes);
}

grid_file read_disp_grid(const std::filesystem::path& file) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"),
                                                               std::fclose);
  if (!stream) unreadable(file, errno);
  grid_file grid;
  grid.bytes_ = std::make_unique_for_overwrite<std::array<std::byte, grid_file_bytes>>();
  errno = 0;
  const std::size_t got = std::fread(grid.bytes_->data(), 1, grid_file_bytes, stream.get());
  if (std::ferror(stream.get())) unreadable(file, errno);  // a folder, for one
  if (got < grid_file_bytes) wrong_size(file, static_cast<long long>(got));
  if (std::fgetc(stream.get()) != EOF) {
    std::fseek(stream.get(), 0, SEEK_END);
    wrong_size(file, std::ftell(stream.get()));
  }
  return grid;
}

}  // namespace slipkit
