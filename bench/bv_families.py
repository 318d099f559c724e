#!/usr/bin/env python3
"""The bit-vector family beside z3 and cvc5, per bit-blasting mode, in one run.

  bv_families.py BUILD_DIR [TIMEOUT_SECONDS [SEED]]

Writes the families with gen_theory_families.py and decides every bvmuldiv
instance with ours (bench/smtlib_check, read as a user would) in each
bit-blasting mode ("theory.bv.bit_blast_mode" 1, the default, then 0 and 2),
and with z3 and cvc5 (Debian packages, installed for this benchmark only; a
missing peer is skipped). A sat answer of ours counts only when z3 finds the
instance true with every value of ours' model asserted beside it; an unsat
answer counts when it matches the status the instance was built with, and is
listed when a peer did not confirm it. Prints one line per instance, then
PAR-2 (mean seconds, an unsolved instance counting twice the limit), solved
and wrong answers per solver, and ours/z3. Exits with 1 on a wrong answer.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import smtlib_differential
import theory_families

HERE = os.path.dirname(os.path.abspath(__file__))
MODES = ("1", "0", "2")


def run_ours(check, path, limit, mode):
    start = time.monotonic()
    try:
        p = subprocess.run([check, "-t", str(limit), "-o", "theory.bv.bit_blast_mode=" + mode, path],
                           capture_output=True, text=True, timeout=limit + 10)
    except subprocess.TimeoutExpired:
        return "unknown", 2 * limit, []
    block = smtlib_differential.parse_ours(p.stdout).get(path, {})
    return block.get("answer") or "error", time.monotonic() - start, block.get("values", [])


def model_holds(path, values, limit):
    """Whether z3 finds the instance true under ours' values."""
    with open(path) as f:
        text = f.read().replace("(check-sat)", "").replace("(exit)", "")
    script = text + smtlib_differential.model_check_script(values) + "\n(check-sat)\n"
    with tempfile.NamedTemporaryFile("w", suffix=".smt2", delete=False) as f:
        f.write(script)
    try:
        answer, _ = theory_families.run_peer(["z3"], f.name, limit)
    finally:
        os.unlink(f.name)
    return answer == "sat"


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    seed = sys.argv[3] if len(sys.argv) > 3 else "1"
    check = os.path.join(build, "bench", "smtlib_check")
    peers = [(n, c) for n, c in (("z3", ["z3"]), ("cvc5", ["cvc5"])) if shutil.which(c[0])]
    work = tempfile.mkdtemp()
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_theory_families.py"), work, seed],
                       check=True)
        files = sorted(f for f in os.listdir(work) if f.startswith("bvmuldiv-"))
        names = ["zelk-m" + m for m in MODES] + [n for n, _ in peers]
        score = {n: 0.0 for n in names}
        solved = {n: 0 for n in names}
        wrong = []
        unconfirmed = []
        print("%-30s %-6s" % ("instance", "status") + "".join(" %16s" % n for n in names))
        for f in files:
            path = os.path.join(work, f)
            expected = theory_families.status_of(path)
            row = {}
            for m in MODES:
                answer, seconds, values = run_ours(check, path, limit, m)
                ok = answer in ("sat", "unsat") and answer == expected
                if answer == "sat" and "z3" in dict(peers) and not model_holds(path, values, limit):
                    ok = False
                    wrong.append("%s: mode %s model fails" % (f, m))
                elif answer in ("sat", "unsat") and answer != expected:
                    wrong.append("%s: mode %s answered %s" % (f, m, answer))
                row["zelk-m" + m] = (answer, seconds, ok)
            for n, cmd in peers:
                answer, seconds = theory_families.run_peer(cmd, path, limit)
                row[n] = (answer, seconds, answer == expected)
            if expected == "unsat" and any(row[n][0] != "unsat" for n, _ in peers):
                unconfirmed.append(f)
            for n in names:
                answer, seconds, ok = row[n]
                score[n] += min(seconds, limit) if ok else 2 * limit
                solved[n] += ok
            print("%-30s %-6s" % (f, expected) +
                  "".join(" %7s %8.3f" % (row[n][0], row[n][1]) for n in names))
        print()
        print("PAR-2 (limit %gs) and solved over %d instances" % (limit, len(files)))
        for n in names:
            ratio = ""
            if "z3" in score and score["z3"] > 0 and n.startswith("zelk"):
                ratio = "  /z3 %.2f" % (score[n] / score["z3"])
            print("%-10s %9.3f %3d%s" % (n, score[n] / len(files), solved[n], ratio))
        for f in unconfirmed:
            print("UNCONFIRMED unsat (a peer did not answer unsat):", f)
        for w in wrong:
            print("WRONG", w)
        return 1 if wrong else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
