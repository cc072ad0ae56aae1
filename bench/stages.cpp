// Stages of the programs inside one process, each timed in alternating pairs
// against the least that the same work needs:
// - the model on each thread count of --threads against its library calls
//   alone (atan2, sqrt, sin and atan on the very arguments the model passes,
//   as many calls as it makes), measured in the same run on one thread and
//   divided by the model's threads; the same for the elastic model (sqrt,
//   atan, log, log1p and atan2), its fill against the same fill before the
//   kit's vector functions (earlier_elastic.cpp), and its point against a
//   classic one;
// - each file write (assembling the file and the safe replace) against the
//   stand-ins' replace of a ready buffer of the same length: a new file beside
//   the target, one write, a rename.
//
//   bench [--pairs N] [--dir FOLDER] [--threads N,...]
//
// The files go to a new folder in FOLDER (default: the temporary folder).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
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
  }
  // The model on one thread against its fill before the kit's vector functions.
  const grid_buffer earlier_grid = allocate_disp_grid();
  bench::print_pair(
      "the elastic model, 1 thread", "its fill before the vector math, 1 thread",
      bench::time_pairs(
          pairs,
          [&] { return seconds_of([&] { fill_elastic_grid_parallel(thrust, *grid, 1); }); },
          [&] { return seconds_of([&] { bench::earlier::fill_elastic(thrust, *earlier_grid); }); }));
  // A point of the elastic model against one of the classic model, on one thread.
  bench::print_pair(
      "the elastic model, 1 thread", "the classic model, 1 thread",
      bench::time_pairs(
          pairs,
          [&] { return seconds_of([&] { fill_elastic_grid_parallel(thrust, *grid, 1); }); },
          [&] { return seconds_of([&] { fill_disp_grid_parallel(model, *grid, 1); }); }));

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
