/* One timed run of a program, for bench_runs:

     launch PROGRAM [ARGUMENT]...

   forks, runs PROGRAM in the child with the standard streams and the CPU
   affinity it was given, reaps it with wait4 and writes one line to file
   descriptor 3: the wait status, the seconds from the fork to the reaping, and
   the child's peak resident size in kilobytes. Linux carries the peak resident
   size of the parent at the fork into the child's own, across exec; this
   launcher is small and static, so the figure is the program's own give or
   take the launcher's few pages, not the size of the benchmark that started it.
   Exits 0 once the line is written, 1 on a failure of its own, 2 for a usage
   error. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { report_fd = 3 };

/* Says `launch: what` (and the reason for error number `err`, unless 0) in
   one write, and exits with `status`. */
static void fail(const char* what, int err, int status) {
  char line[200];
  const int n = snprintf(line, sizeof line, "launch: %s%s%s\n", what, err ? ": " : "",
                         err ? strerror(err) : "");
  if (n > 0) (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  _exit(status);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: launch PROGRAM [ARGUMENT]...", 0, 2);
  if (fcntl(report_fd, F_SETFD, FD_CLOEXEC) != 0) fail("file descriptor 3 is not open", errno, 1);
  const double start = now();
  const pid_t child = fork();
  if (child < 0) fail("cannot fork", errno, 1);
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) fail("wait4 failed", errno, 1);
  const double seconds = now() - start;
  char line[100];
  const int n = snprintf(line, sizeof line, "%d %.9f %ld\n", status, seconds, usage.ru_maxrss);
  if (write(report_fd, line, (size_t)n) != n) fail("cannot write the report", errno, 1);
  return 0;
}
