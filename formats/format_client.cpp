#include "slipkit/format_client.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "slipkit/quote.hpp"

extern char** environ;

namespace slipkit {

namespace {

constexpr int worker_socket = 3;  // the worker's end, as it expects it

std::filesystem::path worker_path() {
  if (const char* named = std::getenv(worker_variable); named && *named) return named;
  std::error_code failed;
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/exe", failed).parent_path();
  const std::filesystem::path installed = folder / "../libexec/slipkit/slipkit-formats";
  if (access(installed.c_str(), X_OK) == 0) return installed;
  return folder / "slipkit-formats";
}

// One running worker and the tool's end of its socket.
class worker {
 public:
  worker() {
    int ends[2], errors[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fail_to_start(errno);
    socket_ = ends[0];
    // Non-blocking, so that a library that prints more than the pipe holds
    // loses its lines instead of stopping the worker.
    if (pipe2(errors, O_CLOEXEC | O_NONBLOCK) != 0) {
      const int error = errno;
      close(ends[0]);
      close(ends[1]);
      fail_to_start(error);
    }
    errors_ = errors[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What the libraries print goes to /dev/null or, on standard error, to a
    // pipe the tool reads only to tell why a worker ended.
    for (int fd = 0; fd <= 1; ++fd)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_adddup2(&actions, ends[1], worker_socket);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The replace's signal handlers are the tool's: the worker starts with defaults.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::string path = worker_path().string();
    char* const argv[] = {const_cast<char*>("slipkit-formats"), nullptr};
    const int error = posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    close(errors[1]);
    if (error != 0) {
      close(socket_);
      close(errors_);
      if (error == ENOMEM || error == EAGAIN) throw std::bad_alloc();
      throw std::runtime_error("cannot start " + quote_answer(path) + ": " + std::strerror(error));
    }
  }
  worker(const worker&) = delete;
  worker& operator=(const worker&) = delete;

  // Closing the socket ends the worker's loop.
  ~worker() { end(); }

  // Closes the socket, so that the worker ends, without waiting for it: for a
  // process that is ending too (init reaps the worker), whose every job the
  // worker has answered, and its teardown would only hold up the exit.
  void leave() {
    if (pid_ < 0) return;
    close(socket_);
    close(errors_);
    pid_ = -1;
  }

  // Closes the socket and reaps the worker; returns its wait status.
  int end() {
    int status = 0;
    if (pid_ < 0) return status;
    close(socket_);
    close(errors_);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  // Sends a request whose reply nobody waits for: the next call takes it
  // first and drops it (a failed job among them fails again as the job it
  // prepared).
  void post(std::span<const std::byte> request, message_tail tail = {}) {
    if (send_message(socket_, request, tail) == 0) ++unanswered_;
  }

  // The reply, or nothing when the worker ended without one.
  std::optional<std::vector<std::byte>> call(std::span<const std::byte> request,
                                             message_tail tail) {
    last_said_.clear();
    std::vector<std::byte> reply;
    bool answered = true;
    for (; answered && unanswered_ > 0; --unanswered_)
      answered = receive_message(socket_, reply) == 0;
    answered = answered && send_message(socket_, request, tail) == 0 &&
               receive_message(socket_, reply) == 0;
    read_errors();
    if (!answered) return std::nullopt;
    return reply;
  }

  // The last line the worker wrote on its standard error during the last call.
  const std::string& last_said() const { return last_said_; }

 private:
  [[noreturn]] static void fail_to_start(int error) {
    if (error == ENOMEM || error == ENFILE || error == EMFILE) throw std::bad_alloc();
    throw std::runtime_error(std::string("cannot start the format worker: ") +
                             std::strerror(error));
  }

  // Takes what is in the error pipe, keeping its last complete or final line.
  void read_errors() {
    char buffer[4096];
    std::string text;
    for (ssize_t n; (n = read(errors_, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) last_said_ = text.substr(text.rfind('\n') + 1);
  }

  int socket_ = -1;
  int errors_ = -1;
  pid_t pid_ = -1;
  int unanswered_ = 0;
  std::string last_said_;
};

// Whether a line says that memory or address space ran out: the worker's own
// last words, the loader's "failed to map segment", "Cannot allocate memory",
// HDF5's and others'.
bool says_out_of_memory(std::string_view line) {
  for (const std::string_view sign : {"failed to map segment", "Cannot allocate memory",
                                      "out of memory", "Out of memory", "memory allocation"})
    if (line.find(sign) != std::string_view::npos) return true;
  return false;
}

// Signals that the process raises on itself when its code goes wrong, as
// against those another process (or the OOM killer) sends it.
bool is_crash(int signal) {
  for (const int crash : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
    if (signal == crash) return true;
  return false;
}

// How a worker that ended without an answer ended, from its wait status and
// its last line on standard error. Memory is blamed only when a line says so:
// the signal the OOM killer sends is the one anybody's kill sends.
[[noreturn]] void throw_death(int status, const std::string& said) {
  if (says_out_of_memory(said)) throw std::bad_alloc();
  std::string how;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = sigabbrev_np(signal);
    const std::string number =
        std::to_string(signal) + (name ? std::string(" (SIG") + name + ")" : std::string());
    how = is_crash(signal) ? "the format worker crashed with signal " + number
                           : "the format worker was killed by signal " + number;
  } else if (WIFEXITED(status)) {
    how = "the format worker exited with status " + std::to_string(WEXITSTATUS(status));
  } else {
    how = "the format worker ended";
  }
  throw std::runtime_error(how + (said.empty() ? std::string(" before it answered")
                                               : ": " + quote_answer(said)));
}

// Each thread's own worker, ended when the thread ends (the main thread's
// left to end as the process exits). It is held under a key of the thread's,
// not in a thread_local object: glibc takes memory to note such an object's
// destructor, and ends the process when there is none.
void end_worker(void* slot) { delete static_cast<std::optional<worker>*>(slot); }

pthread_key_t worker_key() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    if (pthread_key_create(&made, end_worker) != 0) throw std::bad_alloc();
    return made;
  }();
  return key;
}

void end_main_threads_worker() {
  if (auto* slot = static_cast<std::optional<worker>*>(pthread_getspecific(worker_key())))
    if (*slot) (*slot)->leave();
}

// The calling thread's slot for its worker, made on first use.
std::optional<worker>& this_threads_worker() {
  if (void* held = pthread_getspecific(worker_key())) return *static_cast<std::optional<worker>*>(held);
  auto slot = std::make_unique<std::optional<worker>>();
  if (pthread_setspecific(worker_key(), slot.get()) != 0) throw std::bad_alloc();
  if (gettid() == getpid()) std::atexit(end_main_threads_worker);
  return *slot.release();
}

}  // namespace

namespace {

// Sends the request to `slot`'s worker, starting one if there is none, and
// returns the reply's body after its status, as run_format_job says.
std::vector<std::byte> run_on(std::optional<worker>& slot, std::span<const std::byte> request,
                              message_tail tail) {
  if (!slot) slot.emplace();
  std::optional<std::vector<std::byte>> reply = slot->call(request, tail);
  if (!reply) {
    const int status = slot->end();
    const std::string said = slot->last_said();
    slot.reset();
    throw_death(status, said);
  }
  message_in in(*reply);
  const auto status = static_cast<job_status>(in.u32());
  if (status == job_status::out_of_memory) throw std::bad_alloc();
  if (status == job_status::failed) throw std::runtime_error(in.text());
  reply->erase(reply->begin(), reply->begin() + 4);
  return std::move(*reply);
}

}  // namespace

std::vector<std::byte> run_format_job(std::span<const std::byte> request,
                                      message_tail tail) {
  return run_on(this_threads_worker(), request, tail);
}

std::vector<std::byte> run_format_job_on(const std::filesystem::path& name,
                                         std::span<const std::byte> request) {
  try {
    return run_format_job(request);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::runtime_error& failure) {
    throw std::runtime_error(quote_name(name.string()) + ": " + failure.what());
  }
}

namespace {

// This thread's worker, started if there is none and `fresh` is set to say
// so; null when none can start (the job itself tries again, and says why).
worker* started_worker(bool& fresh) {
  fresh = false;
  try {
    std::optional<worker>& slot = this_threads_worker();
    if (!slot) {
      slot.emplace();
      fresh = true;
    }
    return &*slot;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void start_format_worker(bool gdal) {
  bool fresh;
  worker* started = started_worker(fresh);
  if (started && fresh && gdal) {
    message_out request;
    request.u32(static_cast<std::uint32_t>(format_job::load_gdal));
    started->post(request.body);
  }
}

void post_format_job(std::span<const std::byte> request, message_tail tail) {
  bool fresh;
  if (worker* started = started_worker(fresh)) started->post(request, tail);
}

struct format_session::held {
  std::optional<worker> one;
  std::exception_ptr death;  // why the worker ended, once it has
};

format_session::format_session() : held_(std::make_unique<held>()) {}
format_session::~format_session() = default;

std::vector<std::byte> format_session::run(std::span<const std::byte> request,
                                           message_tail tail) {
  // A worker that died took the session's state with it: no new one for it,
  // and every later call tells why it died, so that no thread's later call
  // hides the reason.
  if (held_->death) std::rethrow_exception(held_->death);
  try {
    return run_on(held_->one, request, tail);
  } catch (...) {
    if (!held_->one) held_->death = std::current_exception();
    throw;
  }
}

}  // namespace slipkit
