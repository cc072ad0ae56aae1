/*
 * Writes a netCDF-4 grid file in two stages: netCDF-C defines the variables and writes the
 * coordinates, then HDF5 reopens the same file and stores chunks that were compressed beforehand.
 * The chunks arrive without positions: a running count of those written gives the component and
 * row of the next, so they must come in order, over any number of put calls and a last finish.
 * finish also fills in the value ranges and closes the file. A separate encoder packs a whole
 * grid, runs a writer on a temporary file and returns its bytes.
 */
#include <fcntl.h>
#include <hdf5.h>
#include <netcdf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "slipkit/file_replace.hpp"
#include "slipkit/hdf5_grid_file.hpp"
#include "slipkit/lattice.hpp"
#include "slipkit/netcdf_memory.hpp"
#include "slipkit/netcdf_out.hpp"

namespace slipkit {

namespace {

using netcdf::check;

// HDF5's failure as a reason: the system's, when a call of it failed.
[[noreturn]] void hdf5_failed(const char* what) {
  // Callers set errno to 0 before the HDF5 call, so a nonzero value here comes from that call and
  // not from an older failure.
  const int error = errno;
  throw std::runtime_error(std::string(what) + (error ? std::string(": ") + std::strerror(error)
                                                      : std::string(": HDF error")));
}

// Closes an HDF5 object, unless it was never opened or is closed already.
struct hdf5_held {
  hid_t id = -1;
  herr_t (*close)(hid_t);
  hdf5_held(hid_t opened, herr_t (*closer)(hid_t)) : id(opened), close(closer) {}
  hdf5_held(const hdf5_held&) = delete;
  hdf5_held& operator=(const hdf5_held&) = delete;
  ~hdf5_held() {
    if (id >= 0) close(id);
  }
};

}  // namespace

netcdf_grid_file::netcdf_grid_file(const std::string& name, const grid_description& about,
                                   const std::optional<grid_place>& place)
    : components_(about.elastic ? 3 : 2) {
  check_grid_place(about, place);
  // There is no O_CREAT, so the file must exist already; its old content goes when netCDF-C
  // creates over it.
  descriptor_ = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor_ < 0)
    throw std::runtime_error(std::string("cannot open the file: ") + std::strerror(errno));
  // The libraries open the file through its descriptor: by the name itself
  // they would make it anew were it gone.
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor_);
  try {
    define(path, about, place);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the descriptor has to be closed here.
    close(descriptor_);
    throw;
  }
}

void netcdf_grid_file::define(const std::string& path, const grid_description& about,
                              const std::optional<grid_place>& place) {
  {
    // The extremes are not known yet: the same two floats are written in
    // their place once they are.
    const std::vector<extremes> unknown(components_, extremes{0, 0});
    int id;
    check(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id));
    try {
      const grid_variables variables = define_netcdf_grid(
          id, about, about.origin.has_value(), place ? place->crs_wkt : "", unknown);
      put_netcdf_coordinates(id, variables, about.cell, place);
    } catch (...) {
      // The status is dropped so that the first error is the one reported.
      nc_close(id);
      throw;
    }
    // netCDF-C must have let go of the file before HDF5 opens it below, and a failure to write out
    // its data shows up in this close.
    check(nc_close(id));
  }
  // The components go in as their chunks, already shuffled and deflated, with
  // HDF5's own call for that: netCDF-C has none.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  errno = 0;
  file_ = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  if (file_ < 0) hdf5_failed("cannot open the file again");
}

netcdf_grid_file::~netcdf_grid_file() {
  if (file_ >= 0) H5Fclose(file_);
  if (descriptor_ >= 0) close(descriptor_);
}

// Appends the next chunks in grid order. A call may stop in the middle of a component, and the
// next one resumes there, because written_ persists between calls.
void netcdf_grid_file::put(std::span<const std::span<const std::byte>> chunks) {
  if (file_ < 0) throw std::logic_error("a grid file written after its end");
  // written_ never passes the total, so the unsigned subtraction cannot wrap; a surplus is refused
  // before anything is written.
  if (chunks.size() > components_ * grid_chunks_per_component - written_)
    throw std::runtime_error("a damaged message");
  // Each component's variable opened once for its run of chunks.
  for (std::size_t at = 0; at < chunks.size();) {
    const std::size_t component = place_of_grid_chunk(written_).component;
    errno = 0;
    const hdf5_held dataset(H5Dopen2(file_, component_names[component], H5P_DEFAULT), H5Dclose);
    if (dataset.id < 0) hdf5_failed("cannot open its variable");
    // The first test holds by construction, since the component was taken from the same written_,
    // so every outer pass stores at least one chunk.
    for (; at < chunks.size() && place_of_grid_chunk(written_).component == component; ++at) {
      const hsize_t offset[2] = {place_of_grid_chunk(written_).first_row, 0};
      errno = 0;
      // The 0 is the filter mask: no filter was skipped, so readers will inflate and unshuffle the
      // chunk.
      if (H5Dwrite_chunk(dataset.id, H5P_DEFAULT, 0, offset, chunks[at].size(), chunks[at].data()) < 0)
        hdf5_failed("cannot write its values");
      ++written_;
    }
  }
}

void netcdf_grid_file::finish(std::span<const extremes> ranges,
                              std::span<const std::span<const std::byte>> chunks) {
  put(chunks);
  // put has already refused too many chunks; this catches too few, which would leave rows at the
  // fill value.
  if (ranges.size() != components_ || written_ != components_ * grid_chunks_per_component)
    throw std::runtime_error("a damaged message");
  for (std::size_t k = 0; k < components_; ++k) {
    errno = 0;
    const hdf5_held dataset(H5Dopen2(file_, component_names[k], H5P_DEFAULT), H5Dclose);
    if (dataset.id < 0) hdf5_failed("cannot open its variable");
    // Declared after the dataset, so it is closed before it.
    const hdf5_held range(H5Aopen(dataset.id, "actual_range", H5P_DEFAULT), H5Aclose);
    const float pair[2] = {ranges[k].low, ranges[k].high};
    if (range.id < 0 || H5Awrite(range.id, H5T_NATIVE_FLOAT, pair) < 0)
      hdf5_failed("cannot write its actual_range");
  }
  errno = 0;
  const herr_t closed = H5Fclose(file_);
  // Cleared before the status is tested, so that the destructor does not close it a second time
  // and a later put is refused.
  file_ = -1;
  if (closed < 0) hdf5_failed("cannot end the file");
  close(descriptor_);
  descriptor_ = -1;
}

std::vector<std::byte> encode_netcdf_grid(const grid_view& grid, const grid_description& about,
                                          const std::optional<grid_place>& place,
                                          unsigned threads) {
  std::vector<extremes> ranges;
  // Fills ranges as well as packing the chunks, so it has to run before the writers below.
  const packed_grid packed = pack_grid(grid, about.elastic ? 3 : 2, grid_chunk_rows,
                                       grid_deflate_level, threads, ranges);
  std::vector<std::byte> bytes;
  const int error = through_system_temporary(
      [&](const std::string& name) {
        // Only a grid with an origin goes through netCDF-C; the other kind is written by the HDF5
        // writer alone.
        if (about.origin)
          netcdf_grid_file(name, about, place).finish(ranges, packed.chunks());
        else
          hdf5_grid_file(name, about).finish(ranges, packed.chunks());
        return 0;
      },
      [&](std::span<const std::byte> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return 0;
      });
  if (error != 0)
    throw std::runtime_error(std::string("cannot make the file in the temporary folder: ") +
                             std::strerror(error));
  return bytes;
}

}  // namespace slipkit
