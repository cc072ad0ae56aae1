# The pictures of both models against the tool's PNG pictures, pixel for
# pixel, and the grids through the tool's netCDF and back.
import numpy as np
import pytest

import slipkit

Image = pytest.importorskip("PIL.Image")

THRUST = dict(strike=30, dip=30, rake=90, slip=2, top=0.5)
NORMAL = dict(strike=-60, dip=60, rake=-90, slip=1, cell=0.5)

# (the fault or None for the classic grid tr 30 2, the tool's picture command,
#  the module's keywords)
PICTURES = [
    (THRUST, ["fringes"], {}),
    (THRUST, ["fringes", "--heading=-168", "--incidence", "34"], dict(heading=-168, incidence=34)),
    (NORMAL, ["fringes", "--wavelength", "23.6"], dict(wavelength=23.6)),
    (NORMAL, ["fringes", "--component", "up", "--cycle", "0.05"], dict(component="up", cycle=0.05)),
    (THRUST, ["fringes", "--component", "east"], dict(component="east")),
    (THRUST, ["fringes", "--component", "north", "--cycle", "1e-3"],
     dict(component="north", cycle=1e-3)),
    (None, ["fringes", "--component", "north"], dict(component="north")),
    (None, ["fringes", "--cycle", "0.1"], dict(cycle=0.1)),
    (THRUST, ["arrows"], {}),
    (NORMAL, ["arrows", "--keep", "0.3", "--scale", "0.2"], dict(keep=0.3, scale=0.2)),
    (None, ["arrows", "--scale", "0.5"], dict(scale=0.5)),
]


def pixels(path):
    """The picture's values: palette indices or gray levels."""
    with Image.open(path) as picture:
        return np.asarray(picture), picture.getpalette()


def tool_grid(tool, fault, name):
    if fault is None:
        return tool("grid", "--type", "tr", "--strike", "30", "--alpha", "2", "-o", name)
    return tool("elastic", *(f"--{key}={value}" for key, value in fault.items()), "-o", name)


@pytest.mark.parametrize("fault, command, keywords", PICTURES)
def test_pictures_have_the_tools_pixels(tool, tmp_path, fault, command, keywords):
    folder = tool_grid(tool, fault, "grid.nc")
    tool(*command, "-i", "grid.nc", "-o", "theirs.png")
    theirs, their_palette = pixels(folder / "theirs.png")
    grid = slipkit.elastic(**fault) if fault else slipkit.classic("tr", 30, 2)
    draw = slipkit.fringes if command[0] == "fringes" else slipkit.arrows
    for source in (grid, slipkit.read_grid(folder / "grid.nc")):
        picture = draw(source, **keywords)
        image = picture[0] if isinstance(picture, tuple) else picture
        assert image.shape == (512, 512) and image.dtype == np.uint8
        np.testing.assert_array_equal(image, theirs)
        slipkit.write(picture, tmp_path / "mine.png")
        mine, my_palette = pixels(tmp_path / "mine.png")
        np.testing.assert_array_equal(mine, theirs)
        assert my_palette == their_palette
        if command[0] == "fringes":  # no text chunk: the very bytes
            assert (tmp_path / "mine.png").read_bytes() == (folder / "theirs.png").read_bytes()


@pytest.mark.parametrize("extension", [".nc", ".out"])
def test_the_tool_draws_the_modules_elastic_files_as_its_own(tool, extension):
    folder = tool_grid(tool, THRUST, "theirs" + extension)
    slipkit.write(slipkit.elastic(**THRUST), folder / ("mine" + extension))
    for name in ("theirs", "mine"):
        tool("fringes", "-i", name + extension, "-o", name + "-fringes.tif")
        tool("arrows", "-i", name + extension, "-o", name + "-arrows.tif")
    for picture in ("fringes", "arrows"):
        assert ((folder / f"mine-{picture}.tif").read_bytes()
                == (folder / f"theirs-{picture}.tif").read_bytes())
    if extension == ".out":
        assert (folder / "mine.out").read_bytes() == (folder / "theirs.out").read_bytes()


@pytest.mark.parametrize("heading, incidence", [(-12, 39), (-168, 39), (77, 20), (-12, 0)])
def test_line_of_sight_is_the_motion_towards_the_satellite(heading, incidence):
    grid = slipkit.elastic(**NORMAL)
    los = slipkit.line_of_sight(grid, heading=heading, incidence=incidence)
    h, i = np.radians(heading), np.radians(incidence)
    look = (-np.sin(i) * np.cos(h), np.sin(i) * np.sin(h), np.cos(i))
    expected = sum(w * grid[name].values.astype(np.float64)
                   for w, name in zip(look, ("east", "north", "up")))
    assert los.dims == ("y", "x") and los.attrs["units"] == "m"
    np.testing.assert_allclose(los.values, expected, rtol=1e-12, atol=1e-15)
    if incidence == 0:  # looking straight down, the radar sees up alone
        np.testing.assert_array_equal(los.values, grid.up.values.astype(np.float64))
