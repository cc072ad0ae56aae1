/* slipgrid's job: the dialogue, the model on as many threads as the kit uses
   (the usable cores, at most FILL_THREAD_LIMIT), the file written as the grid
   is filled. Like the kit, it fills a page-aligned grid in ordinary pages,
   starts each thread on a usable core other than its own, and fills chunks of
   8 columns in order, which the main thread writes as soon as each is filled,
   filling the next free chunk while it waits. */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>

#include "standin.h"

static double strike, alpha, cs, sn;
static char kind[20];
static float* grid;
static int blocks;
enum { chunk_columns = 8, chunks = side / chunk_columns };
static atomic_int next_chunk;
static atomic_int filled[chunks];

static double profile(double d) { return atan(((d / 256) * PI) * alpha); }

static double distance(int r, int c, double theta) {
  const double x = c - 256, y = 256 - r;
  const double phi = (90 - strike) - ((theta * 180) / PI);
  const double rho = sqrt((x * x) + (y * y));
  return sin((phi * PI) / 180) * rho;
}

static void put(int r, int c, double d) {
  double a = 0, b = 0;
  if (kind[0] == 'n') b = profile(d);
  else if (kind[0] == 'r') b = profile(-d);
  else if (kind[1] == 'r') a = profile(d);
  else a = -profile(d);
  float* out = grid + ((size_t)c * side + r) * 3;
  out[0] = (float)((a * cs) + (b * sn));
  out[1] = (float)(((-a) * sn) + (b * cs));
  out[2] = 0.0f;
}

/* Columns [first, end), each step by step as in the kit: its atan2 calls, then
   its distances, then its displacements, so that the library calls of one step
   overlap in the processor. Rows 256 - k and 256 + k share one atan2. */
static void fill_columns(int first, int end) {
  double theta[side], d[side];
  for (int c = first; c < end; ++c) {
    for (int r = 0; r <= 256; ++r) theta[r] = atan2(256 - r, c - 256);
    for (int r = 257; r < side; ++r) theta[r] = -theta[side - r];
    for (int r = 0; r < side; ++r) d[r] = distance(r, c, theta[r]);
    for (int r = 0; r < side; ++r) put(r, c, d[r]);
  }
}

/* Fills the next free chunk; 0 when none is left. */
static int fill_next(void) {
  const int k = atomic_fetch_add(&next_chunk, 1);
  if (k >= chunks) return 0;
  fill_columns(k * chunk_columns, (k + 1) * chunk_columns);
  atomic_store_explicit(&filled[k], 1, memory_order_release);
  return 1;
}

static void* fill(void* unused) {
  (void)unused;
  while (fill_next()) {
  }
  return NULL;
}

int main(void) {
  fputs(" Fault types to choose from: \n"
        "    type = r : reverse thrust fault\n"
        "    type = n : normal fault\n"
        "    type = tr: transform right-lateral\n"
        "    type = tl: transform left-lateral\n\n"
        " What fault type? ", stdout);
  fflush(stdout);
  if (scanf("%19s", kind) != 1) fail("no fault type on standard input", 0);
  fputs(" What is the strike angle with respect to north? ", stdout);
  fflush(stdout);
  if (scanf("%lf", &strike) != 1) fail("no strike angle on standard input", 0);
  fputs(" What value of alpha (sets the depth) ? ", stdout);
  fflush(stdout);
  if (scanf("%lf", &alpha) != 1) fail("no alpha on standard input", 0);
  enum { page = 4096, buffer_bytes = (grid_bytes + page - 1) / page * page };
  grid = aligned_alloc(page, buffer_bytes);
  if (!grid) fail("cannot allocate the grid", errno);
  cs = cos(strike * PI / 180);
  sn = sin(strike * PI / 180);
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) CPU_ZERO(&mask);
  blocks = CPU_COUNT(&mask);
  if (blocks > FILL_THREAD_LIMIT) blocks = FILL_THREAD_LIMIT;
  if (blocks < 1) blocks = 1;
  const int here = sched_getcpu();
  int cpu = -1;
  pthread_t threads[FILL_THREAD_LIMIT];
  for (int k = 1; k < blocks; ++k) {
    do cpu = (cpu + 1) % CPU_SETSIZE;
    while (!CPU_ISSET(cpu, &mask) || cpu == here);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
    const int err = pthread_create(&threads[k], &attributes, fill, NULL);
    if (err != 0) fail("cannot start a thread", err);
    pthread_attr_destroy(&attributes);
  }
  char temp[64];
  const int fd = begin_replace("slipgrid.out", temp);
  enum { chunk_floats = chunk_columns * side * 3 };
  for (int k = 0; k < chunks; ++k) {
    while (!atomic_load_explicit(&filled[k], memory_order_acquire))
      if (!fill_next()) sched_yield();
    write_piece("slipgrid.out", fd, grid + (size_t)k * chunk_floats, chunk_floats * sizeof(float));
  }
  for (int k = 1; k < blocks; ++k) pthread_join(threads[k], NULL);
  finish_replace("slipgrid.out", fd, temp);
  return 0;
}
