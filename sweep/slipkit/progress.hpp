// A sweep's progress bar on standard error: the share done, the count, the
// rate and the time left, on one line redrawn in place and fitted to the
// terminal's width, which is read again at each redraw.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace slipkit {

// The bar's line for `done` of `total` after `seconds`, in fewer than `width`
// columns (the last one is left free, so that no terminal wraps): " 45%
// [####....] 2600/5760 123/s 25s left". What does not fit goes, the bar
// first, then the rate, the time left and the count; the rate and the time
// left wait for the first one done.
std::string progress_line(std::size_t done, std::size_t total, double seconds, unsigned width);

// The bar, drawn only when standard error is a terminal. Safe to call from
// several threads.
class progress_bar {
 public:
  explicit progress_bar(std::size_t total);
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;

  // One more done; redrawn at most ten times a second, and at the last. A
  // redraw that cannot be made (no memory) is skipped: a sweep's thread never
  // ends the program over its bar.
  void finished_one() noexcept;
  // "slipkit: what" on a line of its own, the bar drawn again below it; when
  // that cannot be made, the line alone as report_failure writes it.
  void failed(std::string_view what) noexcept;
  // "slipkit: cannot write NAME: out of memory"; should the message itself
  // (or the name's text) find no memory, says just that much.
  void failed_for_memory(const std::filesystem::path& name) noexcept;
  // The bar's line cleared, for the summary to take its place.
  void clear();

 private:
  void draw(bool now);

  using clock = std::chrono::steady_clock;
  std::mutex turn_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool shown_;
  clock::time_point start_ = clock::now();
  clock::time_point drawn_at_{};
  std::string drawn_;
};

}  // namespace slipkit
