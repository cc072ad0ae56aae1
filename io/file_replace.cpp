#include "slipkit/file_replace.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

[[noreturn]] void fail(const std::filesystem::path& target, std::string_view why) {
  throw std::runtime_error("cannot write " + quote_name(target.string()) + ": " + std::string(why));
}

[[noreturn]] void fail(const std::filesystem::path& target, int err) {
  fail(target, std::strerror(err != 0 ? err : EIO));
}

// ---- Removing the temporary file when a signal ends the run.

constexpr int cleanup_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};

// The temporary files' names while the files exist, for the handler; each
// points into a string that outlives its file. A slot each, since the slipkit
// tool's sweep replaces files on several threads at once.
std::array<std::atomic<const char*>, most_temporaries> pending_temporaries{};
static_assert(std::atomic<const char*>::is_always_lock_free);

// A replace takes a ticket before it makes its temporary file and gives it
// back once the file is gone, so that every temporary file has a slot: a
// replace beyond the slots waits for one rather than go unseen by a signal.
std::counting_semaphore<most_temporaries> free_slots(most_temporaries);

class slot_ticket {
 public:
  slot_ticket() { free_slots.acquire(); }
  ~slot_ticket() { free_slots.release(); }
  slot_ticket(const slot_ticket&) = delete;
  slot_ticket& operator=(const slot_ticket&) = delete;
};

// Puts `name` into a free slot; a ticket guarantees there is one.
std::atomic<const char*>* note_temporary(const char* name) {
  for (auto& slot : pending_temporaries) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, name)) return &slot;
  }
  return nullptr;
}

