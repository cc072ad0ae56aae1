"""Measured motion: station tables, the quadtree of a radar map, the misfit of
a model over data, and a fault's patches with their Green's matrix."""

import os

import numpy as np

from ._models import _elastic_values, elastic_at
from ._values import _TABLES, _core, _is_data_array, _is_dataset, _number, _xr

_COMPONENTS = ("east", "north", "up")
_CORRECTIONS = {None: 0, "none": 0, "offset": 1, "ramp": 2}


def _need_xarray(who):
    if _xr() is None:
        raise ImportError(f"{who} needs xarray (python3-xarray)")


def _origin(who, origin):
    if origin is None:
        return None
    try:
        lon, lat = (float(v) for v in origin)
    except (TypeError, ValueError):
        raise ValueError(f"{who}: origin: expected (lon, lat) in degrees") from None
    if not (-180 <= lon <= 180 and -90 <= lat <= 90):
        raise ValueError(f"{who}: origin: ({lon}, {lat}) is off the Earth: "
                         "lon from -180 to 180, lat from -90 to 90 degrees")
    return lon, lat


def read_stations(path, origin=None):
    """Station vectors from a CSV table: an ``xarray.Dataset`` on a ``station``
    dimension with ``x``, ``y`` (km on the map), ``east``, ``north``, ``up``
    (m; NaN where up was not measured) and their ``sigma_*`` (NaN where not
    given), and ``lon``, ``lat`` when placed by them.

    The header names the columns, in any order and case: ``station`` (or
    ``name``, ``site``); ``lon``, ``lat`` (degrees, placed about ``origin``) or
    ``x``, ``y`` (km); ``east``, ``north``, ``up`` and ``sigma_east``, ... with
    a unit suffix ``_mm``, ``_cm`` or ``_m`` (metres without one). Other
    columns are ignored; lines starting with ``#`` are comments.

    Parameters
    ----------
    path : str or PathLike
    origin : (lon, lat), optional
        The map's centre on the Earth: stations placed by lon/lat go into the
        azimuthal equidistant frame about it, as the tool's ``--origin``.

    Raises OSError when the file cannot be read, ValueError naming the file,
    the line and the reason for a table the reader refuses.
    """
    who = "slipkit.read_stations"
    _need_xarray(who)
    name = os.fspath(path)
    place = _origin(who, origin)
    with open(name, "rb") as file:
        data = file.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    try:
        columns = _core.read_stations(text, place)
    except ValueError as why:
        raise ValueError(f"{who}: {name}: {why}") from None
    texts = {"x": ("km east of the map's centre", "km"),
             "y": ("km north of the map's centre", "km"),
             "lon": ("longitude", "degrees_east"), "lat": ("latitude", "degrees_north")}
    for c in _COMPONENTS:
        texts[c] = (f"{c} displacement", "m")
        texts["sigma_" + c] = (f"one-sigma error of the {c} displacement", "m")
    variables = {}
    for key, (long_name, units) in texts.items():
        values = columns[key]
        if key in ("lon", "lat") and np.all(np.isnan(values)):
            continue
        variables[key] = ("station", values, {"long_name": long_name, "units": units})
    attrs = {"source": name, "kind": "stations"}
    if place is not None:
        attrs["origin_lon"], attrs["origin_lat"] = place
    return _xr().Dataset(variables, coords={"station": list(columns["station"])}, attrs=attrs)


