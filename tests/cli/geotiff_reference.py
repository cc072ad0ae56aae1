"""Writes, through GDAL's GeoTIFF driver, the GeoTIFF grid the tool should
write: the values from the grid's classic file, the texts from the tool's own
GeoTIFF as GDAL reads them (the history as given, when it is), the CRS
made here.

usage: geotiff_reference.py GRID.out TOOL.tif OUT.tif LON,LAT|- [HISTORY]
"""
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
grid, tool, out = sys.argv[1:4]
origin = [float(v) for v in sys.argv[4].split(",")] if sys.argv[4] != "-" else None

made = gdal.Open(tool)
texts = made.GetMetadata()
if len(sys.argv) > 5:
    texts["history"] = sys.argv[5]
bands = made.RasterCount
names = [made.GetRasterBand(b + 1).GetDescription() for b in range(bands)]
long_names = [made.GetRasterBand(b + 1).GetMetadataItem("long_name") for b in range(bands)]
unit = made.GetRasterBand(1).GetUnitType()
made = None

# The classic file: columns of records u (south), v (east), w (up).
records = np.fromfile(grid, dtype="<f4").reshape(512, 512, 3)
components = [records[:, :, 1].T, -records[:, :, 0].T, records[:, :, 2].T]

crs = osr.SpatialReference()
if origin:
    crs.SetWellKnownGeogCS("WGS84")
    crs.SetAE(origin[1], origin[0], 0, 0)
    crs.SetLinearUnits("kilometre", 1000)
    crs.SetProjCS("azimuthal equidistant centred on the grid's origin")
else:
    crs.SetLocalCS("the grid's own frame: km east and north of its centre")
    crs.SetLinearUnits("kilometre", 1000)

cell = float(texts.get("cell", "1"))
file = gdal.GetDriverByName("GTiff").Create(
    out, 512, 512, bands, gdal.GDT_Float32,
    ["COMPRESS=DEFLATE", "PREDICTOR=3", "ZLEVEL=4", "INTERLEAVE=BAND"])
file.SetGeoTransform([-256 * cell - cell / 2, cell, 0, 256 * cell + cell / 2, 0, -cell])
file.SetProjection(crs.ExportToWkt(["FORMAT=WKT2_2019"]))
file.SetMetadataItem("TIFFTAG_IMAGEDESCRIPTION", texts["TIFFTAG_IMAGEDESCRIPTION"])
file.SetMetadataItem("TIFFTAG_SOFTWARE", texts["TIFFTAG_SOFTWARE"])
for name, value in texts.items():
    if not name.startswith("TIFFTAG_") and name != "AREA_OR_POINT":
        file.SetMetadataItem(name, value)
for b in range(bands):
    band = file.GetRasterBand(b + 1)
    band.SetDescription(names[b])
    band.SetMetadataItem("long_name", long_names[b])
    band.SetUnitType(unit)
    band.SetNoDataValue(float("nan"))
    band.WriteRaster(0, 0, 512, 512, np.ascontiguousarray(components[b], dtype="<f4").tobytes())
file = None
