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

namespace slipkit {

// Attributes of a variable or of the file, in their order.
struct attribute_set {
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, double>> numbers;
  bool operator==(const attribute_set&) const = default;
};

// A dimension and its coordinate variable: words (a string variable) or numbers.
struct cube_axis {
  std::string name;
  attribute_set attributes;
  std::vector<std::string> words;
  std::vector<double> numbers;

  std::size_t size() const { return words.empty() ? numbers.size() : words.size(); }
  bool operator==(const cube_axis&) const = default;
};

// A float variable of the cube.
struct cube_component {
  std::string name;
  attribute_set attributes;
  bool operator==(const cube_component&) const = default;
};

// Everything of a cube but its grids' values.
struct cube_layout {
  std::vector<cube_axis> axes;  // the swept dimensions, the outermost first
  cube_axis y, x;               // each of lattice_side numbers
  std::vector<cube_component> components;
  attribute_set globals;

  // How many grids: the product of the axes' sizes.
  std::size_t grids() const;
};

// A grid's values for each component in the layout's order: lattice_points
// floats each, rows of x from the smallest y up.
using grid_values = std::span<const std::vector<float>>;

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
