"""The module's values: the compiled core, the parameter tables, and the
tool's number rule for keywords."""

import functools
import inspect
import numbers
import sys

import numpy as np

from . import _slipkit as _core


@functools.cache
def _xr():
    """xarray, imported when a dataset is first made (it takes longer to import
    than the rest of the package), or None: the module works on numpy alone."""
    try:
        import xarray
    except ImportError:
        return None
    return xarray


def _is_dataset(thing):
    # Nothing is an xarray object while xarray is not imported: no need to import it to ask.
    xarray = sys.modules.get("xarray")
    return xarray is not None and isinstance(thing, getattr(xarray, "Dataset", ()))


def _is_data_array(thing):
    xarray = sys.modules.get("xarray")
    return xarray is not None and isinstance(thing, getattr(xarray, "DataArray", ()))

_TABLES = {"classic": _core.classic_parameters, "elastic": _core.elastic_parameters,
           "radar": _core.radar_parameters}
# The kinds of a model's sources: word -> (label, parameter table); "fault" is
# the elastic table without the lattice's cell.
_KINDS = {word: (label, rows) for word, label, rows in _core.source_kinds}
_TABLES.update({word: rows for word, (_, rows) in _KINDS.items()})
_SIDE = 512
_SOURCE = "slipkit " + _core.version


def parameters(model):
    """The parameter table of ``"classic"``, ``"elastic"``, ``"radar"``, or of a
    model's source kind (``"fault"``, ``"chamber"``): one dict per parameter
    with its name, label, unit, default, range and help."""
    if model not in _TABLES:
        raise ValueError(f"slipkit.parameters: no table '{model}'; "
                         f"the tables are {', '.join(_TABLES)}")
    return [dict(row) for row in _TABLES[model]]


def _plain(value):
    """30.0 as 30, for signatures and histories that read as typed."""
    return int(value) if float(value).is_integer() and abs(value) < 1e15 else value


def _number(who, table, name, value):
    """The float of a keyword's value: a real number or a string by the tool's
    number rule, within the table's range."""
    if isinstance(value, str):
        try:
            return _core.read_number(table or "", name, value)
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


def _radar_defaults():
    return {row["name"]: _plain(row["default"]) for row in _TABLES["radar"]}
