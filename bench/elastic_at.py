"""slipkit.elastic_at against the numpy version a researcher writes of the same
formulas, on 1e6 scattered points, on 1 and on 8 cores (by CPU affinity).

Run by hand: PYTHONPATH=build/default/python /usr/bin/python3 bench/elastic_at.py
It prints the machine's cores and load and one row per case: the best of
several runs, and the ratio to the peer's time."""

import os
import time

import numpy as np

import slipkit


def okada_numpy(east, north, strike, dip, rake, slip, opening, length, width, top, poisson):
    """The surface displacement (east, north, up) by the closed-form solution,
    vectorised over the points, with the paper's limits where terms are singular."""
    phi, delta, lam = np.radians([strike, dip, rake])
    vertical = dip == 90
    s, c = (1.0, 0.0) if vertical else (np.sin(delta), np.cos(delta))
    u1, u2, u3 = slip * np.cos(lam), slip * np.sin(lam), opening
    m = 1 - 2 * poisson
    along = east * np.sin(phi) + north * np.cos(phi)
    left = -east * np.cos(phi) + north * np.sin(phi)
    x = along + length / 2
    y = left + width * c
    d = top + width * s
    p = y * c + d * s
    q = y * s - d * c
    ux = np.zeros_like(x)
    uy = np.zeros_like(x)
    uz = np.zeros_like(x)
    with np.errstate(divide="ignore", invalid="ignore"):
        for xi, eta, sign in ((x, p, 1), (x, p - width, -1), (x - length, p, -1),
                              (x - length, p - width, 1)):
            r = np.sqrt(xi * xi + eta * eta + q * q)
            big_x = np.sqrt(xi * xi + q * q)
            yt = eta * c + q * s
            dt = eta * s - q * c
            re = r + eta
            rx = r + xi
            inv_re = np.where(re == 0, 0.0, 1 / re)
            inv_rx = np.where(rx == 0, 0.0, 1 / rx)
            ln_re = np.where(re == 0, -np.log(r - eta), np.log(re))
            theta = np.where(q == 0, 0.0, np.arctan(xi * eta / (q * r)))
            if vertical:
                i1 = -(m / 2) * xi * q / (r + dt) ** 2
                i3 = (m / 2) * (eta / (r + dt) + yt * q / (r + dt) ** 2 - ln_re)
                i4 = -m * q / (r + dt)
                i5 = -m * xi * s / (r + dt)
            else:
                i5 = np.where(xi == 0, 0.0, m * 2 / c * np.arctan(
                    (eta * (big_x + q * c) + big_x * (r + big_x) * s) / (xi * (r + big_x) * c)))
                i4 = m / c * (np.log(r + dt) - s * ln_re)
                i3 = m * (yt / (c * (r + dt)) - ln_re) + s / c * i4
                i1 = m * (-xi / (c * (r + dt))) - s / c * i5
            i2 = m * (-ln_re) - i3
            a = xi * q * inv_re / r
            b = q * inv_re / r
            bx = q * inv_rx / r
            fx = (-u1 * (a + theta + i1 * s) - u2 * (q / r - i3 * s * c)
                  + u3 * (q * b - i3 * s * s))
            fy = (-u1 * (yt * b + q * c * inv_re + i2 * s)
                  - u2 * (yt * bx + c * theta - i1 * s * c)
                  + u3 * (-dt * bx - s * (a - theta) - i1 * s * s))
            fz = (-u1 * (dt * b + q * s * inv_re + i4 * s)
                  - u2 * (dt * bx + s * theta - i5 * s * c)
                  + u3 * (yt * bx + c * (a - theta) - i5 * s * s))
            keep = r != 0
            ux += sign * np.where(keep, fx, 0.0)
            uy += sign * np.where(keep, fy, 0.0)
            uz += sign * np.where(keep, fz, 0.0)
    ux, uy, uz = ux / (2 * np.pi), uy / (2 * np.pi), uz / (2 * np.pi)
    return (ux * np.sin(phi) - uy * np.cos(phi), ux * np.cos(phi) + uy * np.sin(phi), uz)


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
        for threads in (1, 8):
            os.sched_setaffinity(0, cores[:threads])
            kit_time = best_of(10, lambda: slipkit.elastic_at(east, north, **fault))
            print(f"| elastic_at, {threads} thread{'s' if threads > 1 else ''} | "
                  f"{kit_time * 1e3:.1f} ms | {kit_time / count * 1e9:.0f} ns a point | "
                  f"{peer_time / kit_time:.1f} x the peer |")
    finally:
        os.sched_setaffinity(0, saved)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
