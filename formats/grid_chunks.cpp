#include "slipkit/grid_chunks.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "slipkit/grid_layout.hpp"
#include "slipkit/lattice.hpp"
#include "slipkit/parallel_fill.hpp"

namespace slipkit {

namespace {

// Compressors kept for the process, one in use by one thread at a time:
// making one costs more than deflating a small chunk.
class compressors {
 public:
  static constexpr int levels = 13;  // libdeflate's 0 to 12

  libdeflate_compressor* take(int level) {
    if (level < 0 || level >= levels) throw std::logic_error("no such deflate level");
    {
      const std::lock_guard turn(turn_);
      if (!idle_[level].empty()) {
        libdeflate_compressor* taken = idle_[level].back();
        idle_[level].pop_back();
        return taken;
      }
    }
    libdeflate_compressor* made = libdeflate_alloc_compressor(level);
    if (!made) throw std::bad_alloc();
    return made;
  }

  void give_back(int level, libdeflate_compressor* compressor) {
    const std::lock_guard turn(turn_);
    try {
      idle_[level].push_back(compressor);
    } catch (const std::bad_alloc&) {
      libdeflate_free_compressor(compressor);
    }
  }

  ~compressors() {
    for (const auto& level : idle_)
      for (libdeflate_compressor* compressor : level) libdeflate_free_compressor(compressor);
  }

 private:
  std::mutex turn_;
  std::vector<libdeflate_compressor*> idle_[levels];
};

compressors kept;

}  // namespace

std::vector<std::vector<float>> file_values(const grid_view& grid, std::size_t components) {
  std::vector<std::vector<float>> values(components, std::vector<float>(lattice_points));
  for (int j = 0; j < lattice_side; ++j)
    for (int column = 0; column < lattice_side; ++column) {
      const disp_vector d = grid.at(lattice_row(j), column);
      const std::size_t at = std::size_t{static_cast<unsigned>(j)} * lattice_side + column;
      for (std::size_t k = 0; k < components; ++k)
        values[k][at] = component_of(d, static_cast<int>(k));
    }
  return values;
}

extremes extremes_of(std::span<const float> values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return {*low, *high};
}

std::vector<std::span<const std::byte>> packed_grid::chunks() const {
  std::vector<std::span<const std::byte>> views;
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    views.push_back(std::span(bytes).subspan(at, size));
    at += size;
  }
  return views;
}

std::vector<std::byte> zlib_deflated(std::span<const unsigned char> raw, int level) {
  libdeflate_compressor* compressor = kept.take(level);
  std::vector<std::byte> packed;
  std::size_t size = 0;
  try {
    packed.resize(libdeflate_zlib_compress_bound(compressor, raw.size()));
    size = libdeflate_zlib_compress(compressor, raw.data(), raw.size(), packed.data(),
                                    packed.size());
  } catch (...) {
    kept.give_back(level, compressor);
    throw;
  }
  kept.give_back(level, compressor);
  if (size == 0) throw std::logic_error("a chunk beyond deflate's bound");
  packed.resize(size);
  return packed;
}

std::vector<std::byte> pack_chunk(std::span<const float> values, int level) {
  constexpr std::size_t width = sizeof(float);
  const std::size_t count = values.size();
  // Byte plane b holds byte b (from the least significant) of every float,
  // so that the file's bytes are the same whatever the host's order.
  std::vector<unsigned char> shuffled(count * width);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[i]);
    for (std::size_t b = 0; b < width; ++b)
      shuffled[b * count + i] = static_cast<unsigned char>(bits >> (8 * b));
  }
  return zlib_deflated(shuffled, level);
}

namespace {

// Packs `components` x the chunks of a component, each chunk's floats put
// into its buffer by take(component, first row, buffer) first.
template <class Take>
packed_grid pack_chunks(std::size_t components, std::size_t chunk_rows, int level,
                        unsigned threads, const Take& take) {
  if (chunk_rows == 0 || lattice_side % chunk_rows != 0)
    throw std::logic_error("chunks of rows that do not tile the lattice");
  const std::size_t per_component = lattice_side / chunk_rows;
  std::vector<std::vector<std::byte>> chunks(components * per_component);
  const auto pack = [&](std::size_t k) {
    std::vector<float> values(chunk_rows * lattice_side);
    take(k / per_component, k % per_component * chunk_rows, std::span(values));
    chunks[k] = pack_chunk(values, level);
  };
  if (threads <= 1) {
    for (std::size_t k = 0; k < chunks.size(); ++k) pack(k);
  } else {
    run_tasks_on_pool(chunks.size(), threads, pack, [] { return true; });
  }
  packed_grid packed;
  std::size_t total = 0;
  for (const std::vector<std::byte>& chunk : chunks) total += chunk.size();
  packed.bytes.reserve(total);
  for (const std::vector<std::byte>& chunk : chunks) {
    packed.bytes.insert(packed.bytes.end(), chunk.begin(), chunk.end());
    packed.sizes.push_back(chunk.size());
  }
  return packed;
}

}  // namespace

packed_grid pack_grid(grid_values values, std::size_t chunk_rows, int level, unsigned threads) {
  for (const std::vector<float>& component : values)
    if (component.size() != lattice_points) throw std::logic_error("a grid of the wrong size");
  return pack_chunks(values.size(), chunk_rows, level, threads,
                     [&](std::size_t k, std::size_t first, std::span<float> out) {
                       const auto from = values[k].begin() + static_cast<std::ptrdiff_t>(first * lattice_side);
                       std::copy(from, from + static_cast<std::ptrdiff_t>(out.size()), out.begin());
                     });
}

packed_grid pack_grid(const grid_view& grid, std::size_t components, std::size_t chunk_rows,
                      int level, unsigned threads, std::vector<extremes>& ranges) {
  const std::size_t per_component = lattice_side / std::max<std::size_t>(chunk_rows, 1);
  std::vector<extremes> found(components * per_component);
  packed_grid packed = pack_chunks(
      components, chunk_rows, level, threads,
      [&](std::size_t k, std::size_t first, std::span<float> out) {
        // Column by column: a column's records lie together in the grid.
        const std::size_t rows = out.size() / lattice_side;
        for (int column = 0; column < lattice_side; ++column)
          for (std::size_t j = 0; j < rows; ++j)
            out[j * lattice_side + static_cast<std::size_t>(column)] = component_of(
                grid.at(lattice_row(static_cast<int>(first + j)), column), static_cast<int>(k));
        found[k * per_component + first / rows] = extremes_of(out);
      });
  // The chunks' extremes taken in file order as minmax_element takes the
  // values: the first of equal least values, the last of equal greatest.
  ranges.assign(components, extremes{});
  for (std::size_t k = 0; k < components; ++k)
    for (std::size_t c = 0; c < per_component; ++c) {
      const extremes& chunk = found[k * per_component + c];
      if (c == 0 || chunk.low < ranges[k].low) ranges[k].low = chunk.low;
      if (c == 0 || !(chunk.high < ranges[k].high)) ranges[k].high = chunk.high;
    }
  return packed;
}

}  // namespace slipkit
