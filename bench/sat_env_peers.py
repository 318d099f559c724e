#!/usr/bin/env python3
"""Times propositional instances (bench/gen_sat_smtlib.py) four ways in one
run: the SMT-LIB text through the whole environment (smtlib_check: reader,
preprocessing, CNF conversion, theory manager, search, model), the same
clauses through the bare SAT engine (bench_solver_sat --cnf), z3 on the text
and MiniSat (-no-pre) on the CNF. The peers are optional and serve as yard
sticks only. Every time is wall-clock seconds of the whole process, so
reading counts for everyone; answers must agree.

  sat_env_peers.py BUILD_DIR [LIMIT_SECONDS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = [("php", 8, 0), ("php", 9, 0), ("random", 200, 1), ("random", 200, 2),
         ("random", 200, 4), ("random", 250, 2), ("easy", 20000, 5), ("easy", 100000, 5)]


def timed(cmd, limit):
    start = time.monotonic()
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=limit).stdout
    except subprocess.TimeoutExpired:
        return None, "timeout"
    return time.monotonic() - start, out


def answer_of(out):
    """sat/unsat from our driver ("answer ..."), z3 (first line) or MiniSat."""
    if out is None or out == "timeout":
        return None
    for line in out.splitlines():
        word = line.split()[-1] if line.startswith("answer ") else line.strip()
        if word in ("sat", "unsat"):
            return word
        if word in ("SATISFIABLE", "UNSATISFIABLE"):
            return "sat" if word == "SATISFIABLE" else "unsat"
    return None


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    check = os.path.join(build, "bench", "smtlib_check")
    bare = os.path.join(build, "bench", "bench_solver_sat")
    z3 = shutil.which("z3")
    minisat = shutil.which("minisat")
    print("%-16s %8s %8s %8s %8s %9s %9s %9s" %
          ("instance", "env s", "bare s", "z3 s", "mini s", "env/bare", "env/z3", "env/mini"))
    with tempfile.TemporaryDirectory() as tmp:
        for family, n, seed in CASES:
            stem = os.path.join(tmp, "%s%d_%d" % (family, n, seed))
            subprocess.run([sys.executable, os.path.join(HERE, "gen_sat_smtlib.py"), family,
                            str(n), str(seed), stem], check=True)
            env_t, env_out = timed([check, "-t", str(int(limit)), stem + ".smt2"], limit + 5)
            bare_t, bare_out = timed([bare, "--cnf", stem + ".cnf", "--reps", "1", "--no-peers",
                                      "--no-cycles", "--no-callbacks"], limit + 5)
            z3_t, z3_out = timed([z3, stem + ".smt2"], limit) if z3 else (None, "")
            mini_t, mini_out = timed([minisat, "-no-pre", stem + ".cnf"], limit) if minisat else (None, "")
            answers = {answer_of(o) for o in (env_out, z3_out, mini_out)}
            answers.discard(None)
            if len(answers) > 1:
                sys.exit("answers disagree on %s: %s" % (stem, sorted(answers)))

            def fmt(t):
                return "%8.3f" % t if t is not None else "       -"

            def ratio(a, b):
                return "%9.2f" % (a / b) if a is not None and b else "        -"
            print("%-16s %s %s %s %s %s %s %s" %
                  (os.path.basename(stem), fmt(env_t), fmt(bare_t), fmt(z3_t), fmt(mini_t),
                   ratio(env_t, bare_t), ratio(env_t, z3_t), ratio(env_t, mini_t)), flush=True)


if __name__ == "__main__":
    main()
