"""Grids in and out of the compiled core: the lattice's arrays (row 0 north)
as datasets laid out as the tool's netCDF, and back."""

import numpy as np

from ._values import _SIDE, _core, _is_dataset, _xr


class Grid:
    """A grid without xarray: coordinates ``x`` and ``y`` (``y`` increasing),
    float32 arrays ``east``, ``north`` and ``up`` of shape (512, 512) indexed
    [y, x], and the attributes ``attrs`` of the tool's netCDF."""

    def __init__(self, x, y, east, north, up, attrs):
        self.x, self.y, self.east, self.north, self.up = x, y, east, north, up
        self.attrs = dict(attrs)

    def __repr__(self):
        return f"<slipkit.Grid {self.attrs.get('model', 'classic')}: {self.attrs.get('title', '')}>"


def _axes(cell):
    return _core.lattice_axes(cell)  # the tool's coordinates, from the core


def _with_range(texts, low, high, dtype):
    return dict(texts, actual_range=np.array([low, high], dtype=dtype))


def _make_grid(arrays, model, attrs, cell):
    """A dataset of the lattice-order arrays, laid out as the tool's netCDF:
    up for the elastic model, coordinates in km (a classic lattice cell laid
    down as 1 km; an elastic grid of no known cell counts lattice cells),
    each variable with the file's own attributes."""
    east, north, up = (np.ascontiguousarray(a[::-1]) for a in arrays)  # rows from the south
    x, y = _axes(cell or 1.0)
    texts = _core.variable_texts(model != "classic")
    if model != "classic" and cell is None:
        for name, direction in (("x", "east"), ("y", "north")):
            texts[name] = dict(texts[name], units="1",
                               long_name=f"lattice cells {direction} of the centre (the cell's "
                                         "size in km is not known)")
    variables = {"east": east, "north": north}
    if model != "classic":
        variables["up"] = up
    attrs = dict({"Conventions": "CF-1.8"}, **attrs)
    if _xr() is None:
        return Grid(x, y, east, north, up, attrs)
    data = {name: (("y", "x"), values,
                   _with_range(texts[name], values.min(), values.max(), np.float32))
            for name, values in variables.items()}
    coords = {name: (name, values, _with_range(texts[name], values[0], values[-1], np.float64))
              for name, values in (("y", y), ("x", x))}
    return _xr().Dataset(data, coords=coords, attrs=attrs)


def _model_of(grid):
    """The model of a grid: its attribute, or, where arithmetic dropped the
    attributes, its variables (an up means elastic)."""
    model = grid.attrs.get("model")
    if model in ("elastic", "classic"):
        return model
    if _is_dataset(grid):
        return "elastic" if "up" in grid.data_vars else "classic"
    return "classic"


def _lattice(who, grid):
    """The lattice-order float32 arrays (east, north, up) of a dataset or Grid;
    a missing up is 0, as in the classic grid."""
    if _is_dataset(grid):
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
