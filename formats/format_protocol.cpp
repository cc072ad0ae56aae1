/*
 * Encodes and decodes the messages that pass over a socket, and frames them there. message_out
 * appends fields to its body, and message_in takes them off the front of what is left. Fields
 * carry no tag or type, so a reader must ask for them in exactly the order they were written, and
 * a change to one side needs the same change on the other. send_message puts the total length
 * before the body and its tail, and receive_message uses that length to find where the message
 * ends.
 */
#include "slipkit/format_protocol.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace slipkit {

namespace {

// Little-endian, so that the worker's view of a field never depends on the host.
template <class Word>
void put_word(std::vector<std::byte>& out, Word value) {
  // The lowest byte goes first: the 32-bit value 0x01020304 is stored as 04 03 02 01.
  for (std::size_t i = 0; i < sizeof value; ++i)
    out.push_back(static_cast<std::byte>(value >> (8 * i) & 0xFF));
}

// Reads sizeof(Word) bytes without checking the length itself, so a caller must pass at least that
// many; the ones here pass what take returned or an eight-byte array.
template <class Word>
Word get_word(std::span<const std::byte> in) {
  Word value = 0;
  // Each byte is widened to Word before the shift, since shifting a 32-bit value by 32 or more
  // would be undefined.
  for (std::size_t i = 0; i < sizeof value; ++i)
    value |= static_cast<Word>(std::to_integer<unsigned>(in[i])) << (8 * i);
  return value;
}

}  // namespace

void message_out::u32(std::uint32_t value) { put_word(body, value); }
void message_out::u64(std::uint64_t value) { put_word(body, value); }
// Sends the bit pattern, so that the value arrives exactly, with no rounding through text.
void message_out::f64(double value) { put_word(body, std::bit_cast<std::uint64_t>(value)); }
void message_out::text(std::string_view value) { bytes(std::as_bytes(std::span(value))); }
// The length goes first, as 64 bits: the text "abc" takes 8 + 3 = 11 bytes.
void message_out::bytes(std::span<const std::byte> value) {
  bytes_to_follow(value.size());
  body.insert(body.end(), value.begin(), value.end());
}
// Writes only the length; the caller must see that this many bytes come next, for instance as the
// tail given to send_message.
void message_out::bytes_to_follow(std::size_t count) { put_word(body, std::uint64_t{count}); }
// Writes the header that message_in::chunks reads: the count, each size, then the total. Chunks of
// 5 and 7 bytes give 2, 5, 7, 12 in 4 + 8 + 8 + 8 = 28 bytes. The total doubles as the length
// prefix of one byte field, so the chunks must follow directly, in the same order.
void message_out::chunks_to_follow(message_tail chunks) {
  u32(static_cast<std::uint32_t>(chunks.size()));
  std::size_t total = 0;
  for (const std::span<const std::byte> chunk : chunks) {
    u64(chunk.size());
    total += chunk.size();
  }
  bytes_to_follow(total);
}

void describe_sources(grid_description& about, std::span<const model_source> sources,
                      double cell) {
  about.elastic = true;
  about.cell = cell;
  // A single source keeps its plain parameter names. With two, "sources" = 2 is added and the
  // names begin with "source1_" and "source2_", so that they stay apart.
  const bool one = sources.size() == 1;
  if (!one) about.parameters.emplace_back("sources", static_cast<double>(sources.size()));
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const model_source& s = sources[k];
    const std::string prefix = one ? "" : "source" + std::to_string(k + 1) + "_";
    about.words.emplace_back(prefix + "kind", std::string(s.kind->word));
    // Values are matched to names by position, so a source may not have more values than its kind
    // has parameters.
    for (std::size_t i = 0; i < s.values.size(); ++i)
      about.parameters.emplace_back(prefix + std::string(s.kind->parameters[i].name), s.values[i]);
  }
  about.parameters.emplace_back("cell", cell);
}

void message_out::description(const grid_description& about) {
  text(about.title);
  text(about.history);
  text(about.source);
  u32(about.elastic);
  f64(about.cell);
  // The flag tells whether there is an origin. Both coordinates are written either way, as zeros
  // without one, so the reader takes the same fields in both cases.
  u32(about.origin.has_value());
  f64(about.origin ? about.origin->lon : 0);
  f64(about.origin ? about.origin->lat : 0);
  u32(static_cast<std::uint32_t>(about.parameters.size()));
  for (const auto& [name, value] : about.parameters) {
    text(name);
    f64(value);
  }
  u32(static_cast<std::uint32_t>(about.words.size()));
  for (const auto& [name, value] : about.words) {
    text(name);
    text(value);
  }
}

