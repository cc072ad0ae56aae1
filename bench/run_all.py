"""The whole benchmark in one run, and the table of what users see.

  run_all.py [--build DIR] [--out FILE] [--pairs N] [--tool-pairs N] [--rounds N]
             [--threads N,...] [--python PYTHON] [--page FILE] [--no-big-cubes]

(the bench preset's target run-bench-all runs it so). It runs, one after
another, the stages in one process (bench), the whole runs with the tool and
the big cubes (bench_runs --tool --big-cubes), `import slipkit` against
`python3 -c pass` (import_time.py), the fit against its Python peer
(fit_speed.py), elastic_at against numpy (elastic_at.py) and the page in
Chromium (web/test/bench.js). A part that cannot run here (no tool, no module,
no Chromium or no page) is skipped with a line saying why. Each part's own
output goes to a file beside FILE (stages.txt, runs.txt, ...), with the load
average before and after it; the table (one row for each figure, against its
floor or peer, with its goal) and the machine's line go to standard output
and to FILE.

The parts print their figures as `row<TAB>key<TAB>ratio<TAB>low<TAB>high<TAB>A
ms<TAB>B ms` lines (A / B, the median of alternating pairs and its middle
half) and `figure<TAB>key<TAB>value<TAB>unit`; the page's figures are read
from its sentences."""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def fail(what):
    sys.stdout.flush()
    os.write(2, f"run_all: {what}\n".encode())
    sys.exit(1)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def load():
    return "{:.2f} {:.2f} {:.2f}".format(*os.getloadavg())


class Run:
    """The parts run so far: their figures by key, and a line about each."""

    def __init__(self, folder):
        self.folder = folder
        self.rows = {}     # key: (ratio, low, high, a_ms, b_ms)
        self.figures = {}  # key: (value, unit)
        self.texts = {}    # part: its output
        self.notes = []    # a line for each part: run, skipped or failed

    def skip(self, part, why):
        self.notes.append(f"{part}: skipped, {why}")
        print(f"run_all: {part} skipped: {why}", file=sys.stderr, flush=True)

    def part(self, part, command, env=None):
        """Runs one part to its file; reads its row and figure lines."""
        path = os.path.join(self.folder, part + ".txt")
        before, began = load(), time.perf_counter()
        print(f"run_all: {part}: {' '.join(command)}", file=sys.stderr, flush=True)
        with open(path, "w") as out:
            out.write(f"$ {' '.join(command)}\nload average before: {before}\n")
            out.flush()
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  env=env, text=True, errors="replace")
            seconds, after = time.perf_counter() - began, load()
            out.write(done.stdout)
            out.write(f"load average after: {after}; {seconds:.0f} s; exit status "
                      f"{done.returncode}\n")
        self.read(part, done.stdout)
        status = "" if done.returncode == 0 else f", FAILED (exit status {done.returncode})"
        self.notes.append(f"{part}: {seconds:.0f} s, load {before} before and {after} after"
                          f"{status}; its output in {os.path.basename(path)}")

    def read(self, part, text):
        """Keeps a part's output and its row and figure lines."""
        self.texts[part] = text
        for line in text.splitlines():
            fields = line.split("\t")
            try:
                if fields[0] == "row" and len(fields) == 7:
                    self.rows[fields[1]] = tuple(float(v) for v in fields[2:])
                elif fields[0] == "figure" and len(fields) == 4:
                    self.figures[fields[1]] = (float(fields[2]), fields[3])
            except ValueError:
                pass


def ms(value):
    """Milliseconds to three digits or so, from 1,000 on as seconds."""
    if value >= 1000:
        return f"{value / 1000:.2f} s"
    digits = 2 if value < 10 else 1 if value < 100 else 0
    return f"{value:.{digits}f} ms"


