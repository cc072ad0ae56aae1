// The format worker's jobs as a table of rows: the executable's own (a grid
// file with no place on the Earth, by HDF5) and the netCDF module's (all that
// needs netCDF-C or GDAL), which the executable loads on the first job it
// does not do itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "slipkit/format_protocol.hpp"
#include "slipkit/grid_chunks.hpp"

namespace slipkit {

// A job the worker does: it reads the request's fields after the job's kind
// and appends its result to the reply (whose status the worker has written);
// it throws to fail.
struct job_row {
  format_job kind;
  void (*run)(message_in& request, message_out& reply);
};

// Each component's extremes as a grid file's finishing request carries them:
// their count, then each one's low and high.
inline std::vector<extremes> ranges_of(message_in& request) {
  const std::uint32_t count = request.u32();
  if (count > 3) throw std::runtime_error("a damaged message");
  std::vector<extremes> ranges(count);
  for (extremes& range : ranges) {
    range.low = static_cast<float>(request.f64());
    range.high = static_cast<float>(request.f64());
  }
  return ranges;
}

// A grid file begun by one job and written by the next ones, or why it could
// not be: the jobs that begin it and send it chunks are posted (nobody waits
// for their replies), so the one that finishes it tells their failure.
// `check`, called before each step, throws to fail it.
template <class Writer>
class begun_file {
 public:
  explicit begun_file(void (*check)() = [] {}) : check_(check) {}

  // Begins a file with make(), after forgetting any earlier one.
  template <class Make>
  void begin(const Make& make) {
    forget();
    keep([&] { open_ = make(); });
  }
  void forget() {
    open_.reset();
    failure_ = nullptr;
  }
  // Whether a file is begun or failed, as against never begun here.
  bool begun() const { return open_ || failure_; }
  // netcdf_chunks' fields.
  void put(message_in& request) {
    keep([&] { writer().put(request.chunks()); });
  }
  // netcdf_finish's fields; the file is closed and forgotten either way.
  void finish(message_in& request) {
    keep([&] {
      const std::vector<extremes> ranges = ranges_of(request);
      writer().finish(ranges, request.chunks());
    });
    const std::exception_ptr failure = failure_;
    forget();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  Writer& writer() {
    if (!open_) throw std::runtime_error("a damaged message: no file begun");
    return *open_;
  }
  // Runs a step unless one failed; a failure drops the file (the tool
  // removes its temporary) and is kept for finish.
  template <class Step>
  void keep(const Step& step) {
    if (failure_) return;
    try {
      check_();
      step();
    } catch (...) {
      open_.reset();
      failure_ = std::current_exception();
      throw;
    }
  }

  void (*check_)();
  std::unique_ptr<Writer> open_;
  std::exception_ptr failure_;
};

}  // namespace slipkit

// The netCDF module's rows and their count: its one entry point.
extern "C" const slipkit::job_row* slipkit_netcdf_jobs(std::size_t* count);
