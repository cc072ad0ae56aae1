// Whole runs of the kit's programs, start to end, each timed in alternating
// pairs against another process: a C stand-in that does the same job with
// the least it needs (map or read, compute, one write), a process that only
// starts and ends, another build of the kit (--against), and slipgrid on many
// cores against itself on one. Each run goes through `launch`, the small static
// program beside this one, which forks, execs and reaps it with wait4: its
// time and its peak resident size are the program's own, not counting this
// benchmark's memory. The stand-ins must write the same bytes as the programs.
//
//   bench_runs [--pairs N] [--dir FOLDER] [--cores K,...] [--sweep] [--against DIR]...
//              [--tool SLIPKIT] [--tool-pairs N] [--big-cubes] PROGRAM_DIR STANDIN_DIR
//
// The runs' files go to a new folder in FOLDER (default: the temporary folder).
// PROGRAM_DIR holds slipgrid, fringemap, arrowmap and thinarrows, STANDIN_DIR
// their stand-ins of the same names and `nothing`. --against DIR, which may be
// given more than once, times each program against the one of the same name
// in DIR (another build of the kit).
// slipgrid runs on the first K usable cores against one core, for each K of
// --cores (default 4, 6, 7, 8, 12 and all; a K past the usable cores means
// all of them); --sweep takes every K from 2 up. --tool times the slipkit tool:
// `grid -o slipgrid.out` and the elastic fault's `elastic -o elastic.out`
// against slipgrid's whole run, `elastic -o elastic.nc` and `.tif` against
// `elastic -o elastic.out`, `--version` against start-up alone, and a sweep writing .out grids against the same sweep
// writing .nc (encoded by the tool's format workers), with and without its
// pictures, and that sweep into one --cube against it writing .nc grids.
// --big-cubes (with --tool) runs sweeps of 1,000 and 5,000 elastic grids into
// one cube once each, for their time and peak resident size (some 2 and 10 GB
// of files). --tool-pairs sets the pairs of the tool's rows (default --pairs):
// a sweep's pair takes seconds where a program's takes milliseconds. The rows
// that bench/run_all.py reads are also printed as `row` and `figure` lines
// (pairs.hpp).
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "pairs.hpp"

namespace fs = std::filesystem;

namespace {

struct job {
  const char* program;
  const char* answers;
  const char* output;
  bool reads_grid;
};

const job jobs[] = {
    {"slipgrid", "tr 30 2\n", "slipgrid.out", false},
    {"fringemap", "", "fringemap.tif", true},
    {"arrowmap", "", "arrowmap.tif", true},
    {"thinarrows", "0.5\n", "arrowmap.tif", true},
};

[[noreturn]] void die(const std::string& what) { bench::fail(what); }

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Peak resident kilobytes of every program run, by label.
std::map<std::string, long> peak_kb;

// The launcher beside this program.
const fs::path launcher = fs::read_symlink("/proc/self/exe").parent_path() / "launch";

// One run of `program` with `args` in `folder` with standard input from
// `answers`, on the given cores (or wherever it may), output and errors
// discarded, through the launcher; returns the seconds from its fork to its
// reaping.
double run(const std::string& label, const fs::path& program, const fs::path& folder,
           const fs::path& answers, const cpu_set_t* cores,
           const std::vector<std::string>& args = {}) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) die(std::string("pipe failed: ") + std::strerror(errno));
  const pid_t child = fork();
  if (child < 0) die(std::string("fork failed: ") + std::strerror(errno));
  if (child == 0) {
    const int in = open(answers.c_str(), O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || chdir(folder.c_str()) != 0) _exit(126);
    // The report's end becomes descriptor 3, open across the exec.
    const bool report_on_3 = report[1] == 3 ? fcntl(3, F_SETFD, 0) == 0 : dup2(report[1], 3) == 3;
    if (dup2(in, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || !report_on_3) _exit(126);
    if (cores && sched_setaffinity(0, sizeof *cores, cores) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(launcher.c_str()),
                               const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(launcher.c_str(), argv.data());
    _exit(127);
  }
  close(report[1]);
  char line[100];
  ssize_t got = 0, n;
  while ((n = read(report[0], line + got, sizeof line - 1 - got)) > 0) got += n;
  close(report[0]);
  line[got] = '\0';
  int status;
  if (waitpid(child, &status, 0) != child) die("waitpid failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(launcher.string() + " failed (status " + std::to_string(status) + ") for " +
        program.string());
  int program_status;
  double seconds;
  long kb;
  if (std::sscanf(line, "%d %lf %ld", &program_status, &seconds, &kb) != 3)
    die(launcher.string() + " gave no report for " + program.string());
  if (!WIFEXITED(program_status) || WEXITSTATUS(program_status) != 0)
    die(program.string() + " failed in " + folder.string());
  peak_kb[label] = std::max(peak_kb[label], kb);
  return seconds;
}

// A program ready to run: its own folder, answers and cores.
struct side {
  std::string label;
  fs::path program, folder, answers;
  std::optional<cpu_set_t> cores;
  std::vector<std::string> args = {};

  double operator()() const {
    return run(label, program, folder, answers, cores ? &*cores : nullptr, args);
  }
};

cpu_set_t first_cores(const cpu_set_t& usable, int count) {
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu)
    if (CPU_ISSET(cpu, &usable)) CPU_SET(cpu, &some), --count;
  return some;
}

}  // namespace

