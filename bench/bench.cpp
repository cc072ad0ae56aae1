// How close each stage of the programs runs to its floor. Each pair below
// times the kit's code and a bare stand-in that does the least the same work
// allows, turn about in one loop, and reports code / floor as "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "slipkit/arrows.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/file_replace.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/tiff.hpp"
#include "slipkit/tiff_out.hpp"

using namespace slipkit;

namespace {

namespace fs = std::filesystem;

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct floor_work {
  const char* name;  // the counter is "ratio" with this suffix
  std::function<void()> work;
};

// Runs the code and each floor in turn; the benchmark's time is the code's.
void compare(benchmark::State& state, const std::function<void()>& code,
             const std::vector<floor_work>& floors) {
  double code_total = 0;
  std::vector<double> floor_totals(floors.size());
  for (auto _ : state) {
    const double code_time = seconds_of(code);
    for (std::size_t i = 0; i < floors.size(); ++i) floor_totals[i] += seconds_of(floors[i].work);
    code_total += code_time;
    state.SetIterationTime(code_time);
  }
  for (std::size_t i = 0; i < floors.size(); ++i)
    state.counters[std::string("ratio") + floors[i].name] = code_total / floor_totals[i];
}

// The model at every point against the same four library calls per point,
// storing the same floats.
void model_against_bare_calls(benchmark::State& state) {
  const double strike = 30, alpha = 2;
  const auto grid = std::make_unique_for_overwrite<disp_grid>();
  const auto bare = std::make_unique_for_overwrite<disp_grid>();
  compare(state, [&] { fill_disp_grid({fault_type::right_lateral, strike, alpha}, *grid); },
          {{"", [&] {
        const double cs = std::cos(strike * pi / 180), sn = std::sin(strike * pi / 180);
        for (int c = 0; c < 512; ++c)
          for (int r = 0; r < 512; ++r) {
            const double x = c - 256, y = 256 - r;
            const double phi = (90 - strike) - ((std::atan2(y, x) * 180) / pi);
            const double d = std::sin((phi * pi) / 180) * std::sqrt((x * x) + (y * y));
            const double a = std::atan(((d / 256) * pi) * alpha);
            bare->records[std::size_t(c) * 512 + r] = {float(a * cs), float(((-a) * sn) + (0 * cs)),
                                                  0.0f};
          }
      }}});
  benchmark::DoNotOptimize(grid->records.data());
  benchmark::DoNotOptimize(bare->records.data());
}

std::unique_ptr<disp_grid> model_grid() {
  auto grid = std::make_unique_for_overwrite<disp_grid>();
  fill_disp_grid({fault_type::right_lateral, 30, 2}, *grid);
  return grid;
}

// The grid file's bytes for the model grid.
std::vector<std::byte> model_grid_bytes() {
  std::vector<std::byte> bytes(grid_file_bytes);
  encode_disp_grid(*model_grid(), std::span<std::byte, grid_file_bytes>(bytes.data(), grid_file_bytes));
  return bytes;
}

grid_view view_of(const std::vector<std::byte>& bytes) {
  return grid_view(grid_bytes(bytes.data(), grid_file_bytes));
}

void phase_raster(benchmark::State& state) {
  const auto grid = model_grid_bytes();
  const auto raster = std::make_unique_for_overwrite<image8>();
  for (auto _ : state) {
    fill_phase_raster(view_of(grid), *raster);
    benchmark::DoNotOptimize(raster->pixels.data());
  }
}

void arrows(benchmark::State& state) {
  const auto grid = model_grid_bytes();
  const auto image = std::make_unique_for_overwrite<image8>();
  for (auto _ : state) {
    render_arrows(view_of(grid), *image);
    benchmark::DoNotOptimize(image->pixels.data());
  }
}

// A plain "wb" open, one write and a close of a buffer of the same length.
void bare_write(const fs::path& file, std::span<const std::byte> bytes) {
  std::FILE* stream = std::fopen(file.c_str(), "wb");
  std::setvbuf(stream, nullptr, _IONBF, 0);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fclose(stream);
}

const fs::path folder = fs::temp_directory_path() / "slipkit-bench";

// "ratio": against a plain truncating write of the same length. "ratio_replace":
// against the same safe replace of a ready buffer, which shows what assembling
// the file costs apart from what the file system charges for the replace.
void write_against_bare(benchmark::State& state, std::size_t bytes,
                        const std::function<void(const fs::path&)>& write) {
  fs::create_directories(folder);
  const std::vector<std::byte> same_length(bytes, std::byte{1});
  compare(state, [&] { write(folder / "code"); },
          {{"", [&] { bare_write(folder / "bare", same_length); }},
           {"_replace", [&] { replace_file(folder / "replace", same_length); }}});
}

void grid_write(benchmark::State& state) {
  const auto grid = model_grid();
  write_against_bare(state, grid_file_bytes,
                     [&](const fs::path& file) { write_disp_grid(*grid, file); });
}

void gray_tiff(benchmark::State& state) {
  const auto grid = model_grid_bytes();
  const auto image = std::make_unique_for_overwrite<image8>();
  render_arrows(view_of(grid), *image);
  write_against_bare(state, gray_file_bytes,
                     [&](const fs::path& file) { write_tiff_gray8(file, *image); });
}

void palette_tiff(benchmark::State& state) {
  const auto grid = model_grid_bytes();
  const auto raster = std::make_unique_for_overwrite<image8>();
  fill_phase_raster(view_of(grid), *raster);
  const fringe_palette palette = build_fringe_palette();
  write_against_bare(state, palette_file_bytes,
                     [&](const fs::path& file) { write_tiff_palette8(file, *raster, palette); });
}

}  // namespace

BENCHMARK(model_against_bare_calls)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(phase_raster)->Unit(benchmark::kMicrosecond);
BENCHMARK(arrows)->Unit(benchmark::kMicrosecond);
BENCHMARK(grid_write)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(gray_tiff)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(palette_tiff)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
