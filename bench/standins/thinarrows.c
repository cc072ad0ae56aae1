/* thinarrows' job: ask the fraction, map the grid, draw the kept arrows, one write. */
#include "standin.h"

static double fraction;
static uint32_t state = 1;

static int keep(void) {
  state = state * 214013u + 2531011u;
  return !((int)((state >> 16) & 32767) / 32768.0 > fraction);
}

int main(void) {
  static uint8_t file[174 + pixels];
  fputs("What fraction of points do you want to keep? ", stdout);
  fflush(stdout);
  if (scanf("%lf", &fraction) != 1) fail("no fraction of points to keep on standard input", 0);
  const float* grid = map_grid();
  draw_arrows(grid, put_tiff_header(file, 0), keep);
  replace("arrowmap.tif", file, sizeof file);
  return 0;
}
