#!/usr/bin/env python3
"""The SMT planner's formulas given to our solver, z3 and cvc5.

Usage: planner_smt_peers.py BUILD_DIR OUTDIR [--limit SECONDS]
                            [--peer-limit SECONDS] INSTANCE...

BUILD_DIR is a build with RUVEX_BUILD_BENCH=ON. For each INSTANCE (as
bench_planner_smt takes it) bench_planner_smt_dump writes the script of each
horizon the planner tries, within --limit seconds (300), into
OUTDIR/<name>/hNN.smt2 and solves it inside the planner (the last horizon
may be cut by the limit: its script is whole, its answer unknown). Each script is
then decided by smtlib_check (our solver through the C interface, reading
the file), z3 and cvc5, one after another, each with --peer-limit seconds
(300); limits are processor seconds, so a loaded machine does not cut a
run short; a solver that runs out of time on one horizon is not given the
longer ones. The forward planner's time comes from bench_planner_smt run
with --max-horizon 3 (the SMT side then tries horizon 2 only).

Prints per instance a table: horizon, formulas, our CNF variables and
clauses, the answer inside the planner, then per solver its answer, user
seconds and conflicts; then the sums over the horizons. Every answer must
agree with the planner's; a disagreement is printed as "DIFFERENT".
cvc5 reads a copy in which the trace's ".N" names (reserved in SMT-LIB, which
cvc5 enforces) are renamed "_tN".
"""
import os
import re
import resource
import subprocess
import sys


def user_time(cmd, cpu_limit):
    """Runs cmd with cpu_limit seconds of processor time (a limit on the
    process, so a loaded machine does not cut a run short); returns its
    output, error output, user seconds and whether it ran out of time."""
    def limit_cpu():
        resource.setrlimit(resource.RLIMIT_CPU, (cpu_limit, cpu_limit + 5))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=20 * cpu_limit + 60,
                           preexec_fn=limit_cpu)
        out, err, timed_out = p.stdout, p.stderr, p.returncode < 0
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        err = ""
        timed_out = True
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return out, err, after.ru_utime - before.ru_utime, timed_out


def first_answer(text):
    for line in text.splitlines():
        line = line.strip()
        if line in ("sat", "unsat", "unknown", "timeout"):
            return line
    return "?"


def run_ours(build, path, limit):
    out, _, secs, to = user_time([f"{build}/bench/smtlib_check", "-t", str(20 * limit), path],
                                 limit)
    m = re.search(r"^answer (\S+)", out, re.M)
    c = re.search(r":sat-conflicts (\d+)", out)
    ans = "timeout" if to else (m.group(1) if m else "?")
    if ans == "unknown":
        ans = "timeout"
    return ans, secs, int(c.group(1)) if c else None


def run_z3(path, limit):
    out, _, secs, to = user_time(["z3", "-st", path], limit)
    c = re.search(r":conflicts\s+(\d+)", out)
    ans = first_answer(out)
    if to or ans in ("unknown", "timeout"):
        ans = "timeout"
    return ans, secs, int(c.group(1)) if c else None


def run_cvc5(path, limit):
    renamed = path[:-5] + ".cvc5.smt2"
    with open(path) as src, open(renamed, "w") as dst:
        for line in src:
            dst.write(re.sub(r"(^|[ (])\.([0-9]+)", r"\1_t\2", line))
    out, err, secs, to = user_time(["cvc5", "--stats-internal", "--force-logic=QF_LIRA",
                                    renamed], limit)
    os.unlink(renamed)
    c = re.search(r"sat::conflicts\s*=\s*(\d+)", out + err)
    ans = first_answer(out)
    if to or ans == "unknown" or "timeout" in out + err:
        ans = "timeout"
    return ans, secs, int(c.group(1)) if c else None


def ftp_time(build, instance, limit):
    out, _, secs, _ = user_time([f"{build}/bench/bench_planner_smt", "--limit", str(limit),
                                 "--max-horizon", "3", instance], 2 * limit + 60)
    for line in out.splitlines():
        if line.startswith(instance):
            fields = line.split("\t")
            # "valid 12.3s" (the planning call, wall) and the process's
            # user seconds, which include reading the problem twice and
            # the SMT planner's horizon 2
            return f"{fields[2]} wall, {secs:.2f} s user for the process"
    return "?"


