#include "slipkit/grid.hpp"

namespace slipkit {

void encode_disp_records(std::span<const disp_vector> records, std::span<std::byte> out) {
  std::memcpy(out.data(), records.data(), records.size_bytes());
  // The file is little-endian; a big-endian host swaps each float in place.
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t at = 0; at < records.size_bytes(); at += 4) {
      std::uint32_t bits;
      std::memcpy(&bits, out.data() + at, 4);
      bits = byteswap32(bits);
      std::memcpy(out.data() + at, &bits, 4);
    }
  }
}

void encode_disp_grid(const disp_grid& grid, std::span<std::byte, grid_file_bytes> out) {
  encode_disp_records(grid.records, out);
}

}  // namespace slipkit
