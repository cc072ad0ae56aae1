"""The fit a researcher writes: scipy's least squares (trf, within the bounds)
over the numpy model of the fault, from 12 random starts in the bounds, the
two passes' offsets as two more parameters, the best of the starts kept.

Run: /usr/bin/python3 bench/fit_peer.py DIR [--starts N] [--processes N]
DIR holds fit_problem.py's files (the points of both passes, the stations and
problem.json's bounds). It prints one line of its time and then the best
start's parameters, chi-square and how many starts reached it. With
--processes N the starts run on N processes (default 1: one after another).
"""

import argparse
import csv
import json
import os
import time

import numpy as np
from scipy.optimize import least_squares

from okada_numpy import okada_numpy

NAMES = ["strike", "dip", "rake", "slip", "length", "width", "top", "x", "y"]
SEED = 7


def read_csv(path):
    with open(path) as table:
        rows = list(csv.DictReader(table))
    return {key: np.array([float(row[key]) for row in rows]) for key in rows[0]
            if key not in ("station",)}


class Problem:
    """The data as one weighted vector: every radar point, then each station's
    east, north and up."""

    def __init__(self, folder):
        with open(os.path.join(folder, "problem.json")) as setup:
            self.setup = json.load(setup)
        xs, ys, looks, values, which = [], [], [], [], []
        for k, one in enumerate(self.setup["passes"]):
            points = read_csv(os.path.join(folder, one["name"] + ".csv"))
            xs.append(points["x_km"])
            ys.append(points["y_km"])
            looks.append(np.stack([points["look_east"], points["look_north"],
                                   points["look_up"]]))
            values.append(points["value_m"])
            which.append(np.full(points["x_km"].size, k))
        gnss = read_csv(os.path.join(folder, "gnss.csv"))
        self.radar = sum(v.size for v in values)
        self.x = np.concatenate(xs + [gnss["x"]])
        self.y = np.concatenate(ys + [gnss["y"]])
        self.look = np.concatenate(looks, axis=1)
        self.which = np.concatenate(which)
        sigma = self.setup["radar_sigma_mm"] * 1e-3
        self.data = np.concatenate(values + [np.stack([gnss["east"], gnss["north"],
                                                       gnss["up"]], axis=1).ravel()])
        self.sigma = np.concatenate([np.full(self.radar, sigma),
                                     np.stack([gnss["sigma_east"], gnss["sigma_north"],
                                               gnss["sigma_up"]], axis=1).ravel()])
        bounds = self.setup["bounds"]
        offset = (-0.5, 0.5)
        self.low = np.array([bounds[n][0] for n in NAMES] + [offset[0]] * len(values))
        self.high = np.array([bounds[n][1] for n in NAMES] + [offset[1]] * len(values))

    def model(self, p):
        strike, dip, rake, slip, length, width, top, x, y = p[:9]
        east, north, up = okada_numpy(self.x - x, self.y - y, strike, dip, rake, slip, 0.0,
                                      length, width, top, 0.25)
        n = self.radar
        los = (east[:n] * self.look[0] + north[:n] * self.look[1] + up[:n] * self.look[2]
               + p[9:][self.which])
        gnss = np.stack([east[n:], north[n:], up[n:]], axis=1).ravel()
        return np.concatenate([los, gnss])

    def residual(self, p):
        return (self.model(p) - self.data) / self.sigma


def solve(folder, start, x0):
    problem = _problem(folder)
    fit = least_squares(problem.residual, x0, bounds=(problem.low, problem.high), method="trf",
                        x_scale="jac")
    return start, fit.x, 2 * fit.cost, fit.nfev


_loaded = {}


def _problem(folder):
    if folder not in _loaded:
        _loaded[folder] = Problem(folder)
    return _loaded[folder]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--starts", type=int, default=12)
    parser.add_argument("--processes", type=int, default=1)
    args = parser.parse_args()
    began = time.perf_counter()
    problem = _problem(args.folder)
    rng = np.random.default_rng(SEED)
    starts = [problem.low + rng.uniform(size=problem.low.size) * (problem.high - problem.low)
              for _ in range(args.starts)]
    if args.processes > 1:
        from multiprocessing import Pool
        with Pool(args.processes) as pool:
            fits = pool.starmap(solve, [(args.folder, k, x0) for k, x0 in enumerate(starts)])
    else:
        fits = [solve(args.folder, k, x0) for k, x0 in enumerate(starts)]
    elapsed = time.perf_counter() - began
    best = min(fits, key=lambda f: f[2])
    reached = sum(f[2] < best[2] * 1.01 for f in fits)
    evaluations = sum(f[3] for f in fits)
    print(f"peer: {elapsed:.2f} s, {len(fits)} starts on {args.processes} process(es), "
          f"{evaluations} evaluations besides the Jacobians'")
    names = NAMES + [p["name"] + "_offset" for p in problem.setup["passes"]]
    print(" ".join(f"{n}={v:.4f}" for n, v in zip(names, best[1])))
    print(f"chi_square={best[2]:.2f} of {problem.data.size} data; {reached} of {len(fits)} "
          f"starts within 1 % of it")


if __name__ == "__main__":
    main()
