/* arrowmap's job: map the grid, draw every arrow, one write. */
#include "standin.h"

static int every(void) { return 1; }

int main(void) {
  static uint8_t file[174 + pixels];
  const float* grid = map_grid();
  draw_arrows(grid, put_tiff_header(file, 0), every);
  replace("arrowmap.tif", file, sizeof file);
  return 0;
}