// Set once a cleanup signal has come: the process is ending.
std::atomic<bool> ending{false};
// How many threads are inside a `temporaries_held` stretch.
std::atomic<int> changing{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Parks a thread that must not go on while another ends the process.
[[noreturn]] void wait_for_the_end() {
  for (;;) pause();
}

extern "C" void remove_temporaries_and_die(int signal_number) {
  // One thread cleans up; a signal that reaches a second thread meanwhile
  // must neither end the process early nor clean up twice.
  if (ending.exchange(true)) wait_for_the_end();
  // A thread that is making a file or dropping a name finishes first: the
  // process ends the moment this handler is done, signals held or not.
  while (changing.load() != 0) sched_yield();
  for (const auto& slot : pending_temporaries)
    if (const char* name = slot.load()) unlink(name);
  // Raised at its default and then let through at once, while the other
  // cleanup signals stay held: the process ends by this signal, here, even
  // when another one is already pending.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : cleanup_signals) sigaddset(&set, sig);
  return set;
}

// Installed once, over the default action only: a signal the caller ignores
// (nohup, a background job) stays ignored, and a program's own handler stays.
void install_cleanup_handlers() {
  static const bool installed = [] {
    struct sigaction cleanup {};
    cleanup.sa_handler = remove_temporaries_and_die;
    cleanup.sa_mask = cleanup_set();
    for (const int sig : cleanup_signals) {
      struct sigaction current {};
      if (sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
          current.sa_handler == SIG_DFL)
        sigaction(sig, &cleanup, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// Holds the cleanup signals back while this thread makes a temporary file
// and notes it, or renames it and drops its name, so that the handler always
// knows which files exist; a handler on another thread waits for the stretch
// to end. A thread that would begin one once the process is ending stops.
class temporaries_held {
 public:
  temporaries_held() {
    const sigset_t set = cleanup_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    // Counted before `ending` is read: either the handler waits for this
    // stretch or this thread sees the end.
    ++changing;
    if (ending) {
      --changing;
      wait_for_the_end();
    }
  }
  ~temporaries_held() {
    --changing;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  temporaries_held(const temporaries_held&) = delete;
  temporaries_held& operator=(const temporaries_held&) = delete;

 private:
  sigset_t previous_;
};

// ---- Finding the file to replace.

struct resolved_target {
  std::filesystem::path path;
  bool exists;
  struct stat status;
};

// Follows a chain of symbolic links to the file they name, which need not
// exist yet; relative links count from their own folder.
resolved_target resolve(const std::filesystem::path& target) {
  const long system_limit = sysconf(_SC_SYMLOOP_MAX);
  const long max_links = system_limit > 0 ? system_limit : 40;  // Linux's own
  std::filesystem::path path = target;
  for (long links = 0;; ++links) {
    resolved_target found{path, true, {}};
    if (lstat(path.c_str(), &found.status) != 0) {
      if (errno != ENOENT) fail(target, errno);
      found.exists = false;
      return found;
    }
    if (!S_ISLNK(found.status.st_mode)) return found;
    if (links == max_links) fail(target, ELOOP);
    char link[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), link, sizeof link);
    if (length < 0) fail(target, errno);
    if (static_cast<std::size_t>(length) == sizeof link) fail(target, ENAMETOOLONG);
    path = path.parent_path() / std::string(link, static_cast<std::size_t>(length));
  }
}

// Runs `produce` with a sink that writes to `fd`: 0 or the errno of the
// first failed write; an exception from it passes on.
int write_content(int fd, const content_maker& produce) {
  return produce([fd](std::span<const std::byte> piece) { return write_fully(fd, piece); });
}

// A device or a FIFO has no content to keep and must not be replaced by a
// plain file: the bytes go into it. False, with `found` updated, when it has
// turned into a plain file since it was looked at.
bool write_into_special(const std::filesystem::path& target, resolved_target& found,
                        const content_maker& produce) {
  // O_NONBLOCK: a FIFO without a reader fails (ENXIO) instead of hanging.
  const int fd = open(found.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO && S_ISFIFO(found.status.st_mode))
    fail(target, "it is a FIFO that nobody is reading");
  if (fd < 0) fail(target, errno);
  int err = 0;
  if (fstat(fd, &found.status) != 0) err = errno;
  if (err == 0 && S_ISREG(found.status.st_mode)) {
    close(fd);
    return false;
  }
  if (err == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
  try {
    if (err == 0) err = write_content(fd, produce);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) fail(target, err);
  return true;
}

// A writable file in a folder that refuses new files is written as "wb"
// would write it, truncated and filled where it is; that is not atomic.
void write_in_place(const std::filesystem::path& target, const resolved_target& found,
                    const content_maker& produce) {
  const int fd = open(found.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail(target, errno);
  int err = 0;
  try {
    err = write_content(fd, produce);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) fail(target, err);
}

// 64 bits that differ from run to run and call to call. Random when the system
// gives randomness; the clock, the process and a count otherwise, which is
// still enough, since O_EXCL refuses a name that is taken.
std::uint64_t name_tag() {
  static std::atomic<std::uint64_t> count{0};
  std::uint64_t tag = 0;
  if (getrandom(&tag, sizeof tag, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof tag)) return tag;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                           static_cast<std::uint64_t>(now.tv_nsec);
  return nanoseconds ^ (static_cast<std::uint64_t>(getpid()) << 40) ^
         (++count * 0x9E3779B97F4A7C15u);
}

// A hidden name beside the file that no other run can share: O_EXCL makes the
// create fail rather than reuse a file that exists. The file's own name is cut
// where the whole would pass the system's limit for a name.
std::string temporary_name(const std::filesystem::path& file) {
  char suffix[18];
  std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(name_tag()));
  const std::string own = file.filename().string();
  std::string name = ".";  // built in steps: GCC 12 warns falsely on "." + string
  name.append(own, 0, std::min(own.size(), std::size_t{NAME_MAX} - 1 - (sizeof suffix - 1)));
  name += suffix;
  return (file.parent_path() / name).string();
}

}  // namespace

void replace_file(const std::filesystem::path& target, std::span<const std::byte> bytes) {
  replace_file_as_made(target, [bytes](const content_sink& sink) { return sink(bytes); });
}

void replace_file_as_made(const std::filesystem::path& target, const content_maker& produce) {
  replace_file_by_name(target, nullptr, produce);
}

void replace_file_by_name(const std::filesystem::path& target, const content_filler& fill,
                          const content_maker& produce) {
  install_cleanup_handlers();
  // Asked through the links first: a link such as /dev/stdout or
  // /proc/self/fd/1 to a pipe names no path to resolve, yet the system opens it.
  resolved_target through{target, true, {}};
  if (stat(target.c_str(), &through.status) == 0 && !S_ISREG(through.status.st_mode) &&
      !S_ISDIR(through.status.st_mode) && write_into_special(target, through, produce))
    return;
  resolved_target found = resolve(target);
  if (found.exists && S_ISDIR(found.status.st_mode)) fail(target, EISDIR);
  if (found.exists && !S_ISREG(found.status.st_mode) &&
      write_into_special(target, found, produce))
    return;
  // A file the user could not open for writing is not replaced either: the
  // replace must not make it writable, nor hand it to a new owner.
  if (found.exists && faccessat(AT_FDCWD, found.path.c_str(), W_OK, AT_EACCESS) != 0)
    fail(target, errno);

  const slot_ticket ticket;
  std::string temp;
  std::atomic<const char*>* pending = nullptr;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = temporary_name(found.path);
    int err = 0;
    {
      // Nothing in here may allocate: a handler on another thread waits for
      // the stretch, and it may have stopped its thread inside malloc.
      const temporaries_held held;
      // Owner-only until the old file's bits are copied; a new file gets the
      // usual 0666 less the umask.
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, found.exists ? 0600 : 0666);
      if (fd >= 0) pending = note_temporary(temp.c_str());
      else err = errno;
    }
    if (fd < 0 && found.exists && (err == EACCES || err == EPERM))
      return write_in_place(target, found, produce);
    if (fd < 0 && (err != EEXIST || attempt == 100)) fail(target, err);
  }

  if (found.exists) {
    // Owner first: a change of owner may clear mode bits. Only root may give
    // the file to someone else, so a refusal is no error; nor is a folder
    // that keeps no modes, where the file stays owner-only, never wider.
    [[maybe_unused]] int ignored = fchown(fd, found.status.st_uid, found.status.st_gid);
    ignored = fchmod(fd, found.status.st_mode & 0777);
  }
  int err = 0;
  std::exception_ptr thrown;
  try {
    err = fill ? fill(temp) : write_content(fd, produce);
  } catch (...) {
    thrown = std::current_exception();
  }
  if (close(fd) != 0 && err == 0) err = errno;
  {
    const temporaries_held held;
    if (err == 0 && !thrown && std::rename(temp.c_str(), found.path.c_str()) != 0) err = errno;
    if (err != 0 || thrown) unlink(temp.c_str());
    if (pending) *pending = nullptr;
  }
  if (thrown) std::rethrow_exception(thrown);
  if (err != 0) fail(target, err);
}

int through_system_temporary(const content_filler& fill, const content_sink& sink) {
  std::error_code no_folder;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(no_folder);
  if (no_folder) return no_folder.value();
  std::string name = (folder / ".slipkit-grid.XXXXXX").string();
  const int descriptor = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) return errno;
  struct held_temporary {
    int descriptor;
    const std::string& name;
    ~held_temporary() {
      close(descriptor);
      unlink(name.c_str());
    }
  } held{descriptor, name};
  if (const int error = fill(name)) return error;
  std::vector<std::byte> piece(std::size_t{1} << 20);
  while (true) {
    const ssize_t got = read(descriptor, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (const int error = sink(std::span(piece).first(static_cast<std::size_t>(got))))
      return error;
  }
}

}  // namespace slipkit
