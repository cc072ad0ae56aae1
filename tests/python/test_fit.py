# The fit from Python: a thrust recovered from two radar passes and GNSS, the
# seed rule over threads, the result's layout, and Ctrl-C.
import signal
import threading
import time
import warnings

import numpy as np
import pytest
import xarray as xr

import slipkit

TRUTH = dict(strike=30, dip=40, rake=90, slip=1.5, length=16, width=8, top=1, x=2, y=-3)
HELD = dict(TRUTH, opening=0, poisson=0.25)
FREE = {"strike": (0, 360), "dip": (10, 89), "slip": (0.1, 5), "width": (2, 20),
        "top": (0.1, 8), "x": (-10, 10), "y": (-10, 10)}
NOISE = 0.005  # m, the radar's
LOOK = ("east", "north", "up")


def radar_pass(heading, incidence, offset, rng, side=16):
    """The fault's motion along a pass's line of sight on a side x side grid of
    points 60 km across, plus an offset and the noise."""
    xs, ys = np.meshgrid(np.linspace(-30, 30, side), np.linspace(-30, 30, side))
    x, y = xs.ravel(), ys.ravel()
    look = slipkit._core.radar_look(heading, incidence)
    motion = slipkit.elastic_at(x, y, **HELD)
    los = sum(m * l for m, l in zip(motion, look)) + offset + NOISE * rng.standard_normal(x.size)
    variables = {"x": ("point", x), "y": ("point", y), "los": ("point", los),
                 "sigma": ("point", np.full(x.size, NOISE))}
    variables.update({"look_" + c: ("point", np.full(x.size, v)) for c, v in zip(LOOK, look)})
    return xr.Dataset(variables)


def stations(rng, count=12):
    x = rng.uniform(-30, 30, count)
    y = rng.uniform(-30, 30, count)
    variables = {"x": ("station", x), "y": ("station", y)}
    for c, m in zip(LOOK, slipkit.elastic_at(x, y, **HELD)):
        variables[c] = ("station", m + 0.002 * rng.standard_normal(count))
        variables["sigma_" + c] = ("station", np.full(count, 0.002))
    return xr.Dataset(variables, coords={"station": [f"S{i:02}" for i in range(count)]})


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(26)
    return {"ascending": radar_pass(-12, 38, 0.01, rng),
            "descending": radar_pass(-168, 34, -0.02, rng), "gnss": stations(rng)}


@pytest.fixture(scope="module")
def recovered(data):
    return slipkit.fit(HELD, data, free=FREE, seed=3, samples=4000, chains=4,
                       truth={name: TRUTH[name] for name in FREE})


def test_a_thrust_is_recovered_from_two_passes_and_stations(recovered):
    best = recovered.best
    assert recovered.minima[0].what == "best"
    assert best["strike"] == pytest.approx(TRUTH["strike"], abs=5)
    assert best["dip"] == pytest.approx(TRUTH["dip"], abs=5)
    assert best["slip"] == pytest.approx(TRUTH["slip"], rel=0.2)
    assert (best["x"], best["y"]) == pytest.approx((TRUTH["x"], TRUTH["y"]), abs=1)
    inside = [e.low <= TRUTH[e.name] <= e.high for e in recovered.estimates]
    assert sum(inside) >= len(inside) - 1, recovered
    # The held parameters stay as given; the best model is the sources'.
    fault = recovered.sources[0]
    assert (fault.rake, fault.length) == (TRUTH["rake"], TRUTH["length"])
    assert fault.strike == best["strike"]
    # Each pass's offset is solved; the residual is the noise.
    assert recovered.misfit["ascending"].attrs["correction"][0] == pytest.approx(0.01, abs=0.003)
    assert recovered.misfit["descending"].attrs["rms_mm"] == pytest.approx(5, rel=0.25)
    moment = 30e9 * TRUTH["slip"] * TRUTH["length"] * 1e3 * TRUTH["width"] * 1e3
    assert recovered.mw.best == pytest.approx(2 / 3 * (np.log10(moment) - 9.1), abs=0.1)
    assert recovered.mw.low <= recovered.mw.median <= recovered.mw.high


