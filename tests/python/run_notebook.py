"""Executes a notebook as a reader runs it, top to bottom in a fresh kernel,
in a scratch folder; a cell that raises fails the run. The notebook must hold
no outputs: they are made here, not kept in the repository."""
import sys
import tempfile

import nbformat
from nbclient import NotebookClient

notebook = nbformat.read(sys.argv[1], as_version=4)
stored = [i for i, cell in enumerate(notebook.cells)
          if cell.cell_type == "code" and (cell.outputs or cell.execution_count)]
if stored:
    sys.exit(f"{sys.argv[1]}: cells {stored} hold outputs; clear them before committing")
with tempfile.TemporaryDirectory() as folder:
    NotebookClient(notebook, timeout=600, kernel_name="python3",
                   resources={"metadata": {"path": folder}}).execute()
print(f"{sys.argv[1]}: {len(notebook.cells)} cells ran")
