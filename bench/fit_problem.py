"""The fit benchmark's problem, made the same from a fixed seed every time: a
buried thrust seen by two radar passes (about 6,000 pixels each, 5 mm of
noise, an unknown offset each) and 20 GNSS stations, written as the files both
the kit and the peer read.

Run: PYTHONPATH=build/default/python /usr/bin/python3 bench/fit_problem.py DIR
It writes into DIR:
  asc.tif, dsc.tif          the maps, metres towards the satellite, NaN where
                            masked, on 1 km pixels in the kit's own frame about
                            the origin (azimuthal equidistant, WGS 84)
  asc.csv, dsc.csv          the same valid pixels as points, in the columns of
                            `slipkit reduce` (count 1 each)
  gnss.csv                  the stations, x and y in km, motion and sigmas in m
  problem.json              the origin, the passes' geometry and sigma, the
                            free parameters' bounds and the truth
"""

import json
import os
import sys

import numpy as np
from osgeo import gdal, osr

import slipkit

SEED = 20261226
ORIGIN = (10.3, 45.1)  # lon, lat of the map's centre
PIXELS = 80            # a side of each map, 1 km pixels
RADAR_SIGMA = 0.005    # m
GNSS_SIGMA = (0.002, 0.002, 0.004)  # east, north, up, m
STATIONS = 20

TRUTH = dict(strike=30.0, dip=35.0, rake=80.0, slip=1.5, length=20.0, width=10.0, top=2.0,
             x=2.0, y=-1.0)
BOUNDS = dict(strike=(0, 360), dip=(10, 80), rake=(30, 150), slip=(0.2, 5), length=(5, 40),
              width=(3, 25), top=(0.5, 10), x=(-15, 15), y=(-15, 15))
PASSES = [dict(name="asc", heading=-12.0, incidence=39.0, offset=0.012),
          dict(name="dsc", heading=-168.0, incidence=34.0, offset=-0.021)]


def look_vector(heading, incidence):
    """The unit vector from the ground to the satellite (east, north, up)."""
    h, i = np.radians(heading), np.radians(incidence)
    return np.array([-np.sin(i) * np.cos(h), np.sin(i) * np.sin(h), np.cos(i)])


def kit_frame():
    frame = osr.SpatialReference()
    frame.SetWellKnownGeogCS("WGS84")
    frame.SetAE(ORIGIN[1], ORIGIN[0], 0, 0)
    return frame


def write_map(path, values):
    """A one-band float32 GeoTIFF, north-up, pixel (0, 0) in the north-west."""
    rows, columns = values.shape
    tiff = gdal.GetDriverByName("GTiff").Create(path, columns, rows, 1, gdal.GDT_Float32)
    tiff.SetGeoTransform((-columns / 2 * 1000.0, 1000.0, 0.0, rows / 2 * 1000.0, 0.0, -1000.0))
    tiff.SetProjection(kit_frame().ExportToWkt())
    band = tiff.GetRasterBand(1)
    band.SetNoDataValue(float("nan"))
    band.WriteArray(values)
    tiff.FlushCache()
    tiff = None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fit_problem.py DIR")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(SEED)
    centres = np.arange(PIXELS) - PIXELS / 2 + 0.5
    x, y = np.meshgrid(centres, centres[::-1])  # row 0 in the north
    # Masks as a real map has them: a lake and scattered decorrelation.
    lake = (x - 22) ** 2 + (y - 25) ** 2 < 9 ** 2
    kept = ~lake & (rng.uniform(size=x.shape) > 0.03)
    shape = {k: v for k, v in TRUTH.items() if k not in ("x", "y")}
    east, north, up = slipkit.elastic_at(x - TRUTH["x"], y - TRUTH["y"], **shape)
    problem = dict(origin=ORIGIN, radar_sigma_mm=RADAR_SIGMA * 1e3, passes=[], bounds=BOUNDS,
                   truth=TRUTH)
    for one in PASSES:
        look = look_vector(one["heading"], one["incidence"])
        los = east * look[0] + north * look[1] + up * look[2] + one["offset"]
        los = (los + rng.normal(0, RADAR_SIGMA, los.shape)).astype(np.float32)
        los[~kept] = np.nan
        write_map(os.path.join(folder, one["name"] + ".tif"), los)
        with open(os.path.join(folder, one["name"] + ".csv"), "w") as points:
            points.write("x_km,y_km,value_m,look_east,look_north,look_up,count\n")
            for px, py, value in zip(x[kept], y[kept], los[kept]):
                points.write(f"{px!r},{py!r},{float(value)!r},{look[0]!r},{look[1]!r},"
                             f"{look[2]!r},1\n")
        problem["passes"].append(dict(name=one["name"], heading=one["heading"],
                                      incidence=one["incidence"], offset=one["offset"],
                                      pixels=int(kept.sum())))
    sx, sy = rng.uniform(-35, 35, STATIONS), rng.uniform(-35, 35, STATIONS)
    motion = slipkit.elastic_at(sx - TRUTH["x"], sy - TRUTH["y"], **shape)
    with open(os.path.join(folder, "gnss.csv"), "w") as table:
        table.write("station,x,y,east,north,up,sigma_east,sigma_north,sigma_up\n")
        for k in range(STATIONS):
            noisy = [m[k] + rng.normal(0, s) for m, s in zip(motion, GNSS_SIGMA)]
            table.write(f"S{k + 1:02d},{sx[k]!r},{sy[k]!r},{noisy[0]!r},{noisy[1]!r},"
                        f"{noisy[2]!r},{GNSS_SIGMA[0]!r},{GNSS_SIGMA[1]!r},{GNSS_SIGMA[2]!r}\n")
    with open(os.path.join(folder, "problem.json"), "w") as out:
        json.dump(problem, out, indent=1)
    total = sum(p["pixels"] for p in problem["passes"])
    print(f"{folder}: {total} radar pixels in {len(PASSES)} passes and {STATIONS} stations")


if __name__ == "__main__":
    main()
