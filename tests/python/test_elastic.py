# The elastic model from Python: the reference's check values at points, the
# broadcasting of points, and the grid laid out as the tool's netCDF.
import contextlib
import math
import os
import signal
import threading
import time

import numpy as np
import pytest
import xarray

import slipkit

# The paper's check values: L = 3, W = 2, lambda = mu, one unit of one kind,
# at (x, y) in the paper's frame with the lower edge at depth d.
CHECKS = [
    (2, 3, 4, 70, "strike", (-8.689e-3, -4.298e-3, -2.747e-3)),
    (2, 3, 4, 70, "dip", (-4.682e-3, -3.527e-2, -3.564e-2)),
    (2, 3, 4, 70, "opening", (-2.660e-4, +1.056e-2, +3.214e-3)),
    (0, 0, 4, 90, "strike", (0, +5.253e-3, 0)),
    (0, 0, 4, 90, "dip", (0, 0, 0)),
    (0, 0, 4, 90, "opening", (+1.223e-2, 0, -1.606e-2)),
]


def half_unit_of_last_digit(value):
    """Half a unit in the fourth digit the table gives (zeros given as 0)."""
    return 0.5e-3 * 10 ** math.floor(math.log10(abs(value))) if value else 0.5e-6


@pytest.mark.parametrize("x, y, d, dip, kind, expected", CHECKS)
def test_elastic_at_gives_the_papers_check_values(x, y, d, dip, kind, expected):
    # A fault striking north: the paper's x is north, its y west; the fault
    # runs from x = 0 to 3, the map's origin at the middle of its upper edge.
    length, width = 3, 2
    sin_dip, cos_dip = math.sin(math.radians(dip)), math.cos(math.radians(dip))
    fault = dict(strike=0, dip=dip, length=length, width=width, top=d - width * sin_dip,
                 poisson=0.25, slip=0 if kind == "opening" else 1,
                 rake=90 if kind == "dip" else 0, opening=1 if kind == "opening" else 0)
    east, north, up = slipkit.elastic_at(-(y - width * cos_dip), x - length / 2, **fault)
    ux, uy, uz = north, -east, up
    for got, want in zip((ux, uy, uz), expected):
        assert abs(got - want) <= half_unit_of_last_digit(want), (got, want)


def test_elastic_at_broadcasts_points_and_matches_point_by_point():
    fault = dict(strike=-20, dip=30, rake=45, slip=2, opening=0.5, top=0.5)
    east_km = np.array([[-10.0], [0.0], [3.5]])  # (3, 1)
    north_km = np.linspace(-8, 8, 4)              # (4,)
    east, north, up = slipkit.elastic_at(east_km, north_km, **fault)
    assert east.shape == north.shape == up.shape == (3, 4)
    assert east.dtype == np.float64
    for i in range(3):
        for j in range(4):
            one = slipkit.elastic_at(float(east_km[i, 0]), float(north_km[j]), **fault)
            assert [c.shape for c in one] == [(), (), ()]
            assert (east[i, j], north[i, j], up[i, j]) == tuple(float(c) for c in one)


@contextlib.contextmanager
def on_cores(count):
    """The process held to `count` of its cores (the module counts them by affinity)."""
    saved = os.sched_getaffinity(0)
    os.sched_setaffinity(0, sorted(saved)[:count])
    try:
        yield
    finally:
        os.sched_setaffinity(0, saved)


def scattered_points(count, seed=7):
    rng = np.random.default_rng(seed)
    return rng.uniform(-60, 60, count), rng.uniform(-60, 60, count)


def test_elastic_at_gives_the_same_bits_on_any_number_of_threads():
    fault = dict(strike=33, dip=50, rake=70, slip=1.5, opening=0.2, top=0)
    east_km, north_km = scattered_points(300_001)  # blocks of unequal share
    with on_cores(1):
        alone = slipkit.elastic_at(east_km, north_km, **fault)
    shared = slipkit.elastic_at(east_km, north_km, **fault)
    for a, b in zip(alone, shared):
        assert a.tobytes() == b.tobytes()


