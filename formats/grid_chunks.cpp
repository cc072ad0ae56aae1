#include "slipkit/grid_chunks.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <exception>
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

  // Makes compressors until `count` of the level are kept, on this thread:
  // a pool's threads then take them, none making its own at once.
  void keep(int level, std::size_t count) {
    std::vector<libdeflate_compressor*> made;
    try {
      {
        const std::lock_guard turn(turn_);
        if (idle_[level].size() >= count) return;
        count -= idle_[level].size();
      }
      for (; count > 0; --count) made.push_back(take(level));
    } catch (const std::bad_alloc&) {  // the threads make their own, or fail as they do
    }
    for (libdeflate_compressor* compressor : made) give_back(level, compressor);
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
  return {pieces.begin(), pieces.end()};
}

namespace {

// Deflates `raw` at `level` onto the end of `out`, in one of the kept
// compressors: zlib's wrapping when `wrapped`, else bare deflate blocks.
void deflate_into(std::span<const unsigned char> raw, int level, bool wrapped,
                  std::vector<std::byte>& out) {
  libdeflate_compressor* compressor = kept.take(level);
  try {
    const std::size_t bound = wrapped ? libdeflate_zlib_compress_bound(compressor, raw.size())
                                      : libdeflate_deflate_compress_bound(compressor, raw.size());
    // Deflated into room of its own, left as it is until written: the
    // bound's pages beyond the deflated bytes are never touched.
    const auto room = std::make_unique_for_overwrite<std::byte[]>(bound);
    const std::size_t size = (wrapped ? libdeflate_zlib_compress : libdeflate_deflate_compress)(
        compressor, raw.data(), raw.size(), room.get(), bound);
    if (size == 0) throw std::logic_error("a chunk beyond deflate's bound");
    out.insert(out.end(), room.get(), room.get() + size);
  } catch (...) {
    kept.give_back(level, compressor);
    throw;
  }
  kept.give_back(level, compressor);
}

// zlib's wrapping: a header of two bytes, deflate with a 32 KB window and the
// class of the level (0 fastest to 3 slowest, as libdeflate gives it), made a
// multiple of 31; after the blocks, the Adler-32 of the bytes, big-endian.
constexpr unsigned zlib_header(int level) {
  const unsigned head = 0x78 << 8 | (level < 2 ? 0u : level < 6 ? 1u : level < 8 ? 2u : 3u) << 6;
  return head | (31 - head % 31);
}
static_assert(zlib_header(1) == 0x7801 && zlib_header(4) == 0x785e && zlib_header(6) == 0x789c &&
              zlib_header(9) == 0x78da);

// A deflate block stored as it is: a byte with BFINAL and BTYPE 0, then its
// length and the length's complement, little-endian; at most this long.
constexpr std::size_t stored_block_most = 65535;
constexpr std::size_t stored_block_header_bytes = 5;

// Whether these bytes are noise to deflate: no byte value more than twice as
// frequent as in evenly spread bytes, so that neither matches nor Huffman
// codes would shorten them by much. Integers only: the same answer everywhere.
bool is_noise(std::span<const unsigned char> bytes) {
  std::uint32_t counts[256] = {};
  for (const unsigned char byte : bytes) ++counts[byte];
  return *std::max_element(std::begin(counts), std::end(counts)) <= 2 * bytes.size() / 256;
}

}  // namespace

std::vector<std::byte> zlib_deflated(std::span<const unsigned char> raw, int level) {
  std::vector<std::byte> packed;
  deflate_into(raw, level, true, packed);
  return packed;
}

std::vector<std::byte> zlib_deflated_after_noise(std::span<const unsigned char> raw,
                                                 std::size_t noise, int level) {
  if (noise > raw.size()) throw std::logic_error("noise beyond the bytes");
  const std::span<const unsigned char> low = raw.first(noise);
  if (noise == 0 || noise == raw.size() || !is_noise(low)) return zlib_deflated(raw, level);
  std::vector<std::byte> packed;
  // Room for all but the deflated rest's growth beyond its own size.
  packed.reserve(raw.size() + low.size() / stored_block_most * stored_block_header_bytes + 64);
  packed.push_back(std::byte(zlib_header(level) >> 8));
  packed.push_back(std::byte(zlib_header(level) & 0xff));
  for (std::size_t at = 0; at < low.size(); at += stored_block_most) {
    const std::size_t length = std::min(stored_block_most, low.size() - at);
    const std::byte header[stored_block_header_bytes] = {
        std::byte{0}, std::byte(length & 0xff), std::byte(length >> 8),
        std::byte(~length & 0xff), std::byte((~length >> 8) & 0xff)};
    packed.insert(packed.end(), header, header + stored_block_header_bytes);
    const auto* from = reinterpret_cast<const std::byte*>(low.data() + at);
    packed.insert(packed.end(), from, from + length);
  }
  // The rest as bare blocks, the last marked final; a back reference never
  // reaches into the noise, which deflate would find no match in anyway.
  deflate_into(raw.subspan(noise), level, false, packed);
  const std::uint32_t sum = libdeflate_adler32(1, raw.data(), raw.size());
  for (int shift = 24; shift >= 0; shift -= 8) packed.push_back(std::byte((sum >> shift) & 0xff));
  return packed;
}