def table(run, cores):
    """The table's lines, one for each figure the run has or lacks."""
    lines = ["| what | slipkit | floor or peer | ratio | goal |", "|---|---|---|---|---|"]

    def line(what, kit, peer, ratio, goal):
        cells = [cell or "—" for cell in (kit, peer, ratio, goal)]
        lines.append(f"| {what} | " + " | ".join(cells) + " |")

    def pair(what, key, goal, invert=False, swap=False):
        """A row of A / B, or B / A with invert (a rate's ratio), the kit's
        time then B with swap."""
        if key not in run.rows:
            line(what, "not measured", "", "", goal)
            return
        ratio, low, high, a, b = run.rows[key]
        if invert:
            ratio, low, high = 1 / ratio, 1 / high, 1 / low
        if swap:
            a, b = b, a
        line(what, ms(a), ms(b), f"{ratio:.2f} ({low:.2f} to {high:.2f})", goal)

    pair("1. the elastic fill, 1 thread, against its fill before the vector math",
         "elastic-1-earlier", "at most 0.4")
    pair("1. the elastic fill, 1 thread, against its C library calls alone (the libm floor)",
         "elastic-1-libm", "")
    pair("1. the elastic fill, 1 thread, against its vector calls alone (the SIMD floor)",
         "elastic-1-simd", "")
    def efficiency(what, key, goal, always=True):
        """A row of the efficiency 1 / (A / B), or "not measured" when always."""
        if key in run.rows:
            ratio, low, high, a, b = run.rows[key]
            line(what, ms(a), ms(b), f"{100 / ratio:.0f} % efficient ({100 / high:.0f} to "
                 f"{100 / low:.0f})", goal)
        elif always:
            line(what, "not measured", "", "", goal)

    models = ("classic", "elastic")
    for model in models:
        efficiency(f"2. the {model} fill on {cores} threads, against itself on 1 thread / {cores}",
                   f"efficiency-{model}-{cores}", "at least 85 %")
    for model in models:
        efficiency(f"2. the machine's own limit: {cores} copies of the {model} 1-thread fill at "
                   "once, against one alone", f"copies-{model}-{cores}", "", always=False)
    for model in models:
        efficiency(f"2. the {model} fill on {cores} threads, against that limit ({cores} copies "
                   f"at once / {cores})", f"limit-{model}-{cores}",
                   "at least 85 % of the machine's limit")
    pair("3. a sweep of 96 grids into one `--cube`, against it writing `.nc` grids (rate)",
         "sweep-cube-nc", "at least 0.8", invert=True)
    for grids in (1000, 5000):
        peak = run.figures.get(f"cube-{grids}-peak")
        seconds = run.figures.get(f"cube-{grids}-seconds")
        what = f"3. {grids:,} elastic grids into one cube: peak resident size"
        if peak and seconds:
            line(what, f"{peak[0]:.0f} MB ({seconds[0]:.0f} s, {grids / seconds[0]:.0f} grids/s)",
                 "1,024 MB", f"{peak[0] / 1024:.2f}", "at most 1 GB")
        else:
            line(what, "not measured", "", "", "at most 1 GB")
    pair("4. `slipkit elastic -o e.nc`, against `-o e.out`", "tool-nc-out", "at most 2")
    pair("4. `slipkit elastic -o e.tif`, against `-o e.out`", "tool-tif-out", "at most 3")
    pair("4. a sweep of 96 `.nc` grids, against it writing `.out`", "sweep-out-nc-grids",
         "at most 1.5", invert=True, swap=True)
    pair("5. `python3 -c \"import slipkit\"`, against `python3 -c pass`", "import-pass",
         "at most 300 ms")
    page = run.texts.get("page", "")
    for model in ("classic", "elastic"):
        found = re.search(rf"load to first picture: {model} (\d+) ms", page)
        line(f"5. the page's load to its first picture, {model} model",
             f"{found.group(1)} ms" if found else "not measured", "", "",
             "only the Workers its model needs")
    found = re.search(r"(\d+) workers, (\d+) cores\): (\d+) exact full pictures a second", page)
    line("6. the page, elastic strike dragged: exact full pictures a second",
         f"{found.group(3)} a second ({found.group(1)} Workers, {found.group(2)} cores)"
         if found else "not measured", "", "", "at least 30 on 8 cores")
    found = re.search(r"classic: .*?input to the frame that shows it: median ([\d.]+) ms", page)
    line("6. the page, classic strike stepped: input to the frame that shows it",
         f"{found.group(1)} ms median" if found else "not measured", "", "", "")
    pair("the fit's optimum, against its Python peer's 12 starts one after another", "fit-peer", "")
    pair("the fit's optimum, against its Python peer's 12 starts in parallel",
         "fit-peer-parallel", "")
    peer = run.figures.get("elastic-at-peer")
    for threads in (1, 8):
        kit = run.figures.get(f"elastic-at-{threads}")
        what = (f"`elastic_at` at 1,000,000 points, {threads} thread"
                f"{'s' if threads > 1 else ''}, against numpy's")
        if kit and peer:
            line(what, ms(kit[0]), ms(peer[0]) + ", 1 thread", f"{kit[0] / peer[0]:.3f}", "")
        else:
            line(what, "not measured", "", "", "")
    return lines


