"""The surface displacement of a rectangular fault in an elastic half-space,
vectorised over the points with numpy, as a researcher writes it from the
closed-form solution: the peer the benchmarks set the kit against."""

import numpy as np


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
