#include "slipkit/grid_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "slipkit/file_replace.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

[[noreturn]] void unreadable(const std::filesystem::path& file, int err, std::string_view remedy) {
  throw std::runtime_error("cannot read " + quote_name(file.string()) + ": " +
                           std::strerror(err != 0 ? err : EIO) + std::string(remedy));
}

[[noreturn]] void not_regular(const std::filesystem::path& file, std::string_view remedy) {
  throw std::runtime_error(quote_name(file.string()) + " is not a regular file" +
                           std::string(remedy));
}

[[noreturn]] void wrong_size(const std::filesystem::path& file, long long size,
                             std::string_view remedy) {
  throw std::runtime_error(quote_name(file.string()) + " is " + std::to_string(size) +
                           " bytes, not the " + std::to_string(grid_file_bytes) +
                           " of a whole grid" + std::string(remedy));
}

// ---- The bus-error guard. A mapped file cut short under its reader raises
// SIGBUS on the next page read past the new end. Nothing is being written at
// that moment (the plotters read the whole grid before they write), so the
// handler only says so, in one write of a message formed beforehand, and
// ends the program with status 1; a SIGBUS anywhere else goes to the action
// there was before the guard (the default, or a handler of the program's).

struct bus_guard {
  std::atomic<const std::byte*> mapping{nullptr};
  std::string message;  // set while `mapping` is null
};
std::array<bus_guard, 4> guards;
std::mutex guards_lock;
int guards_in_use = 0;
struct sigaction previous_bus_action;

[[noreturn]] void report_changed(const bus_guard& guard) {
  [[maybe_unused]] const ssize_t ignored =
      write(STDERR_FILENO, guard.message.data(), guard.message.size());
  _exit(1);
}

extern "C" void on_bus_error(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const bus_guard* only = nullptr;
  int mapped = 0;
  for (const bus_guard& guard : guards) {
    const auto begin = reinterpret_cast<std::uintptr_t>(guard.mapping.load());
    if (begin == 0) continue;
    if (at >= begin && at - begin < grid_file_bytes) report_changed(guard);
    only = &guard;
    ++mapped;
  }
  // Not every system reports the address exactly (s390x gives only its page,
  // and qemu's s390x emulation garbles it); with a single grid mapped, a
  // nonexistent-address fault can only be that grid's.
  if (mapped == 1 && info->si_code == BUS_ADRERR) report_changed(*only);
  // A fault happens again under the earlier action when this handler returns;
  // a SIGBUS that someone sent is sent again.
  sigaction(SIGBUS, &previous_bus_action, nullptr);
  if (info->si_code <= 0) raise(SIGBUS);
}

int guard_mapping(const std::byte* mapping, const std::filesystem::path& file) {
  const std::lock_guard lock(guards_lock);
  for (std::size_t slot = 0; slot < guards.size(); ++slot) {
    if (guards[slot].mapping.load() != nullptr) continue;
    guards[slot].message = failure_line(quote_name(file.string()) + " changed while it was being read");
    if (guards_in_use++ == 0) {
      struct sigaction action {};
      action.sa_sigaction = on_bus_error;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_SIGINFO;
      sigaction(SIGBUS, &action, &previous_bus_action);
    }
    guards[slot].mapping = mapping;
    return static_cast<int>(slot);
  }
  return -1;  // more grids mapped at once than guarded: they keep SIGBUS
}

void release_guard(int slot) {
  if (slot < 0) return;
  const std::lock_guard lock(guards_lock);
  guards[static_cast<std::size_t>(slot)].mapping = nullptr;
  if (--guards_in_use == 0) sigaction(SIGBUS, &previous_bus_action, nullptr);
}

struct descriptor {
  int fd;
  ~descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

void write_disp_grid(const disp_grid& grid, const std::filesystem::path& file) {
  // On a little-endian host the records already are the file's bytes: a copy
  // into a fresh 3 MB buffer would cost more than the model's last threads.
  if constexpr (std::endian::native == std::endian::little) {
    replace_file(file, std::as_bytes(std::span(grid.records)));
  } else {
    const auto bytes = std::make_unique_for_overwrite<std::array<std::byte, grid_file_bytes>>();
    encode_disp_grid(grid, *bytes);
    replace_file(file, *bytes);
  }
}

namespace {

// Fills the grid on fill_threads() threads and replaces the file with it, each
// stretch of columns written as soon as it is filled.
void fill_and_write(const column_filler& fill, disp_grid& grid, const std::filesystem::path& file) {
  std::vector<std::byte> swapped;  // a stretch's bytes, on a big-endian host
  replace_file_as_made(file, [&](const content_sink& sink) {
    return fill_columns_in_order(fill, grid, fill_threads(), [&](int first, int end) {
      const auto records = std::span(grid.records)
                               .subspan(record_index(0, first),
                                        record_index(0, end) - record_index(0, first));
      if constexpr (std::endian::native == std::endian::little) {
        return sink(std::as_bytes(records));
      } else {
        swapped.resize(records.size_bytes());
        encode_disp_records(records, swapped);
        return sink(swapped);
      }
    });
  });
}

}  // namespace

void fill_and_write_disp_grid(const fault& f, disp_grid& grid, const std::filesystem::path& file) {
  const fault_displacement model(f);
  fill_and_write([&](disp_grid& g, int first, int end) { fill_disp_columns(model, g, first, end); },
                 grid, file);
}

void fill_and_write_elastic_grid(const elastic_fault& f, disp_grid& grid,
                                 const std::filesystem::path& file) {
  const elastic_model model(f);
  fill_and_write(
      [&](disp_grid& g, int first, int end) { fill_elastic_columns(model, g, first, end); }, grid,
      file);
}

void fill_and_write_model_grid(const source_model& model, disp_grid& grid,
                               const std::filesystem::path& file) {
  fill_and_write(
      [&](disp_grid& g, int first, int end) { fill_model_columns(model, g, first, end); }, grid,
      file);
}

grid_file::grid_file(grid_file&& other) noexcept : bytes_(other.bytes_), guard_(other.guard_) {
  other.bytes_ = nullptr;
  other.guard_ = -1;
}

grid_file::~grid_file() {
  if (bytes_ == nullptr) return;
  release_guard(guard_);
  munmap(const_cast<std::byte*>(bytes_), grid_file_bytes);
}

grid_file read_disp_grid(const std::filesystem::path& file, std::string_view remedy) {
  // Non-blocking, so that a FIFO with no writer cannot hold the open up.
  const descriptor grid{open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (grid.fd < 0) unreadable(file, errno, remedy);
  struct stat status {};
  if (fstat(grid.fd, &status) != 0) unreadable(file, errno, remedy);
  if (!S_ISREG(status.st_mode)) not_regular(file, remedy);
  if (status.st_size != static_cast<off_t>(grid_file_bytes))
    wrong_size(file, status.st_size, remedy);
  void* mapping = mmap(nullptr, grid_file_bytes, PROT_READ, MAP_PRIVATE, grid.fd, 0);
  if (mapping == MAP_FAILED) unreadable(file, errno, remedy);
  grid_file mapped(static_cast<const std::byte*>(mapping), -1);
  mapped.guard_ = guard_mapping(mapped.bytes_, file);
  return mapped;
}

}  // namespace slipkit