def main():
    parser = argparse.ArgumentParser(prog="run_all.py")
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "bench"),
                        help="the bench preset's build (default build/bench)")
    parser.add_argument("--out", help="the table's file; each part's output goes beside it "
                        "(default: BUILD/bench-all/table.md)")
    parser.add_argument("--pairs", type=int, default=100,
                        help="pairs of each stage and each program's run (default 100)")
    parser.add_argument("--tool-pairs", type=int, default=20,
                        help="pairs of each of the tool's runs, sweeps among them (default 20)")
    parser.add_argument("--rounds", type=int, default=3,
                        help="rounds of the fit against its peer (default 3)")
    parser.add_argument("--threads", default=None,
                        help="the stages' thread counts (bench's default and every core)")
    parser.add_argument("--python", default=sys.executable,
                        help="the Python the module is built for (default this one)")
    parser.add_argument("--page", default=os.path.join(SOURCE, "build", "web", "web",
                                                       "slipkit.html"),
                        help="the web preset's page (default build/web/web/slipkit.html)")
    parser.add_argument("--no-big-cubes", action="store_true",
                        help="leave out the 1,000 and 5,000 grid cubes (some 12 GB of files)")
    args = parser.parse_args()
    for name in ("pairs", "tool_pairs", "rounds"):
        if getattr(args, name) < 1:
            parser.error(f"--{name.replace('_', '-')} must be at least 1")
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out or os.path.join(build, "bench-all", "table.md"))
    folder = os.path.dirname(out)
    os.makedirs(folder, exist_ok=True)
    bench = os.path.join(build, "bench")
    if not os.access(os.path.join(bench, "bench"), os.X_OK):
        fail(f"no benchmark in {build}: build it with cmake --preset bench && "
             f"cmake --build build/bench")
    cores = len(os.sched_getaffinity(0))
    started = datetime.datetime.now(datetime.timezone.utc)
    machine = (f"{started:%d %B %Y %H:%M} UTC; {cores} usable cores (nproc), "
               f"{os.cpu_count()} in all, {cpu_model()}; load average {load()} at the start")
    run = Run(folder)

    stages = [os.path.join(bench, "bench"), "--pairs", str(args.pairs)]
    if args.threads:
        stages += ["--threads", args.threads]
    run.part("stages", stages)

    tool = os.path.join(build, "cli", "slipkit")
    runs = [os.path.join(bench, "bench_runs"), "--pairs", str(args.pairs)]
    if os.access(tool, os.X_OK):
        runs += ["--tool", tool, "--tool-pairs", str(args.tool_pairs)]
        if not args.no_big_cubes:
            runs.append("--big-cubes")
    else:
        run.skip("the tool's runs", f"no tool at {tool}")
    run.part("runs", runs + [os.path.join(build, "programs"), os.path.join(bench, "standins")])

    module = os.path.join(build, "python")
    env = dict(os.environ, PYTHONPATH=module)
    found = subprocess.run([args.python, "-c", "import slipkit, numpy"], env=env,
                           capture_output=True, text=True)
    if found.returncode != 0:
        why = (found.stderr.strip().splitlines() or ["no reason given"])[-1]
        for part in ("import", "fit", "elastic_at"):
            run.skip(part, f"{args.python} cannot import the module from {module}: {why}")
    else:
        run.part("import", [args.python, os.path.join(HERE, "import_time.py"),
                            str(2 * args.tool_pairs)], env)
        if os.access(tool, os.X_OK):
            run.part("fit", [args.python, os.path.join(HERE, "fit_speed.py"), "--tool", tool,
                             "--rounds", str(args.rounds), "--posterior-runs", "1",
                             "--work", os.path.join(folder, "fit-work")], env)
        else:
            run.skip("fit", f"no tool at {tool}")
        run.part("elastic_at", [args.python, os.path.join(HERE, "elastic_at.py")], env)

    chromium = os.environ.get("CHROMIUM", "/usr/bin/chromium")
    node = shutil.which("node")
    script = os.path.join(SOURCE, "web", "test", "bench.js")
    modules = os.path.join(SOURCE, "web", "test", "node_modules", "puppeteer-core")
    if not node:
        run.skip("page", "no node")
    elif not os.access(chromium, os.X_OK):
        run.skip("page", f"no Chromium at {chromium} (CHROMIUM names another)")
    elif not os.path.isdir(modules):
        run.skip("page", "no puppeteer-core: (cd web/test && PUPPETEER_SKIP_DOWNLOAD=1 npm ci)")
    elif not os.path.isfile(args.page):
        run.skip("page", f"no page at {args.page}: cmake --workflow --preset web builds it")
    else:
        run.part("page", [node, script], dict(os.environ, SLIPKIT_PAGE=args.page))

    lines = table(run, cores)
    lines += ["", f"Machine: {machine}; load average {load()} at the end.", ""]
    lines += [f"- {note}" for note in run.notes]
    text = "\n".join(lines) + "\n"
    with open(out, "w") as table_file:
        table_file.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
