/*
 * Draws radar maps and station motions onto a canvas and returns its pixels. Both drawings first
 * find the extent of the places in km and derive one km_per_pixel from it, then a round limit for
 * the values from round_up, and only then draw, later strokes covering earlier ones. North is up
 * in both, so a growing y in km becomes a shrinking row on the picture. Values come in metres and
 * are labelled in cm on the maps and in mm on the arrows' legend.
 */
#include "slipkit/plot.hpp"

#include "slipkit/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace slipkit {

namespace {

using namespace drawing;

constexpr colour gray{200, 200, 200};
constexpr colour cold{33, 102, 172}, warm{178, 24, 43};

// 1, 2 or 5 times a power of ten, at least the value (1 for none).
double round_up(double value) {
  // Written as a negation so that NaN lands here too; the 1 keeps callers that divide by the
  // result away from zero when all values are 0.
  if (!(value > 0) || !std::isfinite(value)) return 1;
  const double decade = std::pow(10.0, std::floor(std::log10(value)));
  // The small tolerance keeps a value that rounding error left a hair above 2 at 2 instead of
  // sending it to 5. The result can thus lie a hair below the value.
  for (const double step : {1.0, 2.0, 5.0, 10.0})
    if (step * decade >= value * (1 - 1e-12)) return step * decade;
  return 10 * decade;
}

// The largest of 1, 2 or 5 times a power of ten at most the value.
double round_down(double value) {
  // Steps down once from the round number above: 30 goes up to 50 and back to 20, 15 to 20 and
  // back to 10, 7 to 10 and back to 5. The mantissa is compared with 4 and 1.5 because it may not
  // be exactly 5, 2 or 1.
  const double up = round_up(value);
  if (up <= value) return up;
  const double decade = std::pow(10.0, std::floor(std::log10(up)));
  const double mantissa = up / decade;
  return mantissa > 4 ? 2 * decade : mantissa > 1.5 ? decade : decade / 2;
}

// Gray is kept for NaN, as white already means zero. Values beyond the limit take the full end
// colour.
colour diverging(double value, double limit) {
  if (std::isnan(value)) return gray;
  const double t = std::clamp(value / limit, -1.0, 1.0);
  const colour end = t < 0 ? cold : warm;
  const double a = std::abs(t);
  const auto mix = [&](std::uint8_t e, std::uint8_t w) {
    // The difference is negative for a channel darker than white: halfway to warm, red is 255 -
    // 38.5, rounded to 217.
    return static_cast<std::uint8_t>(std::lround(w + a * (e - w)));
  };
  return {mix(end.r, 255), mix(end.g, 255), mix(end.b, 255)};
}

void north_arrow(canvas& c, int x, int y) {
  c.text(x - 2, y, "N", black);
  c.arrow(x + 1, y + text_height + 28, x + 1, y + text_height + 4, black);
}

// A bar of a round length near a quarter of the width, and its label.
void scale_bar(canvas& c, int x, int y, double km_per_pixel, int width) {
  // With 320 pixels at 0.3 km each, a quarter is 24 km, which becomes a bar of 20 km, 67 pixels
  // long.
  const double km = round_down(width / 4.0 * km_per_pixel);
  const int length = static_cast<int>(std::lround(km / km_per_pixel));
  char buffer[32];
  std::string label(tick_text(km, buffer));
  label += " KM";
  c.text(x, y, label, black);
  c.box(x, y + text_height + 3, length, 3, black);
}

}  // namespace