def _map_arrays(who, los, x, y):
    """The values and every pixel's x, y (km) of a map: a DataArray with x and y
    coordinates (1-D on its dimensions, or 2-D), or an array with x, y given."""
    if _is_data_array(los):
        if los.ndim != 2:
            raise ValueError(f"{who}: the map must have two dimensions, not {los.ndim}")
        if x is None:
            if "x" not in los.coords or "y" not in los.coords:
                raise ValueError(f"{who}: the map has no x and y coordinates")
            xs, ys = _xr().broadcast(los["x"], los["y"])
            x = xs.transpose(*los.dims).values
            y = ys.transpose(*los.dims).values
            x = np.broadcast_to(x, los.shape) if x.shape != los.shape else x
            y = np.broadcast_to(y, los.shape) if y.shape != los.shape else y
        values = los.values
    else:
        values = np.asarray(los)
        if values.ndim != 2:
            raise ValueError(f"{who}: the map must have two dimensions")
        if x is None or y is None:
            raise ValueError(f"{who}: give x and y (km) with a plain array")
        x, y = np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64)
        if x.ndim == 1 and y.ndim == 1:
            x, y = np.meshgrid(x, y)
    try:
        x, y = (np.broadcast_to(a, values.shape) for a in (x, y))
    except ValueError:
        raise ValueError(f"{who}: x and y must fit the map's shape {values.shape}") from None
    return (np.ascontiguousarray(values, dtype=np.float64),
            np.ascontiguousarray(x, dtype=np.float64), np.ascontiguousarray(y, dtype=np.float64))


def _look_of(who, look, heading, incidence, shape):
    """Per-point look vectors broadcast to the shape, or None with a constant
    vector: from look=(east, north, up) or from heading and incidence."""
    if look is not None:
        if heading is not None or incidence is not None:
            raise ValueError(f"{who}: give look or heading and incidence, not both")
        try:
            parts = [np.asarray(v, dtype=np.float64) for v in look]
        except TypeError:
            raise ValueError(f"{who}: look: expected (east, north, up)") from None
        if len(parts) != 3:
            raise ValueError(f"{who}: look: expected (east, north, up)")
    else:
        defaults = {row["name"]: row["default"] for row in _TABLES["radar"]}
        h = defaults["heading"] if heading is None else heading
        i = defaults["incidence"] if incidence is None else incidence
        if np.ndim(h) == 0 and np.ndim(i) == 0:
            h = _number(who, "radar", "heading", h)
            i = _number(who, "radar", "incidence", i)
            return None, _core.radar_look(h, i)
        h, i = np.asarray(h, dtype=np.float64), np.asarray(i, dtype=np.float64)
        if not np.all((h >= -360) & (h <= 360)):
            raise ValueError(f"{who}: heading: every value must be from -360 to 360 degrees")
        if not np.all((i >= 0) & (i < 90)):
            raise ValueError(f"{who}: incidence: every value must be from 0 to less than 90 degrees")
        h, i = np.radians(h), np.radians(i)
        parts = [-np.sin(i) * np.cos(h), np.sin(i) * np.sin(h), np.cos(i)]
    try:
        parts = [np.ascontiguousarray(np.broadcast_to(p, shape), dtype=np.float64) for p in parts]
    except ValueError:
        raise ValueError(f"{who}: the look vectors do not broadcast against the points' "
                         f"shape {shape}") from None
    return parts, None


