// The tool's side of the format worker, slipkit-formats: the process that
// links netCDF-C and GDAL, started only when a job needs it, one for each
// thread that asks, each doing that thread's jobs in turn (so a sweep's
// threads encode side by side, whatever locks the libraries keep).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "slipkit/format_protocol.hpp"

namespace slipkit {

// The environment variable that names the worker's executable, in place of
// the one installed beside the tool (../libexec/slipkit/slipkit-formats, or
// slipkit-formats in the tool's own folder, as in the build tree).
inline constexpr const char* worker_variable = "SLIPKIT_FORMATS";

// Sends the request (a job kind and its fields, then `tail`, the bytes of its
// last field, see message_out::bytes_to_follow) to this thread's worker,
// starting one if there is none, and returns the body of its reply after the
// status. A worker whose memory ran out (it says so, or the loader or a
// library does, as it ends) throws std::bad_alloc; one that ends otherwise
// without answering throws std::runtime_error saying how ("the format worker
// crashed with signal 11 (SIGSEGV) before it answered", "... was killed by
// signal 9 (SIGKILL) ...", "... exited with status 3 ..."), followed by its
// last line on standard error if any; either way the next job starts a new one. A job the
// worker reports failed throws std::runtime_error with its reason; a worker
// that cannot start throws std::runtime_error "cannot start <path>: <reason>".
std::vector<std::byte> run_format_job(std::span<const std::byte> request,
                                      message_tail tail = {});

// run_format_job for a job about one file: a failure's reason follows the
// file's quoted name ("'map.tif': ..."); running out of memory passes on.
std::vector<std::byte> run_format_job_on(const std::filesystem::path& name,
                                         std::span<const std::byte> request);

// Starts this thread's worker unless it has one, so that it loads its
// libraries while the thread goes on (filling the grid it will encode), and
// with `gdal` has it load GDAL's module too. Returns at once: the next job
// waits for the worker to be ready, and reports any failure to start as
// run_format_job does.
void start_format_worker(bool gdal);

// Sends the request to this thread's worker, starting one if there is none,
// and returns at once: its reply is dropped, so the job must be one whose
// failure the next job reports (as the worker's jobs that prepare others do).
void post_format_job(std::span<const std::byte> request, message_tail tail = {});

// A worker of its own, for a job of several requests whose state stays in the
// worker between them (a cube being built or read), whichever thread sends
// them; calls must take turns. run() answers and throws as run_format_job
// does; after the worker died, every later call throws what the call that
// met its death threw.
class format_session {
 public:
  format_session();
  ~format_session();
  format_session(const format_session&) = delete;
  format_session& operator=(const format_session&) = delete;

  std::vector<std::byte> run(std::span<const std::byte> request,
                             message_tail tail = {});

 private:
  struct held;
  std::unique_ptr<held> held_;
};

}  // namespace slipkit