def test_the_result_has_the_result_files_layout(recovered, tmp_path):
    k = len(FREE)
    assert [e.name for e in recovered.estimates] == list(FREE)
    assert recovered.samples.shape == (4000, k)
    assert np.array_equal(recovered.chain, np.repeat(np.arange(4), 1000))
    assert recovered.sample_chi_square.shape == (4000,)
    assert 0 < recovered.acceptance < 1
    assert set(recovered.misfit) == {"ascending", "descending", "gnss"}
    ds = recovered.to_dataset()
    names = {"parameter", "unit", "lower_bound", "upper_bound", "best", "median", "low", "high",
             "r_hat", "truth", "samples", "chain", "sample_chi_square", "minimum_what",
             "minimum_values", "minimum_chi_square", "minimum_within_noise", "set_name",
             "set_count", "set_rms_mm", "set_explained", "set_chi_square", "set_correction",
             "datum_set", "datum_x", "datum_y", "datum_value", "datum_sigma", "datum_model",
             "datum_residual", "east", "north", "up", "x", "y"}
    assert names <= set(ds.variables)
    assert {"title", "history", "seed", "chains", "acceptance", "mw_best", "mw_median",
            "mw_low", "mw_high", "warnings"} <= set(ds.attrs)
    assert ds.sizes["sample"] == 4000 and ds.sizes["parameter"] == k
    assert ds.sizes["datum"] == 2 * 256 + 3 * 12 and ds.sizes["set"] == 3
    assert list(ds["set_name"].values) == ["ascending", "descending", "gnss"]
    assert (ds.sizes["y"], ds.sizes["x"]) == (512, 512)
    # A datum's residual is its value less its model, at its station's place.
    np.testing.assert_array_equal(ds["datum_residual"], ds["datum_value"] - ds["datum_model"])
    gnss = ds["datum_set"].values == 2
    assert set(ds["datum_x"].values[gnss]) == set(recovered.misfit["gnss"]["x"].values)
    # It is a netCDF file's dataset: written and read back, nothing is lost.
    ds.to_netcdf(tmp_path / "fit.nc")
    with xr.open_dataset(tmp_path / "fit.nc") as again:
        xr.testing.assert_identical(again.load(), ds)
    figure = recovered.corner()
    assert len([ax for ax in figure.axes if ax.get_visible()]) == k * (k + 1) // 2


def test_the_dataset_is_the_tools_result_file_of_the_same_fit(tool, tmp_path):
    # The same stations and radar points, written for the tool and read by the module.
    rng = np.random.default_rng(8)
    x, y = rng.uniform(-20, 20, 10), rng.uniform(-20, 20, 10)
    motion = [m + 0.002 * rng.standard_normal(10) for m in slipkit.elastic_at(x, y, **HELD)]
    rows = ["station,x,y,east_mm,north_mm,up_mm,sigma_east_mm,sigma_north_mm,sigma_up_mm"]
    for i in range(10):
        rows.append(f"S{i},{x[i]!r},{y[i]!r}," + ",".join(repr(m[i] * 1e3) for m in motion)
                    + ",2,2,4")
    (tmp_path / "tool" / "gnss.csv").write_text("\n".join(rows) + "\n")
    radar = radar_pass(-12, 38, 0.01, rng, side=8)
    points = ["x_km,y_km,value_m,look_east,look_north,look_up"]
    for i in range(radar.sizes["point"]):
        points.append(",".join(repr(float(radar[v][i]))
                               for v in ("x", "y", "los", "look_east", "look_north", "look_up")))
    (tmp_path / "tool" / "asc.csv").write_text("\n".join(points) + "\n")

    free = {"strike": (0, 90), "dip": (10, 80), "slip": (0.1, 5)}
    truth = {name: TRUTH[name] for name in free}
    flags = [f"--{name}={HELD[name]!r}" for name in HELD]
    for name, (low, high) in free.items():
        flags += ["--free", f"{name}={low}:{high}", "--truth", f"{name}={truth[name]}"]
    folder = tool("fit", *flags, "--stations", "gnss.csv", "--los", "asc.csv", "--sigma", "5",
                  "--ramp", "--seed", "4", "--samples", "200", "--chains", "2", "-o", "r.nc")
    sets = {"gnss.csv": slipkit.read_stations(folder / "gnss.csv"),
            "asc.csv": radar.drop_vars("sigma")}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a short posterior's R-hat
        fitted = slipkit.fit(HELD, sets, free=free, seed=4, samples=200, chains=2, ramp=True,
                             truth=truth, sigma=5 * 1e-3)
    ds = fitted.to_dataset()
    with xr.open_dataset(folder / "r.nc") as opened:
        file = opened.load()
    assert list(ds.variables) and set(ds.variables) == set(file.variables)
    assert dict(ds.sizes) == dict(file.sizes)
    assert ds.sizes["datum"] == 3 * 10 + 64 and ds.sizes["sample"] == 200
    # Each says how it was made; all else is the same.
    assert ds.attrs.pop("history").startswith("slipkit.fit(")
    assert file.attrs.pop("history").startswith("slipkit fit ")
    assert ds.attrs == file.attrs
    for name, variable in file.variables.items():
        mine = ds[name]
        assert (mine.dims, mine.dtype, mine.attrs) == (variable.dims, variable.dtype,
                                                       variable.attrs), name
        same = (np.array_equal(mine.values, variable.values, equal_nan=True)
                if mine.dtype.kind == "f" else list(mine.values.ravel()) == list(
                    variable.values.ravel()))
        assert same, name