def quadtree(los, threshold, smallest=4, largest=256, valid_share=0.5, x=None, y=None,
             look=None, heading=None, incidence=None):
    """A radar map reduced to points by a quadtree: squares split while their
    valid pixels' variance exceeds ``threshold`` (the map's unit squared),
    from squares of ``largest`` pixels down to ``smallest``; a leaf is the mean
    of its valid (finite) pixels, at their mean position, with their mean look
    vector and count. A square with less than ``valid_share`` of its pixels
    valid is split further, and dropped at the smallest size. Deterministic.

    Parameters
    ----------
    los : xarray.DataArray with x and y coordinates (km), or a 2-D array with x, y
    threshold : float
    smallest, largest : int, pixels
    valid_share : float, more than 0 and at most 1
    look : (east, north, up), each a scalar or an array of the map's shape, optional
    heading, incidence : degrees, scalars or arrays of the map's shape, optional
        The look geometry when ``look`` is not given (the radar's defaults).

    Returns an ``xarray.Dataset`` on a ``point`` dimension: x, y, los, look_east,
    look_north, look_up, count, and the square's row, column and size.
    """
    who = "slipkit.quadtree"
    _need_xarray(who)
    if _is_dataset(los):  # read_los's map, with its look vectors
        if look is None and heading is None and incidence is None and "look_east" in los:
            look = tuple(los["look_" + c].values for c in _COMPONENTS)
        los = los["los"]
    values, xs, ys = _map_arrays(who, los, x, y)
    parts, constant = _look_of(who, look, heading, incidence, values.shape)
    threshold = _number(who, None, "threshold", threshold)
    share = _number(who, None, "valid_share", valid_share)
    sizes = []
    for name, size in (("smallest", smallest), ("largest", largest)):
        if isinstance(size, bool) or not isinstance(size, (int, np.integer)) or size < 1:
            raise ValueError(f"{who}: {name}: expected a whole number of pixels, at least 1")
        sizes.append(int(size))
    if parts is None:
        parts, constant = (None, None, None), constant
    else:
        constant = (0.0, 0.0, 1.0)
    try:
        leaves = _core.quadtree(values, xs, ys, *parts, constant, threshold, *sizes, share)
    except ValueError as why:
        raise ValueError(f"{who}: {why}") from None
    units = getattr(los, "attrs", {}).get("units", "m")
    variables = {
        "x": ("point", leaves["x"], {"long_name": "km east of the map's centre", "units": "km"}),
        "y": ("point", leaves["y"], {"long_name": "km north of the map's centre", "units": "km"}),
        "los": ("point", leaves["value"],
                {"long_name": "displacement towards the satellite", "units": units}),
    }
    for c in _COMPONENTS:
        variables["look_" + c] = ("point", leaves["look_" + c],
                                  {"long_name": f"{c} of the unit vector towards the satellite"})
    for key in ("count", "row", "column", "size"):
        variables[key] = ("point", leaves[key].astype(np.int64))
    attrs = {"kind": "radar points", "threshold": threshold, "smallest": sizes[0],
             "largest": sizes[1], "valid_share": share}
    return _xr().Dataset(variables, attrs=attrs)


def _fault_values(who, fault):
    """The elastic table's values of a fault: a dict of keywords, a dataset
    of slipkit.elastic (its attributes), or a list of patches' dicts."""
    if _is_dataset(fault):
        fault = {row["name"]: fault.attrs[row["name"]] for row in _TABLES["elastic"]
                 if row["name"] in fault.attrs}
    if not isinstance(fault, dict):
        raise TypeError(f"{who}: a fault is a dict of slipkit.elastic's keywords, "
                        f"not {type(fault).__name__}")
    unknown = set(fault) - {row["name"] for row in _TABLES["elastic"]}
    if unknown:
        raise ValueError(f"{who}: no fault parameter {sorted(unknown)[0]!r}")
    bound = {row["name"]: fault.get(row["name"], row["default"]) for row in _TABLES["elastic"]}
    return _elastic_values(who, bound)


def _model_function(who, model):
    """The model as a function (x, y) -> (east, north, up) in metres."""
    if callable(model):
        return model
    if isinstance(model, (list, tuple)):
        faults = [_fault_values(who, f) for f in model]
    else:
        faults = [_fault_values(who, model)]
    names = [row["name"] for row in _TABLES["elastic"]]

    def at(x, y):
        total = None
        for values in faults:
            motion = elastic_at(x, y, **dict(zip(names, values)))
            total = motion if total is None else tuple(a + b for a, b in zip(total, motion))
        return total
    return at


