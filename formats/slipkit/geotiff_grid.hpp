// The grid as a float32 GeoTIFF, encoded by the kit itself into memory: the
// layout GDAL's GeoTIFF driver gives it, so that GDAL, QGIS and the tools on
// them read it as theirs.
#pragma once

#include <cstddef>
#include <vector>

#include "slipkit/format_protocol.hpp"
#include "slipkit/grid.hpp"

namespace slipkit {

// Bands east (v), north (-u) and, for an elastic grid, up (w), north up, each
// with its description and unit, band after band in strips of 4 rows deflated
// (level 4) after the floating-point predictor; NaN as NoData. The pixels are
// `cell` km squares centred on the lattice points, in the azimuthal
// equidistant projection centred on the origin, or in a local frame in km
// without one. The model, the history and the parameters go into GDAL's
// metadata, which read_geotiff_grid reads back. The strips are deflated on
// `threads` threads of the pool; any count gives the same bytes. Throws
// std::bad_alloc.
std::vector<std::byte> encode_geotiff_grid(const grid_view& grid, const grid_description& about,
                                           unsigned threads);

}  // namespace slipkit
