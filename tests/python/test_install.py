# The module installed as a newcomer installs it: by pip from the source tree
# into a fresh virtual environment, and by cmake --install into a prefix.
import os
import shutil
import subprocess
import sys

import pytest

SOURCE = os.environ.get("SLIPKIT_SOURCE_DIR")
BUILD = os.environ.get("SLIPKIT_BUILD_DIR")
CHECK = ("import slipkit, sys; g = slipkit.elastic(); "
         "assert slipkit.fringes(g)[0].shape == (512, 512); print(slipkit.__file__)")


def fresh_env():
    """The environment without the build's PYTHONPATH, so the installed copy is found."""
    return {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}


@pytest.mark.skipif(not SOURCE, reason="run from CTest, which names the source tree")
def test_pip_installs_from_the_source_tree_into_a_fresh_venv(tmp_path):
    # A copy of the tree's sources, so that pip's build leaves the tree as it was.
    tree = tmp_path / "tree"
    tree.mkdir()
    for name in ("core", "io", "formats", "python"):
        shutil.copytree(os.path.join(SOURCE, name), tree / name)
    for name in ("CMakeLists.txt", "README.md", "pyproject.toml", "setup.py"):
        shutil.copy(os.path.join(SOURCE, name), tree / name)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q",
                    str(tree)], check=True, env=fresh_env())
    found = subprocess.run([python, "-c", CHECK], cwd=tmp_path, check=True, env=fresh_env(),
                           capture_output=True, text=True).stdout
    assert found.startswith(str(venv))
    assert os.path.exists(os.path.join(os.path.dirname(found.strip()), "__init__.pyi"))
    # The notebook as the README runs it from the environment: its own kernel
    # installed there, else Jupyter's default kernel is the system's Python.
    subprocess.run([python, "-m", "ipykernel", "install", "--sys-prefix"], check=True,
                   env=fresh_env(), capture_output=True)
    ran = subprocess.run([python, os.path.join(SOURCE, "tests", "python", "run_notebook.py"),
                          os.path.join(SOURCE, "examples", "tour.ipynb")], cwd=tmp_path,
                         env=fresh_env(), capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr[-2000:]


@pytest.mark.skipif(not BUILD, reason="run from CTest, which names the build tree")
def test_cmake_installs_into_the_prefixs_site_packages(tmp_path):
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(tmp_path)], check=True,
                   capture_output=True)
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    site = tmp_path / "lib" / version / "site-packages"
    env = dict(fresh_env(), PYTHONPATH=str(site))
    found = subprocess.run([sys.executable, "-c", CHECK], cwd=tmp_path, check=True, env=env,
                           capture_output=True, text=True).stdout
    assert found.startswith(str(site))