def _set_of(who, name, data, correction, weight, sigma, ramp=False):
    """A data set for the core: stations (a dataset on `station`) or radar
    points (x, y, los and look_* on one dimension); a radar set takes a ramp
    by default when `ramp`, else an offset."""
    if not _is_dataset(data):
        raise TypeError(f"{who}: {name}: expected a dataset of slipkit.read_stations or "
                        f"slipkit.quadtree, not {type(data).__name__}")
    for needed in ("x", "y"):
        if needed not in data.variables:
            raise ValueError(f"{who}: {name}: the data have no {needed}")
    x = np.asarray(data["x"].values, dtype=np.float64).reshape(-1)
    y = np.asarray(data["y"].values, dtype=np.float64).reshape(-1)
    if "station" in data.dims:
        # Station after station, each one's components in turn, as the tool reads a table.
        given = [(k, c, data[c].values, data["sigma_" + c].values if "sigma_" + c in data
                  else np.full(len(x), np.nan)) for k, c in enumerate(_COMPONENTS) if c in data]
        points, toward, values, sigmas, parts = [], [], [], [], []
        for i in range(len(x)):
            for k, c, observed, error in given:
                if not np.isfinite(observed[i]):
                    continue
                points.append(i)
                toward.append(np.eye(3)[k])
                values.append(observed[i])
                sigmas.append(error[i])
                parts.append((i, c))
        kind = "stations"
        default = "none"
    else:
        if "los" not in data:
            raise ValueError(f"{who}: {name}: radar points need los and look_east, "
                             "look_north, look_up")
        observed = np.asarray(data["los"].values, dtype=np.float64).reshape(-1)
        look = np.stack([np.asarray(data["look_" + c].values, dtype=np.float64).reshape(-1)
                         for c in _COMPONENTS], axis=1)
        error = (np.asarray(data["sigma"].values, dtype=np.float64).reshape(-1)
                 if "sigma" in data else np.full(len(x), np.nan if sigma is None else sigma))
        keep = np.flatnonzero(np.isfinite(observed))
        points, toward, values, sigmas = keep, look[keep], observed[keep], error[keep]
        parts = keep
        kind = "radar"
        default = "ramp" if ramp else "offset"
    correction = default if correction is None else correction
    if correction not in _CORRECTIONS:
        raise ValueError(f"{who}: {name}: correction: expected none, offset or ramp, "
                         f"not {correction!r}")
    weight = _number(who, None, "weight", weight)
    core_set = (name, x, y, np.asarray(points, dtype=np.int64),
                np.asarray(toward, dtype=np.float64).reshape(-1, 3),
                np.asarray(values, dtype=np.float64), np.asarray(sigmas, dtype=np.float64),
                _CORRECTIONS[correction], weight)
    return core_set, kind, parts


def misfit(model, data, correction=None, weights=None, sigma=None):
    """How well a model explains measured motion.

    Parameters
    ----------
    model : dict of slipkit.elastic's keywords, a dataset of slipkit.elastic, a
        list of those (their motions add), or a function (x, y) -> (east, north,
        up) in metres at points km east and north of the map's centre
    data : a dataset of slipkit.read_stations or slipkit.quadtree, a list of
        them, or a dict of them by name
    correction : "none", "offset" or "ramp", or a dict of them by set name
        What a set's reference takes besides the model, solved by weighted least
        squares: by default an offset for radar points, none for stations.
    weights : dict of a set's share in the total chi-square, default 1
    sigma : float, the radar points' one-sigma error in metres when they have
        no ``sigma`` variable (without one they weigh as 1 mm and have no chi-square)

    Returns a dict by set name of ``xarray.Dataset``: the observed values, the
    model (its correction included) and the residual on the data's dimension
    (``station`` and ``component`` for stations), with the attributes
    ``rms_mm`` (weighted), ``explained`` (the share of the data's variance),
    ``chi_square``, ``correction`` (a, b, c of a + b x + c y in m, m/km) and
    ``total_chi_square`` (every set's weight times its chi-square, summed).
    Raises ValueError for data the misfit cannot take (a ramp over points on a
    line), naming the set.
    """
    who = "slipkit.misfit"
    _need_xarray(who)
    sets, kinds = _data_sets(who, data, correction, weights, sigma)
    function = _model_function(who, model)
    try:
        results, total = _core.misfit(sets, function)
    except ValueError as why:
        raise ValueError(f"{who}: {why}") from None
    return _misfit_datasets(sets, kinds, results, total)


