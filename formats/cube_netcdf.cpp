#include "slipkit/cube_netcdf.hpp"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "slipkit/lattice.hpp"

namespace slipkit {

namespace {

void check(int status) {
  if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
}

// Deflate's fastest level after the byte shuffle: the grids are smooth, so
// it already packs them well, and a higher level costs far more time than it saves room.
constexpr int deflate_level = 1;

void put_attributes(int file, int variable, const attribute_set& attributes) {
  for (const auto& [name, text] : attributes.texts)
    check(nc_put_att_text(file, variable, name.c_str(), text.size(), text.data()));
  for (const auto& [name, value] : attributes.numbers)
    check(nc_put_att_double(file, variable, name.c_str(), NC_DOUBLE, 1, &value));
}

// The text and single-number attributes of a variable (or NC_GLOBAL); the
// library's own ones, as _FillValue, are of other types and are left out.
attribute_set read_attributes(int file, int variable) {
  attribute_set attributes;
  int count = 0;
  check(nc_inq_varnatts(file, variable, &count));
  for (int i = 0; i < count; ++i) {
    char name[NC_MAX_NAME + 1] = {};
    check(nc_inq_attname(file, variable, i, name));
    nc_type type;
    std::size_t length;
    check(nc_inq_att(file, variable, name, &type, &length));
    if (type == NC_CHAR) {
      std::string text(length, '\0');
      check(nc_get_att_text(file, variable, name, text.data()));
      attributes.texts.emplace_back(name, std::move(text));
    } else if (type == NC_DOUBLE && length == 1) {
      double value;
      check(nc_get_att_double(file, variable, name, &value));
      attributes.numbers.emplace_back(name, value);
    }
  }
  return attributes;
}

int define_axis(int file, int dimension, const cube_axis& axis) {
  int variable;
  check(nc_def_var(file, axis.name.c_str(), axis.words.empty() ? NC_DOUBLE : NC_STRING, 1,
                   &dimension, &variable));
  put_attributes(file, variable, axis.attributes);
  return variable;
}

void write_axis(int file, int variable, const cube_axis& axis) {
  if (axis.words.empty()) return check(nc_put_var_double(file, variable, axis.numbers.data()));
  std::vector<const char*> words;
  for (const std::string& word : axis.words) words.push_back(word.c_str());
  check(nc_put_var_string(file, variable, words.data()));
}

// The start of grid number `grid` in a variable over the axes of these sizes, then y and x.
std::vector<std::size_t> grid_start(std::size_t grid, const std::vector<std::size_t>& sizes) {
  std::vector<std::size_t> start(sizes.size() + 2, 0);
  for (std::size_t k = sizes.size(); k-- > 0;) {
    start[k] = grid % sizes[k];
    grid /= sizes[k];
  }
  return start;
}

std::vector<std::size_t> grid_count(std::size_t rank) {
  std::vector<std::size_t> count(rank, 1);
  count[rank - 2] = count[rank - 1] = lattice_side;
  return count;
}

}  // namespace


cube_encoder::cube_encoder(const cube_layout& layout) : rank_(layout.axes.size() + 2) {
  check(nc_create_mem("cube.nc", NC_NETCDF4 | NC_CLOBBER, 1 << 20, &id_));
  std::vector<int> dimensions;
  for (const cube_axis& axis : layout.axes) {
    dimensions.emplace_back();
    check(nc_def_dim(id_, axis.name.c_str(), axis.size(), &dimensions.back()));
    sizes_.push_back(axis.size());
  }
  for (const cube_axis* axis : {&layout.y, &layout.x}) {
    dimensions.emplace_back();
    check(nc_def_dim(id_, axis->name.c_str(), lattice_side, &dimensions.back()));
  }
  std::vector<int> axis_variables;
  for (std::size_t k = 0; k < layout.axes.size(); ++k)
    axis_variables.push_back(define_axis(id_, dimensions[k], layout.axes[k]));
  const int y = define_axis(id_, dimensions[rank_ - 2], layout.y);
  const int x = define_axis(id_, dimensions[rank_ - 1], layout.x);
  // One chunk per grid: a grid is written, read and compressed whole.
  const std::vector<std::size_t> chunk = grid_count(rank_);
  const float nothing = std::numeric_limits<float>::quiet_NaN();
  for (const cube_component& component : layout.components) {
    int variable;
    check(nc_def_var(id_, component.name.c_str(), NC_FLOAT, static_cast<int>(rank_),
                     dimensions.data(), &variable));
    check(nc_def_var_chunking(id_, variable, NC_CHUNKED, chunk.data()));
    check(nc_def_var_deflate(id_, variable, 1, 1, deflate_level));
    check(nc_def_var_fill(id_, variable, NC_FILL, &nothing));
    put_attributes(id_, variable, component.attributes);
    variables_.push_back(variable);
  }
  put_attributes(id_, NC_GLOBAL, layout.globals);
  check(nc_enddef(id_));
  for (std::size_t k = 0; k < layout.axes.size(); ++k)
    write_axis(id_, axis_variables[k], layout.axes[k]);
  write_axis(id_, y, layout.y);
  write_axis(id_, x, layout.x);
}

cube_encoder::~cube_encoder() {
  if (id_ < 0) return;
  NC_memio image{};
  if (nc_close_memio(id_, &image) == NC_NOERR) std::free(image.memory);
}

void cube_encoder::put(std::size_t grid, grid_values values) {
  const std::vector<std::size_t> start = grid_start(grid, sizes_), count = grid_count(rank_);
  for (std::size_t i = 0; i < variables_.size(); ++i)
    check(nc_put_vara_float(id_, variables_[i], start.data(), count.data(), values[i].data()));
}

cube_bytes cube_encoder::finish() {
  NC_memio image{};
  const int closed = nc_close_memio(id_, &image);
  id_ = -1;
  check(closed);
  cube_bytes bytes;
  bytes.memory = {image.memory, std::free};
  bytes.size = image.size;
  return bytes;
}

cube_reader::cube_reader(const std::filesystem::path& file) {
  check(nc_open(file.c_str(), NC_NOWRITE, &id_));
  try {
    int count = 0;
    check(nc_inq_nvars(id_, &count));
    std::vector<int> grid_dimensions;
    for (int variable = 0; variable < count; ++variable) {
      char name[NC_MAX_NAME + 1] = {};
      nc_type type;
      int rank = 0;
      int dims[NC_MAX_VAR_DIMS];
      check(nc_inq_var(id_, variable, name, &type, &rank, dims, nullptr));
      int same_name;
      if (rank == 1 && nc_inq_dimid(id_, name, &same_name) == NC_NOERR && same_name == dims[0])
        continue;  // a coordinate variable
      if (type != NC_FLOAT) continue;
      const std::vector<int> these(dims, dims + rank);
      if (!grid_dimensions.empty() && these != grid_dimensions)
        throw std::runtime_error(std::string("its variable ") + name +
                                 " lies over other dimensions than the first grids'");
      grid_dimensions = these;
      layout_.components.push_back({name, read_attributes(id_, variable)});
      variables_.push_back(variable);
    }
    if (grid_dimensions.size() < 3)
      throw std::runtime_error("it holds no cube: no float variable over swept dimensions, y and x");
    const auto read_axis = [&](int dimension) {
      char name[NC_MAX_NAME + 1] = {};
      std::size_t length;
      check(nc_inq_dim(id_, dimension, name, &length));
      cube_axis axis{name, {}, {}, {}};
      int variable;
      if (nc_inq_varid(id_, name, &variable) != NC_NOERR)
        throw std::runtime_error("its dimension " + axis.name + " has no coordinate variable");
      nc_type type;
      check(nc_inq_vartype(id_, variable, &type));
      axis.attributes = read_attributes(id_, variable);
      if (type == NC_STRING) {
        std::vector<char*> words(length);
        check(nc_get_var_string(id_, variable, words.data()));
        for (char* word : words) axis.words.emplace_back(word ? word : "");
        nc_free_string(length, words.data());
      } else {
        axis.numbers.resize(length);
        check(nc_get_var_double(id_, variable, axis.numbers.data()));
      }
      return axis;
    };
    const std::size_t rank = grid_dimensions.size();
    for (std::size_t k = 0; k < rank; ++k) {
      cube_axis axis = read_axis(grid_dimensions[k]);
      if (k + 2 < rank)
        layout_.axes.push_back(std::move(axis));
      else if (axis.size() != lattice_side)
        throw std::runtime_error("its dimension " + axis.name + " is not 512 long");
      else
        (k + 2 == rank ? layout_.y : layout_.x) = std::move(axis);
    }
    layout_.globals = read_attributes(id_, NC_GLOBAL);
  } catch (...) {
    nc_close(id_);
    throw;
  }
}

cube_reader::~cube_reader() { nc_close(id_); }

std::vector<std::vector<float>> cube_reader::get(std::size_t grid) const {
  std::vector<std::size_t> sizes;
  for (const cube_axis& axis : layout_.axes) sizes.push_back(axis.size());
  const std::vector<std::size_t> start = grid_start(grid, sizes), count = grid_count(sizes.size() + 2);
  std::vector<std::vector<float>> values;
  for (const int variable : variables_) {
    values.emplace_back(lattice_points);
    check(nc_get_vara_float(id_, variable, start.data(), count.data(), values.back().data()));
  }
  return values;
}

}  // namespace slipkit
