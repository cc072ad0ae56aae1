# Shared by the module's tests: the built programs and tool, run in scratch
# folders, and the files they write.
import os
import subprocess

import pytest


def program(variable):
    """The path of a built program named by the test's environment."""
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set: run the tests from CTest")
    return path


def run(args, folder, answers=None):
    """Runs a program in the folder, its answers on standard input; it must succeed."""
    done = subprocess.run(args, cwd=folder, input=answers, capture_output=True, text=True)
    assert done.returncode == 0, f"{args}: {done.stderr}"
    return done


@pytest.fixture
def slipgrid_files(tmp_path):
    """The programs' files for a fault: slipgrid's grid, fringemap's and
    arrowmap's pictures, and thinarrows' for a share of the arrows."""
    def make(answers, keep=None):
        folder = tmp_path / "programs"
        folder.mkdir(exist_ok=True)
        run([program("SLIPGRID")], folder, answers)
        run([program("FRINGEMAP")], folder)
        run([program("ARROWMAP")], folder)
        files = {name: (folder / name).read_bytes()
                 for name in ("slipgrid.out", "fringemap.tif", "arrowmap.tif")}
        if keep is not None:
            run([program("THINARROWS")], folder, f"{keep}\n")
            files["thinarrows.tif"] = (folder / "arrowmap.tif").read_bytes()
        files["folder"] = folder
        return files
    return make


@pytest.fixture
def tool(tmp_path):
    """Runs the slipkit tool in a scratch folder and returns that folder."""
    folder = tmp_path / "tool"
    folder.mkdir(exist_ok=True)

    def run_tool(*args):
        run([program("SLIPKIT_TOOL"), *args], folder)
        return folder
    return run_tool
