# Measured motion from Python: station tables, the quadtree, the misfit, the
# patches' Green's matrix and the line of sight of any points.
import numpy as np
import pytest

import slipkit

xr = pytest.importorskip("xarray")

FAULT = dict(strike=20, dip=35, rake=70, slip=2, length=12, width=8, top=2, x=3, y=-4)


def test_stations_placed_by_lon_lat_agree_with_gdal(tmp_path):
    osr = pytest.importorskip("osgeo.osr")
    table = tmp_path / "gnss.csv"
    places = [(-70.25 + 0.3 * i, -33.5 + 0.2 * (i % 5) - 0.4) for i in range(12)]
    table.write_text("# from a processing centre\nSite,Lat,Lon,East_mm,North_mm,Up_mm,other\n"
                     + "".join(f"S{i},{lat},{lon},{i},{-i},{'' if i % 3 else i},x\n"
                               for i, (lon, lat) in enumerate(places)))
    stations = slipkit.read_stations(table, origin=(-70.25, -33.5))
    geographic = osr.SpatialReference()
    geographic.SetWellKnownGeogCS("WGS84")
    geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    projected = osr.SpatialReference()
    projected.SetWellKnownGeogCS("WGS84")
    projected.SetAE(-33.5, -70.25, 0, 0)
    projected.SetLinearUnits("kilometre", 1000)
    to_map = osr.CoordinateTransformation(geographic, projected)
    want = np.array([to_map.TransformPoint(lon, lat)[:2] for lon, lat in places])
    np.testing.assert_allclose(stations["x"], want[:, 0], atol=1e-6)
    np.testing.assert_allclose(stations["y"], want[:, 1], atol=1e-6)
    assert list(stations["station"].values[:2]) == ["S0", "S1"]
    assert stations["east"].values[4] == 0.004
    assert np.isnan(stations["up"].values[1]) and stations["up"].values[3] == 0.003


@pytest.mark.parametrize("text, origin, message", [
    ("station,lon,lat,east,north\nA,1,2,3,4\n", None, "line 1: the stations are placed by lon and lat: give an origin"),
    ("station,x,y,east,north\nA,0,0,1,one\n", None, "line 2: north: 'one' is not a decimal number"),
    ("station,x,y,east,north\n", None, "no station after the header on line 1"),
])
def test_bad_tables_name_the_file_and_line(tmp_path, text, origin, message):
    table = tmp_path / "bad.csv"
    table.write_text(text)
    with pytest.raises(ValueError) as refused:
        slipkit.read_stations(table, origin=origin)
    assert str(refused.value) == f"slipkit.read_stations: {table}: {message}"


def masked_map():
    """A radar map of the fault with a masked lake and no data in a corner,
    its y from north to south as many processors write it."""
    x = np.arange(-30, 30, 0.5)
    y = np.arange(30, -30, -0.5)
    xx, yy = np.meshgrid(x, y)
    look = slipkit.line_of_sight(slipkit.elastic_at(xx, yy, **FAULT), heading=-168, incidence=38)
    look[(xx - 5) ** 2 + (yy + 2) ** 2 < 30] = np.nan
    look[(xx < -20) & (yy > 20)] = np.nan
    return xr.DataArray(look, coords={"y": y, "x": x}, dims=("y", "x"), attrs={"units": "m"})


def test_quadtree_leaves_sit_at_their_valid_pixels_mean_and_carry_the_look():
    los = masked_map()
    points = slipkit.quadtree(los, threshold=1e-6, smallest=2, largest=32, heading=-168,
                              incidence=38)
    assert points.sizes["point"] > 50
    x, y = np.meshgrid(los.x, los.y)
    for k in range(points.sizes["point"]):
        p = points.isel(point=k)
        r, c, s = int(p["row"]), int(p["column"]), int(p["size"])
        block = los.values[r:r + s, c:c + s]
        valid = np.isfinite(block)
        assert int(p["count"]) == valid.sum()
        assert float(p["x"]) == pytest.approx(x[r:r + s, c:c + s][valid].mean(), abs=1e-12)
        assert float(p["y"]) == pytest.approx(y[r:r + s, c:c + s][valid].mean(), abs=1e-12)
        assert float(p["los"]) == pytest.approx(block[valid].mean(), abs=1e-15)
    # Per-pixel look vectors average over the valid pixels alone.
    east = np.where(np.isfinite(los.values), 0.5, 99.0)
    per_pixel = slipkit.quadtree(los, threshold=1e-6, smallest=2, largest=32,
                                 look=(east, 0.0, 1.0))
    np.testing.assert_array_equal(per_pixel["look_east"], 0.5)
    np.testing.assert_array_equal(per_pixel["x"], points["x"])
    with pytest.raises(ValueError, match="^slipkit.quadtree: the largest square must be at least the smallest$"):
        slipkit.quadtree(los, threshold=1, smallest=8, largest=4)


