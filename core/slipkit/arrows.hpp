// The arrow picture: the displacement at a 20 x 20 sample of the lattice, each
// sample an arrow of 20 dots and a 3 x 3 tip, white (255) on near-black (1).
#pragma once

#include <cstdint>
#include <optional>

#include "slipkit/grid.hpp"
#include "slipkit/image.hpp"

namespace slipkit {

// The sample lattice: rows and columns 25, 50, ..., 500.
inline constexpr int sample_first = 25;
inline constexpr int sample_step = 25;
inline constexpr int arrow_dots = 20;
inline constexpr int dot_min = 2;    // dots stay in rows and columns 2..510,
inline constexpr int dot_max = 510;  // so a tip block never leaves the picture
inline constexpr std::uint8_t arrow_pixel = 255;
inline constexpr std::uint8_t background_pixel = 1;

// The displacement that reaches 20 pixels in the classic pictures.
inline constexpr double classic_reach = pi / 2;

// Paints one arrow from the lattice point (row R, column C): 20 dots along
// (u, v), a component of `reach` reaching 20 pixels, then a 3 x 3 tip.
void draw_arrow(image8& image, int R, int C, double u, double v, double reach = classic_reach);

// Fills the image with the background, then, for each sample in lattice order
// (rows outside), asks `keep` once and draws the sample's arrow when it says
// so, a horizontal motion of `reach` reaching 20 pixels.
template <class Keep>
void render_arrows(const grid_view& grid, image8& image, Keep&& keep,
                   double reach = classic_reach) {
  image.pixels.fill(background_pixel);
  for (int R = sample_first; R < lattice_side; R += sample_step)
    for (int C = sample_first; C < lattice_side; C += sample_step) {
      if (!keep()) continue;
      const disp_vector d = grid.at(R, C);
      draw_arrow(image, R, C, d.u, d.v, reach);
    }
}

// Every sample's arrow.
inline void render_arrows(const grid_view& grid, image8& image) {
  render_arrows(grid, image, [] { return true; });
}

// The largest horizontal motion sqrt(u^2 + v^2) over the sample lattice,
// leaving out values that are not finite; 0 for a grid at rest.
double largest_sample_motion(const grid_view& grid);

// The least of 1, 2 and 5 times a power of ten that is at least `motion`: an
// arrow scale a reader can take in ("this arrow = 50 cm"). 1 for a motion that
// is 0 or not finite.
double round_scale(double motion);

// Whether arrows of `reach` (see render_arrows) would be no picture: every
// moving sample's arrow longer than the picture's side, so that they run off
// it into one blob (the reach must be at least the bound), or the longest
// under a pixel (at most the bound). Nothing when they show, or nothing moves.
std::optional<length_bound> arrow_reach_refusal(const grid_view& grid, double reach);

// The kit's own pseudo-random sequence; it always starts from the same state,
// so a fraction always keeps the same samples. No other generator will do.
class lcg_rand {
 public:
  int operator()() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 32767);
  }

 private:
  std::uint32_t state_ = 1;
};

// The keep test of the thinned picture: one draw per call, kept when
// draw / 32768 is at most the fraction (so a negative fraction keeps none,
// 1 or more keeps all).
class keep_by_fraction {
 public:
  explicit keep_by_fraction(double fraction) : fraction_(fraction) {}
  bool operator()() { return !(rand_() / 32768.0 > fraction_); }

 private:
  double fraction_;
  lcg_rand rand_;
};

}  // namespace slipkit
