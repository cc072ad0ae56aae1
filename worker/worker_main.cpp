// slipkit-formats: the tool's format worker. It links the libraries of the
// formats that need netCDF-C or GDAL, so that the tool itself starts without
// them. It reads requests on descriptor 3 (a socket to the tool) and answers
// each in turn until the tool closes it; the tool gives it /dev/null as its
// standard streams, so that nothing a library prints reaches the user.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "slipkit/cube_netcdf.hpp"
#include "slipkit/fit_netcdf.hpp"
#include "slipkit/format_protocol.hpp"
#include "slipkit/gdal_module.hpp"
#include "slipkit/netcdf_map.hpp"
#include "slipkit/netcdf_out.hpp"
#include "slipkit/points_netcdf.hpp"
#include "slipkit/grid.hpp"

namespace slipkit {

namespace {

constexpr int tool_socket = 3;

// Packed chunks as a request carries them: their count, each one's size, then
// all their bytes as one field.
std::vector<std::span<const std::byte>> chunks_of(message_in& request) {
  std::vector<std::uint64_t> sizes(request.u32());
  for (std::uint64_t& size : sizes) size = request.u64();
  const std::span<const std::byte> bytes = request.bytes();
  std::vector<std::span<const std::byte>> chunks;
  std::size_t at = 0;
  for (const std::uint64_t size : sizes) {
    if (size > bytes.size() - at) throw std::runtime_error("a damaged message");
    chunks.push_back(bytes.subspan(at, size));
    at += size;
  }
  if (at != bytes.size()) throw std::runtime_error("a damaged message");
  return chunks;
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

// The cubes this worker is building or reading for the tool, by handle.
struct cube_state {
  std::map<std::uint32_t, std::unique_ptr<cube_encoder>> building;
  std::map<std::uint32_t, std::unique_ptr<cube_file>> finished;  // waiting for cube_chunk
  std::map<std::uint32_t, std::unique_ptr<cube_reader>> reading;
  std::uint32_t next = 1;
} cubes;

template <class Map>
auto& held(Map& map, std::uint32_t handle) {
  const auto found = map.find(handle);
  if (found == map.end()) throw std::runtime_error("a damaged message: no such cube");
  return found->second;
}

// The grid file begun for the tool, or why it could not be.
struct {
  std::unique_ptr<netcdf_grid_file> open;
  std::string failure;
} grid_file;

// A map's file name and the origin to place it about, if any.
std::optional<geo_origin> origin_of(message_in& request) {
  const bool given = request.u32() != 0;
  const double lon = request.f64(), lat = request.f64();
  return given ? std::optional<geo_origin>(geo_origin{lon, lat}) : std::nullopt;
}

template <raster_map (*read)(const std::filesystem::path&)>
void read_map_job(message_in& request, message_out& reply) {
  const std::string name = request.text();
  const std::optional<geo_origin> origin = origin_of(request);
  raster_map map = read(name);
  gdal().place_map(map, origin);
  put_map(reply, map);
}

raster_map read_geotiff_map(const std::filesystem::path& name) {
  return gdal().read_geotiff_map(name);
}

struct job_row {
  format_job kind;
  void (*run)(message_in& request, message_out& reply);
};

const job_row jobs[] = {
    {format_job::netcdf_begin,
     [](message_in& request, message_out&) {
       grid_file = {};
       const grid_description about = request.description();
       const std::string name = request.text();
       try {
         grid_file.open = std::make_unique<netcdf_grid_file>(name, about, place_of(about));
       } catch (const std::runtime_error& failure) {
         grid_file.failure = failure.what();  // nobody waits for this reply: finish tells it
         throw;
       }
     }},
    {format_job::netcdf_finish,
     [](message_in& request, message_out&) {
       const std::unique_ptr<netcdf_grid_file> open = std::move(grid_file.open);
       if (!open)
         throw std::runtime_error(grid_file.failure.empty() ? "a damaged message: no file begun"
                                                            : grid_file.failure);
       std::vector<extremes> ranges(request.u32());
       for (extremes& range : ranges) {
         range.low = static_cast<float>(request.f64());
         range.high = static_cast<float>(request.f64());
       }
       open->finish(ranges, chunks_of(request));
     }},
    {format_job::decode_netcdf,
     [](message_in& request, message_out& reply) {
       put_decoded(reply, read_netcdf_grid(request.text()));
     }},
    {format_job::decode_geotiff,
     [](message_in& request, message_out& reply) {
       put_decoded(reply, gdal().read_geotiff(request.text()));
     }},
    {format_job::cube_begin,
     [](message_in& request, message_out& reply) {
       const cube_layout layout = request.layout();
       cube_place place;
       place.temporary_in_folder = request.u32() != 0;
       place.path = request.text();
       const std::uint32_t handle = cubes.next++;
       cubes.building[handle] = std::make_unique<cube_encoder>(layout, place);
       reply.u32(handle);
       reply.u32(static_cast<std::uint32_t>(layout.components.size()));
     }},
    {format_job::cube_put,
     [](message_in& request, message_out&) {
       cube_encoder& encoder = *held(cubes.building, request.u32());
       const std::uint64_t grid = request.u64();
       encoder.put(grid, chunks_of(request));
     }},
    {format_job::cube_finish,
     [](message_in& request, message_out& reply) {
       const std::uint32_t handle = request.u32();
       std::unique_ptr<cube_file> file = held(cubes.building, handle)->finish();
       cubes.building.erase(handle);
       reply.u64(file ? file->size() : 0);
       if (file) cubes.finished[handle] = std::move(file);
     }},
    {format_job::cube_chunk,
     [](message_in& request, message_out& reply) {
       const std::uint32_t handle = request.u32();
       const std::uint64_t offset = request.u64();
       const cube_file& file = *held(cubes.finished, handle);
       if (offset > file.size()) throw std::runtime_error("a damaged message");
       reply.bytes(file.read(offset, cube_chunk_bytes));
       if (offset + cube_chunk_bytes >= file.size()) cubes.finished.erase(handle);
     }},
    {format_job::cube_open,
     [](message_in& request, message_out& reply) {
       auto reader = std::make_unique<cube_reader>(request.text());
       const std::uint32_t handle = cubes.next++;
       reply.u32(handle);
       reply.layout(reader->layout());
       cubes.reading[handle] = std::move(reader);
     }},
    {format_job::cube_get,
     [](message_in& request, message_out& reply) {
       const cube_reader& reader = *held(cubes.reading, request.u32());
       const auto values = reader.get(request.u64());
       reply.u32(static_cast<std::uint32_t>(values.size()));
       std::vector<std::byte> raw(values.size() * lattice_points * sizeof(float));
       for (std::size_t k = 0; k < values.size(); ++k)
         std::memcpy(raw.data() + k * lattice_points * sizeof(float), values[k].data(),
                     lattice_points * sizeof(float));
       reply.bytes(raw);
     }},
    {format_job::read_netcdf_map, read_map_job<read_netcdf_map>},
    {format_job::read_geotiff_map, read_map_job<read_geotiff_map>},
    {format_job::load_gdal, [](message_in&, message_out&) { gdal(); }},
    {format_job::encode_points,
     [](message_in& request, message_out& reply) {
       const std::string title = request.text();
       const std::string history = request.text();
       reply.bytes(encode_points_netcdf(get_columns(request), title, history));
     }},
    {format_job::read_points,
     [](message_in& request, message_out& reply) {
       const auto columns = read_points_netcdf(request.text());
       reply.u32(columns.has_value());
       if (columns) put_columns(reply, *columns);
     }},
    {format_job::encode_fit,
     [](message_in& request, message_out& reply) {
       const fit_file file = get_fit_file(request);
       std::optional<grid_place> place;
       if (file.origin) {
         grid_description about;
         about.elastic = true;
         about.cell = file.cell;
         about.origin = file.origin;
         place = place_of(about);
       }
       reply.bytes(encode_fit_netcdf(file, place));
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
