# Type stubs of slipkit, so that editors complete the keywords. Defaults come
# from the parameter tables at run time; the tests keep these names in step.
from os import PathLike
from typing import Any, Optional, Union

import numpy as np
import numpy.typing as npt

Number = Union[float, int, str]
Path = Union[str, PathLike[str]]
GridLike = Any  # an xarray.Dataset, or Grid where xarray is not installed
Picture = npt.NDArray[np.uint8]

__version__: str
fault_kinds: list[tuple[str, str]]

class Grid:
    x: npt.NDArray[np.float64]
    y: npt.NDArray[np.float64]
    east: npt.NDArray[np.float32]
    north: npt.NDArray[np.float32]
    up: npt.NDArray[np.float32]
    attrs: dict[str, Any]

def parameters(model: str) -> list[dict[str, Any]]: ...
def classic(type: str = ..., strike: Number = ..., alpha: Number = ...) -> GridLike: ...
def elastic(*, strike: Number = ..., dip: Number = ..., rake: Number = ...,
            slip: Number = ..., opening: Number = ..., length: Number = ...,
            width: Number = ..., top: Number = ..., poisson: Number = ...,
            x: Number = ..., y: Number = ..., cell: Number = ...) -> GridLike: ...
def elastic_at(east_km: npt.ArrayLike, north_km: npt.ArrayLike, *, strike: Number = ...,
               dip: Number = ..., rake: Number = ..., slip: Number = ...,
               opening: Number = ..., length: Number = ..., width: Number = ...,
               top: Number = ..., poisson: Number = ..., x: Number = ...,
               y: Number = ..., cell: Number = ...
               ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64],
                          npt.NDArray[np.float64]]: ...
def line_of_sight(grid: Any, heading: Union[Number, npt.ArrayLike] = ...,
                  incidence: Union[Number, npt.ArrayLike] = ...,
                  look: Optional[tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike]] = ...
                  ) -> Any: ...
def fringes(grid: GridLike, component: Optional[str] = ..., cycle: Optional[Number] = ...,
            wavelength: Optional[Number] = ..., heading: Number = ...,
            incidence: Number = ...) -> tuple[Picture, Picture]: ...
def arrows(grid: GridLike, keep: Optional[Number] = ...,
           scale: Optional[Number] = ...) -> Picture: ...
def read_grid(path: Path) -> GridLike: ...
def write(thing: Union[GridLike, Picture, tuple[Picture, Picture]], path: Path) -> None: ...
def read_stations(path: Path, origin: Optional[tuple[float, float]] = ...) -> Any: ...
def quadtree(los: Any, threshold: Number, smallest: int = ..., largest: int = ...,
             valid_share: Number = ..., x: Optional[npt.ArrayLike] = ...,
             y: Optional[npt.ArrayLike] = ...,
             look: Optional[tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike]] = ...,
             heading: Optional[Union[Number, npt.ArrayLike]] = ...,
             incidence: Optional[Union[Number, npt.ArrayLike]] = ...) -> Any: ...
def misfit(model: Any, data: Any, correction: Optional[Union[str, dict[str, str]]] = ...,
           weights: Optional[dict[str, float]] = ...,
           sigma: Optional[float] = ...) -> dict[str, Any]: ...
def patches(fault: Any, along: int, down: int) -> list[dict[str, float]]: ...
def greens(points: Any, patches: list[dict[str, float]],
           look: Optional[tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike]] = ...,
           heading: Optional[Union[Number, npt.ArrayLike]] = ...,
           incidence: Optional[Union[Number, npt.ArrayLike]] = ...) -> Any: ...
def read_los(path: Path, origin: Optional[tuple[float, float]] = ...,
             heading: Optional[Union[Number, npt.ArrayLike]] = ...,
             incidence: Optional[Union[Number, npt.ArrayLike]] = ...,
             look: Optional[tuple[Any, Any, Any]] = ...) -> Any: ...
