"""The fit's speed: `slipkit fit --samples 0` (the global optimum alone) against
the peer a researcher writes (fit_peer.py), whole runs in turns on the same
cores (the order reversed every round), with their ratio round by round; then 100,000 posterior
samples on the maps' quadtree points (`slipkit reduce`, about 1,000).

Run: PYTHONPATH=build/default/python /usr/bin/python3 bench/fit_speed.py \
         --tool build/default/cli/slipkit [--rounds 5] [--posterior-runs 3] [--cores 8] [--work DIR]
(the bench preset's target run-bench-fit runs it so). It makes the problem with
fit_problem.py, checks the peer's model against slipkit.elastic_at, and prints
the machine's cores and load, each run's figures and a table of medians.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fit_problem  # noqa: E402
from fit_peer import NAMES  # noqa: E402
from okada_numpy import okada_numpy  # noqa: E402

SAMPLES = 100_000
QUADTREE = ["--threshold", "3e-5", "--smallest", "2", "--largest", "16"]


def check_peer_model():
    """The peer's model against the kit's at a few hundred points of faults of
    every kind, vertical and breaking the surface among them: the benchmark
    compares two fits of the same model or none."""
    import slipkit
    rng = np.random.default_rng(3)
    east, north = rng.uniform(-40, 40, 400), rng.uniform(-40, 40, 400)
    faults = [dict(strike=30, dip=35, rake=80, slip=1.5, opening=0, length=20, width=10, top=2),
              dict(strike=200, dip=90, rake=180, slip=2, opening=0, length=30, width=15, top=0),
              dict(strike=-75, dip=60, rake=-90, slip=0.8, opening=0.3, length=8, width=6,
                   top=0.5),
              dict(strike=123, dip=12, rake=45, slip=3, opening=0, length=40, width=25, top=7)]
    worst = 0.0
    for fault in faults:
        kit = slipkit.elastic_at(east, north, poisson=0.25, **fault)
        peer = okada_numpy(east, north, poisson=0.25, **fault)
        for k, p in zip(kit, peer):
            # Relative to the point's own motion, or to a thousandth of the
            # largest where the motion passes through zero.
            floor = 1e-3 * np.abs(k).max()
            worst = max(worst, float((np.abs(k - p) / np.maximum(np.abs(k), floor)).max()))
    if not worst <= 1e-9:
        sys.exit(f"fit_speed: the peer's model differs from the kit's by {worst:.1e}")
    return worst


def run(command, cores, output=None):
    """A whole run on the given cores: wall, user and system seconds."""
    began = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             preexec_fn=lambda: os.sched_setaffinity(0, cores))
    text = child.stdout.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - began
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"fit_speed: {' '.join(command)} failed ({child.returncode}):\n{text}")
    if output is not None:
        with open(output, "w") as out:
            out.write(text)
    return dict(wall=wall, user=usage.ru_utime, sys=usage.ru_stime, text=text)


def fit_command(tool, setup, folder, los, threads, samples, result, chains=4):
    command = [tool, "fit", "--origin", f"{setup['origin'][0]},{setup['origin'][1]}",
               "--stations", os.path.join(folder, "gnss.csv")]
    for one, path in zip(setup["passes"], los):
        command += ["--los", path]
        if not path.endswith(".csv"):  # a file of points carries its look vectors
            command += ["--heading", str(one["heading"]), "--incidence", str(one["incidence"])]
        command += ["--sigma", str(setup["radar_sigma_mm"])]
    for name in NAMES:
        low, high = setup["bounds"][name]
        command += ["--free", f"{name}={low}:{high}"]
    command += ["--seed", "1", "--samples", str(samples), "--chains", str(chains),
                "-j", str(threads), "-o", result]
    return command


def best_of_result(path):
    """The tool's best values and chi-square, from its result file."""
    import netCDF4
    with netCDF4.Dataset(path) as result:
        names = [str(n) for n in result["parameter"][:]]
        best = dict(zip(names, (float(v) for v in result["best"][:])))
        chi_square = float(result["minimum_chi_square"][0])
        extra = {key: result.getncattr(key) for key in ("acceptance", "warnings")
                 if key in result.ncattrs()}
        if "r_hat" in result.variables and np.isfinite(result["r_hat"][:]).any():
            extra["r_hat_max"] = float(np.nanmax(result["r_hat"][:]))
    return best, chi_square, extra


def describe(name, runs):
    walls = [r["wall"] for r in runs]
    cpu = [r["user"] + r["sys"] for r in runs]
    return (f"{name}: wall median {statistics.median(walls):.2f} s "
            f"(min {min(walls):.2f}, max {max(walls):.2f}), cpu median "
            f"{statistics.median(cpu):.2f} s, over {len(runs)} runs")


