/*
 * Writes a cube as a netCDF-4 file and reads one back. Writing takes two libraries in turn: netCDF
 * defines the variables, writes the coordinates and closes the file, then cube_encoder reopens it
 * with HDF5 and stores grids that are already compressed. put() takes grids in any order until
 * finish(), which closes the file and, if it was a temporary one, hands its descriptor to a
 * cube_file. cube_reader uses netCDF alone, which undoes the compression, and rebuilds the layout
 * from the file. Both sides number grids through grid_start, so a number means the same place in
 * either.
 */
#include "slipkit/cube_netcdf.hpp"

#include <fcntl.h>
#include <hdf5.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "slipkit/grid_chunks.hpp"
#include "slipkit/lattice.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

void check(int status) {
  if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
}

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
      // Sized from the stored length, as netCDF adds no terminating zero to a text attribute.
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

// The type chosen here, strings if the axis has words and doubles if not, must agree with the same
// test in write_axis.
int define_axis(int file, int dimension, const cube_axis& axis) {
  int variable;
  check(nc_def_var(file, axis.name.c_str(), axis.words.empty() ? NC_DOUBLE : NC_STRING, 1,
                   &dimension, &variable));
  put_attributes(file, variable, axis.attributes);
  return variable;
}

void write_axis(int file, int variable, const cube_axis& axis) {
  if (axis.words.empty()) return check(nc_put_var_double(file, variable, axis.numbers.data()));
  // The pointers borrow from axis.words, which outlives the call.
  std::vector<const char*> words;
  for (const std::string& word : axis.words) words.push_back(word.c_str());
  check(nc_put_var_string(file, variable, words.data()));
}

// The start of grid number `grid` in a variable over the axes of these sizes, then y and x.
std::vector<std::size_t> grid_start(std::size_t grid, const std::vector<std::size_t>& sizes) {
  // The last swept axis runs fastest. With sizes {3, 4}, grid 6 gives 6 % 4 = 2, then 6 / 4 = 1,
  // so the start is {1, 2, 0, 0}; the two zeros are y and x. The number must be below the product
  // of the sizes, as a larger one would wrap round to another grid.
  std::vector<std::size_t> start(sizes.size() + 2, 0);
  for (std::size_t k = sizes.size(); k-- > 0;) {
    start[k] = grid % sizes[k];
    grid /= sizes[k];
  }
  return start;
}

std::vector<std::size_t> grid_count(std::size_t rank) {
  // One step along the swept axes and the full lattice in y and x; rank must be at least 2. It
  // serves both as the chunk shape and as the extent of a read, so a read covers exactly one
  // chunk.
  std::vector<std::size_t> count(rank, 1);
  count[rank - 2] = count[rank - 1] = lattice_side;
  return count;
}

}  // namespace


namespace {

// A hidden temporary file in `folder`, or in the system's temporary folder
// where none can be made there (a folder of devices, say): its name and an
// open descriptor.
std::pair<std::string, int> make_temporary(const std::filesystem::path& folder) {
  int error = 0;
  std::error_code no_system_folder;
  for (const std::filesystem::path& where :
       {folder, std::filesystem::temp_directory_path(no_system_folder)}) {
    // temp_directory_path gives an empty path when it fails, the error code standing in for an
    // exception.
    if (where.empty()) continue;
    std::string name = (where / ".slipkit-cube.XXXXXX").string();
    // mkostemp puts the chosen name into the string in place of the X's and creates the file.
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) return {name, descriptor};
    // The first failure is kept, since the message names the folder that was asked for and not the
    // fallback.
    if (!error) error = errno;
  }
  throw std::runtime_error("cannot make a temporary file in " + quote_name(folder.string()) +
                           ": " + std::strerror(error));
}

