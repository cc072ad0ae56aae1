// A cube of grids as netCDF-4: one compressed float variable per component
// over the swept dimensions and y, x, with a coordinate variable for each
// dimension. Data in, data out: the callers know nothing of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "slipkit/cube_layout.hpp"

namespace slipkit {

// A finished cube file: an unlinked temporary file, read back piece by piece.
class cube_file {
 public:
  cube_file(int descriptor, std::size_t size) : descriptor_(descriptor), size_(size) {}
  ~cube_file();
  cube_file(const cube_file&) = delete;
  cube_file& operator=(const cube_file&) = delete;

  std::size_t size() const { return size_; }
  // Up to `length` bytes from `offset` on; throws std::runtime_error with the
  // system's reason when the read fails.
  std::vector<std::byte> read(std::size_t offset, std::size_t length) const;

 private:
  int descriptor_;
  std::size_t size_;
};

// Builds a cube file grid by grid, straight into its place: the worker's
// memory stays small whatever the cube's size. A grid never put reads as the
// fill value and takes no room. The file's bytes follow the order of the puts.
// Not safe to use from several threads at once, nor beside other netCDF
// calls: callers take turns. Each call throws std::runtime_error with the
// library's or the system's reason when it fails.
class cube_encoder {
 public:
  cube_encoder(const cube_layout& layout, const cube_place& place);
  ~cube_encoder();
  cube_encoder(const cube_encoder&) = delete;
  cube_encoder& operator=(const cube_encoder&) = delete;

  // Stores the grid of number `grid`, counted over the axes with the last
  // one running fastest, from its chunks as pack_grid makes them
  // (grid_chunks.hpp), one for each component.
  void put(std::size_t grid, std::span<const std::span<const std::byte>> chunks);
  // Ends the file; hands it over when it is a temporary of the encoder's own,
  // else returns null. The encoder is done with.
  std::unique_ptr<cube_file> finish();

 private:
  void close_all();

  int descriptor_ = -1;  // a temporary of its own, kept open for finish()
  std::int64_t file_ = -1;  // HDF5's identifiers of the file and of each component
  std::vector<std::int64_t> components_;
  std::vector<std::size_t> sizes_;
};

// Reads a cube file back, grid by grid. Taking turns and failures as above;
// a file that is not a cube throws "it holds no cube of grids" and the like.
class cube_reader {
 public:
  explicit cube_reader(const std::filesystem::path& file);
  ~cube_reader();
  cube_reader(const cube_reader&) = delete;
  cube_reader& operator=(const cube_reader&) = delete;

  const cube_layout& layout() const { return layout_; }
  // The grid of number `grid`, as put() takes it.
  std::vector<std::vector<float>> get(std::size_t grid) const;

 private:
  int id_ = -1;
  cube_layout layout_;
  std::vector<int> variables_;
};

}  // namespace slipkit
