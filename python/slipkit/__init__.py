"""Ground displacement around a fault, and its pictures, from Python.

Two models on a 512 x 512 lattice:

- ``classic``: the arctangent profile of the kit's programs (``slipgrid``),
  in the profile's own units, on a lattice of cells;
- ``elastic``: a rectangular fault in an elastic half-space (Okada's closed
  form), in metres, on a lattice of ``cell`` km; ``elastic_at`` evaluates it at
  any points.

A grid is an ``xarray.Dataset`` laid out as the ``slipkit`` tool's netCDF
(dimensions ``y`` and ``x``, ``y`` increasing, variables ``east``, ``north``
and, for the elastic model, ``up``), or a ``Grid`` of numpy arrays where
xarray is not installed. ``fringes`` and ``arrows`` draw it as the tool does,
``line_of_sight`` gives what a radar satellite sees, and ``write`` and
``read_grid`` save and load every format the tool writes. Values the tool
refuses raise ``ValueError`` with its message; failed files raise ``OSError``.
"""

import inspect
import numbers
import os

import numpy as np

from . import _slipkit as _core

try:
    import xarray as _xr
except ImportError:  # the module works on numpy alone
    _xr = None

__version__ = _core.version
__all__ = ["classic", "elastic", "elastic_at", "line_of_sight", "fringes", "arrows",
           "read_grid", "write", "Grid", "parameters", "fault_kinds"]

_TABLES = {"classic": _core.classic_parameters, "elastic": _core.elastic_parameters,
           "radar": _core.radar_parameters}
_SIDE = 512
_SOURCE = "slipkit " + _core.version

#: The classic model's fault kinds: (word, label) pairs, as ("tr", "transform right-lateral").
fault_kinds = list(_core.fault_kinds)


def parameters(model):
    """The parameter table of ``"classic"``, ``"elastic"`` or ``"radar"``: one
    dict per parameter with its name, label, unit, default, range and help."""
    if model not in _TABLES:
        raise ValueError(f"slipkit.parameters: no table '{model}'; "
                         "the tables are classic, elastic and radar")
    return [dict(row) for row in _TABLES[model]]


class Grid:
    """A grid without xarray: coordinates ``x`` and ``y`` (``y`` increasing),
    float32 arrays ``east``, ``north`` and ``up`` of shape (512, 512) indexed
    [y, x], and the attributes ``attrs`` of the tool's netCDF."""

    def __init__(self, x, y, east, north, up, attrs):
        self.x, self.y, self.east, self.north, self.up = x, y, east, north, up
        self.attrs = dict(attrs)

    def __repr__(self):
        return f"<slipkit.Grid {self.attrs.get('model', 'classic')}: {self.attrs.get('title', '')}>"


# ---- Values from Python: the tool's number rule and the tables' ranges.

def _plain(value):
    """30.0 as 30, for signatures and histories that read as typed."""
    return int(value) if float(value).is_integer() and abs(value) < 1e15 else value


def _number(who, table, name, value):
    """The float of a keyword's value: a real number or a string by the tool's
    number rule, within the table's range."""
    if isinstance(value, str):
        try:
            return _core.read_number(table, name, value)
        except ValueError as why:
            raise ValueError(f"{who}: {name}: {why}") from None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{who}: {name}: expected a number, not {type(value).__name__}")
    try:
        number = float(value)
    except OverflowError:
        raise ValueError(f"{who}: {name}: {value} is too large") from None
    if not np.isfinite(number):
        raise ValueError(f"{who}: {name}: {number} is not a finite number")
    refusal = _core.range_refusal(table, name, number) if table else ""
    if refusal:
        raise ValueError(f"{who}: {name}: {refusal}")
    return number


def _bind(function, args, kwargs):
    bound = function.__signature__.bind(*args, **kwargs)
    bound.apply_defaults()
    return bound.arguments


def _table_parameters(table, kind=inspect.Parameter.KEYWORD_ONLY):
    return [inspect.Parameter(row["name"], kind, default=_plain(row["default"]), annotation=float)
            for row in _TABLES[table]]


def _table_doc(table):
    lines = []
    for row in _TABLES[table]:
        unit = f", {row['unit']}" if row["unit"] else ""
        lines.append(f"{row['name']} : float{unit}, default {_plain(row['default'])}")
        lines.append(f"    {row['label']}: {row['help']} ({row['range']})")
    return "\n".join(lines)


