"""Where the public test inputs are, and the skip reason when they are absent.

The IPC temporal PDDL instances and the SMT-LIB files are not part of the
tree: ctest passes their folder in RUVEX_DATA_DIR (by default ../shared/data
beside the source tree); run by hand, the same default is used.
"""
import os

import pytest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.environ.get("RUVEX_DATA_DIR") or os.path.join(os.path.dirname(TOP), "shared", "data")
HINT = ("set RUVEX_DATA_DIR to the shared data folder holding pddl/ and smtlib/ "
        "(ctest sets it from the CMake cache variable RUVEX_DATA_DIR, by default "
        "../shared/data beside the source tree)")


def shared_folder(*parts):
    """The folder DATA/parts..., or a skip naming it and how to supply it."""
    folder = os.path.join(DATA, *parts)
    if not os.path.isdir(folder):
        pytest.skip(f"{folder} not found: {HINT}")
    return folder
