"""Pictures of a grid: the line of sight, the fringes and the arrows."""

import numpy as np

from ._grids import Grid, _lattice, _model_of
from ._values import (_core, _is_data_array, _is_dataset, _number, _radar_defaults, _table_doc,
                      _xr)


def _radar(who, heading, incidence):
    return (_number(who, "radar", "heading", heading),
            _number(who, "radar", "incidence", incidence))


def _written(value):
    """A number as people write it: at most 15 significant digits."""
    return f"{value:.15g}"


def _round_bound(at_least, bound):
    """The bound as 1, 2 or 5 times a power of ten, on its right side."""
    rounded = _core.round_scale(bound)
    if not at_least and rounded > bound:  # one step down: 1 to 0.5, 2 to 1, 5 to 2
        rounded = rounded / 5 * 2 if _written(rounded)[0] == "5" else rounded / 2
    return _written(rounded) + (" or more" if at_least else " or less")


def _requires_elastic(who, grid, what):
    if _model_of(grid) != "elastic":
        raise ValueError(f"{who}: {what} needs the elastic model's grid: "
                         "a classic grid has no up component")


def _is_lattice(grid):
    """A dataset laid out as the tool's grids: y and x of 512, x increasing."""
    if isinstance(grid, Grid):
        return True
    if not _is_dataset(grid) or "east" not in grid.data_vars:
        return False
    x = grid["x"].values if "x" in grid.coords else None
    return (set(grid["east"].dims) == {"y", "x"} and grid.sizes.get("y") == 512
            and grid.sizes.get("x") == 512 and x is not None and x[0] < x[-1])


def _components(who, grid):
    """(east, north, up) of any dataset, Grid or point result, as given."""
    if isinstance(grid, Grid):
        return grid.east, grid.north, grid.up
    if _is_dataset(grid):
        missing = [c for c in ("east", "north", "up") if c not in grid.data_vars]
        if missing:
            raise ValueError(f"{who}: the line of sight needs east, north and up: "
                             f"the dataset has no {', '.join(missing)}")
        return grid["east"], grid["north"], grid["up"]
    if isinstance(grid, (tuple, list)) and len(grid) == 3:
        return tuple(np.asarray(c, dtype=np.float64) if not _is_data_array(c) else c for c in grid)
    raise TypeError(f"{who}: expected a grid, a dataset with east, north and up, or the "
                    f"(east, north, up) of slipkit.elastic_at, not {type(grid).__name__}")


def line_of_sight(grid, heading=_radar_defaults()["heading"],
                  incidence=_radar_defaults()["incidence"], look=None):
    who = "slipkit.line_of_sight"
    from ._observations import _look_of
    scalar = np.ndim(heading) == 0 and np.ndim(incidence) == 0 and look is None
    if scalar and _is_lattice(grid):
        arrays = _lattice(who, grid)
        _requires_elastic(who, grid, "the line of sight")
        heading, incidence = _radar(who, heading, incidence)
        los = _core.line_of_sight(*arrays, heading, incidence)  # row 0 north
        if isinstance(grid, Grid):
            return np.ascontiguousarray(los[::-1])
        y = grid["y"].values
        los = np.ascontiguousarray(los[::-1] if y[0] < y[-1] else los)
        return _xr().DataArray(los, coords={"y": grid["y"], "x": grid["x"]}, dims=("y", "x"),
                               name="los",
                               attrs={"long_name": "displacement towards the satellite",
                                      "units": "m", "heading": heading, "incidence": incidence})
    if isinstance(grid, Grid) or _is_dataset(grid):
        _requires_elastic(who, grid, "the line of sight")
    east, north, up = _components(who, grid)
    shape = np.broadcast_shapes(np.shape(east), np.shape(north), np.shape(up))
    if look is None and not scalar:
        parts, constant = _look_of(who, None, heading, incidence, shape)
    else:
        parts, constant = _look_of(who, look, None if look is not None else heading,
                                   None if look is not None else incidence, shape)
    if parts is None:
        parts = constant
    elif _is_data_array(east):
        parts = [_xr().DataArray(p, dims=east.dims, coords=east.coords) for p in parts]
    los = parts[0] * east + parts[1] * north + parts[2] * up
    if _is_data_array(los):
        los = los.rename("los")
        los.attrs = {"long_name": "displacement towards the satellite", "units": "m"}
        if look is None and scalar:
            los.attrs.update(heading=_radar(who, heading, incidence)[0],
                             incidence=_radar(who, heading, incidence)[1])
    return los


line_of_sight.__doc__ = (
    "The ground's motion towards a radar satellite, in metres.\n\n"
    "For an elastic grid a DataArray laid out as the grid, whichever way its y\n"
    "runs (a numpy array for a Grid); for any dataset with east, north and up, or\n"
    "the (east, north, up) of slipkit.elastic_at, the same layout as theirs.\n\n"
    "Parameters\n----------\ngrid : a grid, a dataset with east, north, up, or (east, north, up)\n"
    + _table_doc("radar").split("\nwavelength")[0]
    + "\n    Either may be an array broadcast against the points.\n"
    "look : (east, north, up), optional\n"
    "    Unit vectors towards the satellite, scalars or per point, in place of\n"
    "    heading and incidence.\n\n"
    "Raises ValueError for a classic grid or a value out of its range.")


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
    given_cycle = cycle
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
    if given_cycle is not None:
        refused = _core.cycle_refusal(*arrays, component, cycle, heading, incidence)
        if refused:
            at_least, bound = refused
            raise ValueError(
                f"{who}: cycle: {_core.number_text(cycle)} "
                + ("is so small against the grid's values that every point would wrap to one "
                   "colour" if at_least else "is more than 256 times the span of the grid's "
                   "values, which would all take one colour")
                + "; give " + _round_bound(at_least, bound))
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
        refused = _core.arrow_reach_refusal(*arrays, scale)
        if refused:
            at_least, bound = refused
            raise ValueError(
                f"{who}: scale: {_core.number_text(scale)} "
                + ("makes every arrow longer than the picture, one blob" if at_least
                   else "makes the longest arrow shorter than a pixel")
                + "; give " + _round_bound(at_least, bound))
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