def _made(function, signature, doc):
    function.__signature__ = signature
    function.__doc__ = doc
    return function


# ---- Grids in and out of the compiled core (lattice order, row 0 north).

def _axes(cell):
    index = np.arange(_SIDE, dtype=np.float64)
    return (index - 256) * cell, (index - 255) * cell


def _with_range(texts, low, high, dtype):
    return dict(texts, actual_range=np.array([low, high], dtype=dtype))


def _make_grid(arrays, model, attrs, cell):
    """A dataset of the lattice-order arrays, laid out as the tool's netCDF:
    up for the elastic model, coordinates in km (a classic lattice cell laid
    down as 1 km), each variable with the file's own attributes."""
    east, north, up = (np.ascontiguousarray(a[::-1]) for a in arrays)  # rows from the south
    x, y = _axes(cell or 1.0)
    texts = _core.variable_texts(model != "classic")
    variables = {"east": east, "north": north}
    if model != "classic":
        variables["up"] = up
    attrs = dict({"Conventions": "CF-1.8"}, **attrs)
    if _xr is None:
        return Grid(x, y, east, north, up, attrs)
    data = {name: (("y", "x"), values,
                   _with_range(texts[name], values.min(), values.max(), np.float32))
            for name, values in variables.items()}
    coords = {name: (name, values, _with_range(texts[name], values[0], values[-1], np.float64))
              for name, values in (("y", y), ("x", x))}
    return _xr.Dataset(data, coords=coords, attrs=attrs)


def _model_of(grid):
    return "elastic" if grid.attrs.get("model") == "elastic" else "classic"


def _lattice(who, grid):
    """The lattice-order float32 arrays (east, north, up) of a dataset or Grid;
    a missing up is 0, as in the classic grid."""
    if _xr is not None and isinstance(grid, _xr.Dataset):
        def component(name):
            if name not in grid.data_vars:
                return None
            variable = grid[name]
            if set(variable.dims) != {"y", "x"}:
                raise ValueError(f"{who}: {name} must have the dimensions y and x")
            return variable.transpose("y", "x").values
        y = grid["y"].values if "y" in grid.coords else None
    elif isinstance(grid, Grid):
        def component(name):
            return getattr(grid, name)
        y = grid.y
    else:
        raise TypeError(f"{who}: expected a grid of slipkit.classic, slipkit.elastic or "
                        f"slipkit.read_grid, not {type(grid).__name__}")
    arrays = []
    for name in ("east", "north", "up"):
        values = component(name)
        if values is None:
            if name != "up":
                raise ValueError(f"{who}: the grid has no {name} component")
            values = np.zeros((_SIDE, _SIDE), np.float32)
        values = np.asarray(values)
        if values.shape != (_SIDE, _SIDE) or not np.issubdtype(values.dtype, np.number):
            raise ValueError(f"{who}: {name} must be a 512 x 512 array of numbers")
        arrays.append(values.astype(np.float32))
    # The lattice's row 0 is the north, the dataset's first y the south.
    from_south = y is None or len(y) < 2 or y[0] < y[-1]
    return tuple(np.ascontiguousarray(a[::-1] if from_south else a) for a in arrays)


# ---- The models.

def classic(*args, **kwargs):
    bound = _bind(classic, args, kwargs)
    who = "slipkit.classic"
    word = bound["type"]
    if not isinstance(word, str):
        raise TypeError(f"{who}: type: expected a word, not {type(word).__name__}")
    strike = _number(who, "classic", "strike", bound["strike"])
    alpha = _number(who, "classic", "alpha", bound["alpha"])
    try:
        arrays, title = _core.classic_grid(word, strike, alpha)
    except ValueError as why:
        raise ValueError(f"{who}: {why}") from None
    text = _core.number_text
    attrs = {
        "title": title,
        "history": f"slipkit.classic(type={word[:2]!r}, strike={text(strike)}, alpha={text(alpha)})",
        "source": _SOURCE,
        "model": "classic",
    }
    return _make_grid(arrays, "classic", attrs, None)


