// The displacement grid: the model's records in memory, and the grid file's
// bytes (column-major records of three little-endian binary32 floats).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "slipkit/lattice.hpp"

namespace slipkit {

// The displacement of one lattice point: u along increasing row (down, south),
// v along increasing column (right, east), w always 0.
struct disp_vector {
  float u;
  float v;
  float w;
};

inline constexpr std::size_t grid_record_bytes = 12;  // u, v, w
inline constexpr std::size_t grid_file_bytes = lattice_points * grid_record_bytes;  // 3,145,728
static_assert(sizeof(disp_vector) == grid_record_bytes);

// The record number of a row and column: the 512 records of column 0 come first.
constexpr std::size_t record_index(int row, int column) {
  return static_cast<std::size_t>(column) * lattice_side + static_cast<std::size_t>(row);
}

// The whole lattice in memory, in file order. 3 MB and always filled whole:
// allocate it with std::make_unique_for_overwrite.
struct disp_grid {
  std::array<disp_vector, lattice_points> records;

  disp_vector& at(int row, int column) { return records[record_index(row, column)]; }
  const disp_vector& at(int row, int column) const { return records[record_index(row, column)]; }
};
static_assert(sizeof(disp_grid) == grid_file_bytes);

// The grid file's bytes, as written and as read.
using grid_bytes = std::span<const std::byte, grid_file_bytes>;

// Lays the grid out as the grid file's bytes.
void encode_disp_grid(const disp_grid& grid, std::span<std::byte, grid_file_bytes> out);

// Lays consecutive records out as the grid file's bytes for them; `out` holds
// exactly grid_record_bytes for each.
void encode_disp_records(std::span<const disp_vector> records, std::span<std::byte> out);

// The bytes of a 32-bit word in the other order: a float of the little-endian
// grid file on a big-endian host.
constexpr std::uint32_t byteswap32(std::uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}
static_assert(byteswap32(0x11223344u) == 0x44332211u);

// Reads records straight from the grid file's bytes (a buffer or a mapping),
// so that a plotter needs no copy of the grid.
class grid_view {
 public:
  explicit grid_view(grid_bytes bytes) : bytes_(bytes.data()) {}

  // The record of a row and column, its floats read little-endian.
  disp_vector at(int row, int column) const {
    const std::byte* record = bytes_ + record_index(row, column) * grid_record_bytes;
    return {load(record), load(record + 4), load(record + 8)};
  }

 private:
  static float load(const std::byte* at) {
    std::uint32_t bits;
    std::memcpy(&bits, at, 4);
    if constexpr (std::endian::native == std::endian::big) bits = byteswap32(bits);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }

  const std::byte* bytes_;
};

}  // namespace slipkit
