"""Ground displacement around a fault, and its pictures, from Python.

Two models on a 512 x 512 lattice:

- ``classic``: the arctangent profile of the kit's programs (``slipgrid``),
  in the profile's own units, on a lattice of cells;
- ``elastic``: a rectangular fault in an elastic half-space (Okada's closed
  form), in metres, on a lattice of ``cell`` km; ``elastic_at`` evaluates it at
  any points;
- ``chamber``: a point pressure source, an inflating or deflating magma chamber
  (Mogi's model), in metres too; ``model`` and ``model_at`` sum several sources
  (``Fault`` and ``Chamber`` values, or dicts) on the lattice or at any points.

``fit`` finds the sources that explain measured motion (``read_stations``,
``read_los``, ``quadtree``): the best values from bounds alone and their
posterior.

A grid is an ``xarray.Dataset`` laid out as the ``slipkit`` tool's netCDF
(dimensions ``y`` and ``x``, ``y`` increasing, variables ``east``, ``north``
and, for the elastic model, ``up``), or a ``Grid`` of numpy arrays where
xarray is not installed. ``fringes`` and ``arrows`` draw it as the tool does,
``line_of_sight`` gives what a radar satellite sees, and ``write`` and
``read_grid`` save and load every format the tool writes. Values the tool
refuses raise ``ValueError`` with its message; failed files raise ``OSError``.
"""

from ._files import read_grid, write
from ._fit import FitResult, fit
from ._grids import Grid
from ._models import Chamber, Fault, chamber, classic, elastic, elastic_at, model, model_at
from ._observations import greens, misfit, patches, quadtree, read_los, read_stations
from ._pictures import arrows, fringes, line_of_sight
from ._values import _core, parameters

__version__ = _core.version
__all__ = ["classic", "elastic", "elastic_at", "chamber", "model", "model_at", "Fault", "Chamber",
           "line_of_sight", "fringes", "arrows", "read_grid", "write", "Grid", "parameters",
           "fault_kinds", "read_stations", "read_los", "quadtree", "misfit", "patches", "greens", "fit",
           "FitResult"]

#: The classic model's fault kinds: (word, label) pairs, as ("tr", "transform right-lateral").
fault_kinds = list(_core.fault_kinds)

# The public names are the package's, wherever they are defined.
for _name in __all__:
    if hasattr(globals()[_name], "__module__"):
        globals()[_name].__module__ = __name__
del _name
