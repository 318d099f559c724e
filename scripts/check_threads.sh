#!/usr/bin/env bash
# Builds the thread tests of both libraries with clang, warnings as errors,
# under ThreadSanitizer, in a build folder of its own, and runs them there.
# Every report of the sanitizer ends its test with a failure. Run it after
# every change that touches what threads may share.
#
# The thread tests are the ctest tests whose name holds "Thread" or that carry
# the label `threads`. tests/CMakeLists.txt gives every GoogleTest suite whose
# name holds "Threads" a test of its own, `<program>.Threads`, with that label;
# a test added otherwise joins by its name or by setting the label. Only the
# programs these tests run (and what they link) are built: a sanitized build
# of the whole tree takes far longer.
#
#   scripts/check_threads.sh             build into build-threads/ and test
#   RUVEX_THREADS_BUILD_DIR=dir ...      another build folder
#   RUVEX_JOBS=n ...                     parallel jobs (default 3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RUVEX_THREADS_BUILD_DIR:-$root/build-threads}
jobs=${RUVEX_JOBS:-3}

# The packages the plain build needs, then clang itself.
bash "$root/scripts/setup.sh" packages
if ! command -v clang++ >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang
fi
echo "compiler: $(clang++ --version | head -n 1)"

flags="-fsanitize=thread -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DRUVEX_WERROR=ON \
  -DRUVEX_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread \
  -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null

# The thread tests (a regular expression matching exactly their names) and the
# programs they run. Before the build ctest knows no program's file, so a
# test's program is the build target its command names, or else the one its
# name begins with (`<program>.Threads`); a test whose program is neither (a
# script, say) needs the whole tree.
targets_known=$(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p')
selection=$(ctest --test-dir "$build" --show-only=json-v1 2>/dev/null | python3 -c '
import json, os, re, sys
known = set(sys.argv[1].split())
names, targets, whole = [], set(), False
for test in json.load(sys.stdin)["tests"]:
    labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
    if "Thread" not in test["name"] and "threads" not in labels:
        continue
    names.append(re.escape(test["name"]))
    command = test.get("command") or [""]
    for program in (os.path.basename(command[0]), test["name"].split(".")[0]):
        if program in known:
            targets.add(program)
            break
    else:
        whole = True
if not names:
    sys.exit("no thread tests found")
print("^(" + "|".join(names) + ")$")
print("" if whole else " ".join(sorted(targets)))
' "$targets_known")
tests=$(sed -n 1p <<<"$selection")
targets=$(sed -n 2p <<<"$selection")

if [ -n "$targets" ]; then
  # shellcheck disable=SC2086 # one target per word
  cmake --build "$build" -j "$jobs" --target $targets
else
  cmake --build "$build" -j "$jobs"
fi

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build" -R "$tests" -j "$jobs" --output-on-failure
