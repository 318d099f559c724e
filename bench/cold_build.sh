#!/usr/bin/env bash
# Times what a newcomer's first test run costs: the README's test command,
# `bash scripts/setup.sh test`, on a fresh clone, on two cores (taskset) and
# without ccache, so that nothing is reused from earlier builds.
#
# Usage: bench/cold_build.sh [--cores LIST] [--keep] [REVISION]
#   REVISION  the commit to clone from this repository (default: HEAD)
#   --cores   the CPUs to run on, as taskset takes them (default: 0,1)
#   --keep    keep the clone and its build (default: removed at the end)
#
# The shared test data comes from RUVEX_DATA_DIR, else ../shared/data beside
# this repository (the clone itself has none beside it). Reported: the wall
# time of the whole command, of its build and of its tests (ctest's total),
# and the CPU time (user + system) of the whole command, which depends
# little on how busy the machine is. The wall times are meaningful only on
# cores that nothing else uses; the load averages before and after say how
# busy the machine was.
set -euo pipefail

cores=0,1
keep=0
revision=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) revision=$1; shift ;;
  esac
done

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=${RUVEX_DATA_DIR:-$(cd "$root/.." && pwd)/shared/data}
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvex-cold.XXXXXX")
if [ "$keep" = 0 ]; then
  trap 'rm -rf "$work"' EXIT
fi

git clone -q --no-hardlinks "$root" "$work/ruvex"
git -C "$work/ruvex" checkout -q "$(git -C "$root" rev-parse "$revision")"
echo "revision $(git -C "$work/ruvex" log --oneline -1)"
echo "cores $cores, shared data $data"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

log=$work/run.log
status=0
(
  cd "$work/ruvex"
  CCACHE_DISABLE=1 RUVEX_DATA_DIR=$data \
    /usr/bin/time -f "%e %U %S" -o "$work/time" \
    taskset -c "$cores" bash scripts/setup.sh test
) >"$log" 2>&1 || status=$?

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# On failure time(1) writes a line of its own before the figures.
read -r wall user sys < <(tail -n 1 "$work/time")
tests=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$log")
summary=$(grep -E '^[0-9]+% tests passed' "$log" || true)
awk -v wall="$wall" -v user="$user" -v sys="$sys" -v tests="${tests:-0}" 'BEGIN {
  printf "wall: %.1f min (build %.1f min, tests %.1f min)\n", wall / 60, (wall - tests) / 60, tests / 60
  printf "cpu:  %.1f min (user %.1f, system %.1f)\n", (user + sys) / 60, user / 60, sys / 60
}'
echo "${summary:-no test summary}"
if [ "$status" != 0 ]; then
  echo "the test command failed (status $status); its output:" >&2
  tail -n 40 "$log" >&2
  exit "$status"
fi
