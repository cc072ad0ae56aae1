"""The models: the classic grid, the elastic grid, the elastic fault at any
points, and models of several sources (faults and point chambers)."""

import inspect
import sys

import numpy as np

from ._grids import _make_grid
from ._values import (_KINDS, _SOURCE, _TABLES, _bind, _core, _made, _number, _plain,
                      _table_doc, _table_parameters)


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


def _at_points(who, east_km, north_km, evaluate):
    """east, north and up of evaluate(east, north) (flat float64 arrays) at the
    points, in the points' shape: masked where a masked array masks them, and
    DataArrays named east, north and up when either is a DataArray."""
    xr = sys.modules.get("xarray")  # a DataArray can only come from a loaded xarray
    labelled = xr is not None and any(isinstance(p, xr.DataArray) for p in (east_km, north_km))
    try:
        if labelled:
            east_km, north_km = xr.broadcast(
                *(p if isinstance(p, xr.DataArray) else xr.DataArray(p) for p in (east_km, north_km)))
        masked = np.ma.isMaskedArray(east_km) or np.ma.isMaskedArray(north_km)
        points = []
        for name, given in (("east_km", east_km), ("north_km", north_km)):
            try:
                array = np.asarray(np.ma.getdata(given))
                if array.dtype.kind in "US":  # text, by numpy's reading of numbers
                    array = array.astype(np.float64)
            except ValueError as why:  # ragged lists, text that is no number
                raise ValueError(f"{who}: the points: {name}: {why}") from None
            # Real numbers only: None, complex, text and truth values are refused.
            if not (np.issubdtype(array.dtype, np.integer)
                    or np.issubdtype(array.dtype, np.floating)):
                raise TypeError(f"{who}: {name}: expected real numbers, not {array.dtype}")
            points.append(array.astype(np.float64))
        east, north = np.broadcast_arrays(*points)
    except ValueError as why:
        raise ValueError(f"{who}: the points: {why}") from None
    shape = east.shape
    result = [component.reshape(shape) for component in evaluate(
        np.ascontiguousarray(east).reshape(-1), np.ascontiguousarray(north).reshape(-1))]
    if masked:
        mask = np.ma.getmaskarray(east_km) | np.ma.getmaskarray(north_km)
        result = [np.ma.masked_array(component, mask=np.broadcast_to(mask, shape).copy())
                  for component in result]
    if labelled:
        result = [east_km.copy(data=component).rename(name).assign_attrs(units="m")
                  for component, name in zip(result, ("east", "north", "up"))]
    return tuple(result)


def elastic_at(east_km, north_km, **kwargs):
    who = "slipkit.elastic_at"
    values = _elastic_values(who, _bind(_elastic_fault_only, (), kwargs))
    return _at_points(who, east_km, north_km,
                      lambda east, north: _core.elastic_at(east, north, values))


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
    "broadcast shape: masked where a masked array's point is, DataArrays with the\n"
    "points' coordinates for DataArray points. The points are shared out over\n"
    "the machine's cores with the interpreter's lock released; Ctrl-C stops the\n"
    "call (KeyboardInterrupt). Raises ValueError for a value out of its range.")


class _Source:
    """A source of a model, its kind's parameters as attributes."""

    kind = ""

    def __init__(self, **kwargs):
        who = f"slipkit.{type(self).__name__}"
        bound = _bind(type(self), (), kwargs)
        for row in _KINDS[self.kind][1]:
            setattr(self, row["name"], _number(who, self.kind, row["name"], bound[row["name"]]))

    def values(self):
        """The parameters' values in the table's order."""
        return [getattr(self, row["name"]) for row in _KINDS[self.kind][1]]

    def __repr__(self):
        text = _core.number_text
        return (f"slipkit.{type(self).__name__}("
                + ", ".join(f"{row['name']}={text(value)}"
                            for row, value in zip(_KINDS[self.kind][1], self.values())) + ")")

    def __eq__(self, other):
        return type(other) is type(self) and other.values() == self.values()

    __hash__ = None