std::string_view tick_text(double value, char (&buffer)[32]) {
  // Negative zero equals 0, so this assignment drops its sign.
  if (value == 0) value = 0;  // no "-0"
  // The returned view points into the caller's buffer and lasts only until that buffer is reused
  // or gone.
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

rgb_image draw_map_panels(const map_panels& map) {
  constexpr int margin = 20, gap = 16, title = 20, longest = 320, bar = 14;
  const std::size_t C = map.columns, R = map.rows;
  // The pixels' places as an affine map of (column, row), from three corners.
  const double x0 = map.x[0], y0 = map.y[0];
  // Indices of the first row's last pixel and the last row's first; their sum is the last pixel.
  // The map needs at least one pixel, or these would wrap around.
  const std::size_t right = C - 1, bottom = (R - 1) * C;
  // (ax, ay) is the step in km from one column to the next and (bx, by) from one row to the next.
  // A single column or row has no step to measure and gets 1 km east or south, so that one lone
  // pixel still gives a det of -1 and can be divided by.
  const double ax = C > 1 ? (map.x[right] - x0) / double(C - 1) : 1,
               ay = C > 1 ? (map.y[right] - y0) / double(C - 1) : 0;
  const double bx = R > 1 ? (map.x[bottom] - x0) / double(R - 1) : 0,
               by = R > 1 ? (map.y[bottom] - y0) / double(R - 1) : -1;
  const double det = ax * by - ay * bx;
  double xmin = x0, xmax = x0, ymin = y0, ymax = y0;
  for (const std::size_t k : {std::size_t{0}, right, bottom, bottom + right}) {
    xmin = std::min(xmin, map.x[k]), xmax = std::max(xmax, map.x[k]);
    ymin = std::min(ymin, map.y[k]), ymax = std::max(ymax, map.y[k]);
  }
  // The corners are pixel centres, so the frame grows by half the longer step to take in the outer
  // halves.
  const double pad = std::max(std::hypot(ax, ay), std::hypot(bx, by)) / 2;
  xmin -= pad, xmax += pad, ymin -= pad, ymax += pad;
  const double km_per_pixel = std::max(xmax - xmin, ymax - ymin) / longest;
  const int w = std::max(1, static_cast<int>(std::ceil((xmax - xmin) / km_per_pixel)));
  const int h = std::max(1, static_cast<int>(std::ceil((ymax - ymin) / km_per_pixel)));

  double largest = 0;
  for (const double v : map.data)
    if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
  // Taken from the data alone and used for every panel, so equal colours mean equal motion; a
  // larger model or residual value saturates.
  const double limit_cm = round_up(largest * 100);

  // A model must come with a residual, since both panels are then read pixel by pixel.
  const bool alone = map.model.empty();
  const int count = alone ? 1 : 3;
  const int width = 2 * margin + count * w + (count - 1) * gap;
  const int bar_top = margin + title + h + 16;
  const int height = bar_top + bar + 6 + text_height + margin;
  canvas c(width, height);
  const std::span<const double> panels[] = {map.data, map.model, map.residual};
  const char* titles[] = {alone ? "LEAVES" : "DATA", "MODEL", "RESIDUAL"};
  // A map pixel's corner (column, row) on the picture, from a panel's corner.
  const auto on_picture = [&](double column, double row, int left, int top) {
    // Whole numbers are pixel centres, so a corner lies half a step before them.
    const double X = x0 + (column - 0.5) * ax + (row - 0.5) * bx;
    const double Y = y0 + (column - 0.5) * ay + (row - 0.5) * by;
    return std::pair{left + (X - xmin) / km_per_pixel, top + (ymax - Y) / km_per_pixel};
  };
  for (int p = 0; p < count; ++p) {
    const int left = margin + p * (w + gap), top = margin + title;
    c.text(left + (w - canvas::text_width(titles[p])) / 2, margin, titles[p], black);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        // The centre of the picture's pixel, in km from the first map pixel.
        const double X = xmin + (i + 0.5) * km_per_pixel - x0;
        const double Y = ymax - (j + 0.5) * km_per_pixel - y0;
        // Solves X = column * ax + row * bx and Y = column * ay + row * by for the nearest map
        // pixel. With steps of 1 km east and 1 km south, X = 2.2 and Y = -3.4 give column 2 and
        // row 3.
        const double column = std::round((X * by - Y * bx) / det);
        const double row = std::round((ax * Y - ay * X) / det);
        // Tested as doubles, before the casts, because a negative number cannot be cast to an
        // unsigned index. Picture pixels outside a turned map keep the background.
        if (!(column >= 0 && row >= 0 && column < double(C) && row < double(R))) continue;
        const double value = panels[p][std::size_t(row) * C + std::size_t(column)];
        c.set(left + i, top + j, diverging(value * 100, limit_cm));
      }
    // A square may reach past the map's last row or column; clipping keeps its outline out of the
    // next panel. The clip must end before the frame and the labels are drawn.
    c.clip(left, top, w, h);
    for (const pixel_square& q : map.squares) {
      const double r0 = double(q.row), c0 = double(q.column), n = double(q.size);
      const auto a = on_picture(c0, r0, left, top), b = on_picture(c0 + n, r0, left, top);
      const auto d = on_picture(c0 + n, r0 + n, left, top), e = on_picture(c0, r0 + n, left, top);
      c.line(a.first, a.second, b.first, b.second, black);
      c.line(b.first, b.second, d.first, d.second, black);
      c.line(d.first, d.second, e.first, e.second, black);
      c.line(e.first, e.second, a.first, a.second, black);
    }
    c.unclip();
    c.frame(left, top, w, h, black);
  }
  north_arrow(c, margin + w - 14, margin + title + 6);
  scale_bar(c, margin + 8, margin + title + h - text_height - 14, km_per_pixel, w);

  // The colour bar, its ticks at -limit, -limit/2, 0, limit/2 and limit, in cm.
  const int bar_left = margin, bar_width = width - 2 * margin - canvas::text_width(" CM") - 4;
  for (int i = 0; i < bar_width; ++i)
    c.box(bar_left + i, bar_top, 1, bar,
          diverging((2.0 * (i + 0.5) / bar_width - 1) * limit_cm, limit_cm));
  c.frame(bar_left, bar_top, bar_width, bar, black);
  for (int k = 0; k <= 4; ++k) {
    // Scaled by bar_width - 1 so that the last tick stands on the bar's last column, not beside
    // it.
    const int at = bar_left + static_cast<int>(std::lround(k / 4.0 * (bar_width - 1)));
    c.box(at, bar_top + bar, 1, 4, black);
    char buffer[32];
    const std::string_view label = tick_text((k - 2) / 2.0 * limit_cm, buffer);
    // Labels are centred on their ticks but pushed inwards where they would leave the picture.
    const int label_left = std::clamp(at - canvas::text_width(label) / 2, 0,
                                      width - canvas::text_width(label));
    c.text(label_left, bar_top + bar + 6, label, black);
  }
  c.text(bar_left + bar_width + 6, bar_top + 2, "CM", black);
  return c.take();
}

