# Bad calls: refused values raise ValueError with the tool's message, wrong
# types TypeError, failed files OSError, and nothing crashes the interpreter.
import errno
import math

import numpy as np
import pytest
import xarray

import slipkit


@pytest.fixture(scope="module")
def grids():
    return {"classic": slipkit.classic(), "elastic": slipkit.elastic()}


PICTURE = np.zeros((512, 512), np.uint8)

# Three radar points of a fit, a fault's offset among the unknowns.
POINTS = xarray.Dataset({"x": ("point", [0.0, 5, -5]), "y": ("point", [1.0, -3, 4]),
                         "los": ("point", [0.01, -0.02, 0.005]), "sigma": ("point", [0.003] * 3),
                         "look_east": ("point", [-0.6] * 3), "look_north": ("point", [-0.1] * 3),
                         "look_up": ("point", [0.79] * 3)})
MASKED = POINTS.assign(los=("point", [np.nan] * 3))

# (call on the grids and a scratch folder, the message it raises)
REFUSED = [
    (lambda g, d: slipkit.classic(type="x"),
     "slipkit.classic: type: unknown fault type 'x'; the types are r, n, tr and tl"),
    (lambda g, d: slipkit.classic(type="xyz"), "unknown fault type beginning 'xy'"),
    (lambda g, d: slipkit.classic(strike="north"),
     "slipkit.classic: strike: 'north' is not a decimal number"),
    (lambda g, d: slipkit.classic(alpha=math.nan), "slipkit.classic: alpha: nan is not a finite number"),
    (lambda g, d: slipkit.classic(strike=1e308),
     "slipkit.classic: strike: '1e+308' is too large for the model"),
    (lambda g, d: slipkit.classic(alpha=10 ** 400), "alpha: 1000"),
    (lambda g, d: slipkit.elastic(dip=95),
     "slipkit.elastic: dip: 95 is out of range: more than 0 and at most 90 degrees"),
    (lambda g, d: slipkit.elastic(dip=0), "dip: 0 is out of range"),
    (lambda g, d: slipkit.elastic(poisson=0.5),
     "poisson: 0.5 is out of range: from 0 to less than 0.5"),
    (lambda g, d: slipkit.elastic(cell=200), "cell: 200 is out of range: more than 0 and at most 195.3125 km"),
    (lambda g, d: slipkit.elastic(length=math.inf), "length: inf is not a finite number"),
    (lambda g, d: slipkit.elastic(width="1e999"), "width: '1e999' is too large"),
    (lambda g, d: slipkit.elastic(top="-1"), "top: '-1' is out of range: from 0 to 1e+07 km"),
    (lambda g, d: slipkit.elastic_at(0, 0, slip=1001), "slipkit.elastic_at: slip: 1001 is out of range"),
    (lambda g, d: slipkit.elastic_at([1, 2], [1, 2, 3]), "slipkit.elastic_at: the points"),
    (lambda g, d: slipkit.elastic_at("here", 0), "slipkit.elastic_at: the points"),
    (lambda g, d: slipkit.model_at([1, 2], [1, 2, 3], slipkit.Chamber()), "slipkit.model_at: the points"),
    (lambda g, d: slipkit.model_at("here", 0, slipkit.Chamber()), "slipkit.model_at: the points"),
    (lambda g, d: slipkit.fringes(g["classic"], component="los"),
     "slipkit.fringes: the component 'los' needs the elastic model's grid"),
    (lambda g, d: slipkit.fringes(g["classic"], component="up"), "needs the elastic model's grid"),
    (lambda g, d: slipkit.fringes(g["elastic"], component="sideways"),
     "component: unknown 'sideways'; the components are east, north, up, los"),
    (lambda g, d: slipkit.fringes(g["elastic"], cycle=0), "cycle: 0 is out of range: more than 0"),
    (lambda g, d: slipkit.fringes(g["elastic"], cycle="0"), "cycle: 0 is out of range: more than 0"),
    (lambda g, d: slipkit.fringes(g["elastic"], cycle="0.1 m"),
     "slipkit.fringes: cycle: '0.1 m' is not a decimal number"),
    (lambda g, d: slipkit.arrows(g["elastic"], scale="north"),
     "slipkit.arrows: scale: 'north' is not a decimal number"),
    (lambda g, d: slipkit.arrows(g["classic"], scale=1e-300),
     "slipkit.arrows: scale: 1e-300 makes every arrow longer than the picture, one blob; give "
     "0.0001 or more"),
    (lambda g, d: slipkit.arrows(g["classic"], scale="50"),
     "slipkit.arrows: scale: 50 makes the longest arrow shorter than a pixel; give 20 or less"),
    (lambda g, d: slipkit.fringes(g["elastic"], component="east", cycle=1e300),
     "slipkit.fringes: cycle: 1e+300 is more than 256 times the span of the grid's values"),
    (lambda g, d: slipkit.fringes(g["elastic"], component="east", cycle=1e-300),
     "slipkit.fringes: cycle: 1e-300 is so small against the grid's values that every point "
     "would wrap to one colour; give"),
    (lambda g, d: slipkit.write(g["elastic"].assign_coords(lon=(("y", "x"), np.zeros((512, 512)))),
                                d / "placed.nc"),
     "slipkit.write: the grid is placed on the map (crs, lon and lat), which the module does not "
     "write"),
    (lambda g, d: slipkit.fringes(g["elastic"], cycle=1, wavelength=5), "cycle or wavelength, not both"),
    (lambda g, d: slipkit.fringes(g["elastic"], wavelength=0), "wavelength: 0 is out of range"),
    (lambda g, d: slipkit.fringes(g["elastic"], incidence=90),
     "incidence: 90 is out of range: from 0 to less than 90 degrees"),
    (lambda g, d: slipkit.line_of_sight(g["classic"]), "slipkit.line_of_sight: the line of sight needs"),
    (lambda g, d: slipkit.line_of_sight(g["elastic"], heading=400), "heading: 400 is out of range"),
    (lambda g, d: slipkit.arrows(g["elastic"], scale=-1), "scale: -1 is out of range: more than 0"),
    (lambda g, d: slipkit.arrows(g["classic"], keep=math.nan), "keep: nan is not a finite number"),
    (lambda g, d: slipkit.arrows(g["classic"].isel(x=slice(0, 10))),
     "east must be a 512 x 512 array of numbers"),
    (lambda g, d: slipkit.fringes(g["classic"].drop_vars("north")), "the grid has no north component"),
    (lambda g, d: slipkit.write(g["classic"], d / "grid.tif"),
     "names no format of a grid: use .out or .nc"),
    (lambda g, d: slipkit.write(PICTURE, d / "picture.out"),
     "names no format of a picture: use .tif or .png"),
    (lambda g, d: slipkit.write(np.zeros((3, 3), np.uint8), d / "p.png"), "a picture is a 512 x 512"),
    (lambda g, d: slipkit.write(PICTURE.astype(float), d / "p.png"), "a picture is a 512 x 512"),
    (lambda g, d: slipkit.write((PICTURE, np.zeros((255, 3), np.uint8)), d / "p.png"),
     "the palette must be a 256 x 3 array"),
    (lambda g, d: slipkit.read_grid(d / "grid.txt"), "names no format of a grid"),
    (lambda g, d: slipkit.parameters("page"), "no table 'page'"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dpth": (0, 1)}),
     "slipkit.fit: no parameter 'dpth'; a fault's are strike,"),
    (lambda g, d: slipkit.fit([slipkit.Fault(), slipkit.Chamber()], POINTS, free={"x": (0, 1)}),
     "slipkit.fit: 'x' names no source"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dip": (80, 10)}),
     "slipkit.fit: dip: bounds 80:10 are inverted"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dip": (10, 100)}),
     "slipkit.fit: dip: bounds 10:100 are outside its range: more than 0 and at most 90 degrees"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dip": (10, 80), "slip": (0, 2), "top": (0, 3)}),
     "slipkit.fit: 3 free parameters and 1 offset are more unknowns than the 3 data"),
    (lambda g, d: slipkit.fit({}, MASKED, free={"dip": (10, 80)}),
     "slipkit.fit: no datum: every value is masked"),
    (lambda g, d: slipkit.fit({}, [], free={"dip": (10, 80)}),
     "slipkit.fit: no data set: give stations or radar points"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dip": (10, 80)}, samples=200_000_000),
     "slipkit.fit: samples: 200000000 samples of 1 free parameter take 3.2 GB, more than 2 GB: "
     "at most 125000000"),
    (lambda g, d: slipkit.fit({}, POINTS, free={}), "slipkit.fit: free: expected a dict"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dip": 30}),
     "slipkit.fit: free: dip: expected (low, high)"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dip": (10, 80)}, truth={"rake": 90}),
     "slipkit.fit: truth: expected a value for each free parameter: dip"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dip": (10, 80)}, samples=-1),
     "slipkit.fit: samples: -1 is less than 0"),
    (lambda g, d: slipkit.fit({}, POINTS, free={"dip": (10, 80)}, chains=0),
     "slipkit.fit: chains: 0 is less than 1"),
]


