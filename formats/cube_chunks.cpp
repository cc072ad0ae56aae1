/*
 * Turns a set of lattice-sized float grids into zlib streams laid end to end in one buffer, and
 * gives them back as separate views. pack_grid shuffles a grid into byte planes, deflates it and
 * notes its compressed size; chunks() later cuts the buffer by those sizes, in the same order.
 */
#include "slipkit/cube_chunks.hpp"

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "slipkit/lattice.hpp"

namespace slipkit {

// The views point into bytes and last only while it is neither resized nor destroyed. Offsets are
// running sums: sizes 10, 20 and 5 start at 0, 10 and 30.
std::vector<std::span<const std::byte>> packed_grid::chunks() const {
  std::vector<std::span<const std::byte>> views;
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    views.push_back(std::span(bytes).subspan(at, size));
    at += size;
  }
  return views;
}

packed_grid pack_grid(grid_values values) {
  constexpr std::size_t width = sizeof(float);
  constexpr std::size_t raw_bytes = lattice_points * width;
  std::vector<unsigned char> shuffled(raw_bytes);
  const uLong bound = compressBound(raw_bytes);
  packed_grid packed;
  for (const std::vector<float>& component : values) {
    if (component.size() != lattice_points) throw std::logic_error("a grid of the wrong size");
    // Byte plane b holds byte b (from the least significant) of every float,
    // so that the file's bytes are the same whatever the host's order.
    for (std::size_t i = 0; i < lattice_points; ++i) {
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(component[i]);
      for (std::size_t b = 0; b < width; ++b)
        shuffled[b * lattice_points + i] = static_cast<unsigned char>(bits >> (8 * b));
    }
    const std::size_t at = packed.bytes.size();
    // Room for zlib's worst case, cut back below to what was used, so the next stream starts right
    // after this one.
    packed.bytes.resize(at + bound);
    uLongf size = bound;
    const int status = compress2(reinterpret_cast<Bytef*>(packed.bytes.data() + at), &size,
                                 shuffled.data(), raw_bytes, cube_deflate_level);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK) throw std::runtime_error("zlib could not deflate a grid");
    packed.bytes.resize(at + size);
    packed.sizes.push_back(size);
  }
  return packed;
}

}  // namespace slipkit
