// The tool's side of the format worker, slipkit-formats: the process that
// links netCDF-C and GDAL, started only when a job needs it, one for each
// thread that asks, each doing that thread's jobs in turn (so a sweep's
// threads encode side by side, whatever locks the libraries keep).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "format_protocol.hpp"

namespace slipkit {

// The environment variable that names the worker's executable, in place of
// the one installed beside the tool (../libexec/slipkit/slipkit-formats, or
// slipkit-formats in the tool's own folder, as in the build tree).
inline constexpr const char* worker_variable = "SLIPKIT_FORMATS";

// Sends the request (a job kind and its fields, then `tail`, the bytes of its
// last field, see message_out::bytes_to_follow) to this thread's worker,
// starting one if there is none, and returns the body of its reply after the
// status. A worker that dies (a crash in a library, the kernel's OOM killer)
// or whose memory ran out throws std::bad_alloc, and the next job starts a
// new one; a job the worker reports failed throws std::runtime_error with its
// reason; a worker that cannot start throws std::runtime_error "cannot start
// <path>: <reason>".
std::vector<std::byte> run_format_job(std::span<const std::byte> request,
                                      std::span<const std::byte> tail = {});

}  // namespace slipkit
