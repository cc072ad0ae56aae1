/* What the stand-ins share: the kit's constants and truncation rule, a
   read-only map of the grid file, the TIFF headers, and the safe replace done
   with the fewest calls (a new file beside the target, one write, a rename). */
#ifndef STANDIN_H
#define STANDIN_H

#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* program_invocation_short_name */
#endif
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { side = 512, points = side * side, grid_bytes = points * 12, pixels = points };
#define PI 3.14159265359

/* Says `program: what` (and the reason for error number `err`, unless 0) in
   one write, and exits with 1. */
static inline void fail(const char* what, int err) {
  char line[200];
  const int n = snprintf(line, sizeof line, "%s: %s%s%s\n", program_invocation_short_name, what,
                         err ? ": " : "", err ? strerror(err) : "");
  if (n > 0) (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  exit(1);
}

static inline int32_t real_to_int(double x) {
  if (!(fabs(x) < 9223372036854775808.0)) return 0;
  return (int32_t)(uint32_t)(int64_t)x;
}

/* The grid's floats, u v w per record, column-major. The host is little-endian. */
static inline const float* map_grid(void) {
  const int fd = open("slipgrid.out", O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail("cannot read slipgrid.out", errno);
  if (!S_ISREG(st.st_mode) || st.st_size != grid_bytes) fail("slipgrid.out is no whole grid", 0);
  void* map = mmap(NULL, grid_bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) fail("cannot map slipgrid.out", errno);
  close(fd);
  return map;
}

static inline void write_failed(const char* target) {
  const int err = errno;
  char what[100];
  snprintf(what, sizeof what, "cannot write %s", target);
  fail(what, err);
}

/* The safe replace in steps: a new file beside the target, written in one or
   more writes, then renamed over the target. */
static inline int begin_replace(const char* target, char temp[64]) {
  snprintf(temp, 64, ".%s.%ld", target, (long)getpid());
  const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) write_failed(target);
  return fd;
}
static inline void write_piece(const char* target, int fd, const void* bytes, size_t size) {
  if (write(fd, bytes, size) != (ssize_t)size) write_failed(target);
}
static inline void finish_replace(const char* target, int fd, const char* temp) {
  if (close(fd) != 0 || rename(temp, target) != 0) write_failed(target);
}

static inline void replace(const char* target, const void* bytes, size_t size) {
  char temp[64];
  const int fd = begin_replace(target, temp);
  write_piece(target, fd, bytes, size);
  finish_replace(target, fd, temp);
}

static inline uint8_t* put16(uint8_t* at, uint32_t v) {
  at[0] = (uint8_t)v;
  at[1] = (uint8_t)(v >> 8);
  return at + 2;
}
static inline uint8_t* put32(uint8_t* at, uint32_t v) { return put16(put16(at, v & 0xFFFF), v >> 16); }

/* The header of the grayscale (174 bytes) or palette (186 bytes) file; returns
   the end of it. */
static inline uint8_t* put_tiff_header(uint8_t* at, int palette) {
  const uint32_t entries = palette ? 13 : 12;
  const uint32_t xres = 8 + 2 + 12 * entries + 4, yres = xres + 8, header = yres + 8;
  const uint32_t raster = header + (palette ? 1536 : 0);
  const uint32_t e[13][4] = {
      {254, 4, 1, 0},       {256, 3, 1, 512},        {257, 3, 1, 512},
      {258, 3, 1, 8},       {259, 3, 1, 1},          {262, 3, 1, palette ? 3 : 1},
      {273, 3, 1, raster},  {278, 3, 1, 512},        {279, 4, 1, pixels},
      {282, 5, 1, xres},    {283, 5, 1, yres},       {296, 3, 1, 1},
      {320, 3, 768, header},
  };
  at = put32(put16(put16(at, 'I' | ('I' << 8)), 42), 8);
  at = put16(at, entries);
  for (uint32_t i = 0; i < entries; ++i) at = put32(put32(put16(put16(at, e[i][0]), e[i][1]), e[i][2]), e[i][3]);
  at = put32(at, 0);
  for (int i = 0; i < 4; ++i) at = put32(at, 1);
  return at;
}

/* The arrows of the kit's picture into pixels, the samples kept by keep(). */
static inline void draw_arrows(const float* grid, uint8_t* image, int (*keep)(void)) {
  memset(image, 1, pixels);
  for (int R = 25; R < side; R += 25)
    for (int C = 25; C < side; C += 25) {
      if (!keep()) continue;
      const float* d = grid + ((size_t)C * side + (size_t)R) * 3;
      const double s = (double)d[0] / 20 / (PI / 2) * 20, t = (double)d[1] / 20 / (PI / 2) * 20;
      int row = R, column = C;
      for (int k = 1; k <= 20; ++k) {
        row = real_to_int(R + k * s);
        column = real_to_int(C + k * t);
        row = row < 2 ? 2 : row > 510 ? 510 : row;
        column = column < 2 ? 2 : column > 510 ? 510 : column;
        image[row * side + column] = 255;
      }
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) image[(row + i) * side + column + j] = 255;
    }
}

#endif