namespace {

void put_attributes(message_out& out, const attribute_set& set) {
  out.u32(static_cast<std::uint32_t>(set.texts.size()));
  // The comma operator runs left to right, so the name always precedes its value.
  for (const auto& [name, value] : set.texts) out.text(name), out.text(value);
  out.u32(static_cast<std::uint32_t>(set.numbers.size()));
  for (const auto& [name, value] : set.numbers) out.text(name), out.f64(value);
}

void put_axis(message_out& out, const cube_axis& axis) {
  out.text(axis.name);
  put_attributes(out, axis.attributes);
  out.u32(static_cast<std::uint32_t>(axis.words.size()));
  for (const std::string& word : axis.words) out.text(word);
  out.u32(static_cast<std::uint32_t>(axis.numbers.size()));
  for (const double number : axis.numbers) out.f64(number);
}

attribute_set get_attributes(message_in& in) {
  attribute_set set;
  // Runs as many times as the count says, and not at all for zero. A count larger than the message
  // can fill ends when take throws.
  for (std::uint32_t n = in.u32(); n-- > 0;) {
    // The name is read in its own statement because the order in which a call's arguments are
    // evaluated is not fixed; two reads in one call could swap name and value.
    std::string name = in.text();
    set.texts.emplace_back(std::move(name), in.text());
  }
  for (std::uint32_t n = in.u32(); n-- > 0;) {
    std::string name = in.text();
    set.numbers.emplace_back(std::move(name), in.f64());
  }
  return set;
}

cube_axis get_axis(message_in& in) {
  cube_axis axis;
  axis.name = in.text();
  axis.attributes = get_attributes(in);
  for (std::uint32_t n = in.u32(); n-- > 0;) axis.words.push_back(in.text());
  for (std::uint32_t n = in.u32(); n-- > 0;) axis.numbers.push_back(in.f64());
  return axis;
}

}  // namespace

// The order is the axes, y, x, the components and the globals, and message_in::layout must read it
// back the same way. Each list has its count in front.
void message_out::layout(const cube_layout& cube) {
  u32(static_cast<std::uint32_t>(cube.axes.size()));
  for (const cube_axis& axis : cube.axes) put_axis(*this, axis);
  put_axis(*this, cube.y);
  put_axis(*this, cube.x);
  u32(static_cast<std::uint32_t>(cube.components.size()));
  for (const cube_component& component : cube.components) {
    text(component.name);
    put_attributes(*this, component.attributes);
  }
  put_attributes(*this, cube.globals);
}

cube_layout message_in::layout() {
  cube_layout cube;
  for (std::uint32_t n = u32(); n-- > 0;) cube.axes.push_back(get_axis(*this));
  cube.y = get_axis(*this);
  cube.x = get_axis(*this);
  for (std::uint32_t n = u32(); n-- > 0;) {
    cube_component component;
    component.name = text();
    component.attributes = get_attributes(*this);
    cube.components.push_back(std::move(component));
  }
  cube.globals = get_attributes(*this);
  return cube;
}

// Every read of a message goes through here, so this one test keeps them all within its bounds. It
// throws before moving rest_. The result is a view, not a copy, and is valid only as long as the
// message's buffer.
std::span<const std::byte> message_in::take(std::size_t count) {
  if (count > rest_.size()) throw std::runtime_error("a damaged message");
  const auto taken = rest_.first(count);
  rest_ = rest_.subspan(count);
  return taken;
}