def _source_class(word, name, summary):
    cls = type(name, (_Source,), {"kind": word})
    cls.__signature__ = inspect.Signature(_table_parameters(word))
    cls.__doc__ = (f"{summary}\n\nA source of slipkit.model and slipkit.model_at; every keyword\n"
                   "has its default and range, and becomes an attribute.\n\n"
                   "Parameters\n----------\n" + _table_doc(word))
    return cls


Fault = _source_class(
    "fault", "Fault",
    "A rectangular fault with uniform slip in an elastic half-space, the centre of\n"
    "its upper edge at (x, y) km east and north of the map's centre.")
Chamber = _source_class(
    "chamber", "Chamber",
    "A point pressure source (Mogi 1958): a small magma chamber whose volume\n"
    "changes by `volume` m^3 (positive: inflating), `depth` km below (x, y).")
_CLASSES = {cls.kind: cls for cls in (Fault, Chamber)}


def _source_pairs(who, sources):
    """The (kind, values) pairs of a list of sources: Fault and Chamber values,
    or dicts with a "kind" and that kind's parameters by name."""
    if isinstance(sources, (_Source, dict)):
        sources = [sources]
    try:
        items = list(sources)
    except TypeError:
        raise TypeError(f"{who}: expected a list of sources, not {type(sources).__name__}") from None
    if not items:
        raise ValueError(f"{who}: an empty list: a model needs at least one source")
    if len(items) > _core.max_sources:
        raise ValueError(f"{who}: {len(items)} sources, more than the {_core.max_sources} "
                         "a model takes")
    pairs = []
    for number, item in enumerate(items, 1):
        where = f"{who}: source {number}"
        if isinstance(item, _Source):
            pairs.append((item.kind, item.values()))
            continue
        if not isinstance(item, dict):
            raise TypeError(f"{where}: expected a slipkit.Fault, slipkit.Chamber or dict, "
                            f"not {type(item).__name__}")
        fields = dict(item)
        kind = fields.pop("kind", None)
        if kind not in _CLASSES:
            raise ValueError(f"{where}: kind: {kind!r} is no kind; the kinds are "
                             + " or ".join(_CLASSES))
        rows = _KINDS[kind][1]
        names = [row["name"] for row in rows]
        for name in fields:
            if name not in names:
                raise ValueError(f"{where}: no parameter {name!r}; a {kind}'s are "
                                 + ", ".join(names))
        pairs.append((kind, [_number(where, kind, row["name"], fields.get(row["name"], row["default"]))
                             for row in rows]))
    return pairs


def _model_attrs(pairs, cell):
    """A model grid's attributes, as the tool's netCDF records its sources."""
    attrs = {}
    if len(pairs) > 1:
        attrs["sources"] = len(pairs)
    for number, (kind, values) in enumerate(pairs, 1):
        prefix = "" if len(pairs) == 1 else f"source{number}_"
        attrs[prefix + "kind"] = kind
        for row, value in zip(_KINDS[kind][1], values):
            attrs[prefix + row["name"]] = value
    attrs["cell"] = cell
    return attrs


def _sources_of_attrs(attrs):
    """The (kind, values) pairs a model grid's attributes record, or None."""
    if "kind" in attrs:
        prefixes = [""]
    elif "sources" in attrs and "source1_kind" in attrs:
        prefixes = [f"source{number}_" for number in range(1, int(attrs["sources"]) + 1)]
    else:
        return None
    pairs = []
    for prefix in prefixes:
        kind = str(attrs[prefix + "kind"])
        pairs.append((kind, [float(attrs[prefix + row["name"]]) for row in _KINDS[kind][1]]))
    return pairs


def _cell_value(who, cell):
    return _number(who, "elastic", "cell", cell)


def _model_grid(who, pairs, cell, history):
    try:
        arrays = _core.model_grid(pairs, cell)
        title = _core.model_title(pairs)
    except ValueError as why:
        raise ValueError(f"{who}: {why}") from None
    attrs = {"title": title, "history": history, "source": _SOURCE, "model": "elastic"}
    attrs.update(_model_attrs(pairs, cell))
    return _make_grid(arrays, "elastic", attrs, cell)


_CELL_DEFAULT = _plain(next(row["default"] for row in _TABLES["elastic"] if row["name"] == "cell"))


