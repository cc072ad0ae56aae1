// Stages of the programs inside one process, each timed in alternating pairs
// against the least that the same work needs:
// - the model on each thread count of --threads against its library calls
//   alone (atan2, sqrt, sin and atan on the very arguments the model passes,
//   as many calls as it makes), measured in the same run on one thread and
//   divided by the model's threads; the same for the elastic model (sqrt,
//   atan, log, log1p and atan2), its fill against the same fill before the
//   kit's vector functions (earlier_elastic.cpp), against those vector
//   functions alone (the same calls over the same blocks, at the width the
//   model runs at), and its point against a classic one;
// - each model on N threads against itself on one thread divided by N (the
//   fill's efficiency on N threads is the inverse of that ratio), for N of
//   --threads and every usable core; N copies of its one-thread fill at once
//   against one alone (the machine's own limit on N threads), and the fill on
//   N threads against those copies' time / N (its efficiency against that
//   limit);
// - each file write (assembling the file and the safe replace) against the
//   stand-ins' replace of a ready buffer of the same length: a new file beside
//   the target, one write, a rename.
//
//   bench [--pairs N] [--dir FOLDER] [--threads N,...]
//
// The files go to a new folder in FOLDER (default: the temporary folder).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <barrier>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "command_line.hpp"
#include "earlier_elastic.hpp"
#include "pairs.hpp"
#include "slipkit/arrows.hpp"
#include "slipkit/elastic.hpp"
#include "slipkit/fault.hpp"
#include "slipkit/fringe.hpp"
#include "slipkit/grid_io.hpp"
#include "slipkit/parallel_fill.hpp"
#include "slipkit/tiff.hpp"
#include "slipkit/tiff_out.hpp"
#include "slipkit/vector_math.hpp"

using namespace slipkit;
namespace fs = std::filesystem;