def test_misfit_of_a_model_against_its_own_and_noisy_data():
    los = masked_map()
    rng = np.random.default_rng(3)
    points = slipkit.quadtree(los, threshold=1e-6, smallest=2, largest=32, heading=-168,
                              incidence=38)
    model = slipkit.line_of_sight(slipkit.elastic_at(points["x"].values, points["y"].values,
                                                     **FAULT),
                                  look=tuple(points["look_" + c].values
                                             for c in ("east", "north", "up")))
    clean = points.assign(los=("point", model + 0.02))
    noisy = points.assign(los=("point", model - 0.01 + 0.003 * rng.standard_normal(model.size)),
                          sigma=("point", np.full(model.size, 0.003)))
    xs = np.linspace(-25, 25, 30)
    east, north, up = slipkit.elastic_at(xs, xs[::-1], **FAULT)
    gnss = xr.Dataset({"x": ("station", xs), "y": ("station", xs[::-1]), "east": ("station", east),
                       "north": ("station", north), "up": ("station", up),
                       "sigma_east": ("station", np.full(30, 0.001))},
                      coords={"station": [f"S{i}" for i in range(30)]})
    fits = slipkit.misfit(FAULT, {"gnss": gnss, "clean": clean, "noisy": noisy})
    assert fits["gnss"].attrs["rms_mm"] == pytest.approx(0, abs=1e-9)
    assert fits["clean"].attrs["rms_mm"] == pytest.approx(0, abs=1e-9)
    assert fits["clean"].attrs["correction"][0] == pytest.approx(0.02, abs=1e-12)
    assert fits["noisy"].attrs["rms_mm"] == pytest.approx(3, rel=0.1)
    assert fits["noisy"].attrs["chi_square"] / model.size == pytest.approx(1, rel=0.2)
    assert fits["gnss"]["residual"].dims == ("station", "component")
    np.testing.assert_allclose(fits["noisy"]["residual"], noisy["los"] - fits["noisy"]["model"])
    # Any model plugs in as a function; the wrong one explains less.
    wrong = dict(FAULT, dip=60)
    elsewhere = slipkit.misfit(lambda x, y: slipkit.elastic_at(x, y, **wrong), [noisy])
    assert elsewhere["set1"].attrs["explained"] < fits["noisy"].attrs["explained"]


def test_equal_slip_on_every_patch_is_the_whole_fault():
    patches = slipkit.patches(FAULT, along=6, down=4)
    assert len(patches) == 24
    assert sum(p["length"] * p["width"] for p in patches) == pytest.approx(12 * 8)
    x, y = np.meshgrid(np.linspace(-30, 30, 25), np.linspace(-30, 30, 19))
    points = (x.ravel(), y.ravel())
    greens = slipkit.greens(points, patches)
    rake = np.radians(FAULT["rake"])
    slip = FAULT["slip"] * np.array([np.cos(rake), np.sin(rake)])
    total = (greens * xr.DataArray(slip, dims="slip")).sum(("patch", "slip"))
    whole = np.stack(slipkit.elastic_at(*points, **FAULT), axis=1)
    assert np.abs(total.values - whole).max() < 1e-12 * np.abs(whole).max()
    los = slipkit.greens(points, patches, heading=-12, incidence=39)
    np.testing.assert_allclose(los.values, np.einsum(
        "pcks,c->pks", greens.values, slipkit._core.radar_look(-12, 39)), rtol=0, atol=1e-15)


def test_line_of_sight_of_any_orientation_points_and_angles():
    grid = slipkit.elastic(**FAULT)
    los = slipkit.line_of_sight(grid)
    flipped = slipkit.line_of_sight(grid.isel(y=slice(None, None, -1)))
    xr.testing.assert_equal(flipped.sortby("y"), los)
    transposed = slipkit.line_of_sight(grid.transpose("x", "y").isel(x=slice(None, None, -1)))
    np.testing.assert_allclose(transposed.transpose("y", "x").sortby("x"), los, atol=1e-7)
    # Attributes dropped by arithmetic: an up still means elastic.
    doubled = grid + grid
    assert not doubled.attrs
    np.testing.assert_allclose(slipkit.line_of_sight(doubled), 2 * los, rtol=1e-6, atol=1e-9)
    # Points, with angles per point broadcast against them, or look vectors.
    x = np.linspace(-10, 10, 7)
    motion = slipkit.elastic_at(x, 0.0, **FAULT)
    headings = np.array([-12, -168, -12, -168, -12, -168, -12])
    per_point = slipkit.line_of_sight(motion, heading=headings, incidence=39)
    for k, h in enumerate(headings):
        look = slipkit._core.radar_look(float(h), 39)
        assert per_point[k] == pytest.approx(sum(l * m[k] for l, m in zip(look, motion)), abs=1e-15)
    np.testing.assert_array_equal(slipkit.line_of_sight(motion, look=(0, 0, 1)), motion[2])
    with pytest.raises(ValueError, match="incidence: every value"):
        slipkit.line_of_sight(motion, incidence=np.array([10, 95]))
    with pytest.raises(ValueError, match="needs the elastic model"):
        slipkit.line_of_sight(slipkit.classic())