rgb_image draw_station_arrows(std::span<const station_arrow> stations) {
  constexpr int side = 640, margin = 40;
  // At least one station is needed, as the first one starts the extent.
  double xmin = stations[0].x, xmax = xmin, ymin = stations[0].y, ymax = ymin, largest = 0,
         largest_up = 0;
  for (const station_arrow& s : stations) {
    xmin = std::min(xmin, s.x), xmax = std::max(xmax, s.x);
    ymin = std::min(ymin, s.y), ymax = std::max(ymax, s.y);
    for (const double m : {std::hypot(s.east, s.north), std::hypot(s.model_east, s.model_north)})
      if (std::isfinite(m)) largest = std::max(largest, m);
    for (const double u : {s.up, s.model_up})
      if (std::isfinite(u)) largest_up = std::max(largest_up, std::abs(u));
  }
  // The floor of 1 km gives a single station a span to divide by; the factor 1.2 leaves a tenth of
  // room on each side.
  const double span = std::max({xmax - xmin, ymax - ymin, 1.0}) * 1.2;
  const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
  const double km_per_pixel = span / (side - 2 * margin);
  // The legend's motion reaches 60 pixels; so do the largest arrows, about.
  const double legend = round_up(std::max(largest, largest_up));
  // Horizontal and vertical motion share this scale: a largest motion of 0.034 m makes the legend
  // 0.05 m, so that motion is drawn about 41 pixels long.
  const double pixels_per_m = 60 / legend;
  const auto px = [&](double x) { return side / 2.0 + (x - cx) / km_per_pixel; };
  const auto py = [&](double y) { return side / 2.0 - (y - cy) / km_per_pixel; };
  canvas c(side, side);
  c.frame(margin / 2, margin / 2, side - margin, side - margin, black);
  for (const station_arrow& s : stations) {
    const double x = px(s.x), y = py(s.y);
    const double ex = x + s.east * pixels_per_m, ey = y - s.north * pixels_per_m;
    if (std::isfinite(s.sigma_east) && std::isfinite(s.sigma_north))
      c.ellipse(ex, ey, s.sigma_east * pixels_per_m, s.sigma_north * pixels_per_m, black);
    // The model goes first so that the observed arrow stays visible where the two overlap.
    c.arrow(x, y, x + s.model_east * pixels_per_m, y - s.model_north * pixels_per_m, red);
    c.arrow(x, y, ex, ey, black);
    if (std::isfinite(s.up)) {
      // Upward motion rises from the station and downward motion hangs below it. The box starts at
      // the higher end, and its height is at least 1 pixel so that a tiny motion still shows.
      const double top = y - s.up * pixels_per_m;
      c.box(static_cast<int>(x) + 4, static_cast<int>(std::min(y, top)), 3,
            std::max(1, static_cast<int>(std::abs(top - y))), black);
    }
    if (std::isfinite(s.model_up)) {
      const double top = y - s.model_up * pixels_per_m;
      c.box(static_cast<int>(x) + 8, static_cast<int>(std::min(y, top)), 3,
            std::max(1, static_cast<int>(std::abs(top - y))), red);
    }
    c.box(static_cast<int>(x) - 2, static_cast<int>(y) - 2, 5, 5, black);
  }
  // The legend: an arrow of the legend's motion, in mm.
  char buffer[32];
  std::string label(tick_text(legend * 1000, buffer));
  label += " MM";
  const int lx = margin, ly = side - margin - 10;
  c.arrow(lx, ly, lx + 60, ly, black);
  c.text(lx + 68, ly - text_height / 2, label, black);
  north_arrow(c, side - margin - 10, margin);
  scale_bar(c, side - margin - side / 4 - 10, side - margin - text_height - 14, km_per_pixel,
            side - 2 * margin);
  return c.take();
}

}  // namespace slipkit