@pytest.mark.parametrize("call, message", REFUSED)
def test_refused_values_raise_value_error_with_the_message(grids, tmp_path, call, message):
    with pytest.raises(ValueError) as refused:
        call(grids, tmp_path)
    assert message in str(refused.value)
    assert "\n" not in str(refused.value)
    assert list(tmp_path.iterdir()) == []  # nothing written


WRONG_TYPES = [
    lambda g: slipkit.classic(strike=None),
    lambda g: slipkit.classic(type=3),
    lambda g: slipkit.classic("tr", 30, 2, 4),
    lambda g: slipkit.elastic(dip=[45]),
    lambda g: slipkit.elastic(depth=3),
    lambda g: slipkit.elastic(30),
    lambda g: slipkit.elastic_at(0, 0, rake=1j),
    lambda g: slipkit.elastic_at(None, 1),
    lambda g: slipkit.elastic_at(1j, 0),
    lambda g: slipkit.elastic_at([1, None], 0),
    lambda g: slipkit.elastic_at(0, [True, False]),
    lambda g: slipkit.model_at(0, [True, False], slipkit.Chamber()),
    lambda g: slipkit.model_at(None, 1, slipkit.Chamber()),
    lambda g: slipkit.fringes(g["elastic"], cycle=1j),
    lambda g: slipkit.arrows(g["classic"], keep=True),
    lambda g: slipkit.fringes("slipgrid.out"),
    lambda g: slipkit.line_of_sight(None),
    lambda g: slipkit.write(g["classic"], None),
    lambda g: slipkit.fit({}, POINTS, free={"dip": (10, 80)}, seed=1.5),
    lambda g: slipkit.fit(lambda x, y: (x, x, x), POINTS, free={"dip": (10, 80)}),
    lambda g: slipkit.fit({}, POINTS, free={"dip": (10, 80)}, ramp="yes"),
    lambda g: slipkit.fit({}, {"gnss": "gnss.csv"}, free={"dip": (10, 80)}),
]