def _data_sets(who, data, correction, weights, sigma, ramp=False):
    """The core's data sets of misfit's data, correction, weights and sigma,
    and for each what its datasets are made from: (kind, parts, data)."""
    if isinstance(data, dict):
        named = list(data.items())
    elif isinstance(data, (list, tuple)):
        named = [(d.attrs.get("name", f"set{i + 1}"), d) for i, d in enumerate(data)]
    else:
        named = [(data.attrs.get("name", "data"), data)]
    corrections = correction if isinstance(correction, dict) else {}
    weights = weights or {}
    sets, kinds = [], []
    for name, d in named:
        chosen = corrections.get(name) if isinstance(correction, dict) else correction
        core_set, kind, parts = _set_of(who, name, d, chosen, weights.get(name, 1), sigma, ramp)
        sets.append(core_set)
        kinds.append((kind, parts, d))
    return sets, kinds


def _misfit_datasets(sets, kinds, results, total):
    """misfit's dict by set name of datasets, from the core's sets and results."""
    out = {}
    for core_set, (kind, parts, d), r in zip(sets, kinds, results):
        attrs = {"rms_mm": r["rms_mm"], "explained": r["explained"],
                 "chi_square": r["chi_square"], "correction": np.array(r["correction"]),
                 "total_chi_square": total}
        if kind == "stations":
            shape = (d.sizes["station"], 3)
            grids = {key: np.full(shape, np.nan) for key in ("observed", "model", "residual")}
            for j, (i, c) in enumerate(parts):
                k = _COMPONENTS.index(c)
                grids["observed"][i, k] = core_set[5][j]
                grids["model"][i, k] = r["model"][j]
                grids["residual"][i, k] = r["residual"][j]
            out[core_set[0]] = _xr().Dataset(
                {key: (("station", "component"), v, {"units": "m"}) for key, v in grids.items()},
                coords={"station": d["station"].values, "component": list(_COMPONENTS),
                        "x": ("station", core_set[1]), "y": ("station", core_set[2])},
                attrs=attrs)
        else:
            n = len(core_set[1])
            grids = {key: np.full(n, np.nan) for key in ("observed", "model", "residual")}
            grids["observed"][parts] = core_set[5]
            grids["model"][parts] = r["model"]
            grids["residual"][parts] = r["residual"]
            dim = d["x"].dims[0] if d["x"].ndim == 1 else "point"
            out[core_set[0]] = _xr().Dataset(
                {key: (dim, v, {"units": "m"}) for key, v in grids.items()},
                coords={"x": (dim, core_set[1]), "y": (dim, core_set[2])}, attrs=attrs)
    return out


def patches(fault, along, down):
    """The fault cut into ``along`` x ``down`` patches of equal size: a list of
    dicts of slipkit.elastic's keywords, each with its own length, width, top
    and x, y (its upper edge's centre), along the strike first, then down the
    dip. ``fault`` is a dict of those keywords or a dataset of slipkit.elastic."""
    who = "slipkit.patches"
    values = _fault_values(who, fault)
    for name, count in (("along", along), ("down", down)):
        if isinstance(count, bool) or not isinstance(count, (int, np.integer)) or count < 1:
            raise ValueError(f"{who}: {name}: expected a whole number, at least 1")
    names = [row["name"] for row in _TABLES["elastic"]]
    return [dict(zip(names, p)) for p in _core.split_fault(values, int(along), int(down))]