_made(classic, inspect.Signature(
    [inspect.Parameter("type", inspect.Parameter.POSITIONAL_OR_KEYWORD, default="tr",
                       annotation=str)]
    + _table_parameters("classic", inspect.Parameter.POSITIONAL_OR_KEYWORD)),
    "The classic model's grid, as slipgrid makes it.\n\n"
    "The ground's horizontal motion around a straight fault through the lattice\n"
    "centre, atan(pi alpha d / 256) at d cells from the trace, in the profile's\n"
    "own units; x and y count lattice cells from the centre.\n\n"
    "Parameters\n----------\n"
    "type : str, default 'tr'\n    The fault kind: "
    + ", ".join(f"{word} {label}" for word, label in _core.fault_kinds)
    + " (only the first two letters count)\n"
    + _table_doc("classic")
    + "\n\nReturns\n-------\nxarray.Dataset (or Grid without xarray) with east and north.\n"
    "Raises ValueError for an answer slipgrid refuses.")


def _elastic_values(who, bound):
    return [_number(who, "elastic", row["name"], bound[row["name"]])
            for row in _TABLES["elastic"]]


def elastic(**kwargs):
    bound = _bind(elastic, (), kwargs)
    who = "slipkit.elastic"
    values = _elastic_values(who, bound)
    try:
        arrays = _core.elastic_grid(values)
    except ValueError as why:
        raise ValueError(f"{who}: {why}") from None
    fault = {row["name"]: value for row, value in zip(_TABLES["elastic"], values)}
    text = _core.number_text
    attrs = {
        "title": _core.elastic_title(values),
        "history": "slipkit.elastic("
                   + ", ".join(f"{name}={text(value)}" for name, value in fault.items()) + ")",
        "source": _SOURCE,
        "model": "elastic",
    }
    attrs.update(fault)
    return _make_grid(arrays, "elastic", attrs, fault["cell"])


_made(elastic, inspect.Signature(_table_parameters("elastic")),
      "The elastic model's grid: the ground's motion in metres over a rectangular\n"
      "fault with uniform slip in an elastic half-space.\n\n"
      "The centre of the fault's upper edge lies under the lattice centre; x and y\n"
      "are km east and north of it, 512 cells of `cell` km each. The fill runs on\n"
      "the machine's cores with the interpreter's lock released.\n\n"
      "Parameters\n----------\n" + _table_doc("elastic")
      + "\n\nReturns\n-------\nxarray.Dataset (or Grid without xarray) with east, north and up\n"
      "in metres, float32, and every parameter as an attribute.\n"
      "Raises ValueError for a value out of its range.")


def elastic_at(east_km, north_km, **kwargs):
    who = "slipkit.elastic_at"
    values = _elastic_values(who, _bind(_elastic_fault_only, (), kwargs))
    try:
        east, north = np.broadcast_arrays(np.asarray(east_km, dtype=np.float64),
                                          np.asarray(north_km, dtype=np.float64))
    except (ValueError, TypeError) as why:
        raise ValueError(f"{who}: the points: {why}") from None
    shape = east.shape
    result = _core.elastic_at(np.ascontiguousarray(east).reshape(-1),
                              np.ascontiguousarray(north).reshape(-1), values)
    return tuple(component.reshape(shape) for component in result)


def _elastic_fault_only(**kwargs):
    """The elastic keywords alone, for binding."""