// The netCDF-4 file of the layout, every variable defined and the coordinates
// written, no grid yet.
void define_cube(const std::string& name, const cube_layout& layout) {
  int id;
  // NC_CLOBBER lets this go over a file that already exists, as a temporary one does by now.
  check(nc_create(name.c_str(), NC_NETCDF4 | NC_CLOBBER, &id));
  try {
    const std::size_t rank = layout.axes.size() + 2;
    std::vector<int> dimensions;
    for (const cube_axis& axis : layout.axes) {
      dimensions.emplace_back();
      check(nc_def_dim(id, axis.name.c_str(), axis.size(), &dimensions.back()));
    }
    // y and x come last, after the swept axes, the order that grid_start and grid_count count on.
    for (const cube_axis* axis : {&layout.y, &layout.x}) {
      dimensions.emplace_back();
      check(nc_def_dim(id, axis->name.c_str(), lattice_side, &dimensions.back()));
    }
    std::vector<int> axis_variables;
    for (std::size_t k = 0; k < layout.axes.size(); ++k)
      axis_variables.push_back(define_axis(id, dimensions[k], layout.axes[k]));
    const int y = define_axis(id, dimensions[rank - 2], layout.y);
    const int x = define_axis(id, dimensions[rank - 1], layout.x);
    // One chunk per grid: a grid is written, read and compressed whole, and
    // little-endian, as pack_grid makes it on every host.
    const std::vector<std::size_t> chunk = grid_count(rank);
    // A grid that is never put reads back as NaN.
    const float nothing = std::numeric_limits<float>::quiet_NaN();
    for (const cube_component& component : layout.components) {
      int variable;
      check(nc_def_var(id, component.name.c_str(), NC_FLOAT, static_cast<int>(rank),
                       dimensions.data(), &variable));
      check(nc_def_var_chunking(id, variable, NC_CHUNKED, chunk.data()));
      // Shuffle, then deflate: the filters must describe what pack_grid does to the bytes, because
      // put() stores its chunks without passing them through HDF5's filters.
      check(nc_def_var_deflate(id, variable, 1, 1, cube_deflate_level));
      check(nc_def_var_endian(id, variable, NC_ENDIAN_LITTLE));
      check(nc_def_var_fill(id, variable, NC_FILL, &nothing));
      put_attributes(id, variable, component.attributes);
    }
    put_attributes(id, NC_GLOBAL, layout.globals);
    check(nc_enddef(id));
    for (std::size_t k = 0; k < layout.axes.size(); ++k)
      write_axis(id, axis_variables[k], layout.axes[k]);
    write_axis(id, y, layout.y);
    write_axis(id, x, layout.x);
  } catch (...) {
    // The status is ignored so that the first error is the one reported.
    nc_close(id);
    throw;
  }
  // Closing can still write data, so its failure counts. It stands outside the try so that the
  // file is not closed twice.
  check(nc_close(id));
}

// HDF5's failure as a reason: the system's, when a call of it failed.
[[noreturn]] void hdf5_failed(const char* what) {
  // Read first, before building the message can change it. It means something only if errno was
  // cleared before the failing calls; 0 then gives the plain "HDF error".
  const int error = errno;
  throw std::runtime_error(std::string(what) + (error ? std::string(": ") + std::strerror(error)
                                                      : std::string(": HDF error")));
}

}  // namespace

static_assert(std::is_same_v<hid_t, std::int64_t>, "HDF5's identifiers are 64 bits");

cube_encoder::cube_encoder(const cube_layout& layout, const cube_place& place) {
  std::string name = place.path.string();
  if (place.temporary_in_folder) std::tie(name, descriptor_) = make_temporary(place.path);
  const auto drop_temporary = [&] {
    if (place.temporary_in_folder) unlink(name.c_str());
  };
  try {
    define_cube(name, layout);
    // The grids go in as their chunks, already shuffled and deflated, with
    // HDF5's own call for that: netCDF-C has none.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    errno = 0;
    file_ = H5Fopen(name.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file_ < 0) hdf5_failed("cannot open the cube");
    // Only now, as H5Fopen needs the name. The open handles keep the file alive without it, and
    // nothing stays behind in the folder if the process dies.
    drop_temporary();
    for (const cube_component& component : layout.components) {
      const hid_t dataset = H5Dopen2(file_, component.name.c_str(), H5P_DEFAULT);
      if (dataset < 0) hdf5_failed("cannot open the cube's variable");
      components_.push_back(dataset);
    }
  } catch (...) {
    drop_temporary();
    // The destructor does not run when a constructor throws, so the handles are closed here.
    close_all();
    throw;
  }
  for (const cube_axis& axis : layout.axes) sizes_.push_back(axis.size());
}

// Datasets go before the file that holds them. Handles are reset once closed, so a second call,
// such as the destructor's after finish(), does nothing more to them.
void cube_encoder::close_all() {
  for (const hid_t dataset : components_) H5Dclose(dataset);
  components_.clear();
  if (file_ >= 0) H5Fclose(file_);
  file_ = -1;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
}

cube_encoder::~cube_encoder() { close_all(); }

