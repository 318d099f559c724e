#!/usr/bin/env bash
# Reading and then printing SMT-LIB v2 scripts beside z3 reading the same
# scripts and answering (get-assertions) (z3 from Debian, installed for this
# benchmark only), in one run:
#   bench/printer_peers.sh BUILD_DIR [MEGABYTES...]
# Zelk reads each script and writes the conjunction of its assertions back as
# a script (let bindings, as zelk_to_smtlib2); z3 is given the script with
# :interactive-mode set first and (get-assertions) last. For each shape and
# size: seconds of each; then instructions per byte under callgrind on 2 MB.
set -euo pipefail
build=${1:?build directory}
shift
sizes=${*:-10 100}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ours=$build/bench/bench_solver_printer

seconds() { local s e; s=$(date +%s.%N); "$@" > /dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
for_z3() { { echo "(set-option :interactive-mode true)"; cat "$1"; echo "(get-assertions)"; } > "$2"; }

printf "%-9s %6s %12s %12s\n" shape MB zelk_s z3_s
for shape in flat let literals; do
  for mb in $sizes; do
    f=$work/$shape-$mb.smt2
    python3 "$here/gen_smtlib2.py" "$shape" "$mb" "$f"
    for_z3 "$f" "$work/z3-$shape-$mb.smt2"
    t_ours=$(seconds env SMTLIB_BENCH_FILES="$f" "$ours" --benchmark_filter=BM_ReadPrintFile)
    t_z3=$(seconds z3 "$work/z3-$shape-$mb.smt2")
    printf "%-9s %6s %12.2f %12.2f\n" "$shape" "$mb" "$t_ours" "$t_z3"
  done
done

echo "instructions per byte (callgrind, whole process, 2 MB)"
printf "%-9s %12s %12s\n" shape zelk z3
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'; }
for shape in flat let literals; do
  f=$work/$shape-2.smt2
  python3 "$here/gen_smtlib2.py" "$shape" 2 "$f"
  for_z3 "$f" "$work/z3-$shape-2.smt2"
  bytes=$(stat -c %s "$f")
  i_ours=$(SMTLIB_BENCH_FILES="$f" count "$ours" --benchmark_filter=BM_ReadPrintFile)
  i_z3=$(count z3 "$work/z3-$shape-2.smt2")
  printf "%-9s %12.0f %12.0f\n" "$shape" "$(echo "$i_ours / $bytes" | bc -l)" \
    "$(echo "$i_z3 / $bytes" | bc -l)"
done
