// Drawing into an rgb_image, for the kit's pictures: boxes, lines, arrows,
// ellipses and text in a tiny built-in bitmap font of capitals, digits and a
// few signs (a letter it lacks is left blank).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "slipkit/plot.hpp"

namespace slipkit::drawing {

struct colour {
  std::uint8_t r, g, b;
};
inline constexpr colour black{0, 0, 0}, red{200, 16, 32};

// The font: 3 x 5 cells, each glyph's rows from the top, 3 bits a row.
struct glyph {
  char letter;
  std::uint16_t rows[5];
};
// Of the lower case it holds only e, and text() folds no case, so callers capitalise their words
// first.
inline constexpr glyph font[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}},
    {'+', {0, 2, 7, 2, 0}}, {'e', {7, 4, 7, 4, 7}}, {'A', {2, 5, 7, 5, 5}},
    {'C', {7, 4, 4, 4, 7}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 7, 4, 7}},
    {'I', {7, 2, 2, 2, 7}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {7, 5, 5, 5, 7}},
    {'R', {6, 5, 6, 5, 5}}, {'S', {7, 4, 7, 1, 7}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}},
    {'B', {6, 5, 6, 5, 6}}, {'F', {7, 4, 6, 4, 4}}, {'G', {7, 4, 5, 5, 7}},
    {'H', {5, 5, 7, 5, 5}}, {'J', {1, 1, 1, 5, 7}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {7, 5, 5, 7, 1}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}}, {':', {0, 2, 0, 2, 0}},
    {'%', {5, 1, 2, 4, 5}}, {'(', {1, 2, 2, 2, 1}}, {')', {4, 2, 2, 2, 4}},
    {'/', {1, 1, 2, 4, 4}}, {'_', {0, 0, 0, 0, 7}}, {',', {0, 0, 0, 2, 4}},
    {'=', {0, 7, 0, 7, 0}}, {'^', {2, 5, 0, 0, 0}},
};
inline constexpr int font_scale = 2;
// Three columns and a blank one, at two pixels each: 8 pixels a letter.
inline constexpr int glyph_advance = 4 * font_scale;
inline constexpr int text_height = 5 * font_scale;

// A white image that the shapes paint over in call order. Every shape comes down to set(), the one
// place where pixels are written and the clip is tested.
class canvas {
 public:
  canvas(int width, int height) {
    image_.width = width;
    image_.height = height;
    // The size_t conversion comes first so that the product is not taken in int. unclip() must
    // follow the width and height, which it reads.
    image_.rgb.assign(std::size_t(width) * height * 3, 255);
    unclip();
  }
  // Drawing only inside the rectangle, until unclip().
  void clip(int x, int y, int w, int h) {
    // Kept as left, top, right and bottom, the last two exclusive. set() tests against this alone,
    // so the rectangle must lie within the image.
    clip_[0] = x, clip_[1] = y, clip_[2] = x + w, clip_[3] = y + h;
  }
  void unclip() { clip(0, 0, image_.width, image_.height); }
  void set(int x, int y, colour c) {
    if (x < clip_[0] || y < clip_[1] || x >= clip_[2] || y >= clip_[3]) return;
    // Rows run from the top, three bytes a pixel: in an image 100 wide, (2, 1) starts at byte (100
    // + 2) * 3 = 306.
    std::uint8_t* at = &image_.rgb[(std::size_t(y) * image_.width + x) * 3];
    at[0] = c.r, at[1] = c.g, at[2] = c.b;
  }
  void box(int x, int y, int w, int h, colour c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) set(i, j, c);
  }
  // The four sides lie just outside the w x h rectangle, so they cover none of its content, and a
  // clip to that same rectangle would hide them all.
  void frame(int x, int y, int w, int h, colour c) {
    box(x - 1, y - 1, w + 2, 1, c);
    box(x - 1, y + h, w + 2, 1, c);
    box(x - 1, y, 1, h, c);
    box(x + w, y, 1, h, c);
  }
  void line(double x0, double y0, double x1, double y1, colour c, int thick = 1) {
    // One step per pixel of the longer extent leaves no gaps: (0, 0) to (10, 4) takes 10 steps and
    // paints 11 boxes.
    const int steps = static_cast<int>(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0))));
    for (int s = 0; s <= steps; ++s) {
      // When both ends coincide steps is 0, and one dot is painted instead of dividing by 0.
      const double t = steps ? double(s) / steps : 0;
      const int x = static_cast<int>(std::lround(x0 + t * (x1 - x0)));
      const int y = static_cast<int>(std::lround(y0 + t * (y1 - y0)));
      // A thickness of 2 covers x - 1 and x, a thickness of 1 just x.
      box(x - thick / 2, y - thick / 2, thick, thick, c);
    }
  }
  // An arrow from (x0, y0) to (x1, y1) with a head of two strokes.
  void arrow(double x0, double y0, double x1, double y1, colour c) {
    line(x0, y0, x1, y1, c, 2);
    const double length = std::hypot(x1 - x0, y1 - y0);
    // Under a pixel there is no direction worth showing, and a length of 0 would divide by 0
    // below.
    if (length < 1) return;
    // The head shrinks with short arrows: a 6 pixel arrow gets 3, and from 14 pixels on it stays
    // at 7.
    const double ux = (x1 - x0) / length, uy = (y1 - y0) / length, head = std::min(7.0, length / 2);
    for (const double side : {-1.0, 1.0})
      line(x1, y1, x1 - head * (ux * 0.9 - side * uy * 0.45), y1 - head * (uy * 0.9 + side * ux * 0.45),
           c, 2);
  }
  void ellipse(double cx, double cy, double ax, double ay, colour c) {
    // Chords of 5 degrees each; the half-axes ax and ay lie along the picture's sides.
    constexpr int points = 72;
    for (int k = 0; k < points; ++k) {
      const double a = 2 * 3.141592653589793 * k / points, b = 2 * 3.141592653589793 * (k + 1) / points;
      line(cx + ax * std::cos(a), cy + ay * std::sin(a), cx + ax * std::cos(b),
           cy + ay * std::sin(b), c);
    }
  }
  // Text with its top left at (x, y); letters the font lacks are left blank.
  void text(int x, int y, std::string_view words, colour c) {
    // Bit 2 of a row is its leftmost cell, hence the shift by 2 - bit.
    for (const char letter : words) {
      for (const glyph& g : font)
        if (g.letter == letter)
          for (int row = 0; row < 5; ++row)
            for (int bit = 0; bit < 3; ++bit)
              if (g.rows[row] >> (2 - bit) & 1)
                box(x + bit * font_scale, y + row * font_scale, font_scale, font_scale, c);
      // Advances for a missing letter too, so text_width() holds for whatever the words contain.
      x += glyph_advance;
    }
  }
  static int text_width(std::string_view words) {
    // The last letter's blank column is left out: three letters take 3 * 8 - 2 = 22 pixels.
    return static_cast<int>(words.size()) * glyph_advance - font_scale;
  }
  // Moves the pixels out, so nothing may be drawn on this canvas afterwards.
  rgb_image take() { return std::move(image_); }

 private:
  rgb_image image_;
  int clip_[4];
};

}  // namespace slipkit::drawing
