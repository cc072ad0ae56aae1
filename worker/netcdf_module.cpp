// slipkit-formats-netcdf.so: the format worker's jobs that need netCDF-C
// (cubes, maps, points, fits, grids read back and grids placed on the Earth),
// and through GDAL's module those that need GDAL. The worker loads it on the
// first such job, so that a grid file with no place on the Earth never waits
// for netCDF-C's many libraries.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "job_table.hpp"
#include "slipkit/cube_netcdf.hpp"
#include "slipkit/fit_netcdf.hpp"
#include "slipkit/format_protocol.hpp"
#include "slipkit/gdal_module.hpp"
#include "slipkit/grid.hpp"
#include "slipkit/netcdf_map.hpp"
#include "slipkit/netcdf_out.hpp"
#include "slipkit/points_netcdf.hpp"

namespace slipkit {

namespace {

// A decoded grid as the reply carries it: elastic, whether the cell is known,
// the cell, and the grid file's bytes.
void put_decoded(message_out& reply, const decoded_grid& grid) {
  // An unknown cell goes out as flag 0 and value 0, so the reply has the same fields either way.
  reply.u32(grid.elastic);
  reply.u32(grid.cell.has_value());
  reply.f64(grid.cell.value_or(0));
  std::vector<std::byte> bytes(grid_file_bytes);
  encode_disp_grid(*grid.records, std::span<std::byte, grid_file_bytes>(bytes));
  reply.bytes(bytes);
}

// The cubes this worker is building or reading for the tool, by handle.
struct cube_state {
  // cube_finish moves a handle's cube from here to `finished` under the same number.
  std::map<std::uint32_t, std::unique_ptr<cube_encoder>> building;
  std::map<std::uint32_t, std::unique_ptr<cube_file>> finished;  // waiting for cube_chunk
  std::map<std::uint32_t, std::unique_ptr<cube_reader>> reading;
  // Building and reading draw on this one counter: a cube begun as 1 and one opened next as 2
  // cannot be confused.
  std::uint32_t next = 1;
} cubes;

// Looks up with find, not operator[], which would insert a null pointer for an unknown handle. The
// result refers into the map, so it must not be used after its entry is erased.
template <class Map>
auto& held(Map& map, std::uint32_t handle) {
  const auto found = map.find(handle);
  if (found == map.end()) throw std::runtime_error("a damaged message: no such cube");
  return found->second;
}

// The grid file placed on the Earth begun for the tool.
begun_file<netcdf_grid_file> grid_file;

// A map's file name and the origin to place it about, if any.
std::optional<geo_origin> origin_of(message_in& request) {
  const bool given = request.u32() != 0;
  // Both coordinates are read even when the flag is 0, so that the request is left at its next
  // field.
  const double lon = request.f64(), lat = request.f64();
  return given ? std::optional<geo_origin>(geo_origin{lon, lat}) : std::nullopt;
}

// The reader is a template argument so that each instance is a plain function, as job_row::run
// requires.
template <raster_map (*read)(const std::filesystem::path&)>
void read_map_job(message_in& request, message_out& reply) {
  const std::string name = request.text();
  const std::optional<geo_origin> origin = origin_of(request);
  raster_map map = read(name);
  // Placing works on the map itself and so must come before put_map. It calls GDAL's module for
  // netCDF maps too.
  gdal().place_map(map, origin);
  put_map(reply, map);
}

// The table's pointer is known only at run time and cannot be a template argument; this wrapper
// can.
raster_map read_geotiff_map(const std::filesystem::path& name) {
  return gdal().read_geotiff_map(name);
}

// Rows are found by kind, so their order is free. The worker searches its own rows first: the
// three grid file jobs arrive here only when it passes them on.
const job_row jobs[] = {
    {format_job::netcdf_begin,
     [](message_in& request, message_out&) {
       const grid_description about = request.description();
       const std::string name = request.text();
       // place_of runs inside the step, so its failure too is kept and told again by
       // netcdf_finish.
       grid_file.begin([&] { return std::make_unique<netcdf_grid_file>(name, about, place_of(about)); });
     }},
    {format_job::netcdf_chunks, [](message_in& request, message_out&) { grid_file.put(request); }},
    {format_job::netcdf_finish, [](message_in& request, message_out&) { grid_file.finish(request); }},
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
       // The encoder is made before the map is touched: if that throws, the handle's number is
       // skipped and no null entry stays behind.
       cubes.building[handle] = std::make_unique<cube_encoder>(layout, place);
       reply.u32(handle);
       reply.u32(static_cast<std::uint32_t>(layout.components.size()));
     }},
    {format_job::cube_put,
     [](message_in& request, message_out&) {
       cube_encoder& encoder = *held(cubes.building, request.u32());
       // Read in its own statement because the order in which a call's arguments are evaluated is
       // unspecified, and the grid's number precedes the chunks in the request.
       const std::uint64_t grid = request.u64();
       encoder.put(grid, request.chunks());
     }},
    {format_job::cube_finish,
     [](message_in& request, message_out& reply) {
       const std::uint32_t handle = request.u32();
       std::unique_ptr<cube_file> file = held(cubes.building, handle)->finish();
       cubes.building.erase(handle);
       // With no file to fetch, the size is 0 and no entry is made, so a cube_chunk for this
       // handle would throw.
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
       // Drops the file once a read reaches its end. For a file of 2.5 chunks, offsets 0 and 1
       // chunk keep it, and offset 2 chunks drops it since 3 >= 2.5. The chunk at the end must
       // therefore be asked for last. `file` dangles after the erase.
       if (offset + cube_chunk_bytes >= file.size()) cubes.finished.erase(handle);
     }},
    {format_job::cube_open,
     [](message_in& request, message_out& reply) {
       // Opened before a handle is taken, so a file that cannot be read uses up no number.
       auto reader = std::make_unique<cube_reader>(request.text());
       const std::uint32_t handle = cubes.next++;
       reply.u32(handle);
       // The layout must be written before the reader is moved into the map.
       reply.layout(reader->layout());
       cubes.reading[handle] = std::move(reader);
     }},
    {format_job::cube_get,
     [](message_in& request, message_out& reply) {
       const cube_reader& reader = *held(cubes.reading, request.u32());
       const auto values = reader.get(request.u64());
       reply.u32(static_cast<std::uint32_t>(values.size()));
       std::vector<std::byte> raw(values.size() * lattice_points * sizeof(float));
       // Packs the components one after another: the third (k = 2) starts 2 * lattice_points
       // floats in.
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
       // Title and history come before the columns in the request, so both are read before
       // get_columns runs.
       const std::string title = request.text();
       const std::string history = request.text();
       reply.bytes(encode_points_netcdf(get_columns(request), title, history));
     }},
    {format_job::read_points,
     [](message_in& request, message_out& reply) {
       const auto columns = read_points_netcdf(request.text());
       // Without columns the reply is the flag 0 alone, and the job still counts as done.
       reply.u32(columns.has_value());
       if (columns) put_columns(reply, *columns);
     }},
    {format_job::encode_fit,
     [](message_in& request, message_out& reply) {
       const fit_file file = get_fit_file(request);
       // Stays empty for a fit without an origin, which is then encoded with no place.
       std::optional<grid_place> place;
       if (file.origin) {
         // place_of takes a grid's description, so one is filled in with the fit's cell and
         // origin.
         grid_description about;
         about.elastic = true;
         about.cell = file.cell;
         about.origin = file.origin;
         place = place_of(about);
       }
       reply.bytes(encode_fit_netcdf(file, place));
     }},
};

}  // namespace

}  // namespace slipkit

// The C name is what the worker looks up as text, and default visibility keeps it exported even if
// the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const slipkit::job_row* slipkit_netcdf_jobs(
    std::size_t* count) {
  *count = std::size(slipkit::jobs);
  // The rows have static storage, so the worker may keep this pointer between jobs.
  return slipkit::jobs;
}