_elastic_fault_only.__signature__ = inspect.Signature(_table_parameters("elastic"))
_made(elastic_at, inspect.Signature(
    [inspect.Parameter("east_km", inspect.Parameter.POSITIONAL_OR_KEYWORD),
     inspect.Parameter("north_km", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    + _table_parameters("elastic")),
    "The elastic model at any points, such as GNSS stations.\n\n"
    "east_km, north_km : array_like\n"
    "    The points, km east and north of the centre of the fault's upper edge;\n"
    "    any shapes that broadcast together.\n\n"
    "The fault's keywords are those of slipkit.elastic (cell plays no part):\n\n"
    + _table_doc("elastic")
    + "\n\nReturns\n-------\n(east, north, up): three float64 arrays in metres, of the\n"
    "broadcast shape. Raises ValueError for a value out of its range.")


# ---- Pictures.

def _radar(who, heading, incidence):
    return (_number(who, "radar", "heading", heading),
            _number(who, "radar", "incidence", incidence))


def _requires_elastic(who, grid, what):
    if _model_of(grid) != "elastic":
        raise ValueError(f"{who}: {what} needs the elastic model's grid: "
                         "a classic grid has no up component")


def _radar_defaults():
    return {row["name"]: _plain(row["default"]) for row in _TABLES["radar"]}


def line_of_sight(grid, heading=_radar_defaults()["heading"],
                  incidence=_radar_defaults()["incidence"]):
    who = "slipkit.line_of_sight"
    arrays = _lattice(who, grid)
    _requires_elastic(who, grid, "the line of sight")
    heading, incidence = _radar(who, heading, incidence)
    los = np.ascontiguousarray(_core.line_of_sight(*arrays, heading, incidence)[::-1])
    if isinstance(grid, Grid):
        return los
    return _xr.DataArray(los, coords={"y": grid["y"], "x": grid["x"]}, dims=("y", "x"),
                         name="los",
                         attrs={"long_name": "displacement towards the satellite", "units": "m",
                                "heading": heading, "incidence": incidence})


line_of_sight.__doc__ = (
    "The ground's motion towards a radar satellite, in metres, at every point\n"
    "of an elastic grid: a DataArray laid out as the grid (a numpy array for a Grid).\n\n"
    "Parameters\n----------\ngrid : the Dataset of slipkit.elastic or slipkit.read_grid\n"
    + _table_doc("radar").split("\nwavelength")[0]
    + "\n\nRaises ValueError for a classic grid or a value out of its range.")


def fringes(grid, component=None, cycle=None, wavelength=None,
            heading=_radar_defaults()["heading"], incidence=_radar_defaults()["incidence"]):
    who = "slipkit.fringes"
    arrays = _lattice(who, grid)
    elastic_grid = _model_of(grid) == "elastic"
    if component is None:
        component = "los" if elastic_grid else "east"
    if component not in _core.components:
        raise ValueError(f"{who}: component: unknown {component!r}; the components are "
                         + ", ".join(_core.components))
    if component in ("up", "los"):
        _requires_elastic(who, grid, f"the component {component!r}")
    if cycle is not None and wavelength is not None:
        raise ValueError(f"{who}: give cycle or wavelength, not both")
    heading, incidence = _radar(who, heading, incidence)
    if cycle is not None:
        cycle = _number(who, None, "cycle", cycle)
        if not cycle > 0:
            raise ValueError(f"{who}: cycle: {_core.number_text(cycle)} is out of range: more than 0")
    elif elastic_grid or wavelength is not None:
        if wavelength is None:
            wavelength = _radar_defaults()["wavelength"]
        cycle = _core.half_wavelength_m(_number(who, "radar", "wavelength", wavelength))
    elif component == "east":
        return _core.phase_raster(*arrays), _core.palette()  # fringemap's picture
    else:
        cycle = np.pi / 8  # fringemap's cycle, for another component
    return _core.cycle_raster(*arrays, component, cycle, heading, incidence), _core.palette()


fringes.__doc__ = (
    "The fringe picture of a grid, as the tool draws it: (picture, palette), a\n"
    "uint8 (512, 512) array north up (row 0 north, column 0 west) and the\n"
    "uint8 (256, 3) colours of its values.\n\n"
    "A classic grid gives fringemap's picture (one colour cycle per pi/8 of east)\n"
    "unless a cycle or a wavelength is given. Otherwise one cycle spans `cycle` of\n"
    "the component (the grid's unit), by default half the radar's wavelength in\n"
    "metres for an elastic grid, pi/8 for a classic one.\n\n"
    "Parameters\n----------\ngrid : a Dataset or Grid of slipkit.classic, slipkit.elastic or read_grid\n"
    "component : str, default 'los' for an elastic grid, 'east' for a classic one\n"
    "    One of " + ", ".join(_core.components) + "; up and los need an elastic grid.\n"
    "cycle : float, optional\n    The displacement of one colour cycle, more than 0.\n"
    + _table_doc("radar")
    + "\n\nRaises ValueError for a refused value.")


def arrows(grid, keep=None, scale=None):
    who = "slipkit.arrows"
    arrays = _lattice(who, grid)
    if keep is not None:
        keep = _number(who, None, "keep", keep)
    if scale is None:
        scale = _core.arrow_scale(*arrays) if _model_of(grid) == "elastic" else _core.classic_reach
    else:
        scale = _number(who, None, "scale", scale)
        if not scale > 0:
            raise ValueError(f"{who}: scale: {_core.number_text(scale)} is out of range: more than 0")
    return _core.arrow_raster(*arrays, keep, scale)


arrows.__doc__ = (
    "The arrow picture of a grid, as the tool draws it: a uint8 (512, 512)\n"
    "array north up, white arrows (255) on near-black (1) at every 25th row and\n"
    "column.\n\n"
    "Parameters\n----------\ngrid : a Dataset or Grid of slipkit.classic, slipkit.elastic or read_grid\n"
    "keep : float, optional\n"
    "    The share of arrows drawn, the same ones thinarrows keeps; all by default.\n"
    "scale : float, optional\n"
    "    The horizontal motion that reaches 20 pixels: pi/2 for a classic grid,\n"
    "    by default the round value (1, 2 or 5 times a power of ten, in metres)\n"
    "    at least the largest sampled motion for an elastic one.\n\n"
    "Raises ValueError for a refused value.")


# ---- Files.

def _extension(path):
    return os.path.splitext(os.fspath(path))[1]


def read_grid(path):
    """A grid from a file: the classic grid file ``.out`` (as slipgrid writes
    it; an elastic grid where any up is not 0, its coordinates in lattice
    cells) or the tool's netCDF ``.nc``. Raises OSError when the file cannot be
    read, ValueError for another extension."""
    who = "slipkit.read_grid"
    name = os.fspath(path)
    extension = _extension(name)
    if extension == ".out":
        arrays = _core.read_out(name)
        # Taken as elastic when any up is not 0, as the tool takes it; the
        # file does not say the cell size.
        model = "elastic" if np.any(arrays[2]) else "classic"
        return _make_grid(arrays, model, {"source": _SOURCE, "model": model}, None)
    if extension == ".nc":
        if _xr is None:
            arrays, is_elastic, cell = _core.read_nc(name)
            model = "elastic" if is_elastic else "classic"
            return _make_grid(arrays, model, {"model": model}, cell)
        with _xr.open_dataset(name) as opened:
            grid = opened.load()
        _lattice(who, grid)  # refuses a file that holds no grid
        return grid
    raise ValueError(f"{who}: {name!r} names no format of a grid: use .out or .nc")


def write(thing, path):
    """Writes a grid or a picture as the tool does, the format by the
    extension: a grid as ``.out`` (the classic grid file) or ``.nc`` (netCDF-4),
    a picture as ``.tif`` (the classic picture) or ``.png``. A picture is the
    arrows' array, or the (picture, palette) pair of ``fringes``. The file is
    replaced safely: a failed write leaves the old one as it was. Raises
    OSError when the file cannot be written."""
    who = "slipkit.write"
    name = os.fspath(path)
    extension = _extension(name)
    is_grid = isinstance(thing, Grid) or (_xr is not None and isinstance(thing, _xr.Dataset))
    if is_grid:
        arrays = _lattice(who, thing)
        if extension == ".out":
            return _core.write_out(name, *arrays)
        if extension == ".nc":
            attrs = thing.attrs
            fault = None
            if _model_of(thing) == "elastic":
                missing = [row["name"] for row in _TABLES["elastic"] if row["name"] not in attrs]
                if missing:
                    raise ValueError(f"{who}: an elastic grid's netCDF needs its fault, "
                                     f"and the grid has no {', '.join(missing)}")
                fault = _elastic_values(who, attrs)
            return _core.write_nc(name, *arrays, str(attrs.get("title", "")),
                                  str(attrs.get("history", "")), str(attrs.get("source", _SOURCE)),
                                  fault)
        raise ValueError(f"{who}: {name!r} names no format of a grid: use .out or .nc")
    if isinstance(thing, tuple) and len(thing) == 2:
        picture, palette = (np.asarray(part) for part in thing)
        if palette.shape != (256, 3):
            raise ValueError(f"{who}: the palette must be a 256 x 3 array")
    else:
        picture, palette = np.asarray(thing), None
    if picture.shape != (_SIDE, _SIDE) or picture.dtype != np.uint8:
        raise ValueError(f"{who}: a picture is a 512 x 512 array of uint8, or the pair of fringes")
    if palette is not None and palette.dtype != np.uint8:
        raise ValueError(f"{who}: the palette must be uint8")
    if extension not in (".tif", ".png"):
        raise ValueError(f"{who}: {name!r} names no format of a picture: use .tif or .png")
    _core.write_picture(name, extension[1:], picture, palette)