namespace {

const fault model{fault_type::right_lateral, 30, 2};

// The arguments of the model's library calls, in fill order: atan2 for rows 0
// to 256 of each column (a row below the centre takes its mirror's angle), and
// sqrt, sin and atan at every point.
struct call_arguments {
  std::vector<double> y, x, square, sine, arctangent;
};

call_arguments arguments_of(const fault& f) {
  call_arguments a;
  for (int c = 0; c < lattice_side; ++c)
    for (int r = 0; r < lattice_side; ++r) {
      const double x = c - lattice_centre, y = lattice_centre - r;
      const double phi = (90 - f.strike) - ((std::atan2(y, x) * 180) / pi);
      const double d = std::sin((phi * pi) / 180) * std::sqrt((x * x) + (y * y));
      if (r <= lattice_centre) {
        a.y.push_back(y);
        a.x.push_back(x);
      }
      a.square.push_back((x * x) + (y * y));
      a.sine.push_back((phi * pi) / 180);
      a.arctangent.push_back(((d / 256) * pi) * f.alpha);
    }
  return a;
}

// The elastic model's library calls at one corner of the fault, in the
// order it makes them: sqrt of R^2 and of X^2, atan for theta (when q is not
// 0), log of R + eta, and for a dipping fault log1p and atan2 for I3, I4 and I5.
struct elastic_arguments {
  std::vector<double> root, arctangent, logarithm, log1p, atan2_y, atan2_x;
};

elastic_arguments arguments_of(const elastic_fault& f) {
  elastic_arguments a;
  const sin_cos strike = sin_cos_degrees(f.strike), dip = sin_cos_degrees(f.dip);
  const double s = dip.sin, c = f.dip == 90 ? 0.0 : dip.cos;
  const double depth = f.top + f.width * s;
  for (int col = 0; col < lattice_side; ++col)
    for (int row = 0; row < lattice_side; ++row) {
      const double e = (col - lattice_centre) * f.cell, n = (lattice_centre - row) * f.cell;
      const double x = e * strike.sin + n * strike.cos + f.length / 2;
      const double y = -e * strike.cos + n * strike.sin + f.width * c;
      const double p = y * c + depth * s, q = y * s - depth * c;
      for (const double xi : {x, x - f.length})
        for (const double eta : {p, p - f.width}) {
          const double xi2 = xi * xi, eta2 = eta * eta, q2 = q * q, r2 = xi2 + eta2 + q2;
          if (r2 == 0) continue;
          const double r = std::sqrt(r2), big_x = std::sqrt(xi2 + q2);
          a.root.push_back(r2);
          a.root.push_back(xi2 + q2);
          if (q != 0) a.arctangent.push_back((xi * eta) / (q * r));
          const double r_eta = eta >= 0 ? r + eta : (xi2 + q2) / (r - eta);
          a.logarithm.push_back(r_eta);
          if (c != 0) {
            a.log1p.push_back(-c * (q + eta * c / (1 + s)) / r_eta);
            a.atan2_y.push_back(xi * (r + big_x) * c);
            a.atan2_x.push_back(eta * (big_x + q * c) + big_x * (r + big_x) * s);
          }
        }
    }
  return a;
}

// The elastic model's calls of the kit's vector functions as it makes them,
// for each block of a column's points (32 rows): the square roots of X^2 (at
// the corners of either xi) and of R^2 (at the four), then atan, log, log1p
// and atan2, each over one corner's row of the block at a time.
constexpr int block_points = 32;
struct vector_block {
  double root[6][block_points], arctangent[4][block_points], logarithm[4][block_points],
      log1p[4][block_points], atan2_y[4][block_points], atan2_x[4][block_points];
};
static_assert(lattice_side % block_points == 0);

// The arguments of those calls over the lattice, in fill order, worked out as
// the model works them out (elastic.cpp) for a fault that is not vertical.
std::vector<vector_block> vector_arguments_of(const elastic_fault& f) {
  const sin_cos strike = sin_cos_degrees(f.strike), dip = sin_cos_degrees(f.dip);
  const double s = dip.sin, c = dip.cos;
  const double depth = f.top + f.width * s, top = depth - f.width * s;
  const double dt[4] = {depth, top, depth, top}, inv_one_s = 1 / (1 + s);
  std::vector<vector_block> blocks(lattice_points / block_points);
  std::size_t next = 0;
  for (int col = 0; col < lattice_side; ++col)
    for (int first_row = 0; first_row < lattice_side; first_row += block_points) {
      vector_block& b = blocks[next++];
      for (int i = 0; i < block_points; ++i) {
        const double e = (col - lattice_centre) * f.cell - f.x,
                     n = (lattice_centre - (first_row + i)) * f.cell - f.y;
        const double along = e * strike.sin + n * strike.cos;
        const double left = -e * strike.cos + n * strike.sin;
        const double x = along + f.length / 2, x_far = along - f.length / 2,
                     y = left + f.width * c;
        const double q = left * s - top * c, inv_q = q == 0 ? 0.0 : 1 / q;
        const double xi[4] = {x, x, x_far, x_far};
        const double eta[4] = {y * c + depth * s, left * c + top * s, y * c + depth * s,
                               left * c + top * s};
        b.root[0][i] = x * x + q * q;
        b.root[1][i] = x_far * x_far + q * q;
        for (int j = 0; j < 4; ++j) {
          const double xi2_q2 = xi[j] * xi[j] + q * q;
          const double r2 = xi[j] * xi[j] + eta[j] * eta[j] + q * q;
          b.root[2 + j][i] = r2;
          const double r = std::sqrt(r2), big_x = std::sqrt(xi2_q2);
          const double both = 1 / (r * (r + dt[j])), inv_r = (r + dt[j]) * both;
          b.arctangent[j][i] = xi[j] * eta[j] * inv_q * inv_r;
          const bool up = eta[j] >= 0;
          const double denominator = up ? r + eta[j] : xi2_q2;
          const double inv_r_eta = denominator == 0 ? 0.0 : (up ? 1.0 : r - eta[j]) / denominator;
          b.logarithm[j][i] = inv_r_eta != 0 ? inv_r_eta : r != 0 ? r - eta[j] : 1.0;
          b.log1p[j][i] = -c * (q + eta[j] * c * inv_one_s) * inv_r_eta;
          b.atan2_y[j][i] = xi[j] * (r + big_x) * c;
          b.atan2_x[j][i] = eta[j] * (big_x + q * c) + big_x * (r + big_x) * s;
        }
      }
    }
  return blocks;
}

// Those calls alone, column by column: each column's blocks are first copied
// (untimed) where the model has its arguments, in the cache.
double vector_calls_alone(const std::vector<vector_block>& blocks) {
  constexpr std::size_t column_blocks = lattice_side / block_points;
  static vector_block hot[column_blocks], out[column_blocks];
  namespace vm = vector_math;
  double seconds = 0;
  for (std::size_t first = 0; first < blocks.size(); first += column_blocks) {
    std::copy_n(blocks.begin() + first, column_blocks, hot);
    const double start = bench::now();
    for (std::size_t k = 0; k < column_blocks; ++k) {
      const vector_block& b = hot[k];
      vector_block& o = out[k];
      for (int j = 0; j < 6; ++j) vm::sqrt(b.root[j], o.root[j]);
      for (int j = 0; j < 4; ++j) vm::atan(b.arctangent[j], o.arctangent[j]);
      for (int j = 0; j < 4; ++j) vm::log(b.logarithm[j], o.logarithm[j]);
      for (int j = 0; j < 4; ++j) vm::log1p(b.log1p[j], o.log1p[j]);
      for (int j = 0; j < 4; ++j) vm::atan2(b.atan2_y[j], b.atan2_x[j], o.atan2_y[j]);
    }
    seconds += bench::now() - start;
  }
  return seconds;
}

volatile double sink;

double calls_alone(const elastic_arguments& a) {
  const double start = bench::now();
  double sum = 0;
  for (const double v : a.root) sum += std::sqrt(v);
  for (const double v : a.arctangent) sum += std::atan(v);
  for (const double v : a.logarithm) sum += std::log(v);
  for (const double v : a.log1p) sum += std::log1p(v);
  for (std::size_t i = 0; i < a.atan2_y.size(); ++i) sum += std::atan2(a.atan2_y[i], a.atan2_x[i]);
  sink = sum;
  return bench::now() - start;
}

double calls_alone(const call_arguments& a) {
  const double start = bench::now();
  double sum = 0;
  for (std::size_t i = 0; i < a.y.size(); ++i) sum += std::atan2(a.y[i], a.x[i]);
  for (std::size_t i = 0; i < lattice_points; ++i)
    sum += std::sqrt(a.square[i]) + std::sin(a.sine[i]) + std::atan(a.arctangent[i]);
  sink = sum;
  return bench::now() - start;
}

double seconds_of(auto&& work) {
  const double start = bench::now();
  work();
  return bench::now() - start;
}

// Seconds for `threads` threads, started beforehand and released together,
// to each run `fill` on a grid of its own: the caller's thread is one of them.
double copies_at_once(unsigned threads, const std::function<void(disp_grid&)>& fill) {
  std::vector<grid_buffer> grids;
  for (unsigned k = 0; k < threads; ++k) grids.push_back(allocate_disp_grid());
  for (auto& g : grids) fill(*g);  // their pages in place before the timing
  const auto count = static_cast<std::ptrdiff_t>(threads);
  std::barrier start(count), end(count);
  std::vector<std::thread> others;
  for (unsigned k = 1; k < threads; ++k)
    others.emplace_back([&, k] {
      start.arrive_and_wait();
      fill(*grids[k]);
      end.arrive_and_wait();
    });
  const double seconds = seconds_of([&] {
    start.arrive_and_wait();
    fill(*grids[0]);
    end.arrive_and_wait();
  });
  for (auto& t : others) t.join();
  return seconds;
}

// The stand-ins' replace (standin.h): a new file beside `target`, one write,
// a close and a rename over it.
void standin_replace(const fs::path& target, std::span<const std::byte> bytes) {
  std::string name = '.' + target.filename().string() + '.';
  name += std::to_string(getpid());
  const fs::path temp = target.parent_path() / name;
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      close(fd) != 0 || rename(temp.c_str(), target.c_str()) != 0)
    bench::fail("cannot write " + target.string() + ": " + std::strerror(errno));
}

}  // namespace