std::vector<std::byte> pack_chunk(std::span<const float> values, int level) {
  constexpr std::size_t width = sizeof(float);
  const std::size_t count = values.size();
  // Byte plane b holds byte b (from the least significant) of every float,
  // so that the file's bytes are the same whatever the host's order.
  const auto shuffled = std::make_unique_for_overwrite<unsigned char[]>(count * width);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[i]);
    for (std::size_t b = 0; b < width; ++b)
      shuffled[b * count + i] = static_cast<unsigned char>(bits >> (8 * b));
  }
  // The two low planes hold the mantissas' last bits, which in a smooth
  // field of floats are noise: stored as they are, they cost deflate half its
  // time for nothing.
  return zlib_deflated_after_noise(std::span(shuffled.get(), count * width), 2 * count, level);
}

namespace {

// Packs `components` x the chunks of a component, each chunk's floats put
// into its buffer by take(component, first row, buffer) first; hands each run
// of chunks packed in order to `ready`, if any, from the caller's thread.
template <class Take>
packed_grid pack_chunks(std::size_t components, std::size_t chunk_rows, int level,
                        unsigned threads, const Take& take, const chunks_ready& ready) {
  if (chunk_rows == 0 || lattice_side % chunk_rows != 0)
    throw std::logic_error("chunks of rows that do not tile the lattice");
  const std::size_t per_component = lattice_side / chunk_rows;
  packed_grid packed;
  packed.pieces.resize(components * per_component);
  const auto done = std::make_unique<std::atomic<bool>[]>(packed.pieces.size());
  const auto pack = [&](std::size_t k) {
    const std::size_t count = chunk_rows * lattice_side;
    const auto values = std::make_unique_for_overwrite<float[]>(count);
    take(k / per_component, k % per_component * chunk_rows, std::span(values.get(), count));
    packed.pieces[k] = pack_chunk(std::span(values.get(), count), level);
    done[k].store(true, std::memory_order_release);
  };
  // The chunks from `handed` on that are packed, handed on at once.
  std::size_t handed = 0;
  const auto hand_on = [&] {
    const std::size_t first = handed;
    while (handed < packed.pieces.size() && done[handed].load(std::memory_order_acquire)) ++handed;
    if (handed > first)
      ready(first, std::vector<std::span<const std::byte>>(packed.pieces.begin() + first,
                                                            packed.pieces.begin() + handed));
  };
  std::exception_ptr failure;  // of `ready`, which stops the packing
  const auto keep_going = [&] {
    if (ready && !failure) try {
        hand_on();
      } catch (...) {
        failure = std::current_exception();
      }
    return !failure;
  };
  // As few threads as take the fewest rounds of chunks (48 chunks on 15
  // threads take 4 rounds, as on 12): each thread's first chunk costs it a
  // compressor and memory of its own.
  const std::size_t count = packed.pieces.size();
  const std::size_t rounds = (count + std::max(threads, 1u) - 1) / std::max(threads, 1u);
  const auto used = static_cast<unsigned>((count + rounds - 1) / std::max<std::size_t>(rounds, 1));
  if (used <= 1) {
    for (std::size_t k = 0; k < count && keep_going(); ++k) pack(k);
  } else {
    kept.keep(level, used);
    run_tasks_on_pool(count, used, pack, keep_going);
  }
  if (failure) std::rethrow_exception(failure);
  if (ready) hand_on();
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
                     },
                     {});
}

packed_grid pack_grid(const grid_view& grid, std::size_t components, std::size_t chunk_rows,
                      int level, unsigned threads, std::vector<extremes>& ranges,
                      const chunks_ready& ready) {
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
      },
      ready);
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
