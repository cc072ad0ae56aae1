#include "slipkit/grid.hpp"

namespace slipkit {

void encode_disp_grid(const disp_grid& grid, std::span<std::byte, grid_file_bytes> out) {
  std::memcpy(out.data(), grid.records.data(), grid_file_bytes);
  // The file is little-endian; a big-endian host swaps each float in place.
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t at = 0; at < grid_file_bytes; at += 4) {
      std::uint32_t bits;
      std::memcpy(&bits, out.data() + at, 4);
      bits = grid_view::byteswap32(bits);
      std::memcpy(out.data() + at, &bits, 4);
    }
  }
}

}  // namespace slipkit
