#!/usr/bin/env bash
# Sets up a machine for Ruvex (Debian packages), builds the project and runs
# either the demo (`demo`) or every test (`test`); `packages` installs the
# packages only. Safe to run again: packages already present are not
# reinstalled and the build is incremental.
set -euo pipefail

mode=${1:-demo}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RUVEX_BUILD_DIR:-$root/build}

packages=(
  cmake ninja-build g++ ccache pkg-config
  libboost-dev libgmp-dev libcli11-dev libeigen3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-dev python3-pytest
  flex bison
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# `packages`: the packages alone (for scripts that make builds of their own).
[ "$mode" = packages ] && exit 0

jobs=$(nproc)
# The test run builds what the tests use: benchmarks are measured by hand,
# never by the tests, so they stay out of it (a plain configure builds them).
bench=()
[ "$mode" = test ] && bench=(-DRUVEX_BUILD_BENCH=OFF)
# The public test inputs (pddl/, smtlib/): ../shared/data beside the tree
# unless RUVEX_DATA_DIR names another folder.
data=${RUVEX_DATA_DIR:-$root/../shared/data}
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DRUVEX_WERROR=ON \
  "-DRUVEX_DATA_DIR=$data" \
  "${bench[@]}" \
  -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null

case "$mode" in
  demo)
    cmake --build "$build" -j "$jobs" --target ruvex_demo
    "$build/examples/ruvex_demo" "$root/examples"
    ;;
  test)
    if [ ! -d "$data/pddl" ] || [ ! -d "$data/smtlib" ]; then
      echo "note: no shared test data in $data (pddl/, smtlib/): the tests that read" \
           "it will skip; set RUVEX_DATA_DIR to that folder to run them" >&2
    fi
    cmake --build "$build" -j "$jobs"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --no-tests=error
    ;;
  *)
    echo "usage: $0 [demo|test|packages]" >&2
    exit 2
    ;;
esac
