# Type stubs of slipkit, so that editors complete the keywords. Defaults come
# from the parameter tables at run time; the tests keep these names in step.
from os import PathLike
from inspect import Signature
from typing import Any, ClassVar, Optional, Union

import numpy as np
import numpy.typing as npt

# Numbers as the functions take them: Python's, numpy's scalars, or text by the
# tool's number rule.
_Number = Union[float, int, str, np.floating[Any], np.integer[Any]]
_Path = Union[str, PathLike[str]]
_GridLike = Any  # an xarray.Dataset, or Grid where xarray is not installed
_Picture = npt.NDArray[np.uint8]

__version__: str
fault_kinds: list[tuple[str, str]]

class Grid:
    x: npt.NDArray[np.float64]
    y: npt.NDArray[np.float64]
    east: npt.NDArray[np.float32]
    north: npt.NDArray[np.float32]
    up: npt.NDArray[np.float32]
    attrs: dict[str, Any]
    def __init__(self, x: npt.ArrayLike, y: npt.ArrayLike, east: npt.ArrayLike,
                 north: npt.ArrayLike, up: npt.ArrayLike, attrs: dict[str, Any]) -> None: ...

def parameters(model: str) -> list[dict[str, Any]]: ...
def classic(type: str = ..., strike: _Number = ..., alpha: _Number = ...) -> _GridLike: ...
def elastic(*, strike: _Number = ..., dip: _Number = ..., rake: _Number = ...,
            slip: _Number = ..., opening: _Number = ..., length: _Number = ...,
            width: _Number = ..., top: _Number = ..., poisson: _Number = ...,
            x: _Number = ..., y: _Number = ..., cell: _Number = ...) -> _GridLike: ...
def elastic_at(east_km: npt.ArrayLike, north_km: npt.ArrayLike, *, strike: _Number = ...,
               dip: _Number = ..., rake: _Number = ..., slip: _Number = ...,
               opening: _Number = ..., length: _Number = ..., width: _Number = ...,
               top: _Number = ..., poisson: _Number = ..., x: _Number = ...,
               y: _Number = ..., cell: _Number = ...
               ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64],
                          npt.NDArray[np.float64]]: ...
class Fault:
    kind: ClassVar[str]
    __signature__: ClassVar[Signature]
    strike: float
    dip: float
    rake: float
    slip: float
    opening: float
    length: float
    width: float
    top: float
    poisson: float
    x: float
    y: float
    def __init__(self, *, strike: _Number = ..., dip: _Number = ..., rake: _Number = ...,
                 slip: _Number = ..., opening: _Number = ..., length: _Number = ...,
                 width: _Number = ..., top: _Number = ..., poisson: _Number = ...,
                 x: _Number = ..., y: _Number = ...) -> None: ...
    def values(self) -> list[float]: ...

class Chamber:
    kind: ClassVar[str]
    __signature__: ClassVar[Signature]
    depth: float
    volume: float
    x: float
    y: float
    poisson: float
    def __init__(self, *, depth: _Number = ..., volume: _Number = ..., x: _Number = ...,
                 y: _Number = ..., poisson: _Number = ...) -> None: ...
    def values(self) -> list[float]: ...

_SourceLike = Union[Fault, Chamber, dict[str, Any]]

def chamber(*, depth: _Number = ..., volume: _Number = ..., x: _Number = ..., y: _Number = ...,
            poisson: _Number = ..., cell: _Number = ...) -> _GridLike: ...
def model(sources: Union[_SourceLike, list[_SourceLike]], cell: _Number = ...) -> _GridLike: ...
def model_at(east_km: npt.ArrayLike, north_km: npt.ArrayLike,
             sources: Union[_SourceLike, list[_SourceLike]]
             ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64],
                        npt.NDArray[np.float64]]: ...
def line_of_sight(grid: Any, heading: Union[_Number, npt.ArrayLike] = ...,
                  incidence: Union[_Number, npt.ArrayLike] = ...,
                  look: Optional[tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike]] = ...
                  ) -> Any: ...
def fringes(grid: _GridLike, component: Optional[str] = ..., cycle: Optional[_Number] = ...,
            wavelength: Optional[_Number] = ..., heading: _Number = ...,
            incidence: _Number = ...) -> tuple[_Picture, _Picture]: ...
def arrows(grid: _GridLike, keep: Optional[_Number] = ...,
           scale: Optional[_Number] = ...) -> _Picture: ...
def read_grid(path: _Path) -> _GridLike: ...
def write(thing: Union[_GridLike, _Picture, tuple[_Picture, _Picture]], path: _Path) -> None: ...
def read_stations(path: _Path, origin: Optional[tuple[float, float]] = ...) -> Any: ...
def quadtree(los: Any, threshold: _Number, smallest: int = ..., largest: int = ...,
             valid_share: _Number = ..., x: Optional[npt.ArrayLike] = ...,
             y: Optional[npt.ArrayLike] = ...,
             look: Optional[tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike]] = ...,
             heading: Optional[Union[_Number, npt.ArrayLike]] = ...,
             incidence: Optional[Union[_Number, npt.ArrayLike]] = ...) -> Any: ...
def misfit(model: Any, data: Any, correction: Optional[Union[str, dict[str, str]]] = ...,
           weights: Optional[dict[str, float]] = ...,
           sigma: Optional[float] = ...) -> dict[str, Any]: ...
def patches(fault: Any, along: int, down: int) -> list[dict[str, float]]: ...
def greens(points: Any, patches: list[dict[str, float]],
           look: Optional[tuple[npt.ArrayLike, npt.ArrayLike, npt.ArrayLike]] = ...,
           heading: Optional[Union[_Number, npt.ArrayLike]] = ...,
           incidence: Optional[Union[_Number, npt.ArrayLike]] = ...) -> Any: ...
def read_los(path: _Path, origin: Optional[tuple[float, float]] = ...,
             heading: Optional[Union[_Number, npt.ArrayLike]] = ...,
             incidence: Optional[Union[_Number, npt.ArrayLike]] = ...,
             look: Optional[tuple[Any, Any, Any]] = ...) -> Any: ...

class FitResult:
    names: list[str]
    bounds: dict[str, tuple[float, float]]
    best: dict[str, float]
    minima: list[Any]
    estimates: list[Any]
    mw: Any
    sources: list[Union[Fault, Chamber]]
    samples: npt.NDArray[np.float64]
    chains: int
    chain: npt.NDArray[np.int64]
    sample_chi_square: npt.NDArray[np.float64]
    acceptance: float
    warnings: list[str]
    seed: int
    truth: Optional[dict[str, float]]
    misfit: Optional[dict[str, Any]]
    def __init__(self, raw: dict[str, Any], pairs: Any, bounds: Any, sets: Any, kinds: Any,
                 seed: int, truth: Optional[dict[str, float]], history: str) -> None: ...
    def to_dataset(self, cell: _Number = ...) -> Any: ...
    def corner(self, truth: Optional[dict[str, float]] = ..., bins: int = ...) -> Any: ...

def fit(model: Any, data: Any, free: dict[str, tuple[_Number, _Number]], seed: int = ...,
        samples: int = ..., chains: int = ..., starts: Optional[int] = ...,
        threads: Optional[int] = ..., ramp: bool = ..., truth: Optional[dict[str, float]] = ...,
        weights: Optional[dict[str, float]] = ..., sigma: Optional[float] = ...) -> FitResult: ...
