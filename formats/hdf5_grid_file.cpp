#include "slipkit/hdf5_grid_file.hpp"

#include <fcntl.h>
#include <hdf5.h>
#include <hdf5_hl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "slipkit/grid_layout.hpp"

namespace slipkit {

namespace {

// HDF5 as built here is not thread-safe: one lock for the process's calls.
std::mutex hdf5_lock;

// netCDF-C's fill value of a double, which it gives the coordinates.
constexpr double netcdf_double_fill = 9.9692099683868690e+36;

// The innermost of HDF5's error messages, its own reason.
herr_t innermost(unsigned depth, const H5E_error2_t* error, void* reason) {
  if (depth == 0 && error->desc) *static_cast<std::string*>(reason) = error->desc;
  return 0;
}

// A failed call's reason: HDF5's own, or with `system` the system's when a
// call of it failed (errno was cleared before the call that meets the disk).
[[noreturn]] void failed(const char* what, bool system = false) {
  const int error = errno;
  std::string reason;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, innermost, &reason);
  if (system && error) reason = std::strerror(error);
  if (reason.empty()) reason = "HDF5 failed";
  throw std::runtime_error(std::string(what) + ": " + reason);
}

// Fails with `what` when an HDF5 call returned a negative status.
template <typename T>
T must(T status, const char* what) {
  if (status < 0) failed(what);
  return status;
}

// The same for a call that meets the disk, after errno = 0.
template <typename T>
T must_io(T status, const char* what) {
  if (status < 0) failed(what, true);
  return status;
}

// An HDF5 object, closed when it goes.
class held {
 public:
  held(hid_t id, herr_t (*close)(hid_t), const char* what, bool io = false)
      : id_(io ? must_io(id, what) : must(id, what)), close_(close) {}
  held(held&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
  held(const held&) = delete;
  held& operator=(const held&) = delete;
  ~held() {
    if (id_ >= 0) close_(id_);
  }
  operator hid_t() const { return id_; }
  // Closes it now, failing as `what`; a file writes what it still holds.
  void close(const char* what) {
    errno = 0;
    const herr_t status = close_(id_);
    id_ = -1;
    must_io(status, what);
  }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

held simple_space(std::initializer_list<hsize_t> sizes) {
  return held(H5Screate_simple(static_cast<int>(sizes.size()), std::data(sizes), nullptr),
              H5Sclose, "cannot describe a variable");
}

// Properties that keep the creation order of what they hold, as netCDF-C
// sets them: readers list attributes (and the root's variables) so.
void track_order(hid_t properties, bool links) {
  const unsigned order = H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED;
  must(H5Pset_attr_creation_order(properties, order), "cannot keep the order of attributes");
  if (links) must(H5Pset_link_creation_order(properties, order), "cannot keep the order of variables");
}

// netCDF's text attribute (NC_CHAR): a fixed-length string of its bytes, no
// terminator; an empty one has no value.
void put_text(hid_t on, const char* name, std::string_view text) {
  const held type(H5Tcopy(H5T_C_S1), H5Tclose, "cannot describe a text");
  must(H5Tset_size(type, std::max<std::size_t>(text.size(), 1)), "cannot describe a text");
  must(H5Tset_strpad(type, H5T_STR_NULLTERM), "cannot describe a text");
  const held space(H5Screate(text.empty() ? H5S_NULL : H5S_SCALAR), H5Sclose,
                   "cannot describe a text");
  const held attribute(H5Acreate2(on, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                       "cannot write an attribute");
  if (!text.empty()) must(H5Awrite(attribute, type, text.data()), "cannot write an attribute");
}

// A numeric attribute of `count` values, stored little-endian.
void put_numbers(hid_t on, const char* name, hid_t file_type, hid_t memory_type,
                 const void* values, hsize_t count) {
  const held space = simple_space({count});
  const held attribute(H5Acreate2(on, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                       "cannot write an attribute");
  must(H5Awrite(attribute, memory_type, values), "cannot write an attribute");
}

void put_double(hid_t on, const char* name, double value) {
  put_numbers(on, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &value, 1);
}

void put_texts(hid_t on, const variable_texts& texts) {
  for (const auto& [name, value] : texts.texts) put_text(on, name.c_str(), value);
}

const variable_texts& texts_of(const std::vector<variable_texts>& texts, std::string_view name) {
  return *std::find_if(texts.begin(), texts.end(),
                       [&](const variable_texts& t) { return t.name == name; });
}

// Dataset properties as netCDF-C gives them: attributes in creation order,
// no times (the same bytes on every run), its fill value.
held dataset_properties(hid_t fill_type, const void* fill) {
  held properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "cannot describe a variable");
  track_order(properties, false);
  must(H5Pset_obj_track_times(properties, false), "cannot describe a variable");
  must(H5Pset_fill_value(properties, fill_type, fill), "cannot describe a variable");
  return properties;
}

// A component: float, chunks of whole rows, shuffled and deflated, NaN fill;
// its actual_range waits for the extremes.
held define_component(hid_t file, const variable_texts& texts) {
  const float fill = std::numeric_limits<float>::quiet_NaN();
  const held properties = dataset_properties(H5T_NATIVE_FLOAT, &fill);
  const hsize_t chunk[2] = {grid_chunk_rows, lattice_side};
  must(H5Pset_chunk(properties, 2, chunk), "cannot describe a variable");
  must(H5Pset_shuffle(properties), "cannot describe a variable");
  must(H5Pset_deflate(properties, grid_deflate_level), "cannot describe a variable");
  const held space = simple_space({lattice_side, lattice_side});
  held dataset(H5Dcreate2(file, texts.name.c_str(), H5T_IEEE_F32LE, space, H5P_DEFAULT,
                          properties, H5P_DEFAULT),
               H5Dclose, "cannot make a variable");
  put_numbers(dataset, "_FillValue", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, &fill, 1);
  put_texts(dataset, texts);
  const float unknown[2] = {0, 0};
  put_numbers(dataset, "actual_range", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, unknown, 2);
  return dataset;
}

// A coordinate variable: the dimension of its name as a dimension scale,
// with netCDF-C's note of the dimension's number.
held define_axis(hid_t file, const variable_texts& texts, int dimension,
                 const double (&values)[lattice_side]) {
  const held properties = dataset_properties(H5T_NATIVE_DOUBLE, &netcdf_double_fill);
  const held space = simple_space({lattice_side});
  held dataset(H5Dcreate2(file, texts.name.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT,
                          properties, H5P_DEFAULT),
               H5Dclose, "cannot make a variable");
  must(H5DSset_scale(dataset, texts.name.c_str()), "cannot make a dimension");
  {
    const held scalar(H5Screate(H5S_SCALAR), H5Sclose, "cannot make a dimension");
    const held number(H5Acreate2(dataset, "_Netcdf4Dimid", H5T_STD_I32LE, scalar, H5P_DEFAULT,
                                 H5P_DEFAULT),
                      H5Aclose, "cannot make a dimension");
    must(H5Awrite(number, H5T_NATIVE_INT, &dimension), "cannot make a dimension");
  }
  put_texts(dataset, texts);
  const double range[2] = {values[0], values[lattice_side - 1]};
  put_numbers(dataset, "actual_range", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, range, 2);
  must(H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values),
       "cannot write a coordinate");
  return dataset;
}

// Who wrote the file, in the attribute by which netCDF-C knows its own.
std::string provenance() {
  unsigned major = 0, minor = 0, release = 0;
  H5get_libversion(&major, &minor, &release);
  return "version=2,slipkit=" SLIPKIT_VERSION ",hdf5=" + std::to_string(major) + "." +
         std::to_string(minor) + "." + std::to_string(release);
}

held create_file(const std::string& path) {
  const held creation(H5Pcreate(H5P_FILE_CREATE), H5Pclose, "cannot make the file");
  track_order(creation, true);
  must(H5Pset_obj_track_times(creation, false), "cannot make the file");
  const held access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "cannot make the file");
  // The 1.8 format whatever the library's version: the same bytes, and
  // readers of any age.
  must(H5Pset_libver_bounds(access, H5F_LIBVER_V18, H5F_LIBVER_V18), "cannot make the file");
  errno = 0;
  return held(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation, access), H5Fclose,
              "cannot make the file", true);
}

}  // namespace