void cube_encoder::put(std::size_t grid, std::span<const std::span<const std::byte>> chunks) {
  if (chunks.size() != components_.size()) throw std::runtime_error("a damaged message");
  // With no swept axes the product is 1, and only grid 0 is accepted.
  std::size_t grids = 1;
  for (const std::size_t size : sizes_) grids *= size;
  if (grid >= grids) throw std::runtime_error("a damaged message: no such grid");
  const std::vector<std::size_t> start = grid_start(grid, sizes_);
  // HDF5 wants the chunk's first element in dataset coordinates, not a byte offset, and in its own
  // integer type.
  std::vector<hsize_t> offset(start.begin(), start.end());
  for (std::size_t i = 0; i < components_.size(); ++i) {
    errno = 0;
    // The filter mask 0 says that no filter was skipped, so readers will inflate and unshuffle the
    // chunk. chunks[i] belongs to the layout's component i.
    if (H5Dwrite_chunk(components_[i], H5P_DEFAULT, 0, offset.data(), chunks[i].size(),
                       chunks[i].data()) < 0)
      hdf5_failed("cannot write a grid");
  }
}

std::unique_ptr<cube_file> cube_encoder::finish() {
  for (const hid_t dataset : components_) H5Dclose(dataset);
  components_.clear();
  errno = 0;
  const herr_t closed = H5Fclose(file_);
  // Reset before the result is checked, so that close_all does not close it again after a failure.
  file_ = -1;
  if (closed < 0) hdf5_failed("cannot end the cube");
  // Without a temporary the cube stands at its own path, and there is nothing to hand over.
  if (descriptor_ < 0) return nullptr;
  struct stat about;
  // The size is taken only after H5Fclose has written out what HDF5 still held.
  if (fstat(descriptor_, &about) != 0) hdf5_failed("cannot end the cube");
  auto file = std::make_unique<cube_file>(descriptor_, static_cast<std::size_t>(about.st_size));
  // The cube_file closes the descriptor from here on. Letting go only after make_unique has
  // succeeded leaves it to close_all if that throws.
  descriptor_ = -1;
  return file;
}

cube_file::~cube_file() { close(descriptor_); }

std::vector<std::byte> cube_file::read(std::size_t offset, std::size_t length) const {
  // Clamped to the file's end without underflow: of 100 bytes, offset 90 and length 50 give 10
  // bytes, and offset 120 gives none.
  std::vector<std::byte> bytes(std::min(length, size_ - std::min(offset, size_)));
  for (std::size_t done = 0; done < bytes.size();) {
    // pread may return fewer bytes than asked, hence the loop, and it leaves the descriptor's
    // position alone.
    const ssize_t got = pread(descriptor_, bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      throw std::runtime_error(std::string("cannot read the cube back: ") +
                               (got < 0 ? std::strerror(errno) : "it ended too soon"));
    done += static_cast<std::size_t>(got);
  }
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
      // A coordinate variable is one-dimensional and bears the name of its own dimension.
      if (rank == 1 && nc_inq_dimid(id_, name, &same_name) == NC_NOERR && same_name == dims[0])
        continue;  // a coordinate variable
      if (type != NC_FLOAT) continue;
      const std::vector<int> these(dims, dims + rank);
      // The order of the dimensions counts too, since get() uses a single start for the variables
      // together.
      if (!grid_dimensions.empty() && these != grid_dimensions)
        throw std::runtime_error(std::string("its variable ") + name +
                                 " lies over other dimensions than the first grids'");
      grid_dimensions = these;
      layout_.components.push_back({name, read_attributes(id_, variable)});
      // Pushed together with the component, so an index means the same grid variable in both
      // lists.
      variables_.push_back(variable);
    }
    // Also reached when no float variable was found, the list then being empty.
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
        // Copied before nc_free_string releases the library's strings; a null one becomes an empty
        // word.
        for (char* word : words) axis.words.emplace_back(word ? word : "");
        nc_free_string(length, words.data());
      } else {
        axis.numbers.resize(length);
        // netCDF converts other numeric types to double here.
        check(nc_get_var_double(id_, variable, axis.numbers.data()));
      }
      return axis;
    };
    const std::size_t rank = grid_dimensions.size();
    for (std::size_t k = 0; k < rank; ++k) {
      cube_axis axis = read_axis(grid_dimensions[k]);
      // With rank 4, k = 0 and 1 are swept axes, k = 2 is y and k = 3 is x.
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

// One array per component, in the order of the layout's components; netCDF inflates, unshuffles
// and turns the values to the host's byte order.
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
