/*
 * Turns each step of building or reading a cube into a request to the format worker: the job's
 * number, then its fields in a fixed order, answered by a reply that is read in order too. The
 * first request, in either constructor, brings back a handle, which the later ones send to say
 * which cube they mean. write_cube_file takes a writer from its first request to its last inside a
 * file replacement, and gives the failures one form.
 */
#include "slipkit/cube_relay.hpp"

#include <cstring>
#include <stdexcept>

#include "slipkit/grid_chunks.hpp"
#include "slipkit/files.hpp"
#include "slipkit/format_protocol.hpp"
#include "slipkit/lattice.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

// The bytes of one component's floats in a reply: get checks the length by it and steps from
// component to component with it.
constexpr std::size_t grid_floats_bytes = lattice_points * sizeof(float);

message_out request_of(format_job kind) {
  message_out request;
  request.u32(static_cast<std::uint32_t>(kind));
  return request;
}

}  // namespace

cube_writer::cube_writer(format_session& session, const cube_layout& layout,
                         const cube_place& place)
    : session_(session) {
  message_out request = request_of(format_job::cube_begin);
  request.layout(layout);
  request.u32(place.temporary_in_folder);
  request.text(place.path.string());
  const std::vector<std::byte> reply = session_.run(request.body);
  message_in in(reply);
  handle_ = in.u32();
}

void cube_writer::put(std::size_t grid, const packed_grid& packed) {
  message_out request = request_of(format_job::cube_put);
  request.u32(handle_);
  request.u64(grid);
  const std::vector<std::span<const std::byte>> chunks = packed.chunks();
  // The body announces the chunks and their spans go to run beside it. Spans own nothing, so
  // packed must live until run returns, as the other put's temporary does.
  request.chunks_to_follow(chunks);
  session_.run(request.body, chunks);
}

void cube_writer::put(std::size_t grid, grid_values values) {
  put(grid, pack_grid(values, lattice_side, cube_deflate_level, 1));
}

int cube_writer::finish(const content_sink& sink) {
  message_out request = request_of(format_job::cube_finish);
  request.u32(handle_);
  const std::vector<std::byte> reply = session_.run(request.body);
  message_in in(reply);
  const std::uint64_t size = in.u64();
  // Asks for the piece at offset done, whose length sets the next offset: for a size of 10 and
  // pieces of 4, 4 and 2, the offsets are 0, 4 and 8. A size of 0 asks for none.
  for (std::uint64_t done = 0; done < size;) {
    message_out chunk = request_of(format_job::cube_chunk);
    chunk.u32(handle_);
    chunk.u64(done);
    const std::vector<std::byte> part = session_.run(chunk.body);
    message_in bytes(part);
    const std::span<const std::byte> got = bytes.bytes();
    // An empty piece would leave done where it is, and the loop would never end.
    if (got.empty()) throw std::runtime_error("a damaged message");
    if (const int error = sink(got)) return error;
    done += got.size();
  }
  return 0;
}

cube_source::cube_source(format_session& session, const std::filesystem::path& file)
    : session_(session) {
  message_out request = request_of(format_job::cube_open);
  request.text(file.string());
  const std::vector<std::byte> reply = session_.run(request.body);
  message_in in(reply);
  handle_ = in.u32();
  layout_ = in.layout();
}

std::vector<std::vector<float>> cube_source::get(std::size_t grid) const {
  message_out request = request_of(format_job::cube_get);
  request.u32(handle_);
  request.u64(grid);
  const std::vector<std::byte> reply = session_.run(request.body);
  message_in in(reply);
  const std::uint32_t components = in.u32();
  const std::span<const std::byte> raw = in.bytes();
  // Checked before components sizes the vectors and before memcpy, which would read past the end
  // of a short reply.
  if (raw.size() != components * grid_floats_bytes) throw std::runtime_error("a damaged message");
  std::vector<std::vector<float>> values(components, std::vector<float>(lattice_points));
  for (std::size_t k = 0; k < components; ++k)
    std::memcpy(values[k].data(), raw.data() + k * grid_floats_bytes, grid_floats_bytes);
  return values;
}

void write_cube_file(format_session& session, const cube_layout& layout,
                     const std::filesystem::path& file,
                     const std::function<void(cube_writer&)>& put_grids) {
  const auto build = [&](const cube_place& place, const content_sink& sink) {
    cube_writer encoder(session, layout, place);
    put_grids(encoder);
    return encoder.finish(sink);
  };
  try {
    // The worker writes the replace's temporary file itself; only a target
    // written as it is, a device say, takes the file's bytes back from it.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    // With a named temporary there is nothing to pass on, so that sink drops what it gets; the
    // other way uses the real one. Both return finish's result, 0 or the sink's errno.
    replace_file_by_name(
        file,
        [&](const std::string& temporary) {
          return build({temporary, false}, [](std::span<const std::byte>) { return 0; });
        },
        [&](const content_sink& sink) { return build({folder, true}, sink); });
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(out_of_memory_for(file));
  } catch (const std::runtime_error& failure) {
    // A reason that already starts with the prefix is kept, so the message does not name the
    // failure twice.
    const std::string what = failure.what();
    throw std::runtime_error(what.starts_with("cannot write ")
                                 ? what
                                 : "cannot write " + quote_name(file.string()) + ": " + what);
  }
}

}  // namespace slipkit
