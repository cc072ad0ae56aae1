# The module slipkit built by setuptools, for pip: the same sources as the
# CMake build (core/, io/, the formats' encoders and python/src), the same
# floating-point flags, and the version from the top CMakeLists.txt.
import re
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

here = Path(__file__).parent
version = re.search(r"project\(slipkit VERSION ([0-9.]+)",
                    (here / "CMakeLists.txt").read_text()).group(1)
# The formats' sources are those of the netCDF library the CMake build links.
formats = ["fit_file", "format_protocol", "gdal_loader", "grid_chunks", "hdf5_grid_file",
           "module_loader", "netcdf_file", "netcdf_map", "netcdf_out", "png_out"]
# A grid file is written by HDF5 (with its dimension scales, in its high-level
# library): its headers and libraries as Debian keeps its serial build,
# elsewhere by their plain names.
hdf5_include = [folder for folder in ("/usr/include/hdf5/serial",) if Path(folder).is_dir()]
hdf5_libraries = ["hdf5_serial_hl", "hdf5_serial"] if hdf5_include else ["hdf5_hl", "hdf5"]
sources = (sorted(str(p.relative_to(here)) for p in (here / "python/src").glob("*.cpp"))
           + [f"formats/{name}.cpp" for name in formats]
           + sorted(str(p.relative_to(here)) for p in (here / "core/slipkit").glob("*.cpp"))
           + sorted(str(p.relative_to(here)) for p in (here / "io").glob("*.cpp")))

setup(
    version=version,
    packages=["slipkit"],
    package_dir={"slipkit": "python/slipkit"},
    package_data={"slipkit": ["__init__.pyi", "py.typed"]},
    ext_modules=[Pybind11Extension(
        "slipkit._slipkit", sources,
        include_dirs=["core", "io", "formats"] + hdf5_include,
        libraries=["png", "deflate", "netcdf"] + hdf5_libraries + ["dl"],
        define_macros=[("SLIPKIT_VERSION", f'"{version}"')],
        # Every build gives the same bits: no fused multiply-adds, no fast-math.
        extra_compile_args=["-ffp-contract=off", "-fno-fast-math"],
        cxx_std=20)],
)
