/*
 * Builds each TIFF file whole in a heap buffer of its fixed size, then hands the bytes to
 * replace_file in one piece.
 */
#include "slipkit/tiff_out.hpp"

#include <array>
#include <memory>
#include <span>

#include "slipkit/file_replace.hpp"
#include "slipkit/tiff.hpp"

namespace slipkit {

void write_tiff_gray8(const std::filesystem::path& name, const image8& image) {
  // The array starts uninitialised and is written out in full, so the assembler must set every
  // byte of it.
  const auto file = std::make_unique_for_overwrite<std::array<std::uint8_t, gray_file_bytes>>();
  assemble_tiff_gray8(image, *file);
  replace_file(name, std::as_bytes(std::span(*file)));
}

void write_tiff_palette8(const std::filesystem::path& name, const image8& image,
                         const fringe_palette& palette) {
  const auto file = std::make_unique_for_overwrite<std::array<std::uint8_t, palette_file_bytes>>();
  assemble_tiff_palette8(image, palette, *file);
  replace_file(name, std::as_bytes(std::span(*file)));
}

}  // namespace slipkit
