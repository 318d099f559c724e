#!/usr/bin/env python3
"""PAR-2 of the theory families beside z3 and cvc5, in one run.

  theory_families.py BUILD_DIR [TIMEOUT_SECONDS [SEED [FAMILY,...]]]

Writes the families with gen_theory_families.py, decides every instance
with ours (bench_solver_theory_families), z3 and cvc5 (Debian packages,
installed for this benchmark only; a missing peer is skipped), and prints
per family and solver the PAR-2 score (mean seconds, an unsolved instance
counting twice the limit), the solved count and wrong answers. A sat answer
of ours counts only with its model checked outside the solver; an unsat
answer of ours is confirmed when both peers answer unsat. Then the share of
instructions spent inside the theory manager (with the theory solvers it
calls) on one instance per family, under callgrind. Difference-logic families
(idl*) run ours twice, as "zelk" with the difference-logic solver off and as
"zelk-dl" with it on; the integer families report the internal
branch-and-bound calls and timeouts, the difference families the
difference-logic lemmas per conflict, the non-linear families the
refinement's lemmas and satisfiability calls per check and the longest
numerator and denominator it met. Array families (arr*) run ours in
each array mode: "zelk" is mode 0, "zelk-m1" and "zelk-m2" modes 1 and 2.
Floating-point families (fp*) run ours in both bit-blasting modes: "zelk" is
the eager engine (theory.fp.mode 1), "zelk-fp0" the lazy one (mode 0, with
the combination off), and "zelk-fp2" the interval search (mode 2), each
with its model checked; cvc5 runs with --fp-exp. Their line ends with mode 2
over mode 1 ("fp2/fp1").
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_ours(driver, path, limit, options=None):
    # Wall time of the whole process, as for the peers. The counters: pivots,
    # internal branch-and-bound calls and timeouts, dl conflicts and lemmas.
    env = dict(os.environ)
    if options:
        env["ZELK_OPTIONS"] = options
    start = time.monotonic()
    try:
        p = subprocess.run([driver, str(limit), path], capture_output=True, text=True,
                           timeout=limit + 10, env=env)
    except subprocess.TimeoutExpired:
        return "unknown", 2 * limit, "-", [0] * 10
    fields = p.stdout.split()
    # A refusal ("error 0 MESSAGE") carries a message, not counters.
    if len(fields) < 3 or fields[0] == "error":
        return "error", 2 * limit, "-", [0] * 10
    # After the pivots and the integer/dl counters: non-linear checks,
    # lemmas, satisfiability-environment calls, longest numerator and
    # denominator in bits.
    counters = [int(f) for f in fields[3:13]]
    counters += [0] * (10 - len(counters))
    return fields[0], time.monotonic() - start, fields[2], counters


def run_peer(cmd, path, limit):
    start = time.monotonic()
    try:
        p = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return "unknown", 2 * limit
    seconds = time.monotonic() - start
    # A peer that refuses an option of the file prints an error first and
    # goes on: its answer is the first line that is one.
    answer = next((line.strip() for line in p.stdout.splitlines()
                   if line.strip() in ("sat", "unsat", "unknown")), "unknown")
    return answer, seconds


def status_of(path):
    with open(path) as f:
        for line in f:
            if ":status" in line:
                return line.split()[-1].rstrip(")")
    return "unknown"


def manager_share(driver, path, limit):
    """Instructions inside TheoryManager calls over the whole run."""
    def collect(extra):
        p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                           extra + [driver, str(limit), path], capture_output=True, text=True)
        for line in p.stderr.splitlines():
            if "Collected :" in line:
                return int(line.split()[-1])
        return 0
    total = collect([])
    inside = collect(["--toggle-collect=zelk::TheoryManager::*"])
    return inside / total if total else 0.0


def gmp_share(driver, path, limit):
    """Self instructions inside libgmp over the whole run."""
    out = tempfile.mktemp(suffix=".callgrind")
    try:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, driver,
                        str(limit), path], capture_output=True, text=True)
        p = subprocess.run(["callgrind_annotate", "--threshold=100", out], capture_output=True,
                           text=True)
    finally:
        if os.path.exists(out):
            os.remove(out)
    total = inside = 0
    for line in p.stdout.splitlines():
        fields = line.split()
        if not fields or not fields[0][0].isdigit():
            continue
        count = int(fields[0].replace(",", ""))
        if "PROGRAM TOTALS" in line:
            total = count
        elif "libgmp" in line:
            inside += count
    return inside / total if total else 0.0


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    seed = sys.argv[3] if len(sys.argv) > 3 else "1"
    # Optional: only the families named (comma-separated).
    only = set(sys.argv[4].split(",")) if len(sys.argv) > 4 else None
    driver = os.path.join(build, "bench", "bench_solver_theory_families")
    peers = [(name, cmd) for name, cmd in (("z3", ["z3"]), ("cvc5", ["cvc5"]))
             if shutil.which(cmd[0])]
    work = tempfile.mkdtemp()
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_theory_families.py"), work, seed],
                       check=True)
        files = sorted(f for f in os.listdir(work) if f.endswith(".smt2") and
                       (only is None or f.split("-")[0] in only))
        score = collections.defaultdict(float)
        solved = collections.defaultdict(int)
        wrong = collections.defaultdict(int)
        count = collections.defaultdict(int)
        unconfirmed = []
        pivot_count = collections.defaultdict(int)
        ours_seconds = collections.defaultdict(float)
        # family -> [bb calls, bb timeouts, dl conflicts, dl lemmas], per run of ours
        layer = collections.defaultdict(lambda: [0, 0, 0, 0])
        # family -> [checks, lemmas, sat calls, max numerator bits, max denominator bits]
        nonlinear = collections.defaultdict(lambda: [0, 0, 0, 0, 0])
        dl_families = set()
        arr_families = set()
        fp_families = set()
        print("%-26s %-8s %10s %-8s %10s %-8s %10s" % ("instance", "zelk", "s", "z3", "s",
                                                        "cvc5", "s"))
        for f in files:
            path = os.path.join(work, f)
            family = f.split("-")[0]
            count[family] += 1
            expected = status_of(path)
            answer, seconds, check, counters = run_ours(driver, path, limit)
            pivot_count[family] += counters[0]
            ours_seconds[family] += seconds
            results = {"zelk": (answer, seconds)}
            checks = {"zelk": check}
            for i in range(4):
                layer[(family, "zelk")][i] += counters[1 + i]
            na = nonlinear[family]
            for i in range(3):
                na[i] += counters[5 + i]
            na[3] = max(na[3], counters[8])
            na[4] = max(na[4], counters[9])
            if family.startswith("idl"):
                dl_families.add(family)
                a2, s2, c2, k2 = run_ours(driver, path, limit, "theory.la.dl_enabled=true")
                results["zelk-dl"] = (a2, s2)
                checks["zelk-dl"] = c2
                for i in range(4):
                    layer[(family, "zelk-dl")][i] += k2[1 + i]
            if family.startswith("arr"):
                arr_families.add(family)
                for m in (1, 2):
                    a2, s2, c2, _ = run_ours(driver, path, limit, "theory.arr.mode=%d" % m)
                    results["zelk-m%d" % m] = (a2, s2)
                    checks["zelk-m%d" % m] = c2
            if family.startswith("fp"):
                # The lazy engine, which works without the combination.
                fp_families.add(family)
                a2, s2, c2, _ = run_ours(driver, path, limit,
                                         "theory.fp.mode=0 theory.fp.bv_combination_enabled=false")
                results["zelk-fp0"] = (a2, s2)
                checks["zelk-fp0"] = c2
                a2, s2, c2, _ = run_ours(driver, path, limit, "theory.fp.mode=2")
                results["zelk-fp2"] = (a2, s2)
                checks["zelk-fp2"] = c2
            for name, cmd in peers:
                if name == "cvc5" and family.startswith("fp"):
                    cmd = cmd + ["--fp-exp"]
                results[name] = run_peer(cmd, path, limit)
            known = [results[n][0] for n, _ in peers if results[n][0] != "unknown"]
            if expected != "unknown":
                known.append(expected)
            for name, (a, s) in results.items():
                bad = a in ("sat", "unsat") and any(k != a for k in known)
                if name in checks and a == "sat" and checks[name] != "ok":
                    bad = True
                if bad:
                    wrong[(family, name)] += 1
                if a in ("sat", "unsat") and not bad:
                    solved[(family, name)] += 1
                    score[(family, name)] += min(s, limit)
                else:
                    score[(family, name)] += 2 * limit
            if answer == "unsat" and [results[n][0] for n, _ in peers] != ["unsat"] * len(peers):
                unconfirmed.append(f)
            if "zelk-dl" in results and results["zelk-dl"][0] not in ("sat", "unsat", "unknown"):
                wrong[(family, "zelk-dl")] += 1
            row = [f, answer, "%.3f" % seconds]
            for name, _ in peers:
                row += [results[name][0], "%.3f" % results[name][1]]
            if "zelk-dl" in results:
                row += ["dl:" + results["zelk-dl"][0], "%.3f" % results["zelk-dl"][1]]
            print("%-26s %-8s %10s %-8s %10s %-8s %10s %-10s %10s" %
                  tuple(row + [""] * (9 - len(row))))
        print()
        print("PAR-2 (limit %gs), solved and wrong answers per family" % limit)
        names = ["zelk"] + [n for n, _ in peers] + (["zelk-dl"] if dl_families else [])
        names += ["zelk-m1", "zelk-m2"] if arr_families else []
        names += ["zelk-fp0", "zelk-fp2"] if fp_families else []
        print("%-10s" % "family" + "".join("%22s" % n for n in names) + "   zelk/z3")
        for family in sorted(count):
            cells = []
            for n in names:
                if (n == "zelk-dl" and family not in dl_families) or (
                        n.startswith("zelk-m") and family not in arr_families) or (
                        n in ("zelk-fp0", "zelk-fp2") and family not in fp_families):
                    cells.append("-")
                    continue
                cells.append("%9.3f %3d/%-3d w%-2d" % (score[(family, n)] / count[family],
                                                       solved[(family, n)], count[family],
                                                       wrong[(family, n)]))
            ratio = ""
            if ("z3" in names) and score[(family, "z3")] > 0:
                ratio = "%.2f" % (score[(family, "zelk")] / score[(family, "z3")])
            if family in dl_families and score[(family, "z3")] > 0:
                ratio += " (dl %.2f)" % (score[(family, "zelk-dl")] / score[(family, "z3")])
            if family in fp_families and score[(family, "z3")] > 0:
                ratio += " (fp0 %.2f)" % (score[(family, "zelk-fp0")] / score[(family, "z3")])
            if family in fp_families and score[(family, "zelk")] > 0:
                ratio += " fp2/fp1 %.2f" % (score[(family, "zelk-fp2")] / score[(family, "zelk")])
            print("%-10s" % family + "".join("%22s" % c for c in cells) + "   " + ratio)
        if unconfirmed:
            print("unsat answers of ours not confirmed by both peers: " + " ".join(unconfirmed))
        for family in sorted(count):
            if pivot_count[family]:
                print("%-10s %d simplex pivots, %.0f pivots per second of ours (whole process)" %
                      (family, pivot_count[family], pivot_count[family] / ours_seconds[family]))
        for (family, name), (calls, timeouts, conflicts, lemmas) in sorted(layer.items()):
            if family.startswith("lia") or family.startswith("idl"):
                per = "%.2f" % (lemmas / conflicts) if conflicts else "-"
                print("%-10s %-8s internal branch and bound: %d calls, %d timeouts; "
                      "dl: %d conflicts, %s lemmas per conflict" %
                      (family, name, calls, timeouts, conflicts, per))
        for family in sorted(count):
            checks, lemmas, calls, num_bits, den_bits = nonlinear[family]
            if checks:
                print("%-10s non-linear: %d checks, %.1f lemmas and %.2f satisfiability calls "
                      "per check; longest numerator %d bits, denominator %d bits" %
                      (family, checks, lemmas / checks, calls / checks, num_bits, den_bits))
        if shutil.which("valgrind") and shutil.which("callgrind_annotate"):
            print()
            print("share of instructions in multi-precision arithmetic (libgmp), arithmetic families")
            for family in sorted(count):
                if not family.startswith(("lra", "lia", "idl")):
                    continue
                members = [f for f in files if f.startswith(family + "-")]
                pick = members[len(members) // 2]
                print("%-10s %-26s %5.1f%%" % (family, pick,
                                               100 * gmp_share(driver, os.path.join(work, pick),
                                                               limit)))
        if shutil.which("valgrind"):
            print()
            print("share of instructions inside the theory manager (with its solvers)")
            for family in sorted(count):
                members = [f for f in files if f.startswith(family + "-")]
                pick = members[len(members) // 2]
                share = manager_share(driver, os.path.join(work, pick), limit)
                print("%-10s %-26s %5.1f%%" % (family, pick, 100 * share))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