struct hdf5_grid_file::open_file {
  int descriptor;  // the file, open from the start
  held file;
  std::vector<held> components;
  std::vector<held> scales;
  std::size_t written = 0;  // chunks, in the order they come
};

hdf5_grid_file::hdf5_grid_file(const std::string& name, const grid_description& about) {
  if (about.origin) throw std::invalid_argument("a grid with an origin needs netCDF-C's writer");
  const int descriptor = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0)
    throw std::runtime_error(std::string("cannot open the file: ") + std::strerror(errno));
  try {
    const std::lock_guard lock(hdf5_lock);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // HDF5 opens the file through its descriptor: by the name itself it
    // would make it anew were it gone.
    open_ = std::unique_ptr<open_file>(
        new open_file{descriptor, create_file("/proc/self/fd/" + std::to_string(descriptor)), {}, {}, 0});
    const hid_t file = open_->file;
    put_text(file, "_NCProperties", provenance());
    const std::vector<variable_texts> texts = lattice_variable_texts(about.elastic, false);
    double x[lattice_side], y[lattice_side];
    for (int i = 0; i < lattice_side; ++i) {
      x[i] = lattice_x(i, about.cell);
      y[i] = lattice_y(i, about.cell);
    }
    // Made in the order of their names, the order readers list them in; the
    // dimensions are y then x by their numbers.
    for (std::size_t k = 0; k < (about.elastic ? 3u : 2u); ++k)
      open_->components.push_back(define_component(file, texts_of(texts, component_names[k])));
    open_->scales.push_back(define_axis(file, texts_of(texts, "x"), 1, x));
    open_->scales.push_back(define_axis(file, texts_of(texts, "y"), 0, y));
    for (const held& component : open_->components) {
      must(H5DSattach_scale(component, open_->scales[1], 0), "cannot give a variable its dimensions");
      must(H5DSattach_scale(component, open_->scales[0], 1), "cannot give a variable its dimensions");
    }
    put_text(file, "Conventions", "CF-1.8");
    put_text(file, "title", about.title);
    put_text(file, "history", about.history);
    put_text(file, "source", about.source);
    put_text(file, "model", about.elastic ? "elastic" : "classic");
    for (const auto& [parameter, value] : about.parameters)
      put_double(file, parameter.c_str(), value);
    for (const auto& [word, value] : about.words) put_text(file, word.c_str(), value);
  } catch (...) {
    if (open_) {
      const std::lock_guard lock(hdf5_lock);
      open_.reset();
    }
    close(descriptor);
    throw;
  }
}