def write_map(path, crs_epsg, transform, values, packed=False, nodata=None):
    gdal = pytest.importorskip("osgeo.gdal")
    osr = pytest.importorskip("osgeo.osr")
    gdal.UseExceptions()
    kind = gdal.GDT_Int16 if packed else gdal.GDT_Float32
    raster = gdal.GetDriverByName("GTiff").Create(str(path), values.shape[1], values.shape[0], 1, kind)
    raster.SetGeoTransform(transform)
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(crs_epsg)
    raster.SetProjection(crs.ExportToWkt())
    band = raster.GetRasterBand(1)
    if packed:
        band.SetScale(1e-4)
        band.SetOffset(-0.5)
        stored = np.round((values + 0.5) / 1e-4)
    else:
        stored = values.copy()
    if nodata is not None:
        band.SetNoDataValue(nodata)
        stored[np.isnan(values)] = nodata
    band.WriteArray(stored)
    raster = None


@pytest.mark.parametrize("epsg, transform, packed", [
    (4326, (9.8, 0.004, 0, 45.2, 0, -0.003), False),   # lon/lat, north-up
    (4326, (9.8, 0.004, 0, 44.8, 0, 0.003), False),    # lon/lat, south-up
    (32632, (570000, 400, 0, 4995000, 0, -400), True),  # UTM 32N, packed integers
])
def test_radar_maps_are_placed_where_the_model_has_their_values(tmp_path, epsg, transform, packed):
    osr = pytest.importorskip("osgeo.osr")
    rows, columns = 100, 90
    c, r = np.meshgrid(np.arange(columns) + 0.5, np.arange(rows) + 0.5)
    px, py = transform[0] + c * transform[1], transform[3] + r * transform[5]
    source = osr.SpatialReference()
    source.ImportFromEPSG(epsg)
    source.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    frame = osr.SpatialReference()
    frame.SetWellKnownGeogCS("WGS84")
    frame.SetAE(45, 10, 0, 0)
    frame.SetLinearUnits("kilometre", 1000)
    xy = np.asarray(osr.CoordinateTransformation(source, frame).TransformPoints(
        np.stack([px.ravel(), py.ravel()], axis=1)))[:, :2]
    motion = slipkit.elastic_at(xy[:, 0], xy[:, 1], **FAULT)
    values = slipkit.line_of_sight(motion, heading=-12, incidence=39).reshape(rows, columns)
    values[10:20, 30:50] = np.nan
    write_map(tmp_path / "map.tif", epsg, transform, values, packed, nodata=-9999)
    read = slipkit.read_los(tmp_path / "map.tif", origin=(10, 45), heading=-12, incidence=39)
    assert read.sizes == {"row": rows, "column": columns}
    assert np.isnan(read["los"].values[10:20, 30:50]).all()
    want = slipkit.line_of_sight(slipkit.elastic_at(read.x.values, read.y.values, **FAULT),
                                 heading=-12, incidence=39)
    want[np.isnan(values)] = np.nan
    np.testing.assert_allclose(read["los"], want, atol=5e-5 if packed else 1e-7)
    points = slipkit.quadtree(read, threshold=1e-6, smallest=2, largest=32)
    np.testing.assert_allclose(points["look_up"], np.cos(np.radians(39)))
    fit = slipkit.misfit(FAULT, {"map": points})["map"]
    assert fit.attrs["rms_mm"] < 2


def test_what_is_not_a_radar_map_is_refused(tmp_path):
    gdal = pytest.importorskip("osgeo.gdal")
    gdal.UseExceptions()
    picture = gdal.GetDriverByName("GTiff").Create(str(tmp_path / "rgb.tif"), 8, 8, 3, gdal.GDT_Byte)
    picture = None
    image = gdal.GetDriverByName("GTiff").Create(str(tmp_path / "int.tif"), 8, 8, 1, gdal.GDT_Int16)
    image = None
    floats = gdal.GetDriverByName("GTiff").Create(str(tmp_path / "bare.tif"), 8, 8, 1, gdal.GDT_Float32)
    floats = None
    for name, reason in [("rgb.tif", "3 bands: a line-of-sight map has one"),
                         ("int.tif", "Int16 values without scale_factor or add_offset"),
                         ("bare.tif", "no CRS: the map cannot be placed")]:
        with pytest.raises(ValueError, match=reason):
            slipkit.read_los(tmp_path / name, origin=(10, 45))
    with pytest.raises(OSError, match="cannot read"):
        slipkit.read_los(tmp_path / "absent.tif")
