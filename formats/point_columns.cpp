/*
 * Carries columns of point values through the messages of a format job. put_columns and
 * get_columns must keep the same order of fields, and read_points_file asks a job to read the file
 * and decodes its reply.
 */
#include <cstring>
#include <stdexcept>

#include "slipkit/format_client.hpp"
#include "slipkit/points_netcdf.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

void put_columns(message_out& out, const std::vector<point_column>& columns) {
  out.u32(static_cast<std::uint32_t>(columns.size()));
  for (const point_column& c : columns) {
    out.text(c.name);
    out.text(c.units);
    out.text(c.long_name);
    out.bytes(std::as_bytes(std::span(c.values)));
  }
}

std::vector<point_column> get_columns(message_in& in) {
  std::vector<point_column> columns(in.u32());
  for (point_column& c : columns) {
    c.name = in.text();
    c.units = in.text();
    c.long_name = in.text();
    const auto raw = in.bytes();
    if (raw.size() % sizeof(double) != 0) throw std::runtime_error("a damaged message");
    c.values.resize(raw.size() / sizeof(double));
    std::memcpy(c.values.data(), raw.data(), raw.size());
    // Every column must be as long as the first, which is compared with itself.
    if (c.values.size() != columns.front().values.size())
      throw std::runtime_error("a damaged message");
  }
  return columns;
}

std::optional<std::vector<point_column>> read_points_file(const std::filesystem::path& name) {
  message_out request;
  request.u32(static_cast<std::uint32_t>(format_job::read_points));
  request.text(name.string());
  const std::vector<std::byte> reply = run_format_job_on(name, request.body);
  message_in in(reply);
  // The reply opens with 0 when it holds no columns to decode; otherwise they follow that word.
  if (in.u32() == 0) return std::nullopt;
  return get_columns(in);
}

}  // namespace slipkit