hdf5_grid_file::~hdf5_grid_file() {
  if (!open_) return;
  const int descriptor = open_->descriptor;
  {
    const std::lock_guard lock(hdf5_lock);
    open_.reset();
  }
  close(descriptor);
}

void hdf5_grid_file::put(std::span<const std::span<const std::byte>> chunks) {
  if (!open_) throw std::logic_error("a grid file written after its end");
  if (chunks.size() > open_->components.size() * grid_chunks_per_component - open_->written)
    throw std::invalid_argument("chunks of other components than the grid's own");
  const std::lock_guard lock(hdf5_lock);
  for (const std::span<const std::byte> chunk : chunks) {
    const grid_chunk_place place = place_of_grid_chunk(open_->written);
    const hsize_t offset[2] = {place.first_row, 0};
    errno = 0;
    must_io(H5Dwrite_chunk(open_->components[place.component], H5P_DEFAULT, 0, offset,
                           chunk.size(), chunk.data()),
            "cannot write its values");
    ++open_->written;
  }
}

void hdf5_grid_file::finish(std::span<const extremes> ranges,
                            std::span<const std::span<const std::byte>> chunks) {
  put(chunks);
  const std::size_t components = open_->components.size();
  if (ranges.size() != components || open_->written != components * grid_chunks_per_component)
    throw std::invalid_argument("chunks of other components than the grid's own");
  const std::lock_guard lock(hdf5_lock);
  for (std::size_t k = 0; k < components; ++k) {
    const held range(H5Aopen(open_->components[k], "actual_range", H5P_DEFAULT), H5Aclose,
                     "cannot write its actual_range");
    const float pair[2] = {ranges[k].low, ranges[k].high};
    must(H5Awrite(range, H5T_NATIVE_FLOAT, pair), "cannot write its actual_range");
  }
  for (held& component : open_->components) component.close("cannot write its values");
  for (held& scale : open_->scales) scale.close("cannot write a coordinate");
  open_->file.close("cannot end the file");
  close(open_->descriptor);
  open_.reset();
}

}  // namespace slipkit
