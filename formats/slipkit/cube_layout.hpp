// The shape of a cube of grids: its dimensions with their coordinates, its
// components and its attributes. Data only: the tool plans a cube with it, and
// the format worker writes and reads the file.
#pragma once

#include <cstddef>
#include <filesystem>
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
  std::size_t grids() const {
    std::size_t count = 1;
    for (const cube_axis& axis : axes) count *= axis.size();
    return count;
  }
};

// Where a cube's file goes: into the file named, made or emptied (a
// temporary that the tool renames over the target), or, with
// `temporary_in_folder`, into a hidden temporary file of the encoder's own in
// the folder named (or, where none can be made there, in the system's
// temporary folder), unlinked as soon as it is open so that nothing is left
// behind however the worker ends, and read back by the tool.
struct cube_place {
  std::filesystem::path path;
  bool temporary_in_folder = false;
};

// A grid's values for each component in the layout's order: lattice_points
// floats each, rows of x from the smallest y up.
using grid_values = std::span<const std::vector<float>>;

}  // namespace slipkit