def model(sources, cell=_CELL_DEFAULT):
    who = "slipkit.model"
    pairs = _source_pairs(who, sources)
    cell = _cell_value(who, cell)
    text = _core.number_text
    history = ("slipkit.model([" + ", ".join(repr(_CLASSES[kind](**dict(zip(
        [row["name"] for row in _KINDS[kind][1]], values)))) for kind, values in pairs)
        + f"], cell={text(cell)})")
    return _model_grid(who, pairs, cell, history)


_made(model, inspect.Signature(
    [inspect.Parameter("sources", inspect.Parameter.POSITIONAL_OR_KEYWORD),
     inspect.Parameter("cell", inspect.Parameter.POSITIONAL_OR_KEYWORD, default=_CELL_DEFAULT,
                       annotation=float)]),
    "The grid of a model of several sources: the sum of each one's motion.\n\n"
    "Parameters\n----------\n"
    "sources : list\n    slipkit.Fault and slipkit.Chamber values, or dicts such as\n"
    "    {\"kind\": \"chamber\", \"depth\": 3}, a kind and any of its parameters by\n"
    f"    name; at most {_core.max_sources}.\n"
    f"cell : float, km, default {_CELL_DEFAULT}\n    The lattice's spacing, as slipkit.elastic's.\n\n"
    "Returns\n-------\nxarray.Dataset (or Grid without xarray) with east, north and up in\n"
    "metres; the sources' parameters as attributes (one source's by name and kind;\n"
    "several as sources, source1_kind, source1_depth, ...).\n"
    "Raises ValueError naming the source (counted from 1) and the reason.")


def chamber(**kwargs):
    who = "slipkit.chamber"
    bound = _bind(chamber, (), kwargs)
    values = [_number(who, "chamber", row["name"], bound[row["name"]]) for row in _TABLES["chamber"]]
    cell = _cell_value(who, bound["cell"])
    text = _core.number_text
    history = ("slipkit.chamber(" + ", ".join(
        f"{row['name']}={text(value)}" for row, value in zip(_TABLES["chamber"], values))
        + f", cell={text(cell)})")
    return _model_grid(who, [("chamber", values)], cell, history)


_made(chamber, inspect.Signature(
    _table_parameters("chamber")
    + [inspect.Parameter("cell", inspect.Parameter.KEYWORD_ONLY, default=_CELL_DEFAULT,
                         annotation=float)]),
    "The grid of a point pressure source (Mogi 1958): the ground's motion in\n"
    "metres over a small magma chamber changing its volume in an elastic\n"
    "half-space.\n\n"
    "Parameters\n----------\n" + _table_doc("chamber")
    + f"\ncell : float, km, default {_CELL_DEFAULT}\n    The lattice's spacing, as slipkit.elastic's."
    "\n\nReturns\n-------\nxarray.Dataset (or Grid without xarray) with east, north and up\n"
    "in metres, float32, and every parameter as an attribute.\n"
    "Raises ValueError for a value out of its range.")


def model_at(east_km, north_km, sources):
    who = "slipkit.model_at"
    pairs = _source_pairs(who, sources)
    return _at_points(who, east_km, north_km,
                      lambda east, north: _core.model_at(east, north, pairs))


_made(model_at, inspect.Signature(
    [inspect.Parameter("east_km", inspect.Parameter.POSITIONAL_OR_KEYWORD),
     inspect.Parameter("north_km", inspect.Parameter.POSITIONAL_OR_KEYWORD),
     inspect.Parameter("sources", inspect.Parameter.POSITIONAL_OR_KEYWORD)]),
    "A model of several sources at any points, such as GNSS stations.\n\n"
    "east_km, north_km : array_like\n"
    "    The points, km east and north of the map's centre; any shapes that\n"
    "    broadcast together.\n"
    "sources : list\n    As slipkit.model takes them.\n\n"
    "Returns\n-------\n(east, north, up): three float64 arrays in metres, of the\n"
    "broadcast shape, each the sum of the sources' motion in the list's order.\n"
    "Raises ValueError naming the source (counted from 1) and the reason.")
