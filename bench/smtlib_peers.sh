#!/usr/bin/env bash
# Reading speed of SMT-LIB v2 scripts beside z3 and cvc5 --parse-only (Debian
# packages, installed for this benchmark only), in one run:
#   bench/smtlib_peers.sh BUILD_DIR [MEGABYTES...]
# For each shape and size, MB/s on the same file: zelk_from_smtlib2_file
# through the C interface, timed by the benchmark around the call alone
# ("zelk call") and as the whole benchmark process, environment made and
# destroyed ("zelk process"), then z3 and cvc5 as whole processes. The
# readers take turns REPEATS times (default 3) and each keeps its best time,
# so that a load change on a shared machine does not favour one of them.
# Then instructions per byte under callgrind on 2 MB copies, whole processes.
set -euo pipefail
build=${1:?build directory}
shift
sizes=${*:-10 100}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ours=$build/bench/bench_solver_smtlib

repeats=${REPEATS:-3}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
seconds() { local s e; s=$(date +%s.%N); "$@" > /dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
rate() { echo "$1 / 1000000 / $2" | bc -l; }

printf "%-9s %6s %12s %12s %12s %12s\n" shape MB "zelk call" "zelk process" z3 cvc5
for shape in flat let literals; do
  for mb in $sizes; do
    f=$work/$shape-$mb.smt2
    python3 "$here/gen_smtlib2.py" "$shape" "$mb" "$f"
    bytes=$(stat -c %s "$f")
    t_call= t_process= t_z3= t_cvc5=
    for _ in $(seq "$repeats"); do
      s=$(date +%s.%N)
      call_ms=$(SMTLIB_BENCH_FILES="$f" "$ours" --benchmark_filter=BM_ReadFile/ \
        --benchmark_format=csv 2>/dev/null | awk -F, '/BM_ReadFile\//{print $3}')
      e=$(date +%s.%N)
      t_call=$(min "$t_call" "$(echo "$call_ms / 1000" | bc -l)")
      t_process=$(min "$t_process" "$(echo "$e - $s" | bc -l)")
      t_z3=$(min "$t_z3" "$(seconds z3 "$f")")
      t_cvc5=$(min "$t_cvc5" "$(seconds cvc5 --parse-only "$f")")
    done
    printf "%-9s %6s %12.1f %12.1f %12.1f %12.1f\n" "$shape" "$mb" \
      "$(rate "$bytes" "$t_call")" "$(rate "$bytes" "$t_process")" \
      "$(rate "$bytes" "$t_z3")" "$(rate "$bytes" "$t_cvc5")"
  done
done

echo "instructions per byte (callgrind, whole process, 2 MB)"
printf "%-9s %12s %12s %12s\n" shape zelk z3 cvc5
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'; }
for shape in flat let literals; do
  f=$work/$shape-2.smt2
  python3 "$here/gen_smtlib2.py" "$shape" 2 "$f"
  bytes=$(stat -c %s "$f")
  i_ours=$(SMTLIB_BENCH_FILES="$f" count "$ours" --benchmark_filter=BM_ReadFile/)
  i_z3=$(count z3 "$f")
  i_cvc5=$(count cvc5 --parse-only "$f")
  printf "%-9s %12.0f %12.0f %12.0f\n" "$shape" "$(echo "$i_ours / $bytes" | bc -l)" \
    "$(echo "$i_z3 / $bytes" | bc -l)" "$(echo "$i_cvc5 / $bytes" | bc -l)"
done
