"""slipkit.elastic_at against the numpy version a researcher writes of the same
formulas, on 1e6 scattered points, on 1 and on 8 cores (by CPU affinity).

Run by hand: PYTHONPATH=build/default/python /usr/bin/python3 bench/elastic_at.py
It prints the machine's cores and load and one row per case: the best of
several runs, and the ratio to the peer's time; and each time as a `figure`
line for run_all.py."""

import os
import time

import numpy as np

import slipkit
from okada_numpy import okada_numpy


def best_of(runs, call):
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        call()
        times.append(time.perf_counter() - started)
    return min(times)


def main():
    fault = dict(strike=30, dip=45, rake=90, slip=1, opening=0.2, length=20, width=10,
                 top=1, poisson=0.25)
    rng = np.random.default_rng(1)
    count = 1_000_000
    east, north = rng.uniform(-50, 50, count), rng.uniform(-50, 50, count)
    kit = slipkit.elastic_at(east, north, **fault)
    peer = okada_numpy(east, north, **fault)
    largest = max(np.abs(k).max() for k in kit)
    worst = max(np.abs(k - p).max() for k, p in zip(kit, peer))
    cores = sorted(os.sched_getaffinity(0))
    print(f"{len(cores)} usable cores, load average {os.getloadavg()[0]:.1f} at the start; "
          f"kit and peer differ by at most {worst / largest:.1e} of the largest motion")
    saved = set(cores)
    try:
        os.sched_setaffinity(0, cores[:1])
        peer_time = best_of(5, lambda: okada_numpy(east, north, **fault))
        print(f"| numpy peer, 1 thread | {peer_time * 1e3:.0f} ms | {peer_time / count * 1e9:.0f} ns a point | 1.0 |")
        print(f"figure\telastic-at-peer\t{peer_time * 1e3:.6g}\tms")
        for threads in (1, 8):
            os.sched_setaffinity(0, cores[:threads])
            kit_time = best_of(10, lambda: slipkit.elastic_at(east, north, **fault))
            print(f"| elastic_at, {threads} thread{'s' if threads > 1 else ''} | "
                  f"{kit_time * 1e3:.1f} ms | {kit_time / count * 1e9:.0f} ns a point | "
                  f"{peer_time / kit_time:.1f} x the peer |")
            print(f"figure\telastic-at-{threads}\t{kit_time * 1e3:.6g}\tms")
    finally:
        os.sched_setaffinity(0, saved)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
