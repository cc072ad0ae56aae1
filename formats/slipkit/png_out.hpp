// The pictures as PNG files, encoded with libpng into memory: the same pixels
// as the TIFF pictures, and no gamma or time chunk, so that a browser shows the
// exact colours and the same picture always gives the same bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "slipkit/fringe.hpp"
#include "slipkit/image.hpp"
#include "slipkit/plot.hpp"

namespace slipkit {

// An 8-bit grayscale PNG (0 black, 255 white), with `comment` (plain ASCII)
// as its text chunk "Comment" when there is one. Throws std::runtime_error
// when libpng fails and std::bad_alloc when memory runs out.
std::vector<std::byte> encode_png_gray8(const image8& image, std::string_view comment = {});

// An 8-bit palette PNG whose 256 colours are the palette's. Throws as
// encode_png_gray8 does.
std::vector<std::byte> encode_png_palette8(const image8& image, const fringe_palette& palette);

// An 8-bit RGB PNG of any size. Throws as encode_png_gray8 does.
std::vector<std::byte> encode_png_rgb(const rgb_image& image);

}  // namespace slipkit