const char* const bench::program_name = "bench_runs";

int main(int argc, char** argv) {
  int pairs = 100;
  std::vector<int> cores_wanted{4, 6, 7, 8, 12, CPU_SETSIZE};
  bool sweep = false;
  fs::path parent = fs::temp_directory_path();
  std::vector<fs::path> againsts;
  fs::path tool;
  bool big_cubes = false;
  int tool_pairs = 0;
  const bench::option options[] = {
      {"--pairs", "a whole number from 1 to 100000", bench::number_into(pairs, 1, 100000)},
      {"--dir", "a folder", [&](const std::string& v) { return parent = v, true; }},
      {"--cores", "a list of whole numbers from 1 to 1024, separated by commas",
       bench::numbers_into(cores_wanted, 1, CPU_SETSIZE)},
      {"--against", "a folder", [&](const std::string& v) { return againsts.push_back(fs::absolute(v)), true; }},
      {"--sweep", nullptr, [&](const std::string&) { return sweep = true; }},
      {"--tool", "the slipkit tool", [&](const std::string& v) { return tool = fs::absolute(v), true; }},
      {"--tool-pairs", "a whole number from 1 to 100000", bench::number_into(tool_pairs, 1, 100000)},
      {"--big-cubes", nullptr, [&](const std::string&) { return big_cubes = true; }},
  };
  const std::vector<std::string> dirs = bench::read_command_line(
      argc, argv, options, 2, 2,
      "bench_runs [--pairs N] [--dir FOLDER] [--cores K,...] [--sweep] [--against DIR]... "
      "[--tool SLIPKIT] [--tool-pairs N] [--big-cubes] PROGRAM_DIR STANDIN_DIR");
  if (tool_pairs == 0) tool_pairs = pairs;
  const fs::path kit = fs::absolute(dirs[0]), standins = fs::absolute(dirs[1]);

  const fs::path scratch = bench::fresh_folder(parent);
  const auto folder = [&](const std::string& name) {
    const fs::path f = scratch / name;
    fs::create_directories(f);
    return f;
  };
  const auto answers_of = [&](const job& j) {
    const fs::path file = scratch / (std::string("answers-") + j.program);
    std::ofstream(file) << j.answers;
    return file;
  };

  // The grid every plotter reads: the kit's own, for tr 30 2.
  const fs::path seed = folder("seed");
  run("seed", kit / "slipgrid", seed, answers_of(jobs[0]), nullptr);
  const auto prepared = [&](const std::string& name, const job& j) {
    const fs::path f = folder(name);
    if (j.reads_grid) fs::copy_file(seed / "slipgrid.out", f / "slipgrid.out");
    return f;
  };

  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) != 0) die("sched_getaffinity failed");
  const int usable_count = CPU_COUNT(&usable);

  std::printf("Whole runs, %d alternating pairs each; ratios are medians of per-pair ratios.\n",
              pairs);
  bench::print_pair_heading();
  const side nothing{"start-up alone", standins / "nothing", folder("nothing"),
                     scratch / "answers-slipgrid", std::nullopt};
  bool same_bytes = true;
  for (const job& j : jobs) {
    const fs::path answers = answers_of(j);
    const side program{j.program, kit / j.program, prepared(std::string("kit-") + j.program, j),
                       answers, std::nullopt};
    const side standin{std::string("C stand-in ") + j.program, standins / j.program,
                       prepared(std::string("standin-") + j.program, j), answers, std::nullopt};
    program();  // each output file exists before the timed runs replace it
    standin();
    bench::print_pair(j.program, standin.label, bench::time_pairs(pairs, program, standin));
    bench::print_pair(j.program, nothing.label, bench::time_pairs(pairs, program, nothing));
    if (slurp(program.folder / j.output) != slurp(standin.folder / j.output)) {
      std::printf("  !! %s of the stand-in differs from the program's\n", j.output);
      same_bytes = false;
    }
    for (std::size_t a = 0; a < againsts.size(); ++a) {
      const fs::path& against = againsts[a];
      const side other{against.string() + "/" + j.program, against / j.program,
                       prepared("against-" + std::to_string(a) + "-" + j.program, j), answers,
                       std::nullopt};
      other();
      bench::print_pair(j.program, other.label, bench::time_pairs(pairs, program, other));
      if (slurp(program.folder / j.output) != slurp(other.folder / j.output)) {
        std::printf("  !! %s of %s differs\n", j.output, other.label.c_str());
        same_bytes = false;
      }
    }
  }

  // The model's threads: the same program on many cores and on one.
  const fs::path grid_answers = scratch / "answers-slipgrid";
  const auto slipgrid_on = [&](int count) {
    return side{"slipgrid on " + std::to_string(count) + (count == 1 ? " core" : " cores"), kit / "slipgrid",
                folder("cores-" + std::to_string(count)), grid_answers,
                first_cores(usable, count)};
  };
  const side one_core = slipgrid_on(1);
  std::vector<int> counts;
  for (const int k : cores_wanted) {
    const int count = std::min(k, usable_count);
    if (count > 1 && std::find(counts.begin(), counts.end(), count) == counts.end())
      counts.push_back(count);
  }
  if (sweep) {
    counts.clear();
    for (int k = 2; k <= usable_count; ++k) counts.push_back(k);
  }
  for (const int count : counts) {
    const side on_many = slipgrid_on(count);
    bench::print_pair(on_many.label, "slipgrid on 1 core", bench::time_pairs(pairs, on_many, one_core));
  }

  if (!tool.empty()) {
    // The tool's start: its classic grid against slipgrid's whole run, and
    // --version against a process that only starts.
    const side tool_grid{"slipkit grid -o slipgrid.out", tool, folder("tool-grid"), grid_answers,
                         std::nullopt,
                         {"grid", "--type", "tr", "--strike", "30", "--alpha", "2", "-o",
                          "slipgrid.out"}};
    const side slipgrid{"slipgrid", kit / "slipgrid", folder("tool-slipgrid"), grid_answers,
                        std::nullopt};
    tool_grid();
    slipgrid();
    bench::print_pair(tool_grid.label, "slipgrid", bench::time_pairs(tool_pairs, tool_grid, slipgrid));
    if (slurp(tool_grid.folder / "slipgrid.out") != slurp(slipgrid.folder / "slipgrid.out")) {
      std::printf("  !! slipgrid.out of slipkit grid differs from slipgrid's\n");
      same_bytes = false;
    }
    // The elastic fault's grid, its default thrust, against the classic one's.
    const side elastic{"slipkit elastic -o elastic.out", tool, folder("tool-elastic"),
                       grid_answers, std::nullopt, {"elastic", "-o", "elastic.out"}};
    elastic();
    bench::print_pair(elastic.label, "slipgrid", bench::time_pairs(tool_pairs, elastic, slipgrid));
    // The same grid through the format worker, against the classic grid file.
    for (const char* file : {"elastic.nc", "elastic.tif"}) {
      const side encoded{std::string("slipkit elastic -o ") + file, tool, folder("tool-elastic"),
                         grid_answers, std::nullopt, {"elastic", "-o", file}};
      encoded();
      const auto figures = bench::time_pairs(tool_pairs, encoded, elastic);
      bench::print_pair(encoded.label, elastic.label, figures);
      bench::print_row(std::string("tool-") + (file + std::strlen("elastic.")) + "-out", figures);
    }
    const side version{"slipkit --version", tool, folder("tool-version"), grid_answers,
                       std::nullopt, {"--version"}};
    bench::print_pair(version.label, nothing.label, bench::time_pairs(tool_pairs, version, nothing));
    // The same sweep with .out and with .nc grids, each sweep in a folder of its own.
    for (const char* pictures : {"none", "fringes,arrows"}) {
      const auto sweep_writing = [&](const std::string& extension) {
        const std::string name = std::string("slipkit sweep --pictures ") + pictures + ", " +
                                 extension + " grids";
        return side{name, tool, folder("tool-sweep-" + extension + "-" + pictures), grid_answers,
                    std::nullopt,
                    {"sweep", "--type", "tr,tl,r,n", "--strike", "0:165:15", "--alpha", "1,2",
                     "--pictures", pictures, "-o", "{type}-{strike}-{alpha}-{picture}.png",
                     "--grids", "{type}-{strike}-{alpha}." + extension}};
      };
      const side out = sweep_writing("out"), nc = sweep_writing("nc");
      out();
      nc();
      const auto figures = bench::time_pairs(tool_pairs, out, nc);
      bench::print_pair(out.label, nc.label, figures);
      const bool none = std::string_view(pictures) == "none";
      bench::print_row(std::string("sweep-out-nc-") + (none ? "grids" : "pictures"), figures);
      if (!none) continue;
      // The same grids into one cube, on as many threads.
      const side cube{"slipkit sweep --cube", tool, folder("tool-sweep-cube"), grid_answers,
                      std::nullopt,
                      {"sweep", "--type", "tr,tl,r,n", "--strike", "0:165:15", "--alpha", "1,2",
                       "--cube", "cube.nc"}};
      cube();
      const auto cube_figures = bench::time_pairs(tool_pairs, cube, nc);
      bench::print_pair(cube.label, nc.label, cube_figures);
      bench::print_row("sweep-cube-nc", cube_figures);
    }
    if (big_cubes) {
      std::printf("\nElastic cubes, one run each (time, peak resident size of the tool and "
                  "its worker):\n");
      for (const char* dips : {"45", "20,35,50,65,80"}) {
        const side cube{"slipkit sweep --model elastic --cube", tool, folder("tool-big-cube"),
                        grid_answers, std::nullopt,
                        {"sweep", "--model", "elastic", "--strike", "0:351:9", "--rake=-96:96:8",
                         "--dip", dips, "--cube", "cube.nc", "--allow-large"}};
        peak_kb.erase(cube.label);
        const double seconds = cube();
        const int grids = std::string_view(dips) == "45" ? 1000 : 5000;
        std::printf("  %d grids: %.1f s (%.0f grids/s), %.0f MB of file, peak %.0f MB\n", grids,
                    seconds, grids / seconds, double(fs::file_size(cube.folder / "cube.nc")) / 1e6,
                    double(peak_kb[cube.label]) / 1024);
        const std::string key = "cube-" + std::to_string(grids);
        bench::print_figure(key + "-seconds", seconds, "s");
        bench::print_figure(key + "-peak", double(peak_kb[cube.label]) / 1024, "MB");
        fs::remove(cube.folder / "cube.nc");
      }
    }
  }

  std::printf("\nPeak resident size (wait4's ru_maxrss in the launcher), largest of all runs:\n");
  for (const auto& [label, kb] : peak_kb)
    if (label != "seed" && label.find("slipgrid on ") == std::string::npos) std::printf("  %-44s %7.2f MB\n", label.c_str(), double(kb) / 1024);
  fs::remove_all(scratch);
  if (!same_bytes) die("a stand-in does not do the same job");
  return 0;
}