@pytest.mark.parametrize("call", WRONG_TYPES)
def test_wrong_types_raise_type_error(grids, call):
    with pytest.raises(TypeError):
        call(grids)


def test_file_failures_raise_os_error_with_the_kits_message(grids, tmp_path):
    # (call, errno or None, the message)
    failures = [
        (lambda: slipkit.write(grids["classic"], tmp_path / "missing" / "grid.out"), errno.ENOENT,
         "cannot write .*/missing/grid.out: No such file or directory"),
        (lambda: slipkit.write(PICTURE, tmp_path / "missing" / "p.png"), errno.ENOENT,
         "cannot write .*/missing/p.png: No such file or directory"),
        (lambda: slipkit.read_grid(tmp_path / "nothing.out"), errno.ENOENT,
         "cannot read .*nothing.out: No such file or directory"),
        (lambda: slipkit.read_grid(tmp_path / "nothing.nc"), errno.ENOENT, "No such file or directory"),
        (lambda: slipkit.read_grid(tmp_path / "short.out"), None,
         "is 1000 bytes, not the 3145728 of a whole grid"),
        (lambda: slipkit.read_grid(tmp_path / "corrupt.nc"), None,
         "cannot read .*corrupt.nc: NetCDF: HDF error"),
        (lambda: slipkit.read_grid(tmp_path / "text.nc"), None,
         "cannot read .*text.nc: it is no netCDF file"),
    ]
    (tmp_path / "text.nc").write_bytes(b"no grid")
    (tmp_path / "short.out").write_bytes(b"\0" * 1000)
    (tmp_path / "corrupt.nc").write_bytes(b"\x89HDF\r\n\x1a\n" + b"\0" * 1000)
    for call, code, message in failures:
        with pytest.raises(OSError, match=message) as failed:
            call()
        assert failed.value.errno == code
        assert "\n" not in str(failed.value)
    xarray.Dataset({"z": ("x", np.zeros(3))}).to_netcdf(tmp_path / "other.nc")
    with pytest.raises(ValueError, match="the grid has no east component"):
        slipkit.read_grid(tmp_path / "other.nc")


def test_extreme_values_give_pictures_not_crashes(grids):
    # NaN, infinities and huge values in a grid, as a damaged file holds them.
    wild = grids["elastic"].copy(deep=True)
    for name in ("east", "north", "up"):
        values = wild[name].values
        values[::3, ::5] = np.nan
        values[1::3, ::7] = np.inf
        values[2::3, ::11] = -3e38
    for picture in (slipkit.fringes(wild)[0], slipkit.fringes(wild, component="east", cycle=1e-3)[0],
                    slipkit.arrows(wild), slipkit.arrows(wild, scale=0.1)):
        assert picture.shape == (512, 512) and picture.dtype == np.uint8
    # Lengths that would draw one blob or one colour are refused, as the tool refuses them.
    for call in (lambda: slipkit.fringes(wild, component="east", cycle=1e-30),
                 lambda: slipkit.arrows(wild, scale=1e-300)):
        with pytest.raises(ValueError, match="; give .* or more$"):
            call()
    assert slipkit.line_of_sight(wild).shape == (512, 512)


def test_extreme_points_and_faults_give_numbers_not_crashes():
    points = np.array([np.nan, np.inf, -np.inf, 1e308, -1e308, 0, 5e-324])
    for values in slipkit.elastic_at(points, points[::-1]):
        assert values.shape == points.shape
    east, north, up = slipkit.elastic_at(0, 0, dip=1e-300, top=0, length=1e7, width=1e7,
                                         slip=1000, opening=-1000, poisson=0)
    assert np.isfinite([east, north, up]).all()
    grid = slipkit.elastic(dip=90, top=0, cell=195.3125, slip=-1000)
    assert grid.east.shape == (512, 512)
    empty = slipkit.elastic_at(np.zeros((0, 3)), 1)
    assert [a.shape for a in empty] == [(0, 3)] * 3
