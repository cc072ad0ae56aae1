// slipkit-formats: the tool's format worker, so that the tool itself starts
// without the libraries of the formats that need HDF5, netCDF-C or GDAL. It
// writes a grid file with no place on the Earth by HDF5, linked in, and loads
// the netCDF module (which loads GDAL's when a job needs it) for every other
// job. It reads requests on descriptor 3 (a socket to the tool) and answers
// each in turn until the tool closes it; the tool gives it /dev/null as its
// standard streams, so that nothing a library prints reaches the user.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job_table.hpp"
#include "slipkit/format_protocol.hpp"
#include "slipkit/hdf5_grid_file.hpp"
#include "slipkit/module_loader.hpp"

namespace slipkit {

namespace {

constexpr int tool_socket = 3;

// The netCDF module's rows, loaded on the first job that needs them.
std::span<const job_row> netcdf_jobs() {
  static std::span<const job_row> rows;
  if (rows.empty()) {
    const auto entry = reinterpret_cast<decltype(&slipkit_netcdf_jobs)>(
        module_entry("slipkit-formats-netcdf.so", "slipkit_netcdf_jobs", "netCDF's formats"));
    std::size_t count = 0;
    const job_row* first = entry(&count);
    rows = {first, count};
  }
  return rows;
}

const job_row& netcdf_job(format_job kind) {
  const std::span<const job_row> rows = netcdf_jobs();
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const job_row& r) { return r.kind == kind; });
  if (row == rows.end()) throw std::runtime_error("a job the format worker does not know");
  return *row;
}

// Whether the worker could still get memory: a library that fails as its
// allocations do says so in its own words ("NetCDF: HDF error"), if at all.
// `some` is more than any job takes at once.
bool memory_to_spare(std::size_t some = std::size_t{64} << 20) {
  void* block = std::malloc(some);
  std::free(block);
  return block != nullptr;
}

// HDF5 takes a failed allocation's null as memory (it crashes as it starts
// or makes a file when memory runs out): a grid file is begun, written and
// finished only while this much more could be had, several times what it takes.
constexpr std::size_t hdf5_room = std::size_t{16} << 20;

void need_room() {
  if (!memory_to_spare(hdf5_room)) throw std::bad_alloc();
}

// The grid file with no place on the Earth begun for the tool; a placed one
// is the netCDF module's.
begun_file<hdf5_grid_file> grid_file(need_room);

const job_row own_jobs[] = {
    {format_job::netcdf_begin,
     [](message_in& request, message_out& reply) {
       grid_file.forget();
       message_in whole = request;
       const grid_description about = request.description();
       const std::string name = request.text();
       if (about.origin) return netcdf_job(format_job::netcdf_begin).run(whole, reply);
       grid_file.begin([&] { return std::make_unique<hdf5_grid_file>(name, about); });
     }},
    {format_job::netcdf_chunks,
     [](message_in& request, message_out& reply) {
       if (!grid_file.begun()) return netcdf_job(format_job::netcdf_chunks).run(request, reply);
       grid_file.put(request);
     }},
    {format_job::netcdf_finish,
     [](message_in& request, message_out& reply) {
       if (!grid_file.begun()) return netcdf_job(format_job::netcdf_finish).run(request, reply);
       grid_file.finish(request);
     }},
};

// Does one request; the reply is its status and its result or reason.
std::vector<std::byte> answer(std::span<const std::byte> body) {
  message_in request(body);
  message_out reply;
  reply.u32(static_cast<std::uint32_t>(job_status::done));
  try {
    const auto kind = static_cast<format_job>(request.u32());
    const auto row = std::find_if(std::begin(own_jobs), std::end(own_jobs),
                                  [&](const job_row& r) { return r.kind == kind; });
    (row != std::end(own_jobs) ? *row : netcdf_job(kind)).run(request, reply);
  } catch (const std::bad_alloc&) {
    reply.body.clear();
    reply.u32(static_cast<std::uint32_t>(job_status::out_of_memory));
  } catch (const std::exception& failure) {
    reply.body.clear();
    const bool memory = std::string_view(failure.what()).find("emory") != std::string_view::npos;
    if (memory || !memory_to_spare()) {
      reply.u32(static_cast<std::uint32_t>(job_status::out_of_memory));
    } else {
      reply.u32(static_cast<std::uint32_t>(job_status::failed));
      reply.text(failure.what());
    }
  }
  return std::move(reply.body);
}

// The tests' way to see how the tool tells a worker's end: the variable
// SLIPKIT_FORMATS_TEST_END, "JOB signal N" or "JOB exit N", makes the worker
// end so as it receives its JOB-th request (counting from 1).
void end_as_tested(unsigned long job) {
  const char* asked = std::getenv("SLIPKIT_FORMATS_TEST_END");
  unsigned long when;
  char how[8];
  int number;
  if (!asked || std::sscanf(asked, "%lu %7s %d", &when, how, &number) != 3 || when != job) return;
  if (std::string_view(how) == "exit") _exit(number);
  if (std::string_view(how) == "signal") {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(number, SIG_DFL);
    raise(number);
  }
}

}  // namespace

}  // namespace slipkit

int main() {
  using namespace slipkit;
  std::vector<std::byte> request;
  try {
    for (unsigned long job = 1; receive_message(tool_socket, request) == 0; ++job) {
      end_as_tested(job);
      if (send_message(tool_socket, answer(request)) != 0) break;
    }
  } catch (const std::bad_alloc&) {
    // No memory even for the reply: the tool sees the worker end with no
    // answer, and these words (written without allocating) tell it why.
    constexpr std::string_view words = "slipkit-formats: out of memory\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, words.data(), words.size());
    _exit(worker_out_of_memory_exit);
  }
  // The tool has closed the socket: every job is answered and every file it
  // asked for is written or given up, and the tool waits for this end. The
  // libraries' teardown (HDF5 freeing its every structure) would only make it
  // wait longer.
  _exit(0);
}