def test_ctrl_c_stops_a_long_elastic_at():
    # On one core the whole call takes about a second; Ctrl-C comes after 0.05 s.
    east_km, north_km = scattered_points(6_000_000)
    with on_cores(1):
        whole = time.monotonic()
        slipkit.elastic_at(east_km[:1_000_000], north_km[:1_000_000])
        whole = 6 * (time.monotonic() - whole)
        timer = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT))
        started = time.monotonic()
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            slipkit.elastic_at(east_km, north_km)
        took = time.monotonic() - started
        timer.join()
    assert took < whole / 2, (took, whole)


def test_elastic_at_keeps_a_masked_arrays_mask_and_a_dataarrays_coordinates():
    east_km = np.ma.masked_array([[-3.0, 0.0, 4.0]], mask=[[False, True, False]])
    north_km = np.array([[1.0], [2.0]])
    east, north, up = slipkit.elastic_at(east_km, north_km)
    for component in (east, north, up):
        assert np.ma.isMaskedArray(component)
        np.testing.assert_array_equal(component.mask, [[False, True, False]] * 2)
    plain = slipkit.elastic_at(east_km.data, north_km)
    np.testing.assert_array_equal(east.data, plain[0])

    stations = xarray.DataArray([-5.0, 2.0, 7.5], dims="station",
                                coords={"station": ["A", "B", "C"]})
    east, north, up = slipkit.elastic_at(stations, stations * 0 + 1.5)
    for component, name in zip((east, north, up), ("east", "north", "up")):
        assert component.name == name and component.dims == ("station",)
        assert list(component.station.values) == ["A", "B", "C"]
    np.testing.assert_array_equal(up.values, slipkit.elastic_at(stations.values, 1.5)[2])
    # A model of several sources takes its points the same way.
    east, north, up = slipkit.model_at(east_km, north_km, [slipkit.Fault(), slipkit.Chamber()])
    np.testing.assert_array_equal(up.mask, [[False, True, False]] * 2)
    assert slipkit.model_at(stations, 1.5, slipkit.Chamber())[2].dims == ("station",)


FAULTS = [
    {},  # the table's defaults: a thrust striking 30
    dict(strike=-100, dip=60, rake=-90, slip=3, top=0, cell=0.5),
    dict(strike=0, dip=90, rake=180, slip=1, length=500, width=50, top=2, cell=1, poisson=0.3),
]


@pytest.mark.parametrize("fault", FAULTS)
def test_grid_holds_the_model_at_its_coordinates(fault):
    grid = slipkit.elastic(**fault)
    cell = grid.attrs["cell"]
    np.testing.assert_array_equal(grid.x, (np.arange(512) - 256) * cell)
    np.testing.assert_array_equal(grid.y, (np.arange(512) - 255) * cell)
    east_km, north_km = np.meshgrid(grid.x.values, grid.y.values)
    expected = slipkit.elastic_at(east_km, north_km, **fault)
    for name, values in zip(("east", "north", "up"), expected):
        assert grid[name].dtype == np.float32
        assert grid[name].dims == ("y", "x")
        assert grid[name].attrs["units"] == "m"
        np.testing.assert_array_equal(grid[name].values, values.astype(np.float32))


def test_grid_attributes_name_the_model_and_every_parameter():
    grid = slipkit.elastic(dip=60, slip="2.5")
    assert grid.attrs["model"] == "elastic"
    for row in slipkit.parameters("elastic"):
        expected = {"dip": 60.0, "slip": 2.5}.get(row["name"], row["default"])
        assert grid.attrs[row["name"]] == expected
    assert grid.x.attrs["units"] == grid.y.attrs["units"] == "km"


