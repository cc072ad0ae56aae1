"""Grid and picture files, in every format the tool writes."""

import errno
import os

import numpy as np

from ._grids import Grid, _lattice, _make_grid, _model_of
from ._models import _elastic_values, _sources_of_attrs
from ._values import _SIDE, _SOURCE, _TABLES, _core, _is_dataset, _xr


def _extension(path):
    return os.path.splitext(os.fspath(path))[1]


def _os_error(who, why, name):
    """The core's file failure as an OSError that carries the system's errno
    when its reason is one of the system's."""
    text = str(why)
    for code in sorted(errno.errorcode):
        if os.strerror(code) in text:
            return OSError(code, text, name)
    return OSError(text)


def _file_job(who, name, job):
    try:
        return job()
    except OSError as why:
        raise _os_error(who, why, name) from None


def read_grid(path):
    """A grid from a file: the classic grid file ``.out`` (as slipgrid writes
    it; an elastic grid where any up is not 0, its coordinates in lattice
    cells) or the tool's netCDF ``.nc``. Raises OSError when the file cannot be
    read, ValueError for another extension."""
    who = "slipkit.read_grid"
    name = os.fspath(path)
    extension = _extension(name)
    if extension == ".out":
        arrays = _file_job(who, name, lambda: _core.read_out(name))
        # Taken as elastic when any up is not 0, as the tool takes it; the
        # file does not say the cell size, so x and y count lattice cells.
        model = "elastic" if np.any(arrays[2]) else "classic"
        return _make_grid(arrays, model, {"source": _SOURCE, "model": model}, None)
    if extension == ".nc":
        if _xr() is None:
            arrays, is_elastic, cell = _file_job(who, name, lambda: _core.read_nc(name))
            model = "elastic" if is_elastic else "classic"
            return _make_grid(arrays, model, {"model": model}, cell)
        with open(name, "rb"):  # the system's own error, with its errno
            pass
        try:
            opened = _xr().open_dataset(name)
        except OSError as why:  # the library's own codes are no errno
            if why.errno is not None and why.errno > 0:
                raise
            raise OSError(f"cannot read {name}: {why.strerror or why}") from None
        except (ValueError, RuntimeError) as why:  # no backend reads it: no netCDF file
            first_line = str(why).splitlines()[0] if str(why) else type(why).__name__
            raise OSError(f"cannot read {name}: it is no netCDF file that xarray reads "
                          f"({first_line})") from None
        with opened:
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
    is_grid = isinstance(thing, Grid) or _is_dataset(thing)
    if is_grid:
        arrays = _lattice(who, thing)
        if _is_dataset(thing) and (
                "crs" in thing.variables or "lon" in thing.variables or "lat" in thing.variables):
            raise ValueError(f"{who}: the grid is placed on the map (crs, lon and lat), which "
                             "the module does not write; the tool's --origin writes placed grids")
        if extension == ".out":
            return _file_job(who, name, lambda: _core.write_out(name, *arrays))
        if extension == ".nc":
            attrs = thing.attrs
            fault = None
            sources = _sources_of_attrs(attrs) if _model_of(thing) == "elastic" else None
            if sources is not None:
                return _core.write_nc(name, *arrays, str(attrs.get("title", "")),
                                      str(attrs.get("history", "")),
                                      str(attrs.get("source", _SOURCE)), None, sources,
                                      float(attrs["cell"]))
            if _model_of(thing) == "elastic":
                missing = [row["name"] for row in _TABLES["elastic"] if row["name"] not in attrs]
                if missing:
                    raise ValueError(f"{who}: an elastic grid's netCDF needs its fault, "
                                     f"and the grid has no {', '.join(missing)}")
                fault = _elastic_values(who, attrs)
            return _file_job(who, name, lambda: _core.write_nc(
                name, *arrays, str(attrs.get("title", "")), str(attrs.get("history", "")),
                str(attrs.get("source", _SOURCE)), fault))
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
    _file_job(who, name, lambda: _core.write_picture(name, extension[1:], picture, palette))