def greens(points, patches, look=None, heading=None, incidence=None):
    """The Green's matrix of a linear slip inversion: the motion at each point
    from a unit strike slip (left-lateral) and a unit dip slip (reverse) on each
    patch, in metres; the data are about ``G @ slip``.

    Parameters
    ----------
    points : a dataset with x, y (a quadtree's points, stations) or (x, y) arrays, km
    patches : the list of slipkit.patches
    look : (east, north, up) per point or constant, optional; by default a
        quadtree's look vectors, or heading and incidence when given, else the
        three components east, north and up at every point

    Returns an ``xarray.DataArray`` with dimensions (point, patch, slip) and slip
    ``["strike", "dip"]``, or (point, component, patch, slip) with three
    components when no look geometry applies.
    """
    who = "slipkit.greens"
    _need_xarray(who)
    if _is_dataset(points):
        x = np.asarray(points["x"].values, dtype=np.float64).reshape(-1)
        y = np.asarray(points["y"].values, dtype=np.float64).reshape(-1)
        if look is None and heading is None and incidence is None and "look_east" in points:
            look = tuple(points["look_" + c].values.reshape(-1) for c in _COMPONENTS)
    else:
        x, y = (np.asarray(a, dtype=np.float64) for a in points)
        x, y = (np.ascontiguousarray(a).reshape(-1) for a in np.broadcast_arrays(x, y))
    values = [_fault_values(who, p) for p in patches]
    coords = {"slip": ["strike", "dip"], "x": ("point", x), "y": ("point", y)}
    if look is None and heading is None and incidence is None:
        blocks = []
        for k in range(3):
            unit = [np.full(len(x), float(k == j)) for j in range(3)]
            blocks.append(_core.greens(values, x, y, *unit).reshape(len(x), len(values), 2))
        return _xr().DataArray(np.stack(blocks, axis=1),
                               dims=("point", "component", "patch", "slip"),
                               coords=dict(coords, component=list(_COMPONENTS)), name="greens")
    parts, constant = _look_of(who, look, heading, incidence, x.shape)
    if parts is None:
        parts = [np.full(len(x), v) for v in constant]
    matrix = _core.greens(values, x, y, *parts).reshape(len(x), len(values), 2)
    return _xr().DataArray(matrix, dims=("point", "patch", "slip"), coords=coords, name="greens")


def _gdal(who):
    try:
        from osgeo import gdal, osr
    except ImportError:
        raise ImportError(f"{who} needs GDAL's Python binding (python3-gdal)") from None
    gdal.UseExceptions()
    return gdal, osr


