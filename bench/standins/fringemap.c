/* fringemap's job: map the grid, the phase of every pixel, the colour map, one write. */
#include "standin.h"

int main(void) {
  static uint8_t file[186 + 1536 + pixels];
  const float* grid = map_grid();
  uint8_t* map = put_tiff_header(file, 1);
  for (int i = 0; i < 256; ++i) {
    int rgb[3];
    /* Cyan at 0 turns to yellow at 85, magenta near 170 and back towards cyan at 255, so the wrap
       from 255 to 0 shows no jump in colour. */
    if (i <= 85) rgb[0] = 3 * i, rgb[1] = 255, rgb[2] = 3 * (85 - i);
    else if (i <= 170) rgb[0] = 255, rgb[1] = 3 * (170 - i), rgb[2] = 3 * (i - 86);
    else rgb[0] = 3 * (255 - i), rgb[1] = 3 * (i - 171), rgb[2] = 255;
    for (int k = 0; k < 3; ++k) put16(map + 512 * k + 2 * i, (uint32_t)rgb[k] << 8);
  }
  uint8_t* raster = map + 1536;
  /* The scale makes pi/2 into 1024, and the cast to a byte keeps the rest modulo 256, so colours
     repeat every pi/8. */
  for (int c = 0; c < side; ++c)
    for (int r = 0; r < side; ++r)
      raster[r * side + c] = (uint8_t)real_to_int(grid[((size_t)c * side + r) * 3 + 1] / (PI / 2) * 64 * 16);
  replace("fringemap.tif", file, sizeof file);
  return 0;
}
