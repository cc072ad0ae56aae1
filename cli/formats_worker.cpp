// slipkit-formats: the tool's format worker. It links the libraries of the
// formats that need netCDF-C or GDAL, so that the tool itself starts without
// them. It reads requests on descriptor 3 (a socket to the tool) and answers
// each in turn until the tool closes it; the tool gives it /dev/null as its
// standard streams, so that nothing a library prints reaches the user.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "format_protocol.hpp"
#include "gdal_module.hpp"
#include "netcdf_out.hpp"
#include "slipkit/grid.hpp"

namespace slipkit {

namespace {

constexpr int tool_socket = 3;

grid_bytes grid_of(message_in& request) {
  const auto raw = request.bytes();
  if (raw.size() != grid_file_bytes) throw std::runtime_error("a damaged message");
  return grid_bytes(raw.data(), grid_file_bytes);
}

// A decoded grid as the reply carries it: elastic, whether the cell is known,
// the cell, and the grid file's bytes.
void put_decoded(message_out& reply, const decoded_grid& grid) {
  reply.u32(grid.elastic);
  reply.u32(grid.cell.has_value());
  reply.f64(grid.cell.value_or(0));
  std::vector<std::byte> bytes(grid_file_bytes);
  encode_disp_grid(*grid.records, std::span<std::byte, grid_file_bytes>(bytes));
  reply.bytes(bytes);
}

struct job_row {
  format_job kind;
  void (*run)(message_in& request, message_out& reply);
};

const job_row jobs[] = {
    {format_job::encode_netcdf,
     [](message_in& request, message_out& reply) {
       const grid_description about = request.description();
       reply.bytes(encode_netcdf_grid(grid_view(grid_of(request)), about));
     }},
    {format_job::encode_geotiff,
     [](message_in& request, message_out& reply) {
       const grid_description about = request.description();
       reply.bytes(gdal().encode_geotiff(grid_view(grid_of(request)), about));
     }},
    {format_job::decode_netcdf,
     [](message_in& request, message_out& reply) {
       put_decoded(reply, read_netcdf_grid(request.text()));
     }},
    {format_job::decode_geotiff,
     [](message_in& request, message_out& reply) {
       put_decoded(reply, gdal().read_geotiff(request.text()));
     }},
};

// Whether the worker could still get memory: a library that fails as its
// allocations do says so in its own words ("NetCDF: HDF error"), if at all.
bool memory_to_spare() {
  constexpr std::size_t some = std::size_t{64} << 20;  // more than any job takes at once
  void* block = std::malloc(some);
  std::free(block);
  return block != nullptr;
}

// Does one request; the reply is its status and its result or reason.
std::vector<std::byte> answer(std::span<const std::byte> body) {
  message_in request(body);
  message_out reply;
  reply.u32(static_cast<std::uint32_t>(job_status::done));
  try {
    const auto kind = static_cast<format_job>(request.u32());
    const auto row = std::find_if(std::begin(jobs), std::end(jobs),
                                  [&](const job_row& r) { return r.kind == kind; });
    if (row == std::end(jobs)) throw std::runtime_error("a job the format worker does not know");
    row->run(request, reply);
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

}  // namespace

}  // namespace slipkit

int main() {
  using namespace slipkit;
  std::vector<std::byte> request;
  try {
    while (receive_message(tool_socket, request) == 0)
      if (send_message(tool_socket, answer(request)) != 0) break;
  } catch (const std::bad_alloc&) {
    // No memory even for the reply: the tool sees the worker end with no answer.
    _exit(worker_out_of_memory_exit);
  }
  return 0;
}
