#include "slipkit/netcdf_hdf5.hpp"

#include <hdf5.h>
#include <hdf5_hl.h>

#include <algorithm>
#include <cstdint>
#include <span>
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

// A failed call's reason, HDF5's own (it meets no file, and so no system's).
[[noreturn]] void failed(const char* what) {
  std::string reason;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, innermost, &reason);
  if (reason.empty()) reason = "HDF5 failed";
  throw std::runtime_error(std::string(what) + ": " + reason);
}

// Fails with `what` when an HDF5 call returned a negative status.
template <typename T>
T must(T status, const char* what) {
  if (status < 0) failed(what);
  return status;
}

// An HDF5 object, closed when it goes.
class held {
 public:
  held(hid_t id, herr_t (*close)(hid_t), const char* what) : id_(must(id, what)), close_(close) {}
  held(held&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
  held(const held&) = delete;
  held& operator=(const held&) = delete;
  ~held() {
    if (id_ >= 0) close_(id_);
  }
  operator hid_t() const { return id_; }
  // Closes it now, failing as `what`; a file writes what it still holds.
  void close(const char* what) {
    const herr_t status = close_(id_);
    id_ = -1;
    must(status, what);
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

// A component: float, chunks of whole rows, shuffled and deflated, NaN fill.
held define_component(hid_t file, const variable_texts& texts, extremes range) {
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
  const float pair[2] = {range.low, range.high};
  put_numbers(dataset, "actual_range", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, pair, 2);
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

// Bob Jenkins' lookup3 hash of the bytes, by which HDF5 checks its metadata.
std::uint32_t lookup3(std::span<const std::byte> bytes) {
  const auto rotate = [](std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); };
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
      value = value << 8 | (at + i < bytes.size() ? std::to_integer<std::uint32_t>(bytes[at + i]) : 0);
    return value;
  };
  std::uint32_t a, b, c;
  a = b = c = 0xdeadbeef + static_cast<std::uint32_t>(bytes.size());
  std::size_t at = 0;
  for (; bytes.size() - at > 12; at += 12) {
    a += word(at), b += word(at + 4), c += word(at + 8);
    a -= c, a ^= rotate(c, 4), c += b;
    b -= a, b ^= rotate(a, 6), a += c;
    c -= b, c ^= rotate(b, 8), b += a;
    a -= c, a ^= rotate(c, 16), c += b;
    b -= a, b ^= rotate(a, 19), a += c;
    c -= b, c ^= rotate(b, 4), b += a;
  }
  if (at == bytes.size()) return c;
  a += word(at), b += word(at + 4), c += word(at + 8);
  c ^= b, c -= rotate(b, 14);
  a ^= c, a -= rotate(c, 11);
  b ^= a, b -= rotate(a, 25);
  c ^= b, c -= rotate(b, 16);
  a ^= c, a -= rotate(c, 4);
  b ^= a, b -= rotate(a, 14);
  c ^= b, c -= rotate(b, 24);
  return c;
}

// The file image of HDF5 1.10 gives the superblock (version 2, 48 bytes,
// checksummed in its last four) its end of file, but not the checksum that
// goes with it: readers would refuse the file.
void seal_superblock(std::span<std::byte> image) {
  constexpr std::size_t checked = 44;
  if (image.size() < checked + 4 || std::to_integer<int>(image[8]) != 2)
    throw std::runtime_error("cannot end the file: an unknown superblock");
  std::uint32_t sum = lookup3(image.first(checked));
  for (std::size_t i = 0; i < 4; ++i, sum >>= 8) image[checked + i] = std::byte(sum & 0xff);
}

// Who wrote the file, in the attribute by which netCDF-C knows its own.
std::string provenance() {
  unsigned major = 0, minor = 0, release = 0;
  H5get_libversion(&major, &minor, &release);
  return "version=2,slipkit=" SLIPKIT_VERSION ",hdf5=" + std::to_string(major) + "." +
         std::to_string(minor) + "." + std::to_string(release);
}

std::vector<std::byte> encode_file(const grid_description& about, std::span<const extremes> ranges,
                                   std::span<const std::span<const std::byte>> chunks) {
  const held creation(H5Pcreate(H5P_FILE_CREATE), H5Pclose, "cannot make the file");
  track_order(creation, true);
  must(H5Pset_obj_track_times(creation, false), "cannot make the file");
  const held access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "cannot make the file");
  // The 1.8 format whatever the library's version: the same bytes, and
  // readers of any age.
  must(H5Pset_libver_bounds(access, H5F_LIBVER_V18, H5F_LIBVER_V18), "cannot make the file");
  // Made in memory, so that HDF5 never meets the disk: writing the bytes out
  // and failing to are the caller's.
  // Room for the whole file at once: its chunks and some metadata.
  std::size_t room = std::size_t{1} << 16;
  for (const std::span<const std::byte> chunk : chunks) room += chunk.size();
  must(H5Pset_fapl_core(access, room, false), "cannot make the file");
  held file(H5Fcreate("a grid in memory", H5F_ACC_TRUNC, creation, access), H5Fclose,
            "cannot make the file");
  put_text(file, "_NCProperties", provenance());

  const std::vector<variable_texts> texts = lattice_variable_texts(about.elastic, false);
  double x[lattice_side], y[lattice_side];
  for (int i = 0; i < lattice_side; ++i) {
    x[i] = lattice_x(i, about.cell);
    y[i] = lattice_y(i, about.cell);
  }
  // Made in the order of their names, the order readers list them in; the
  // dimensions are y then x by their numbers.
  constexpr const char* names[] = {"east", "north", "up"};
  std::vector<held> components;
  for (std::size_t k = 0; k < ranges.size(); ++k)
    components.push_back(define_component(file, texts_of(texts, names[k]), ranges[k]));
  held x_scale = define_axis(file, texts_of(texts, "x"), 1, x);
  held y_scale = define_axis(file, texts_of(texts, "y"), 0, y);
  for (const held& component : components) {
    must(H5DSattach_scale(component, y_scale, 0), "cannot give a variable its dimensions");
    must(H5DSattach_scale(component, x_scale, 1), "cannot give a variable its dimensions");
  }

  put_text(file, "Conventions", "CF-1.8");
  put_text(file, "title", about.title);
  put_text(file, "history", about.history);
  put_text(file, "source", about.source);
  put_text(file, "model", about.elastic ? "elastic" : "classic");
  for (const auto& [parameter, value] : about.parameters) put_double(file, parameter.c_str(), value);
  for (const auto& [word, value] : about.words) put_text(file, word.c_str(), value);

  const std::size_t per_component = lattice_side / grid_chunk_rows;
  for (std::size_t k = 0; k < components.size(); ++k)
    for (std::size_t c = 0; c < per_component; ++c) {
      const hsize_t offset[2] = {c * grid_chunk_rows, 0};
      const std::span<const std::byte> chunk = chunks[k * per_component + c];
      must(H5Dwrite_chunk(components[k], H5P_DEFAULT, 0, offset, chunk.size(), chunk.data()),
           "cannot write its values");
    }
  for (held& component : components) component.close("cannot write its values");
  x_scale.close("cannot write a coordinate");
  y_scale.close("cannot write a coordinate");
  must(H5Fflush(file, H5F_SCOPE_GLOBAL), "cannot end the file");
  const ssize_t size = must(H5Fget_file_image(file, nullptr, 0), "cannot end the file");
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  must(H5Fget_file_image(file, bytes.data(), bytes.size()), "cannot end the file");
  seal_superblock(bytes);
  file.close("cannot end the file");
  return bytes;
}

}  // namespace

std::vector<std::byte> encode_hdf5_grid_file(const grid_description& about,
                                             std::span<const extremes> ranges,
                                             std::span<const std::span<const std::byte>> chunks) {
  const std::size_t components = about.elastic ? 3 : 2;
  if (about.origin) throw std::invalid_argument("a grid with an origin needs netCDF-C's writer");
  if (ranges.size() != components || chunks.size() != components * lattice_side / grid_chunk_rows)
    throw std::invalid_argument("chunks of other components than the grid's own");
  const std::lock_guard lock(hdf5_lock);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  return encode_file(about, ranges, chunks);
}

}  // namespace slipkit
