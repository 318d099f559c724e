#!/usr/bin/env python3
"""Seconds to decide equality-diamond chains of growing length, ours beside z3.

  eq_diamonds.py BUILD_DIR [TIMEOUT_SECONDS [SIZE,...]]

Each size n gives the classic chain (gen_theory_families.py, family
"diamond"): n diamonds x_i = y_i = x_(i+1) or x_i = z_i = x_(i+1) with
x_0 != x_n, which is unsat, and the same chain with one diamond left out,
which is sat. Ours runs through bench_solver_theory_families (its sat models
checked outside the solver), z3 when the Debian package is installed. A chain
whose every choice is met in a conflict of its own grows by a constant factor
per diamond; learning the equalities between x_0 and the later terms keeps
the growth polynomial, which this table shows at a glance.
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from gen_theory_families import diamond, write  # noqa: E402
from theory_families import run_ours, run_peer  # noqa: E402

SIZES = (16, 20, 40, 80, 160, 320, 640)


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    sizes = [int(n) for n in sys.argv[3].split(",")] if len(sys.argv) > 3 else SIZES
    driver = os.path.join(build, "bench", "bench_solver_theory_families")
    z3 = shutil.which("z3")
    work = tempfile.mkdtemp()
    wrong = 0
    try:
        print("%-22s %-8s %9s %-6s %-8s %9s" % ("instance", "zelk", "s", "model", "z3", "s"))
        for n in sizes:
            for sat in (False, True):
                status, lines = diamond(n, sat, n // 2)
                name = "diamond-%d-%s.smt2" % (n, status)
                path = os.path.join(work, name)
                write(path, status, lines)
                answer, seconds, check, _ = run_ours(driver, path, limit)
                bad = answer in ("sat", "unsat") and answer != status
                bad = bad or (answer == "sat" and check != "ok")
                wrong += bad
                row = [name, answer + ("!" if bad else ""), "%.3f" % seconds, check]
                if z3 is not None:
                    peer, peer_seconds = run_peer([z3, "-T:%d" % int(limit)], path, limit)
                    row += [peer, "%.3f" % peer_seconds]
                print("%-22s %-8s %9s %-6s %-8s %9s" % tuple(row + [""] * (6 - len(row))))
    finally:
        shutil.rmtree(work)
    print("wrong answers or models: %d" % wrong)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
