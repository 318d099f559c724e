"""Where the public test inputs are, and the skip reason when they are absent.

The IPC temporal PDDL instances and the SMT-LIB files are not part of the
tree. Their folder is RUVEX_DATA_DIR when that is set, else the folder the
build was configured with (ctest passes it in RUVEX_CONFIGURED_DATA_DIR),
else ../shared/data beside the source tree (pytest run by hand).

A test that reads them carries the mark "shared_data": ctest runs those tests
apart from the others, so that their skips show as skips in its summary
(tests/CMakeLists.txt). Asking for the data from an unmarked test fails.
"""
import os

import pytest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = (os.environ.get("RUVEX_DATA_DIR") or os.environ.get("RUVEX_CONFIGURED_DATA_DIR")
        or os.path.join(os.path.dirname(TOP), "shared", "data"))
HINT = ("set RUVEX_DATA_DIR to the shared data folder holding pddl/ and smtlib/ "
        "(by default ctest uses the folder the build was configured with, the CMake "
        "cache variable RUVEX_DATA_DIR: ../shared/data beside the source tree unless given)")

# The test running now (set by conftest.py).
current_test = None


def shared_folder(*parts):
    """The folder DATA/parts..., or a skip naming it and how to supply it."""
    if current_test is None or current_test.get_closest_marker("shared_data") is None:
        pytest.fail("a test that reads the shared data carries @pytest.mark.shared_data")
    folder = os.path.join(DATA, *parts)
    if not os.path.isdir(folder):
        pytest.skip(f"{folder} not found: {HINT}")
    return folder
