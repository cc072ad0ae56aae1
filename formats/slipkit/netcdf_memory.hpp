// What the encoders of netCDF files in memory share: netCDF-C's status as an
// exception, a text attribute, and the file the library still holds open when
// building it failed.
#pragma once

#include <netcdf.h>
#include <netcdf_mem.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace slipkit::netcdf {

// Throws std::runtime_error with netCDF-C's words for a failed call.
inline void check(int status) {
  if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
}

inline void put_text(int file, int variable, const char* name, std::string_view text) {
  check(nc_put_att_text(file, variable, name, text.size(), text.data()));
}

// A file made by nc_create_mem, closed and its memory freed unless the
// encoder took its bytes.
struct memory_file {
  int id = -1;
  memory_file() = default;
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;
  // Closes the file and gives its bytes.
  std::vector<std::byte> close_into_bytes() {
    NC_memio image{};
    const int closed = nc_close_memio(id, &image);
    id = -1;
    check(closed);
    const std::unique_ptr<void, void (*)(void*)> owned(image.memory, std::free);
    const auto* first = static_cast<const std::byte*>(image.memory);
    return {first, first + image.size};
  }
  ~memory_file() {
    if (id < 0) return;
    NC_memio image{};
    if (nc_close_memio(id, &image) == NC_NOERR) std::free(image.memory);
  }
};

}  // namespace slipkit::netcdf
