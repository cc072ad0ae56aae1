# The classic model from Python against the programs' and the tool's files,
# byte for byte: the grid, the pictures of it, and the netCDF dataset.
import numpy as np
import pytest
import xarray

import slipkit

# (type word, strike, alpha, share of arrows kept by thinarrows or None)
ANSWERS = [
    ("tr", 30, 2, 0.5),
    ("tl", -45, 1, None),
    ("r", 0, 0.5, 0.1),
    ("n", 90, 3, None),
    ("transform", 123.4, -2, 1),
    ("r", 1e-3, 0, None),
]


@pytest.mark.parametrize("word, strike, alpha, keep", ANSWERS)
def test_grid_and_pictures_have_the_programs_bytes(slipgrid_files, tmp_path, word, strike, alpha,
                                                   keep):
    files = slipgrid_files(f"{word}\n{strike}\n{alpha}\n", keep)
    grid = slipkit.classic(type=word, strike=strike, alpha=alpha)
    slipkit.write(grid, tmp_path / "grid.out")
    assert (tmp_path / "grid.out").read_bytes() == files["slipgrid.out"]

    # The pictures of the module's grid and of the program's grid file read back.
    read = slipkit.read_grid(files["folder"] / "slipgrid.out")
    for source in (grid, read):
        slipkit.write(slipkit.fringes(source), tmp_path / "fringes.tif")
        assert (tmp_path / "fringes.tif").read_bytes() == files["fringemap.tif"]
        slipkit.write(slipkit.arrows(source), tmp_path / "arrows.tif")
        assert (tmp_path / "arrows.tif").read_bytes() == files["arrowmap.tif"]
        if keep is not None:
            slipkit.write(slipkit.arrows(source, keep=keep), tmp_path / "thinned.tif")
            assert (tmp_path / "thinned.tif").read_bytes() == files["thinarrows.tif"]


@pytest.mark.parametrize("word, strike, alpha", [("tr", 30, 2), ("n", -17.5, 0.25)])
def test_dataset_is_the_tools_netcdf(tool, tmp_path, word, strike, alpha):
    folder = tool("grid", "--type", word, "--strike", str(strike), "--alpha", str(alpha),
                  "-o", "grid.nc")
    grid = slipkit.classic(word, strike, alpha)
    with xarray.open_dataset(folder / "grid.nc") as theirs:
        for name in ("x", "y", "east", "north"):
            assert grid[name].dims == theirs[name].dims
            np.testing.assert_array_equal(grid[name].values, theirs[name].values)
            assert grid[name].dtype == theirs[name].dtype
            assert grid[name].attrs.keys() == theirs[name].attrs.keys()
            for key, value in theirs[name].attrs.items():
                np.testing.assert_array_equal(grid[name].attrs[key], value)
        for key in ("Conventions", "title", "source"):
            assert grid.attrs[key] == theirs.attrs[key]
        assert "up" not in grid


def test_netcdf_reads_back_north_up_with_the_tools_pictures(tool, tmp_path):
    folder = tool("grid", "--type", "tr", "--strike", "30", "--alpha", "2", "-o", "grid.nc")
    tool("grid", "--type", "tr", "--strike", "30", "--alpha", "2")
    tool("fringes", "-o", "fringes.png")
    tool("arrows", "--keep", "0.5", "-o", "arrows.png")
    for path in (folder / "grid.nc", tmp_path / "mine.nc"):
        if path.name == "mine.nc":
            slipkit.write(slipkit.classic("tr", 30, 2), path)
        grid = slipkit.read_grid(path)
        slipkit.write(slipkit.fringes(grid), tmp_path / "fringes.png")
        slipkit.write(slipkit.arrows(grid, keep=0.5), tmp_path / "arrows.png")
        for name in ("fringes.png", "arrows.png"):
            assert (tmp_path / name).read_bytes() == (folder / name).read_bytes(), (path, name)
