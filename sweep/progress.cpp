#include "slipkit/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "slipkit/program.hpp"
#include "slipkit/quote.hpp"

namespace slipkit {

namespace {

// "12s", "3m05s", "1h02m", rounded up.
std::string time_text(double seconds) {
  const auto whole = static_cast<unsigned long long>(std::ceil(std::max(seconds, 0.0)));
  char text[48];
  if (whole < 60)
    std::snprintf(text, sizeof text, "%llus", whole);
  else if (whole < 3600)
    std::snprintf(text, sizeof text, "%llum%02llus", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lluh%02llum", whole / 3600, whole / 60 % 60);
  return text;
}

// "123/s", "12.3/s", "1.23/s": three digits.
std::string rate_text(double rate) {
  char text[48];
  std::snprintf(text, sizeof text, rate >= 99.95 ? "%.0f/s" : rate >= 9.995 ? "%.1f/s" : "%.2f/s",
                rate);
  return text;
}

// The terminal's width, or 80 when it does not say.
unsigned terminal_width() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string progress_line(std::size_t done, std::size_t total, double seconds, unsigned width) {
  const std::size_t room = width > 0 ? width - 1 : 0;
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3u%%",
                static_cast<unsigned>(total ? done * 100 / total : 100));
  // The parts besides the share, in the order they are given up, last first.
  std::vector<std::string> parts = {std::to_string(done) + "/" + std::to_string(total)};
  if (done > 0 && seconds > 0) {
    const double rate = done / seconds;
    parts.push_back(time_text((total - done) / rate) + " left");
    parts.push_back(rate_text(rate));
  }
  std::size_t used = std::string_view(percent).size();
  std::size_t kept = 0;
  while (kept < parts.size() && used + 1 + parts[kept].size() <= room) used += 1 + parts[kept++].size();
  // The bar takes the columns left, when there are enough for it to mean something.
  constexpr std::size_t least_bar = 5;
  std::string line = percent;
  if (room >= used + 3 + least_bar) {
    const std::size_t inside = room - used - 3;
    const std::size_t filled = total ? done * inside / total : inside;
    line += " [" + std::string(filled, '#') + std::string(inside - filled, '.') + "]";
  }
  const std::size_t order[] = {0, 2, 1};  // count, rate, time left
  for (const std::size_t i : order)
    if (i < kept) line += " " + parts[i];
  return line.substr(0, room);
}

progress_bar::progress_bar(std::size_t total)
    : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {
  const std::lock_guard hold(turn_);
  draw(true);
}

void progress_bar::finished_one() noexcept {
  const std::lock_guard hold(turn_);
  ++done_;
  try {
    draw(done_ == total_);
  } catch (...) {
    // The bar is only a view: without memory or a writable terminal for it the
    // sweep goes on, and the summary still counts every output.
  }
}

void progress_bar::failed(std::string_view what) noexcept {
  const std::lock_guard hold(turn_);
  try {
    std::string line = shown_ ? "\r\x1b[K" : "";  // the bar's line, cleared
    line += failure_line(what);
    write_to_stderr(line);
    drawn_.clear();
    draw(true);
  } catch (...) {
    // A sweep's thread must not end the program over its report: say what
    // can be said, and leave the bar to redraw on its next line.
    drawn_.clear();
    report_failure(what);
  }
}

void progress_bar::failed_for_memory(const std::filesystem::path& name) noexcept {
  try {
    failed("cannot write " + quote_name(name.string()) + ": out of memory");
  } catch (const std::bad_alloc&) {
    report_failure("out of memory");
  }
}

void progress_bar::clear() {
  const std::lock_guard hold(turn_);
  if (shown_ && !drawn_.empty()) write_to_stderr("\r\x1b[K");
  drawn_.clear();
}

void progress_bar::draw(bool now) {
  if (!shown_) return;
  const clock::time_point at = clock::now();
  if (!now && at - drawn_at_ < std::chrono::milliseconds(100)) return;
  const std::string line =
      progress_line(done_, total_, std::chrono::duration<double>(at - start_).count(),
                    terminal_width());
  drawn_at_ = at;
  if (line == drawn_) return;
  drawn_ = line;
  write_to_stderr("\r" + line + "\x1b[K");
}

}  // namespace slipkit
