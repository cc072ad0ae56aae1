# What a reader sees of the module: help made from the parameter tables, stubs
# that name the same keywords, and the same results without xarray.
import ast
import inspect
import os
import pydoc
import shutil
import subprocess
import sys

import numpy as np
import pytest

import slipkit


@pytest.mark.parametrize("function, table", [(slipkit.elastic, "elastic"),
                                             (slipkit.elastic_at, "elastic"),
                                             (slipkit.chamber, "chamber"),
                                             (slipkit.Chamber, "chamber"),
                                             (slipkit.Fault, "fault"),
                                             (slipkit.classic, "classic"),
                                             (slipkit.fringes, "radar")])
def test_help_lists_every_parameter_with_its_unit_and_default(function, table):
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    for row in slipkit.parameters(table):
        default = row["default"]
        default = int(default) if default.is_integer() else default
        unit = f", {row['unit']}" if row["unit"] else ""
        assert f"{row['name']} : float{unit}, default {default}" in text
        assert row["help"] in text
        if row["range"]:
            assert f"({row['range']})" in text
    if table != "radar":
        names = [row["name"] for row in slipkit.parameters(table)]
        own = list(inspect.signature(function).parameters)
        if function is slipkit.chamber:
            own = own[:-1]  # the lattice's cell follows the chamber's table
        assert own[-len(names):] == names
    assert function.__name__ in pydoc.render_doc(slipkit, renderer=pydoc.plaintext)


def test_stubs_name_the_tables_keywords():
    stub = ast.parse(open(os.path.join(os.path.dirname(slipkit.__file__), "__init__.pyi")).read())
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    # A source class by its constructor, less self.
    for node in stub.body:
        if isinstance(node, ast.ClassDef) and node.name in ("Fault", "Chamber"):
            init = next(n for n in node.body if isinstance(n, ast.FunctionDef) and n.name == "__init__")
            init.args.args = init.args.args[1:]
            functions[node.name] = init
    classes = {"Grid", "fault_kinds", "FitResult"}
    assert set(slipkit.__all__) <= set(functions) | classes
    for name in slipkit.__all__:
        if name in classes:
            continue
        stubbed = [a.arg for a in functions[name].args.args + functions[name].args.kwonlyargs]
        assert stubbed == list(inspect.signature(getattr(slipkit, name)).parameters), name


def test_without_xarray_grids_are_numpy_arrays_with_the_same_pictures(tmp_path):
    # A fresh interpreter in which xarray cannot be imported.
    script = (
        "import sys; sys.modules['xarray'] = None\n"
        "import numpy as np, slipkit\n"
        "e = slipkit.elastic(rake=-90)\n"
        "assert isinstance(e, slipkit.Grid) and e.up.dtype == np.float32\n"
        "np.save(sys.argv[1] + '/up.npy', e.up)\n"
        "np.save(sys.argv[1] + '/los.npy', slipkit.line_of_sight(e))\n"
        "np.save(sys.argv[1] + '/fringes.npy', slipkit.fringes(e)[0])\n"
        "np.save(sys.argv[1] + '/arrows.npy', slipkit.arrows(slipkit.classic('n', 10, 1), keep=0.3))\n"
        "slipkit.write(e, sys.argv[1] + '/e.out')\n"
        "assert isinstance(slipkit.read_grid(sys.argv[1] + '/e.out'), slipkit.Grid)\n"
    )
    subprocess.run([sys.executable, "-c", script, str(tmp_path)], check=True)
    e = slipkit.elastic(rake=-90)
    np.testing.assert_array_equal(np.load(tmp_path / "up.npy"), e.up.values)
    np.testing.assert_array_equal(np.load(tmp_path / "los.npy"), slipkit.line_of_sight(e).values)
    np.testing.assert_array_equal(np.load(tmp_path / "fringes.npy"), slipkit.fringes(e)[0])
    np.testing.assert_array_equal(np.load(tmp_path / "arrows.npy"),
                                  slipkit.arrows(slipkit.classic("n", 10, 1), keep=0.3))
    read = slipkit.read_grid(tmp_path / "e.out")
    np.testing.assert_array_equal(read.up.values, e.up.values)


def test_import_leaves_the_heavy_libraries_until_a_function_needs_them():
    # A fresh interpreter: importing the package loads none of them; the first
    # grid brings xarray, and datasets made before and after are both taken.
    pytest.importorskip("xarray")
    script = (
        "import sys, slipkit\n"
        "heavy = ('xarray', 'pandas', 'scipy', 'osgeo', 'matplotlib')\n"
        "print(*sorted(m for m in heavy if m in sys.modules))\n"
        "g = slipkit.classic('n', 10, 1)\n"
        "import xarray\n"
        "assert isinstance(g, xarray.Dataset), type(g)\n"
        "assert isinstance(slipkit.line_of_sight(slipkit.elastic()), xarray.DataArray)\n"
        "slipkit.fringes(g.copy())\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "", f"imported with slipkit: {done.stdout.strip()}"

    # The user's own dataset, handed in before the package has made any.
    script = (
        "import numpy as np, xarray, slipkit\n"
        "x = np.arange(512) - 256.0\n"
        "east, north = np.meshgrid(np.sin(x / 40), np.cos(x / 60))\n"
        "mine = xarray.Dataset({'east': (('y', 'x'), east), 'north': (('y', 'x'), north)},\n"
        "                      coords={'y': x, 'x': x})\n"
        "grid = slipkit.Grid(x, x, east, north, np.zeros_like(east), {})\n"
        "assert np.array_equal(slipkit.fringes(mine)[0], slipkit.fringes(grid)[0])\n"
        "assert np.array_equal(slipkit.arrows(mine), slipkit.arrows(grid))\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


def test_stubs_match_the_module_and_take_what_the_functions_take(tmp_path):
    # mypy's stubtest against the module as built, the stubs alone on mypy's
    # path (the package's own sources are not typed), then calls the
    # functions accept, numpy's scalars among them, checked against the stubs.
    pytest.importorskip("mypy")
    stubs = tmp_path / "stubs" / "slipkit"
    stubs.mkdir(parents=True)
    shutil.copy(os.path.join(os.path.dirname(slipkit.__file__), "__init__.pyi"), stubs)
    environment = dict(os.environ, MYPYPATH=str(tmp_path / "stubs"))
    checked = subprocess.run([sys.executable, "-m", "mypy.stubtest", "slipkit"], cwd=tmp_path,
                             env=environment, capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    (tmp_path / "calls.py").write_text(
        "import numpy as np\nimport slipkit\n"
        "g = slipkit.elastic(dip=np.float32(30), slip=np.int64(2), top='1')\n"
        "slipkit.fringes(g, cycle=np.float64(0.1))\n"
        "slipkit.arrows(g, scale='0.5')\n"
        "slipkit.Grid(np.zeros(512), np.zeros(512), g.east, g.north, g.up, {})\n")
    typed = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "calls.py"],
                           cwd=tmp_path, env=environment, capture_output=True, text=True)
    assert typed.returncode == 0, typed.stdout + typed.stderr
    runs = subprocess.run([sys.executable, "calls.py"], cwd=tmp_path, capture_output=True, text=True)
    assert runs.returncode == 0, runs.stderr