def main():
    args = sys.argv[1:]
    limit, peer_limit = 300, 300
    if "--limit" in args:
        i = args.index("--limit")
        limit = int(args[i + 1])
        del args[i:i + 2]
    if "--peer-limit" in args:
        i = args.index("--peer-limit")
        peer_limit = int(args[i + 1])
        del args[i:i + 2]
    build, outdir, instances = args[0], args[1], args[2:]
    for instance in instances:
        name = re.sub(r"[^A-Za-z0-9_-]+", "_", instance.replace(".anml", ""))
        folder = os.path.join(outdir, name)
        os.makedirs(folder, exist_ok=True)
        for f in os.listdir(folder):
            if f.endswith(".smt2"):
                os.unlink(os.path.join(folder, f))
        out, _, dump_user, dump_to = user_time(
            [f"{build}/bench/bench_planner_smt_dump", "--limit", str(limit), instance, folder],
            limit)
        inside = {}
        for line in out.splitlines():
            fields = line.split()
            if len(fields) > 4 and fields[0].isdigit():
                h = int(fields[0])
                cnf_v = re.search(r":cnf-variables (\d+)", line)
                cnf_c = re.search(r":cnf-clauses (\d+)", line)
                parts = " ".join(f for f in fields[5:] if "=" in f)
                inside[h] = dict(formulas=fields[1], answer=fields[2], encode=float(fields[3]),
                                 solve=float(fields[4]), vars=cnf_v.group(1) if cnf_v else "-",
                                 clauses=cnf_c.group(1) if cnf_c else "-", parts=parts)
        files = sorted(f for f in os.listdir(folder) if re.fullmatch(r"h\d+\.smt2", f))
        print(f"## {instance}  (dump run: {dump_user:.1f} s user{', cut at the limit' if dump_to else ''})")
        print(f"FTP: {ftp_time(build, instance, limit)}")
        print("h\tformulas\tvars\tclauses\tplanner\tours\tours s\tours confl"
              "\tz3\tz3 s\tz3 confl\tcvc5\tcvc5 s\tcvc5 confl")
        sums = {"ours": 0.0, "z3": 0.0, "cvc5": 0.0, "inside": 0.0}
        dead = set()
        for f in files:
            h = int(f[1:-5])
            path = os.path.join(folder, f)
            row = inside.get(h, dict(formulas="-", answer="(cut)", vars="-", clauses="-",
                                     solve=0.0, encode=0.0, parts=""))
            sums["inside"] += row["solve"]
            cells = [str(h), row["formulas"], row["vars"], row["clauses"], row["answer"]]
            for solver, runner in (("ours", lambda p: run_ours(build, p, peer_limit)),
                                   ("z3", lambda p: run_z3(p, peer_limit)),
                                   ("cvc5", lambda p: run_cvc5(p, peer_limit))):
                if solver in dead:
                    cells += ["skip", "-", "-"]
                    continue
                ans, secs, confl = runner(path)
                sums[solver] += secs
                if ans == "timeout":
                    dead.add(solver)
                elif row["answer"] in ("sat", "unsat") and ans != row["answer"]:
                    ans = "DIFFERENT:" + ans
                cells += [ans, f"{secs:.2f}", "-" if confl is None else str(confl)]
            print("\t".join(cells), flush=True)
            if row["parts"]:
                print(f"#\th{h} parts (count/new nodes/new edges): {row['parts']}", flush=True)
        print(f"sums (user s): ours {sums['ours']:.2f}  z3 {sums['z3']:.2f}  "
              f"cvc5 {sums['cvc5']:.2f}  planner's solve (wall) {sums['inside']:.2f}"
              f"{'  (with timeouts: ' + ','.join(sorted(dead)) + ')' if dead else ''}\n",
              flush=True)


if __name__ == "__main__":
    main()
