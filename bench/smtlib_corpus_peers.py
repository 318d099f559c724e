#!/usr/bin/env python3
"""The public SMT-LIB files with recorded answers beside z3 and cvc5, in one run.

  smtlib_corpus_peers.py [--csv FILE] BUILD_DIR [TIMEOUT_SECONDS [JOBS [LOGIC,...]]]

Decides every single-query file of the logics the solver decides (QF_UF,
QF_LIA, QF_LRA, QF_IDL, QF_RDL, QF_NIA, QF_NRA, QF_BV, QF_ABV, QF_AUFBV,
QF_FP, QF_BVFP; or those named, QF_AX among them)
listed in the shared data's manifest.csv
(RUVEX_DATA_DIR/smtlib, by default ../shared/data/smtlib beside the tree)
with ours (bench/smtlib_check: read with zelk_from_smtlib2_file, or
zelk_from_smtlib1_file for an SMT-LIB 1 benchmark (*.smt), as a user
would, decided, a sat model checked by evaluation) and with z3 and cvc5 (Debian
packages, installed for this benchmark only; a missing peer is skipped).
Floating-point files are also decided by our lazy engine ("zelk-fp0":
theory.fp.mode 0 with the combination off; its refusals count as unsolved),
and cvc5 decides them with --fp-exp. QF_AX files (named, not decided by
default) are decided in each array mode: "zelk" is theory.arr.mode 0,
"zelk-m1" and "zelk-m2" modes 1 and 2.
Prints one line per file (answer and seconds per solver), then per logic the
PAR-2 score (mean seconds, an unsolved file counting twice the limit), the
solved count, ours/z3, ours/cvc5, and every answer that contradicts the
recorded one or a sat answer whose model failed. Exits with 1 when there is such an answer.
With --csv, the per-file table is also written to FILE (one row per file and
solver: answer, seconds, model verdict).
"""
import concurrent.futures
import csv
import os
import shutil
import subprocess
import sys
import time

import smtlib_differential
import theory_families

HERE = os.path.dirname(os.path.abspath(__file__))
LOGICS = ("QF_UF", "QF_LIA", "QF_LRA", "QF_IDL", "QF_RDL", "QF_NIA", "QF_NRA", "QF_BV", "QF_ABV",
          "QF_AUFBV", "QF_FP", "QF_BVFP")
FP_LOGICS = ("QF_FP", "QF_BVFP")
LAZY_FP = ["-o", "theory.fp.mode=0", "-o", "theory.fp.bv_combination_enabled=false"]
ARRAY_LOGICS = ("QF_AX",)
ARRAY_MODES = (("zelk-m1", ["-o", "theory.arr.mode=1"]), ("zelk-m2", ["-o", "theory.arr.mode=2"]))


def run_ours(check, path, limit, options=()):
    """Answer, seconds and model verdict of bench/smtlib_check on one file."""
    start = time.monotonic()
    try:
        p = subprocess.run([check, "-t", str(limit)] + list(options) + [path],
                           capture_output=True, text=True,
                           timeout=limit + 10)
    except subprocess.TimeoutExpired:
        return "unknown", 2 * limit, "-"
    seconds = time.monotonic() - start
    block = smtlib_differential.parse_ours(p.stdout).get(path, {})
    answer = block.get("answer") or "error"
    model = {"true": "ok", "false": "wrong", "error": "wrong"}.get(block.get("eval"), "-")
    return answer, seconds if answer in ("sat", "unsat") else 2 * limit, model


