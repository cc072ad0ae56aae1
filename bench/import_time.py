"""`import slipkit` as a user meets it: whole interpreters that import the
package against interpreters that do nothing (`python3 -c pass`), run in turns
so that the machine's load weighs on both alike.

Run by hand: PYTHONPATH=build/default/python /usr/bin/python3 bench/import_time.py [runs]
It prints the machine's cores and load, the median and best of each side, the
import's own time (the difference of the medians) and the ratio (also as a
`row` line for run_all.py: the median of the per-turn ratios, its middle half,
the medians), and the
package's own cumulative time by -X importtime with the slowest modules it
brings."""

import os
import statistics
import subprocess
import sys
import time

IMPORT = [sys.executable, "-c", "import slipkit"]
NOTHING = [sys.executable, "-c", "pass"]


def wall(command):
    started = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - started


def import_times():
    """(cumulative microseconds, module) of the package and of every module it
    imports, by -X importtime (which lists a module after those it imports)."""
    done = subprocess.run([sys.executable, "-X", "importtime", "-c", "import slipkit"],
                          check=True, capture_output=True, text=True)
    rows = []
    for line in done.stderr.splitlines():
        fields = line.split("|")
        if len(fields) != 3 or not fields[1].strip().isdigit():
            continue
        if fields[2].startswith("  "):
            rows.append((int(fields[1]), fields[2].strip()))
        elif fields[2].strip() == "slipkit":
            return rows + [(int(fields[1]), "slipkit")]
        else:
            rows = []  # the interpreter's own, before the package
    return rows


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    wall(IMPORT)  # the files into the page cache
    cores = len(os.sched_getaffinity(0))
    print(f"{cores} usable cores, load average {os.getloadavg()[0]:.1f} at the start; "
          f"{runs} runs of each, in turns")
    kit, nothing = [], []
    for _ in range(runs):
        kit.append(wall(IMPORT))
        nothing.append(wall(NOTHING))
    kit_median, nothing_median = statistics.median(kit), statistics.median(nothing)
    print(f"| python3 -c pass | {nothing_median * 1e3:.0f} ms median | "
          f"{min(nothing) * 1e3:.0f} ms best | 1.0 |")
    print(f"| python3 -c \"import slipkit\" | {kit_median * 1e3:.0f} ms median | "
          f"{min(kit) * 1e3:.0f} ms best | {kit_median / nothing_median:.1f} x |")
    ratios = [k / n for k, n in zip(kit, nothing)]
    quarters = statistics.quantiles(ratios, n=4) if runs > 1 else ratios * 3
    print(f"row\timport-pass\t{statistics.median(ratios):.6g}\t{quarters[0]:.6g}\t"
          f"{quarters[2]:.6g}\t{kit_median * 1e3:.6g}\t{nothing_median * 1e3:.6g}")
    print(f"the import's own time: {(kit_median - nothing_median) * 1e3:.0f} ms "
          f"(median less median; best less best {(min(kit) - min(nothing)) * 1e3:.0f} ms)")
    rows = import_times()
    package = max((t for t, name in rows if name == "slipkit"), default=0)
    others = sorted((row for row in rows if not row[1].startswith("slipkit")
                     and "." not in row[1]), reverse=True)[:5]
    print(f"-X importtime: slipkit {package / 1e3:.0f} ms cumulative; the slowest it brings: "
          + ", ".join(f"{name} {t / 1e3:.0f} ms" for t, name in others))
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
