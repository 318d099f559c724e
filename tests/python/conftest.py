import os
import sys

import pytest

# The built module and the pyruvex package are found through PYTHONPATH when
# ctest runs these tests; running pytest by hand from the repository top works
# with the default build folder too.
_top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
for path in (os.path.join(_top, "build", "python"), os.path.join(_top, "bindings", "python")):
    if path not in sys.path:
        sys.path.append(path)


@pytest.fixture
def m():
    import _pyruvex
    return _pyruvex


@pytest.fixture
def env(m):
    e = m.ruvex_env_new()
    yield e
    m.delete_ruvex_env(e)
