/*
 * Encodes pictures as PNG in memory with libpng. The three public functions describe their pixels
 * to encode_png, which owns the C++ objects and the libpng structures, while encode makes the
 * calls that write the picture. libpng hands its output to append, which collects it in a
 * png_sink; an error goes to fail, which notes the message and jumps back into encode. encode_png
 * then frees the structures and turns the outcome into bytes or an exception.
 */
#include "slipkit/png_out.hpp"

#include <png.h>

#include <array>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace slipkit {

namespace {

struct png_sink {
  std::vector<std::byte> bytes;
  bool out_of_memory = false;
};

void append(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<png_sink*>(png_get_io_ptr(png));
  // An exception must not pass through libpng's C frames, so a failed allocation is only noted
  // here and becomes a libpng error below.
  try {
    const auto* first = reinterpret_cast<const std::byte*>(data);
    sink->bytes.insert(sink->bytes.end(), first, first + size);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  if (sink->out_of_memory) png_error(png, "out of memory");  // outside the handler: it jumps
}

void flush(png_structp) {}

using error_text = std::array<char, 160>;

// libpng requires that its error handler never return. A message longer than 159 characters is
// cut, as the buffer keeps room for the closing zero.
[[noreturn]] void fail(png_structp png, png_const_charp message) {
  auto& text = *static_cast<error_text*>(png_get_error_ptr(png));
  std::snprintf(text.data(), text.size(), "%s", message);
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Only plain C data lives in this frame, so libpng's longjmp out of an error
// skips no destructor.
// The pixels of a picture: rows of `stride` bytes, the top row first.
struct png_pixels {
  int width, height, type;
  const std::uint8_t* rows;
  std::size_t stride;
};

bool encode(png_structp png, png_infop info, png_sink* sink, const png_pixels* image,
            const png_color* colours, png_text* text) {
  // Gives 0 now and another value when fail jumps back, so it has to come before the calls below
  // that can fail.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, append, flush);
  png_set_IHDR(png, info, image->width, image->height, 8, image->type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colours) png_set_PLTE(png, info, colours, 256);
  if (text) png_set_text(png, info, text, 1);
  png_write_info(png, info);
  for (int row = 0; row < image->height; ++row)
    png_write_row(png, image->rows + std::size_t(row) * image->stride);
  png_write_end(png, nullptr);
  return true;
}

std::vector<std::byte> encode_png(const png_pixels& image, const png_color* colours,
                                  std::string_view comment = {}) {
  std::string key = "Comment", words(comment);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = key.data();
  text.text = words.data();
  text.text_length = words.size();
  png_sink sink;
  // Reserved before libpng allocates, so that running out of memory here leaks nothing.
  sink.bytes.reserve(image.stride * image.height + 4096);  // more than any picture needs
  error_text error{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, fail, ignore_warning);
  if (!png) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  // Noted now because png_destroy_write_struct sets info to null.
  const bool have_info = info != nullptr;
  const bool done =
      have_info && encode(png, info, &sink, &image, colours, comment.empty() ? nullptr : &text);
  png_destroy_write_struct(&png, &info);
  // libpng and zlib say "insufficient memory", "Out of Memory!" and the like.
  const bool memory_said = std::string_view(error.data()).find("emory") != std::string_view::npos;
  // The search for "emory" matches both memory and Memory, so that running out of memory reaches
  // the caller as std::bad_alloc and other libpng errors keep their message.
  if (sink.out_of_memory || !have_info || (!done && memory_said)) throw std::bad_alloc();
  if (!done) throw std::runtime_error(std::string("libpng: ") + error.data());
  // A member of a local object is not moved on return by itself; without std::move the whole
  // picture would be copied.
  return std::move(sink.bytes);
}

}  // namespace

std::vector<std::byte> encode_png_gray8(const image8& image, std::string_view comment) {
  return encode_png({image_side, image_side, PNG_COLOR_TYPE_GRAY, image.pixels.data(), image_side},
                    nullptr, comment);
}

std::vector<std::byte> encode_png_palette8(const image8& image, const fringe_palette& palette) {
  std::array<png_color, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {palette.red[i], palette.green[i], palette.blue[i]};
  return encode_png(
      {image_side, image_side, PNG_COLOR_TYPE_PALETTE, image.pixels.data(), image_side},
      colours.data());
}

std::vector<std::byte> encode_png_rgb(const rgb_image& image) {
  // Three bytes for each pixel: a width of 100 gives a stride of 300.
  return encode_png({image.width, image.height, PNG_COLOR_TYPE_RGB, image.rgb.data(),
                     std::size_t(image.width) * 3},
                    nullptr);
}

}  // namespace slipkit