std::uint32_t message_in::u32() { return get_word<std::uint32_t>(take(4)); }
std::uint64_t message_in::u64() { return get_word<std::uint64_t>(take(8)); }
double message_in::f64() { return std::bit_cast<double>(get_word<std::uint64_t>(take(8))); }
std::span<const std::byte> message_in::bytes() {
  const std::uint64_t length = get_word<std::uint64_t>(take(8));
  // The length is compared as 64 bits before it is narrowed. One that is too long becomes one byte
  // more than is left, which makes take throw: a length of 100 with 10 bytes left asks for 11.
  return take(length > rest_.size() ? rest_.size() + 1 : static_cast<std::size_t>(length));
}
std::vector<std::span<const std::byte>> message_in::chunks() {
  std::vector<std::uint64_t> sizes(u32());
  for (std::uint64_t& size : sizes) size = u64();
  const std::span<const std::byte> all = bytes();
  std::vector<std::span<const std::byte>> each;
  std::size_t at = 0;
  for (const std::uint64_t size : sizes) {
    // `at` never passes all.size(), so the subtraction cannot wrap, while at + size could with a
    // huge size.
    if (size > all.size() - at) throw std::runtime_error("a damaged message");
    each.push_back(all.subspan(at, size));
    at += size;
  }
  // The sizes must use up the field exactly; leftover bytes mean that sizes and total disagree.
  if (at != all.size()) throw std::runtime_error("a damaged message");
  return each;
}
std::string message_in::text() {
  const auto raw = bytes();
  return {reinterpret_cast<const char*>(raw.data()), raw.size()};
}

grid_description message_in::description() {
  grid_description about;
  about.title = text();
  about.history = text();
  about.source = text();
  about.elastic = u32() != 0;
  about.cell = f64();
  const bool placed = u32() != 0;
  // Read even when the flag is unset, to step over the zeros that stand in for a missing origin.
  const double lon = f64(), lat = f64();
  if (placed) about.origin = geo_origin{lon, lat};
  for (std::uint32_t count = u32(); count > 0; --count) {
    std::string name = text();
    about.parameters.emplace_back(std::move(name), f64());
  }
  for (std::uint32_t count = u32(); count > 0; --count) {
    std::string name = text();
    about.words.emplace_back(std::move(name), text());
  }
  return about;
}

// Returns 0 or the errno of the send that failed, by which time part of the message may already
// have gone out. The tail's pieces are sent from where they lie, without being copied into the
// body, but count in the length: a body of 28 bytes with pieces of 5 and 7 announces 40.
int send_message(int socket, std::span<const std::byte> body, message_tail tail) noexcept {
  std::byte length[8];
  std::uint64_t total = body.size();
  for (const std::span<const std::byte> piece : tail) total += piece.size();
  for (std::size_t i = 0; i < 8; ++i) length[i] = static_cast<std::byte>(total >> (8 * i) & 0xFF);
  const auto send_all = [&](std::span<const std::byte> part) {
    while (!part.empty()) {
      // A send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
      // makes a closed peer show up as the error EPIPE instead of a SIGPIPE that could end the
      // process.
      const ssize_t sent = send(socket, part.data(), part.size(), MSG_NOSIGNAL);
      if (sent > 0) part = part.subspan(static_cast<std::size_t>(sent));
      else if (errno != EINTR) return errno;
    }
    return 0;
  };
  for (const std::span<const std::byte> part : {std::span<const std::byte>(length), body})
    if (const int error = send_all(part)) return error;
  for (const std::span<const std::byte> piece : tail)
    if (const int error = send_all(piece)) return error;
  return 0;
}

namespace {

// Fills `into` from the socket; returns the bytes read before the end of the
// stream (all of them but at its end), or -1 with errno set.
ssize_t receive_fully(int socket, std::span<std::byte> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = read(socket, into.data() + got, into.size() - got);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

// Returns 0 for a whole message, -1 when the stream ended before its first byte, and otherwise an
// errno. A stream that ends inside the length or the body gives EPROTO.
int receive_message(int socket, std::vector<std::byte>& body) {
  std::byte length[8];
  const ssize_t head = receive_fully(socket, length);
  if (head < 0) return errno;
  if (head == 0) return -1;
  if (head < 8) return EPROTO;
  const std::uint64_t size = get_word<std::uint64_t>(length);
  // Tested before the resize, so that a damaged length cannot ask for a huge allocation.
  if (size > most_message_bytes) return EPROTO;
  body.resize(static_cast<std::size_t>(size));
  const ssize_t got = receive_fully(socket, body);
  if (got < 0) return errno;
  // A message of length zero reads nothing and succeeds with an empty body.
  return static_cast<std::size_t>(got) == body.size() ? 0 : EPROTO;
}

}  // namespace slipkit