const char* const bench::program_name = "bench";

int main(int argc, char** argv) {
  int pairs = 100;
  fs::path parent = fs::temp_directory_path();
  std::vector<int> thread_counts{1, 4, 6, 7, 8, 12};
  const bench::option options[] = {
      {"--pairs", "a whole number from 1 to 100000", bench::number_into(pairs, 1, 100000)},
      {"--dir", "a folder", [&](const std::string& v) { return parent = v, true; }},
      {"--threads", "a list of whole numbers from 1 to 512, separated by commas",
       bench::numbers_into(thread_counts, 1, 512)},
  };
  bench::read_command_line(argc, argv, options, 0, 0,
                           "bench [--pairs N] [--dir FOLDER] [--threads N,...]");
  const fs::path folder = bench::fresh_folder(parent);
  const int all_cores = static_cast<int>(usable_cores());
  if (std::find(thread_counts.begin(), thread_counts.end(), all_cores) == thread_counts.end())
    thread_counts.push_back(all_cores);

  const grid_buffer grid = allocate_disp_grid();
  const call_arguments arguments = arguments_of(model);
  std::printf("Stages in one process, %d alternating pairs each; ratios are medians of per-pair "
              "ratios.\n", pairs);
  bench::print_pair_heading();
  for (const int count : thread_counts) {
    const unsigned threads = static_cast<unsigned>(count);
    const std::string n = std::to_string(threads);
    const std::string on = n + (threads == 1 ? " thread" : " threads");
    const auto figures = bench::time_pairs(
        pairs, [&] { return seconds_of([&] { fill_disp_grid_parallel(model, *grid, threads); }); },
        [&] { return calls_alone(arguments) / threads; });
    bench::print_pair("the model, 262,144 points, " + on,
                      "its libm calls alone, 1 thread / " + n, figures);
  }

  // The elastic model, the kit's default thrust, against its library calls.
  const elastic_fault thrust = default_elastic_fault();
  const elastic_arguments elastic_calls = arguments_of(thrust);
  for (const int count : thread_counts) {
    const unsigned threads = static_cast<unsigned>(count);
    const std::string n = std::to_string(threads);
    const std::string on = n + (threads == 1 ? " thread" : " threads");
    const auto figures = bench::time_pairs(
        pairs,
        [&] { return seconds_of([&] { fill_elastic_grid_parallel(thrust, *grid, threads); }); },
        [&] { return calls_alone(elastic_calls) / threads; });
    bench::print_pair("the elastic model, 262,144 points, " + on,
                      "its libm calls alone, 1 thread / " + n, figures);
    if (threads == 1) bench::print_row("elastic-1-libm", figures);
  }
  // The model on one thread against the kit's vector functions alone.
  const std::vector<vector_block> vector_calls = vector_arguments_of(thrust);
  const auto simd = bench::time_pairs(
      pairs, [&] { return seconds_of([&] { fill_elastic_grid_parallel(thrust, *grid, 1); }); },
      [&] { return vector_calls_alone(vector_calls); });
  bench::print_pair("the elastic model, 1 thread",
                    "its vector calls alone, " + std::to_string(vector_math::lanes()) + " lanes",
                    simd);
  bench::print_row("elastic-1-simd", simd);
  // The model on one thread against its fill before the kit's vector functions.
  const grid_buffer earlier_grid = allocate_disp_grid();
  const auto earlier = bench::time_pairs(
      pairs, [&] { return seconds_of([&] { fill_elastic_grid_parallel(thrust, *grid, 1); }); },
      [&] { return seconds_of([&] { bench::earlier::fill_elastic(thrust, *earlier_grid); }); });
  bench::print_pair("the elastic model, 1 thread", "its fill before the vector math, 1 thread",
                    earlier);
  bench::print_row("elastic-1-earlier", earlier);
  // A point of the elastic model against one of the classic model, on one thread.
  bench::print_pair(
      "the elastic model, 1 thread", "the classic model, 1 thread",
      bench::time_pairs(
          pairs,
          [&] { return seconds_of([&] { fill_elastic_grid_parallel(thrust, *grid, 1); }); },
          [&] { return seconds_of([&] { fill_disp_grid_parallel(model, *grid, 1); }); }));

  // Each model on N threads against itself on one, divided by N.
  const struct {
    const char* name;
    std::function<void(unsigned threads)> fill;  // the shared grid
    std::function<void(disp_grid& own)> copy;     // a grid of its own, on one thread
  } fills[] = {
      {"classic", [&](unsigned threads) { fill_disp_grid_parallel(model, *grid, threads); },
       [&](disp_grid& own) { fill_disp_grid_parallel(model, own, 1); }},
      {"elastic", [&](unsigned threads) { fill_elastic_grid_parallel(thrust, *grid, threads); },
       [&](disp_grid& own) { fill_elastic_grid_parallel(thrust, own, 1); }},
  };
  for (const auto& fill : fills)
    for (const int count : thread_counts) {
      if (count == 1) continue;
      const unsigned threads = static_cast<unsigned>(count);
      const std::string n = std::to_string(threads);
      const auto figures = bench::time_pairs(
          pairs, [&] { return seconds_of([&] { fill.fill(threads); }); },
          [&] { return seconds_of([&] { fill.fill(1); }) / threads; });
      bench::print_pair(std::string("the ") + fill.name + " model, " + n + " threads",
                        "itself on 1 thread / " + n, figures);
      std::printf("  efficiency on %s threads: %.0f %%\n", n.c_str(), 100 / figures.ratio.median);
      bench::print_row(std::string("efficiency-") + fill.name + "-" + n, figures);
    }
  // The machine's own limit on N threads, the floor of the rows above: N
  // copies of each model's one-thread fill at once, each on its own thread and
  // grid (no work shared), against one alone. Cores that slow down when all
  // run, or that others use, show here as much as in the fill. Then the fill
  // on N threads against that limit (the N copies' time / N): what the fill's
  // chunks and pool lose beside what the machine itself loses.
  for (const auto& fill : fills)
    for (const int count : thread_counts) {
      if (count == 1) continue;
      const unsigned threads = static_cast<unsigned>(count);
      const std::string n = std::to_string(threads);
      const auto at_once = [&] {
        return copies_at_once(threads, [&](disp_grid& g) { fill.copy(g); });
      };
      const auto figures = bench::time_pairs(pairs, at_once,
                                             [&] { return seconds_of([&] { fill.fill(1); }); });
      bench::print_pair(n + " copies of the " + fill.name + " model's 1-thread fill at once",
                        "one alone", figures);
      std::printf("  the machine's own efficiency on %s threads: %.0f %%\n", n.c_str(),
                  100 / figures.ratio.median);
      bench::print_row(std::string("copies-") + fill.name + "-" + n, figures);
      const auto limit = bench::time_pairs(
          pairs, [&] { return seconds_of([&] { fill.fill(threads); }); },
          [&] { return at_once() / threads; });
      bench::print_pair(std::string("the ") + fill.name + " model, " + n + " threads",
                        n + " copies at once / " + n, limit);
      std::printf("  efficiency against the machine's limit on %s threads: %.0f %%\n",
                  n.c_str(), 100 / limit.ratio.median);
      bench::print_row(std::string("limit-") + fill.name + "-" + n, limit);
    }

  fill_disp_grid_parallel(model, *grid, 1);
  std::vector<std::byte> encoded(grid_file_bytes);
  encode_disp_grid(*grid, std::span<std::byte, grid_file_bytes>(encoded.data(), grid_file_bytes));
  const auto image = std::make_unique_for_overwrite<image8>();
  render_arrows(grid_view(grid_bytes(encoded.data(), grid_file_bytes)), *image);
  const fringe_palette palette = build_fringe_palette();
  const std::vector<std::byte> gray(gray_file_bytes, std::byte{1}),
      colour(palette_file_bytes, std::byte{1});
  const struct {
    const char* what;
    std::function<void(const fs::path&)> write;
    const std::vector<std::byte>& ready;
  } writes[] = {
      {"write_disp_grid, 3,145,728 bytes", [&](const fs::path& f) { write_disp_grid(*grid, f); },
       encoded},
      {"write_tiff_gray8, 262,318 bytes", [&](const fs::path& f) { write_tiff_gray8(f, *image); },
       gray},
      {"write_tiff_palette8, 263,866 bytes",
       [&](const fs::path& f) { write_tiff_palette8(f, *image, palette); }, colour},
  };
  for (std::size_t k = 0; k < std::size(writes); ++k) {
    const auto& w = writes[k];
    const fs::path kit = folder / ("kit-" + std::to_string(k)),
                   standin = folder / ("standin-" + std::to_string(k));
    const auto figures = bench::time_pairs(
        pairs, [&] { return seconds_of([&] { w.write(kit); }); },
        [&] { return seconds_of([&] { standin_replace(standin, w.ready); }); });
    bench::print_pair(w.what, "the stand-ins' replace of a ready buffer", figures);
  }
  fs::remove_all(folder);
  return 0;
}