def test_the_same_seed_gives_the_same_samples_on_any_threads(data):
    few = {"ascending": data["ascending"], "gnss": data["gnss"]}
    free = {"strike": (0, 90), "dip": (10, 80), "slip": (0.1, 5)}
    runs, issued = [], []
    for seed, threads in ((7, 1), (7, 4), (8, 4)):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            runs.append(slipkit.fit(HELD, few, free=free, seed=seed, samples=400, chains=2,
                                    starts=8, threads=threads))
        issued.append([str(w.message) for w in caught])
    one, four, other = runs
    # Each of the fit's warnings is also issued, in its words.
    assert issued[0] == ["slipkit.fit: " + w for w in one.warnings]
    assert np.array_equal(one.samples, four.samples)
    assert one.minima == four.minima and one.estimates == four.estimates
    assert not np.array_equal(one.samples, other.samples)


def test_ctrl_c_stops_a_fit_within_a_second(data):
    main = threading.get_ident()
    timer = threading.Timer(0.5, lambda: signal.pthread_kill(main, signal.SIGINT))
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        slipkit.fit(HELD, data, free=FREE, samples=10 ** 6, chains=4)
    assert time.monotonic() - started < 1.5


def test_a_chamber_beside_a_held_fault_is_found_by_its_prefixed_names():
    # One pass over both sources; only the chamber's place, depth and volume are free.
    rng = np.random.default_rng(5)
    sources = [slipkit.Fault(**TRUTH), slipkit.Chamber(depth=4, volume=2e7, x=-12, y=10)]
    xs, ys = (a.ravel() for a in np.meshgrid(np.linspace(-30, 30, 20), np.linspace(-30, 30, 20)))
    look = slipkit._core.radar_look(-12, 38)
    los = sum(m * v for m, v in zip(slipkit.model_at(xs, ys, sources), look))
    looks = {"look_" + c: ("point", np.full(xs.size, v)) for c, v in zip(LOOK, look)}
    points = xr.Dataset({"x": ("point", xs), "y": ("point", ys),
                         "los": ("point", los + NOISE * rng.standard_normal(xs.size)),
                         "sigma": ("point", np.full(xs.size, NOISE)), **looks})
    grid = slipkit.model([slipkit.Fault(**TRUTH), slipkit.Chamber()])  # the sources it records
    free = {"chamber1.depth": (1, 10), "chamber1.volume": (1e6, 1e8), "chamber1.x": (-20, 0),
            "chamber1.y": (0, 20)}
    found = slipkit.fit(grid, points, free=free, samples=0)
    assert found.best["chamber1.depth"] == pytest.approx(4, rel=0.1)
    assert found.best["chamber1.volume"] == pytest.approx(2e7, rel=0.15)
    assert (found.best["chamber1.x"], found.best["chamber1.y"]) == pytest.approx((-12, 10), abs=0.5)
    assert found.sources[0] == sources[0]
    # The optimum alone: no samples, no intervals.
    assert found.samples.shape == (0, 4)
    assert all(np.isnan(e.low) and np.isnan(e.r_hat) for e in found.estimates)
