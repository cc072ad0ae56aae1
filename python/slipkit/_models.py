"""The models: the classic grid, the elastic grid, and the elastic fault at
any points."""

import inspect

import numpy as np

from ._grids import _make_grid
from ._values import (_SOURCE, _TABLES, _bind, _core, _made, _number, _table_doc,
                      _table_parameters)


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
    points = []
    for name, given in (("east_km", east_km), ("north_km", north_km)):
        try:
            array = np.asarray(given)
            if array.dtype.kind in "US":  # text, by numpy's reading of numbers
                array = array.astype(np.float64)
        except ValueError as why:  # ragged lists, text that is no number
            raise ValueError(f"{who}: the points: {name}: {why}") from None
        # Real numbers only: None, complex, text and truth values are refused.
        if not (np.issubdtype(array.dtype, np.integer) or np.issubdtype(array.dtype, np.floating)):
            raise TypeError(f"{who}: {name}: expected real numbers, not {array.dtype}")
        points.append(array.astype(np.float64))
    try:
        east, north = np.broadcast_arrays(*points)
    except ValueError as why:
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
