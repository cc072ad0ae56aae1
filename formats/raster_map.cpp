/*
 * Reads a map from a netCDF or GeoTIFF file through a format job, and passes maps through
 * messages. put_map and get_map must keep the same order of fields. read_raster_map picks the job
 * by the file name's extension, sends the request, decodes the reply with get_map and lets
 * turn_north_up set the order of rows and columns before it returns the map.
 */
#include "slipkit/raster_map.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "slipkit/flag_values.hpp"
#include "slipkit/format_client.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

void put_floats(message_out& out, const std::vector<float>& values) {
  out.bytes(std::as_bytes(std::span(values)));
}

// Floats as they cross the socket: in the host's order, both ends on one host.
template <class Number>
std::vector<Number> get_numbers(message_in& in, std::size_t count) {
  const auto raw = in.bytes();
  if (raw.size() != count * sizeof(Number)) throw std::runtime_error("a damaged message");
  std::vector<Number> values(count);
  std::memcpy(values.data(), raw.data(), raw.size());
  return values;
}

// Flips the rows (or the columns) of every per-pixel vector.
template <class Number>
void flip(std::vector<Number>& values, std::uint32_t columns, std::uint32_t rows, bool by_rows) {
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < columns; ++c) {
      const std::uint32_t r2 = by_rows ? rows - 1 - r : r, c2 = by_rows ? c : columns - 1 - c;
      const std::size_t a = std::size_t(r) * columns + c, b = std::size_t(r2) * columns + c2;
      // Each pair is met twice, and swapping only when a < b keeps the second meeting from undoing
      // the first. In row 0 of 3 columns flipped by columns, 0 and 2 change places at c = 0, 1
      // stays, and c = 2 does nothing.
      if (a < b) std::swap(values[a], values[b]);
    }
}

}  // namespace

void put_map(message_out& out, const raster_map& map) {
  out.u32(map.columns);
  out.u32(map.rows);
  out.text(map.frame);
  out.u32(map.degrees);
  out.bytes(std::as_bytes(std::span(map.x)));
  out.bytes(std::as_bytes(std::span(map.y)));
  out.u32(static_cast<std::uint32_t>(map.bands.size()));
  for (const auto& band : map.bands) put_floats(out, band);
}

raster_map get_map(message_in& in) {
  raster_map map;
  map.columns = in.u32();
  map.rows = in.u32();
  map.frame = in.text();
  map.degrees = in.u32() != 0;
  // Widened before multiplying, so that the product of two 32-bit sizes does not wrap.
  const std::size_t pixels = std::size_t(map.columns) * map.rows;
  map.x = get_numbers<double>(in, pixels);
  map.y = get_numbers<double>(in, pixels);
  for (std::uint32_t n = in.u32(); n-- > 0;) map.bands.push_back(get_numbers<float>(in, pixels));
  return map;
}

void turn_north_up(raster_map& map) {
  if (map.columns == 0 || map.rows == 0) return;
  const std::size_t last_row = std::size_t(map.rows - 1) * map.columns;
  // Coordinates and bands are flipped together, so each pixel keeps its own place on the map.
  const auto apply = [&](bool by_rows) {
    flip(map.x, map.columns, map.rows, by_rows);
    flip(map.y, map.columns, map.rows, by_rows);
    for (auto& band : map.bands) flip(band, map.columns, map.rows, by_rows);
  };
  // Corner pixels decide: a smaller y in the first row than in the last means that the rows run
  // from the south.
  if (map.y[0] < map.y[last_row]) apply(true);
  if (map.x[0] > map.x[map.columns - 1]) apply(false);
}

raster_map read_raster_map(const std::filesystem::path& name,
                           const std::optional<geo_origin>& origin) {
  const std::string extension = name.extension().string();
  format_job kind;
  if (extension == ".nc")
    kind = format_job::read_netcdf_map;
  else if (extension == ".tif" || extension == ".tiff")
    kind = format_job::read_geotiff_map;
  else
    throw usage_error(quote_name(name.string()) +
                      " names no format of a map: use .nc (netCDF) or .tif (GeoTIFF)");
  message_out request;
  request.u32(static_cast<std::uint32_t>(kind));
  request.text(name.string());
  // This flag tells a missing origin from a real one at 0, 0, since zeros are sent in its place.
  request.u32(origin.has_value());
  request.f64(origin ? origin->lon : 0);
  request.f64(origin ? origin->lat : 0);
  const std::vector<std::byte> reply = run_format_job_on(name, request.body);
  message_in in(reply);
  raster_map map = get_map(in);
  turn_north_up(map);
  return map;
}

}  // namespace slipkit
