import os
import sys

import pytest

import shared_data

# The built module and the pyruvex package beside it are found through
# PYTHONPATH when ctest runs these tests; running pytest by hand from the
# repository top works with the default build folder too.
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("RUVEX_BUILD_DIR", os.path.join(TOP, "build"))
if os.path.join(BUILD, "python") not in sys.path:
    sys.path.append(os.path.join(BUILD, "python"))


@pytest.fixture
def m():
    import _pyruvex
    return _pyruvex


@pytest.fixture
def env(m):
    e = m.ruvex_env_new()
    yield e
    m.delete_ruvex_env(e)


@pytest.fixture
def read_anml(m, env, tmp_path):
    """Reads ANML text through a file, as a user's problem comes in."""
    def read(text, name="problem.anml"):
        path = tmp_path / name
        path.write_text(text)
        problem = m.ruvex_parse_anml(env, str(path))
        assert m.ruvex_problem_is_error(problem) == 0
        return problem
    return read


# A run in which a test skipped, and none failed, ends with this status, which
# ctest reports as a skip instead of a pass (SKIP_RETURN_CODE in
# tests/CMakeLists.txt).
SKIPPED_STATUS = 77
_skipped = []


def pytest_configure(config):
    config.addinivalue_line("markers", "shared_data: reads the shared test data (shared_data.py)")


@pytest.fixture(autouse=True)
def _current_test(request):
    shared_data.current_test = request.node
    yield
    shared_data.current_test = None


def pytest_runtest_logreport(report):
    if report.skipped:
        _skipped.append(report.nodeid)


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and _skipped:
        session.exitstatus = SKIPPED_STATUS
