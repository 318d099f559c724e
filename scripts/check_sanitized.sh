#!/usr/bin/env bash
# Builds the tree with clang, warnings as errors, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite in that build:
# the GoogleTest executables, the C programs, the fuzz corpus replays and the
# Python module's tests (the module loaded into the plain interpreter with
# the sanitizer runtime preloaded, see tests/CMakeLists.txt). Run it before
# closing an issue; CI runs the plain suite only.
#
#   scripts/check_sanitized.sh            build into build-sanitized/ and test
#   RUVEX_SANITIZED_BUILD_DIR=dir ...     another build folder
#   RUVEX_JOBS=n ...                      parallel jobs (default 4)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RUVEX_SANITIZED_BUILD_DIR:-$root/build-sanitized}
jobs=${RUVEX_JOBS:-4}

# The packages the plain build needs, then clang itself.
bash "$root/scripts/setup.sh" packages
if ! command -v clang++ >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang
fi
echo "compiler: $(clang++ --version | head -n 1)"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DRUVEX_WERROR=ON \
  -DRUVEX_SANITIZE=ON \
  -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" -j "$jobs"

# Every finding ends its test with a failure; leaks are findings too, except
# in the Python interpreter (see tests/CMakeLists.txt).
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" -j "$jobs" --output-on-failure
