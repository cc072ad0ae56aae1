// A cube of grids as netCDF-4: one compressed float variable per component
// over the swept dimensions and y, x, with a coordinate variable for each
// dimension. Data in, data out: the callers know nothing of the library.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "slipkit/cube_layout.hpp"

namespace slipkit {

// A whole file's bytes, as the library hands them over.
struct cube_bytes {
  std::unique_ptr<void, void (*)(void*)> memory{nullptr, nullptr};
  std::size_t size = 0;

  std::span<const std::byte> bytes() const {
    return {static_cast<const std::byte*>(memory.get()), size};
  }
};

// Builds a cube file in memory, grid by grid; a grid never put reads as the
// fill value and takes no room. Not safe to use from several threads at once,
// nor beside other netCDF calls: callers take turns. Each call throws
// std::runtime_error with the library's reason when it fails.
class cube_encoder {
 public:
  explicit cube_encoder(const cube_layout& layout);
  ~cube_encoder();
  cube_encoder(const cube_encoder&) = delete;
  cube_encoder& operator=(const cube_encoder&) = delete;

  // Stores the grid of number `grid`, counted over the axes with the last
  // one running fastest.
  void put(std::size_t grid, grid_values values);
  // Ends the file and hands over its bytes; the encoder is done with.
  cube_bytes finish();

 private:
  int id_ = -1;
  std::size_t rank_;
  std::vector<std::size_t> sizes_;
  std::vector<int> variables_;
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