def figure(runs):
    """A table's cell: the median wall time, and the median CPU time beside it."""
    wall = statistics.median(r["wall"] for r in runs)
    cpu = statistics.median(r["user"] + r["sys"] for r in runs)
    return f"{wall:.2f} s ({cpu:.1f} s of CPU)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--posterior-runs", type=int, default=3)
    parser.add_argument("--cores", type=int, default=8)
    parser.add_argument("--work", default="fit-bench")
    args = parser.parse_args()
    folder = os.path.abspath(args.work)
    tool = os.path.abspath(args.tool)
    sys.argv = ["fit_problem.py", folder]
    fit_problem.main()
    with open(os.path.join(folder, "problem.json")) as setup_file:
        setup = json.load(setup_file)
    worst = check_peer_model()
    usable = sorted(os.sched_getaffinity(0))
    cores = set(usable[:args.cores])
    print(f"{os.cpu_count()} cores, {len(usable)} usable, runs on {len(cores)}; load average "
          f"{os.getloadavg()[0]:.1f} at the start; the peer's model is the kit's to {worst:.0e}")

    points = [os.path.join(folder, p["name"] + ".csv") for p in setup["passes"]]
    kit_command = fit_command(tool, setup, folder, points, len(cores), 0,
                              os.path.join(folder, "optimum.nc"))
    peer_command = [sys.executable, os.path.join(HERE, "fit_peer.py"), folder]
    # The peer as a researcher first runs it, one start after another, and
    # with its starts shared out over as many processes as the kit has threads.
    commands = {"kit": kit_command, "peer": peer_command,
                "peer_parallel": peer_command + ["--processes", str(len(cores))]}
    runs = {name: [] for name in commands}
    ratios = {"peer": [], "peer_parallel": []}
    for round_ in range(args.rounds):
        order = list(commands) if round_ % 2 == 0 else list(reversed(commands))
        for name in order:
            runs[name].append(run(commands[name], cores))
        for name in ratios:
            ratios[name].append(runs[name][-1]["wall"] / runs["kit"][-1]["wall"])
        print(f"round {round_ + 1}: " + ", ".join(f"{n} {runs[n][-1]['wall']:.2f} s"
                                                for n in commands), flush=True)
    kit_runs = runs["kit"]
    best, chi_square, _ = best_of_result(os.path.join(folder, "optimum.nc"))
    print("kit's optimum: " + " ".join(f"{n}={best[n]:.4f}" for n in NAMES if n in best)
          + f" chi_square={chi_square:.2f}")
    print("peer's: " + runs["peer"][-1]["text"].strip().replace("\n", "\n  "))
    print(describe("kit, the optimum", kit_runs))
    print(describe("peer, 12 starts one after another", runs["peer"]))
    print(describe(f"peer, 12 starts on {len(cores)} processes", runs["peer_parallel"]))
    for name, values in ratios.items():
        print(f"{name} / kit, round by round: median {statistics.median(values):.1f} "
              f"(min {min(values):.1f}, max {max(values):.1f})")

    reduced = []
    for one in setup["passes"]:
        path = os.path.join(folder, one["name"] + "_points.csv")
        run([tool, "reduce", "-i", os.path.join(folder, one["name"] + ".tif"), "--origin",
             f"{setup['origin'][0]},{setup['origin'][1]}", "--heading", str(one["heading"]),
             "--incidence", str(one["incidence"])] + QUADTREE + ["-o", path], cores)
        reduced.append(path)
    count = 0
    for path in reduced:
        with open(path) as points:
            count += sum(1 for _ in points) - 1  # below the header
    # The tool's 4 chains by default, and a chain for each core.
    chain_counts = (4, len(cores))
    posterior_runs = {chains: [] for chains in chain_counts}
    for _ in range(args.posterior_runs):
        for chains in chain_counts:
            command = fit_command(tool, setup, folder, reduced, len(cores), SAMPLES,
                                  os.path.join(folder, f"posterior{chains}.nc"), chains)
            posterior_runs[chains].append(run(command, cores))
            print(f"posterior on {chains} chains: {posterior_runs[chains][-1]['wall']:.2f} s",
                  flush=True)
    for chains in chain_counts:
        _, _, extra = best_of_result(os.path.join(folder, f"posterior{chains}.nc"))
        print(f"the posterior on {count} quadtree points and {chains} chains: {extra}")
        print(describe(f"kit, {SAMPLES:,} samples on {chains} chains", posterior_runs[chains]))
    print(f"load average {os.getloadavg()[0]:.1f} at the end")
    print()
    print("| A | B | B / A (lowest to highest) | A | B |")
    print("|---|---|---|---|---|")
    radar = sum(p["pixels"] for p in setup["passes"])
    for name, what in (("peer", "the peer, 12 starts one after another"),
                       ("peer_parallel", f"the peer, 12 starts on {len(cores)} processes")):
        print(f"| `slipkit fit --samples 0 -j {len(cores)}`, {radar:,} radar points and "
              f"{fit_problem.STATIONS} stations | {what} | {statistics.median(ratios[name]):.1f} "
              f"({min(ratios[name]):.1f} to {max(ratios[name]):.1f}) | {figure(kit_runs)} | "
              f"{figure(runs[name])} |")
    for chains in chain_counts:
        print(f"| `slipkit fit --samples {SAMPLES} --chains {chains} -j {len(cores)}`, {count:,} "
              f"quadtree points | | | {figure(posterior_runs[chains])} | |")
    # For run_all.py: the kit against each peer as A / B, with the lowest and highest.
    kit_wall = statistics.median(r["wall"] for r in kit_runs)
    for name, values in ratios.items():
        peer_wall = statistics.median(r["wall"] for r in runs[name])
        print(f"row\tfit-{name.replace('_', '-')}\t{1 / statistics.median(values):.6g}\t"
              f"{1 / max(values):.6g}\t{1 / min(values):.6g}\t{kit_wall * 1e3:.6g}\t"
              f"{peer_wall * 1e3:.6g}")

if __name__ == "__main__":
    main()
