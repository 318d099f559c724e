"""`cmake --install` puts the module and the pyruvex package into one folder
that Debian's python3 searches for the usual prefixes."""
import glob
import os
import site
import subprocess
import sys

import pytest

from conftest import BUILD

CMAKE = os.environ.get("RUVEX_CMAKE")

PROBE = """
import _pyruvex, pyruvex
env = _pyruvex.ruvex_env_new()
try:
    _pyruvex.ruvex_parse_anml(env, "no-such-file.anml")
except pyruvex.RuvexError as e:
    print(_pyruvex.__file__)
    print(pyruvex.__file__)
_pyruvex.delete_ruvex_env(env)
"""


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    if CMAKE is None:
        pytest.skip("RUVEX_CMAKE names no cmake: run through ctest, which sets it")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", str(prefix), "--component", "python"],
                   check=True, stdout=subprocess.DEVNULL)
    modules = glob.glob(os.path.join(prefix, "**", "_pyruvex*.so"), recursive=True)
    assert len(modules) == 1
    return prefix, os.path.dirname(modules[0])


def test_module_and_package_are_installed_side_by_side_and_work(installed, tmp_path):
    _, folder = installed
    assert os.path.isfile(os.path.join(folder, "pyruvex", "__init__.py"))
    # Run from an empty folder with only the installed folder on the path:
    # nothing of the build tree can be found.
    env = dict(os.environ, PYTHONPATH=folder)
    out = subprocess.run([sys.executable, "-c", PROBE], env=env, cwd=tmp_path, check=True,
                         capture_output=True, text=True).stdout.split()
    assert out == [os.path.join(folder, os.path.basename(out[0])),
                   os.path.join(folder, "pyruvex", "__init__.py")]


@pytest.mark.parametrize("system_prefix", ["/usr/local", "/usr"])
def test_install_folder_is_one_debian_python_searches(installed, system_prefix):
    prefix, folder = installed
    searched = site.getsitepackages([system_prefix])
    if not any(path.endswith("dist-packages") for path in searched):
        pytest.skip(f"{sys.executable} is not Debian's python3 (no dist-packages folders)")
    relative = os.path.relpath(folder, prefix)
    assert os.path.join(system_prefix, relative) in searched
