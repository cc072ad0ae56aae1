// The messages between the tool and its format worker, slipkit-formats: each
// a 64-bit length and then a body of little-endian fields. A request is a job
// kind and its fields; a reply is a status and either the job's result or a
// one-line reason. A new kind of job is one more enumerator and one more row
// in the worker's table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "slipkit/cube_layout.hpp"
#include "slipkit/sources.hpp"
#include "slipkit/map_place.hpp"

namespace slipkit {

// The jobs the worker does.
enum class format_job : std::uint32_t {
  // 1 sent a netCDF grid file's bytes back over the socket, and 2 encoded a
  // GeoTIFF grid: the worker now writes the one by its name and the tool the
  // other itself; the numbers stay unused, so that no job's number ever
  // changes meaning.
  decode_netcdf = 3,   // a file name -> decoded grid
  decode_geotiff = 4,  // a file name -> decoded grid
  cube_begin = 5,      // a cube's layout, its place (cube_place) -> a handle
  cube_put = 6,        // handle, grid number, chunk sizes, the packed chunks -> nothing
  cube_finish = 7,     // handle -> the size of a temporary of the worker's own, whose
                       // bytes wait for cube_chunk, or 0
  cube_chunk = 8,      // handle, offset -> up to cube_chunk_bytes of the file
  cube_open = 9,       // a file name -> a handle and the cube's layout
  cube_get = 10,       // handle, grid number -> the grid's floats
  read_netcdf_map = 11,   // a file name, an origin if known -> a raster_map placed about it
  read_geotiff_map = 12,  // the same, read by GDAL
  encode_points = 13,     // a title, a history, columns of points -> the netCDF file's bytes
  encode_fit = 14,        // a fit's variables and attributes -> the netCDF file's bytes
  read_points = 15,       // a file name -> whether it holds points, and their columns
  load_gdal = 16,         // nothing -> nothing; GDAL's module is loaded for the jobs to come
  netcdf_begin = 17,      // description, a file name -> nothing; the worker defines the file
  netcdf_finish = 18,     // each component's extremes, the chunk sizes, the packed chunks ->
                          // nothing; the worker writes them into the file begun and closes it
  netcdf_chunks = 19,     // the chunk sizes, the packed chunks -> nothing; the worker writes
                          // them into the file begun, after those it has, as they come
};

// The most bytes of a finished cube one reply carries.
inline constexpr std::size_t cube_chunk_bytes = std::size_t{64} << 20;

// How a job ended, the first field of a reply.
enum class job_status : std::uint32_t { done = 0, failed = 1, out_of_memory = 2 };

// The worker's exit status when memory ran out before it could reply (it
// says "out of memory" on standard error too, which is what the tool reads:
// a status alone could be anybody's).
inline constexpr int worker_out_of_memory_exit = 3;

// What a grid file says about its grid besides the values.
struct grid_description {
  std::string title;
  std::string history;  // the command that made the grid
  std::string source;   // the kit and its version
  bool elastic = false;  // metres on a lattice of `cell` km, with up
  double cell = 1;       // km on the map; a classic lattice cell is laid down as 1 km
  std::optional<geo_origin> origin;  // the centre's place on the Earth, when known
  std::vector<std::pair<std::string, double>> parameters;  // one attribute each
  std::vector<std::pair<std::string, std::string>> words;  // text attributes, as a source's kind
};

// Sets what a grid file says of a model of sources: elastic, the cell, and
// the sources' kinds and parameters one source's parameters by
// their names and its kind as `kind`; several as `sources`, their count, and
// each one's as source1_kind, source1_depth, ... in the list's order.
void describe_sources(grid_description& about, std::span<const model_source> sources,
                      double cell);

// The bytes a message's body ends with, sent after it as they lie: the
// pieces of its last field, one after another (a grid's chunks).
using message_tail = std::span<const std::span<const std::byte>>;

// A message body being built.
class message_out {
 public:
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void f64(double value);
  void text(std::string_view value);  // its length, then its bytes
  void bytes(std::span<const std::byte> value);  // the same
  // The length of a last bytes field whose bytes the sender sends after the
  // body (send_message's `tail`), so that a grid is never copied into it.
  void bytes_to_follow(std::size_t count);
  // Packed chunks: their count, each one's length, then all their bytes as
  // one field to follow (the chunks are the tail).
  void chunks_to_follow(message_tail chunks);
  void description(const grid_description& about);
  void layout(const cube_layout& cube);
  std::vector<std::byte> body;
};

// A message body being read; each reader throws std::runtime_error
// "a damaged message" when the body ends too soon.
class message_in {
 public:
  explicit message_in(std::span<const std::byte> body) : rest_(body) {}
  std::uint32_t u32();
  std::uint64_t u64();
  double f64();
  std::string text();
  std::span<const std::byte> bytes();
  // Chunks as chunks_to_follow puts them, each a view of the body.
  std::vector<std::span<const std::byte>> chunks();
  grid_description description();
  cube_layout layout();

 private:
  std::span<const std::byte> take(std::size_t count);
  std::span<const std::byte> rest_;
};

// The longest message either side takes, far above any grid file's size: a
// longer one is damaged.
inline constexpr std::uint64_t most_message_bytes = std::uint64_t{1} << 28;

// Sends a whole message, the body and then the tail, on a socket without
// raising SIGPIPE; returns 0 or the errno of the failure.
int send_message(int socket, std::span<const std::byte> body, message_tail tail = {}) noexcept;

// Receives one whole message into `body`; returns 0, -1 at the end of the
// stream before a message, or the errno of a failure (EPROTO for a message cut
// short). Throws std::bad_alloc.
int receive_message(int socket, std::vector<std::byte>& body);

}  // namespace slipkit
