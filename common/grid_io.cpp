/*
 * Moves the displacement grid between memory and its file as raw bytes. Writing passes the whole
 * grid to replace_file in one call; reading fills the caller's grid directly, then checks the
 * length, so a failed read can leave it partly overwritten. A big-endian host swaps a copy when
 * writing and the grid itself when reading.
 */
#include "grid_io.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_replace.hpp"

// The raw byte transfer rests on this: padding in the struct would shift the records that follow.
static_assert(sizeof(disp_vector) == grid_record_bytes);
static_assert(sizeof(disp_grid) == grid_file_bytes);

namespace {

// The file is little-endian; a big-endian host swaps each float on the way.
[[maybe_unused]] void swap_float_bytes(std::span<std::byte> bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 4) std::reverse(&bytes[i], &bytes[i] + 4);
}

const std::string remedy = "; run slipgrid to make it";

[[noreturn]] void unreadable(const std::filesystem::path& file, int err) {
  // When errno was left at 0, EIO stands in so that the message still gives a cause.
  throw std::runtime_error("cannot read " + file.string() + ": " +
                           std::strerror(err != 0 ? err : EIO) + remedy);
}

[[noreturn]] void wrong_size(const std::filesystem::path& file, long long size) {
  throw std::runtime_error(file.string() + " is " + std::to_string(size) + " bytes, not the " +
                           std::to_string(grid_file_bytes) + " of a whole grid" + remedy);
}

}  // namespace

void write_disp_grid(const disp_grid& grid, const std::filesystem::path& file) {
  const auto bytes = std::as_bytes(std::span(grid));
  if constexpr (std::endian::native == std::endian::little) {
    replace_file(file, bytes);
  } else {
    std::vector<std::byte> swapped(bytes.begin(), bytes.end());
    swap_float_bytes(swapped);
    replace_file(file, swapped);
  }
}

void read_disp_grid(disp_grid& grid, const std::filesystem::path& file) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"),
                                                               std::fclose);
  if (!stream) unreadable(file, errno);
  const auto bytes = std::as_writable_bytes(std::span(grid));
  errno = 0;
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream.get());
  if (std::ferror(stream.get())) unreadable(file, errno);  // a folder, for one
  if (got < bytes.size()) wrong_size(file, static_cast<long long>(got));
  // fread stops at the grid's size, so one more byte betrays a longer file: of 3,145,729 bytes,
  // fgetc gets the last, and ftell at the end gives the size to report.
  if (std::fgetc(stream.get()) != EOF) {
    std::fseek(stream.get(), 0, SEEK_END);
    wrong_size(file, std::ftell(stream.get()));
  }
  if constexpr (std::endian::native == std::endian::big) swap_float_bytes(bytes);
}