def test_deep_creep_gives_the_classic_profile():
    # A vertical strike-slip fault, long and deep, locked above D = 256 / (pi alpha)
    # cells: across it the motion along the strike is (slip / pi) atan(d / D).
    alpha, cell = 2, 1.0
    locked = 256 / (math.pi * alpha) * cell
    d = np.linspace(-200, 200, 41) * cell
    east, north, _ = slipkit.elastic_at(d, 0, strike=0, dip=90, rake=180, slip=math.pi,
                                        length=1e6, width=1e6, top=locked)
    # Right-lateral on a fault striking north: the east side moves south.
    np.testing.assert_allclose(-north, np.arctan(d / locked), atol=3e-4 * math.pi)
    np.testing.assert_allclose(east, 0, atol=1e-9)


@pytest.mark.parametrize("fault", FAULTS)
def test_grid_is_the_tools_netcdf(tool, fault):
    folder = tool("elastic", *(f"--{name}={value}" for name, value in fault.items()), "-o", "e.nc")
    grid = slipkit.elastic(**fault)
    with xarray.open_dataset(folder / "e.nc") as theirs:
        for name in ("x", "y", "east", "north", "up"):
            assert grid[name].dims == theirs[name].dims
            assert grid[name].dtype == theirs[name].dtype
            np.testing.assert_array_equal(grid[name].values, theirs[name].values)
            assert grid[name].attrs.keys() == theirs[name].attrs.keys()
            for key, value in theirs[name].attrs.items():
                np.testing.assert_array_equal(grid[name].attrs[key], value)
        assert set(grid.attrs) == set(theirs.attrs)
        for key, value in theirs.attrs.items():
            if key != "history":  # the tool's command, the module's call
                assert grid.attrs[key] == value, key
        history = theirs.attrs["history"]
    # With the tool's history the module writes the tool's very file.
    grid.attrs["history"] = history
    slipkit.write(grid, folder / "mine.nc")
    assert (folder / "mine.nc").read_bytes() == (folder / "e.nc").read_bytes()


def test_netcdf_keeps_the_cell_and_a_north_first_dataset_reads_north_up(tmp_path):
    grid = slipkit.elastic(strike=10, dip=60, rake=-90, cell=0.5)
    slipkit.write(grid, tmp_path / "e.nc")
    again = slipkit.read_grid(tmp_path / "e.nc")
    assert again.attrs["cell"] == 0.5
    np.testing.assert_array_equal(again.x, grid.x)
    np.testing.assert_array_equal(again.y, grid.y)
    slipkit.write(again, tmp_path / "again.nc")
    assert (tmp_path / "again.nc").read_bytes() == (tmp_path / "e.nc").read_bytes()
    # The same grid with its rows from the north: the same pictures and file.
    north_first = grid.isel(y=slice(None, None, -1))
    assert north_first.y[0] > north_first.y[-1]
    for picture in (slipkit.fringes, slipkit.arrows):
        np.testing.assert_array_equal(picture(north_first)[0], picture(grid)[0])
    slipkit.write(north_first, tmp_path / "north-first.out")
    slipkit.write(grid, tmp_path / "e.out")
    assert (tmp_path / "north-first.out").read_bytes() == (tmp_path / "e.out").read_bytes()


def test_an_elastic_grid_file_reads_back_in_lattice_cells(tmp_path):
    # The grid file holds no cell size: its x and y count cells, and say so.
    slipkit.write(slipkit.elastic(cell=0.5), tmp_path / "e.out")
    grid = slipkit.read_grid(tmp_path / "e.out")
    assert grid.attrs["model"] == "elastic" and "cell" not in grid.attrs
    for name, direction in (("x", "east"), ("y", "north")):
        assert grid[name].attrs["units"] == "1"
        assert grid[name].attrs["long_name"].startswith(f"lattice cells {direction} of the centre")
    assert grid.x.values[0] == -256 and grid.y.values[-1] == 256
