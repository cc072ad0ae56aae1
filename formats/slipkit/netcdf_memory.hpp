// What the encoders of netCDF files in memory share: netCDF-C's status as an
// exception, a text attribute, and the file the library still holds open when
// building it failed.
#pragma once

#include <netcdf.h>
#include <netcdf_mem.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace slipkit::netcdf {

// Throws std::runtime_error with netCDF-C's words for a failed call.
inline void check(int status) {
  if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
}

inline void put_text(int file, int variable, const char* name, std::string_view text) {
  check(nc_put_att_text(file, variable, name, text.size(), text.data()));
}

// A file made by nc_create_mem, closed and its memory freed unless the
// encoder took it (id set to -1).
struct memory_file {
  int id = -1;
  memory_file() = default;
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;
  ~memory_file() {
    if (id < 0) return;
    NC_memio image{};
    if (nc_close_memio(id, &image) == NC_NOERR) std::free(image.memory);
  }
};

}  // namespace slipkit::netcdf