def read_los(path, origin=None, heading=None, incidence=None, look=None):
    """A radar line-of-sight map from a GeoTIFF or netCDF file, through GDAL:
    one band of motion towards the satellite in metres, in lon/lat or a
    projected CRS, north-up or south-up. CF packing (scale_factor, add_offset)
    is applied; nodata, _FillValue and missing_value become NaN. Every pixel
    is placed on the kit's map about ``origin`` (lon, lat; by default the
    map's centre), as the tool's --origin.

    look : (east, north, up), optional: numbers, arrays of the map's shape, or
        three file names of per-pixel unit vectors; else heading and incidence
        (scalars or arrays), by default the radar's.

    Returns an ``xarray.Dataset`` on (row, column) with ``los`` and
    ``look_east``, ``look_north``, ``look_up``, and 2-D coordinates x, y (km),
    lon and lat. Raises OSError for a file GDAL cannot open, ValueError for one
    that is not such a map, with the reason.
    """
    who = "slipkit.read_los"
    _need_xarray(who)
    gdal, osr = _gdal(who)
    name = os.fspath(path)
    values, transform, crs = _read_band(who, gdal, osr, name)
    rows, columns = values.shape
    c, r = np.meshgrid(np.arange(columns) + 0.5, np.arange(rows) + 0.5)
    px = transform[0] + c * transform[1] + r * transform[2]
    py = transform[3] + c * transform[4] + r * transform[5]
    geographic = osr.SpatialReference()
    geographic.SetWellKnownGeogCS("WGS84")
    geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_degrees = osr.CoordinateTransformation(crs, geographic)
    points = np.stack([px.ravel(), py.ravel()], axis=1)
    lonlat = np.asarray(to_degrees.TransformPoints(points))[:, :2]
    place = _origin(who, origin)
    if place is None:
        centre = to_degrees.TransformPoint(float(px[rows // 2, columns // 2]),
                                           float(py[rows // 2, columns // 2]))
        place = (centre[0], centre[1])
    frame = osr.SpatialReference()
    frame.SetWellKnownGeogCS("WGS84")
    frame.SetAE(place[1], place[0], 0, 0)
    frame.SetLinearUnits("kilometre", 1000)
    to_map = osr.CoordinateTransformation(geographic, frame)
    xy = np.asarray(to_map.TransformPoints(lonlat))[:, :2]
    if look is not None and len(look) == 3 and all(isinstance(v, (str, os.PathLike)) for v in look):
        look = tuple(_read_band(who, gdal, osr, os.fspath(v), shape=values.shape)[0] for v in look)
    parts, constant = _look_of(who, look, heading, incidence, values.shape)
    if parts is None:
        parts = [np.full(values.shape, v) for v in constant]
    dims = ("row", "column")
    variables = {"los": (dims, values, {"long_name": "displacement towards the satellite",
                                        "units": "m"})}
    for k, comp in enumerate(_COMPONENTS):
        variables["look_" + comp] = (dims, parts[k])
    coords = {"x": (dims, xy[:, 0].reshape(values.shape), {"units": "km"}),
              "y": (dims, xy[:, 1].reshape(values.shape), {"units": "km"}),
              "lon": (dims, lonlat[:, 0].reshape(values.shape), {"units": "degrees_east"}),
              "lat": (dims, lonlat[:, 1].reshape(values.shape), {"units": "degrees_north"})}
    return _xr().Dataset(variables, coords=coords,
                         attrs={"source": name, "kind": "radar map", "origin_lon": place[0],
                                "origin_lat": place[1]})


def _read_band(who, gdal, osr, name, shape=None):
    """The one band of a map as float64 with NaN for no data, its geotransform
    and CRS; refuses what is not a single-band map of real values."""
    try:
        dataset = gdal.Open(name)
    except RuntimeError as why:
        raise OSError(f"{who}: cannot read {name}: {str(why).strip()}") from None
    if dataset.RasterCount == 0 and dataset.GetSubDatasets():
        variables = ", ".join(s[0].rsplit(":", 1)[-1] for s in dataset.GetSubDatasets())
        raise ValueError(f"{who}: {name}: several variables ({variables}): name one as "
                         f"NETCDF:{name}:VARIABLE")
    if dataset.RasterCount != 1:
        raise ValueError(f"{who}: {name}: {dataset.RasterCount} bands: a line-of-sight map "
                         "has one (a picture is not a map)")
    band = dataset.GetRasterBand(1)
    scale, offset = band.GetScale(), band.GetOffset()
    packed = (scale not in (None, 1.0)) or (offset not in (None, 0.0))
    kind = gdal.GetDataTypeName(band.DataType)
    if not kind.startswith("Float") and not packed:
        raise ValueError(f"{who}: {name}: {kind} values without scale_factor or add_offset "
                         "are not metres")
    values = band.ReadAsArray().astype(np.float64)
    nodata = band.GetNoDataValue()
    missing = ~np.isfinite(values)
    if nodata is not None:
        missing |= values == nodata
    metadata = band.GetMetadata()
    for key in ("missing_value", "_FillValue"):
        for full in (key, f"{band.GetDescription()}#{key}"):
            if full in metadata:
                try:
                    missing |= values == float(metadata[full])
                except ValueError:
                    pass
    values = values * (1.0 if scale is None else scale) + (0.0 if offset is None else offset)
    values[missing] = np.nan
    if shape is not None and values.shape != shape:
        raise ValueError(f"{who}: {name}: {values.shape} pixels, not the map's {shape}")
    wkt = dataset.GetProjection()
    if not wkt:
        raise ValueError(f"{who}: {name}: no CRS: the map cannot be placed")
    crs = osr.SpatialReference(wkt=wkt)
    crs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return values, dataset.GetGeoTransform(), crs