def main():
    args = sys.argv[1:]
    table = None
    if len(args) >= 2 and args[0] == "--csv":
        table = args[1]
        args = args[2:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = args[0]
    limit = float(args[1]) if len(args) > 1 else 30.0
    jobs = int(args[2]) if len(args) > 2 else 2
    logics = args[3].split(",") if len(args) > 3 else LOGICS
    data = os.environ.get("RUVEX_DATA_DIR") or os.path.join(os.path.dirname(os.path.dirname(HERE)),
                                                             "shared", "data")
    root = os.path.join(data, "smtlib")
    with open(os.path.join(root, "manifest.csv")) as f:
        files = [row for row in csv.DictReader(f)
                 if row["logic"] in logics and row["queries"] == "1"]
    check = os.path.join(build, "bench", "smtlib_check")
    peers = [(name, cmd) for name, cmd in
             (("z3", ["z3", "-T:%d" % int(limit)]), ("cvc5", ["cvc5", "--tlimit=%d" % int(limit * 1000)]))
             if shutil.which(cmd[0])]
    with_fp = any(row["logic"] in FP_LOGICS for row in files)
    with_arr = any(row["logic"] in ARRAY_LOGICS for row in files)
    solvers = ["zelk"] + (["zelk-fp0"] if with_fp else []) + \
        ([name for name, _ in ARRAY_MODES] if with_arr else []) + [name for name, _ in peers]

    def decide(row):
        path = os.path.join(root, row["file"])
        fp = row["logic"] in FP_LOGICS
        result = {"zelk": run_ours(check, path, limit)}
        if with_fp:
            result["zelk-fp0"] = run_ours(check, path, limit, LAZY_FP) if fp else None
        if with_arr:
            arr = row["logic"] in ARRAY_LOGICS
            for name, options in ARRAY_MODES:
                result[name] = run_ours(check, path, limit, options) if arr else None
        for name, cmd in peers:
            if fp and name == "cvc5":
                cmd = cmd + ["--fp-exp"]
            a, s = theory_families.run_peer(cmd, path, limit)
            result[name] = (a, s, "-")
        return row, result

    # Files in manifest order, whatever order the runs finish in.
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(decide, files))

    wrong = []
    by_logic = {}
    print("%-70s %-8s" % ("file", "expected") + "".join(" %16s" % s for s in solvers))
    for row, result in results:
        cells = ""
        for s in solvers:
            if result[s] is None:
                cells += " %16s" % "-"
                continue
            answer, seconds, model = result[s]
            solved = answer in ("sat", "unsat")
            if solved and answer != row["expected"]:
                wrong.append("%s: %s answered %s, recorded %s" % (row["file"], s, answer,
                                                                   row["expected"]))
            if s.startswith("zelk") and answer == "sat" and model != "ok":
                wrong.append("%s: %s's model %s" % (row["file"], s, model))
            score = seconds if solved and answer == row["expected"] else 2 * limit
            entry = by_logic.setdefault(row["logic"], {}).setdefault(s, [0.0, 0, 0])
            entry[0] += score
            entry[1] += score < 2 * limit
            entry[2] += 1
            cells += " %7s %8.2f" % (answer, seconds)
        print("%-70s %-8s%s" % (row["file"][:70], row["expected"], cells))
    if table is not None:
        with open(table, "w", newline="") as f:
            out = csv.writer(f)
            out.writerow(["file", "logic", "expected"] +
                         [s + suffix for s in solvers for suffix in ("_answer", "_seconds", "_model")])
            for row, result in results:
                cells = []
                for s in solvers:
                    answer, seconds, model = result[s] if result[s] is not None else ("-", "", "-")
                    cells += [answer, "%.2f" % seconds if seconds != "" else "", model]
                out.writerow([row["file"], row["logic"], row["expected"]] + cells)
    print()
    print("%-8s" % "logic" + "".join(" %18s" % s for s in solvers) + "  zelk/z3 zelk/cvc5")
    # The default logics first, in their order, then any other logic named.
    others = tuple(sorted(l for l in by_logic if l not in LOGICS + ARRAY_LOGICS))
    for logic in LOGICS + ARRAY_LOGICS + others:
        if logic not in by_logic:
            continue
        line = "%-8s" % logic
        for s in solvers:
            if s not in by_logic[logic]:
                line += " %18s" % "-"
                continue
            total, solved, count = by_logic[logic][s]
            line += " %9.2f %3d/%-4d" % (total / count, solved, count)
        if "z3" in by_logic[logic]:
            z3 = by_logic[logic]["z3"][0]
            line += "  %.2f" % (by_logic[logic]["zelk"][0] / z3 if z3 else float("nan"))
            if "zelk-fp0" in by_logic[logic]:
                line += " (fp0 %.2f)" % (by_logic[logic]["zelk-fp0"][0] / z3 if z3 else float("nan"))
            for name, _ in ARRAY_MODES:
                if name in by_logic[logic]:
                    line += " (%s %.2f)" % (name[5:], by_logic[logic][name][0] / z3 if z3 else float("nan"))
        if "cvc5" in by_logic[logic]:
            cvc5 = by_logic[logic]["cvc5"][0]
            line += "  %.2f" % (by_logic[logic]["zelk"][0] / cvc5 if cvc5 else float("nan"))
        print(line)
    for w in wrong:
        print("WRONG", w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
