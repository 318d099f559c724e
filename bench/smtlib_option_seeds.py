#!/usr/bin/env python3
"""Our solver under several option sets and random seeds, with z3 under the
same seeds, on the same files, in one run.

  smtlib_option_seeds.py BUILD_DIR [--seeds 1,2,3] [--cpu SECONDS] [--jobs N]
                         [--set NAME=OPTION=VALUE,OPTION=VALUE]... FILE...

Each FILE is decided by bench/smtlib_check once per option set and seed
("random_seed"), and by z3 (Debian package, benchmark only; skipped when
missing) with smt.random_seed and sat.random_seed set to the seed. The option
set "default" (no option) always runs; every --set adds one, e.g.
  --set ghost=dpll.ghost_filtering=true
  --set dl=theory.la.dl_enabled=true
Times are processor seconds of the child (user + system, from wait4), so a
loaded machine changes them less than wall time; a run over --cpu seconds is
stopped and counts as unsolved.
Prints one line per run (file, set, seed, seconds, conflicts, decisions,
answer, model verdict), then a table per file and set: seconds and conflicts
per seed, the mean seconds and its ratio to z3's mean. Exits with 1 when an
answer of ours contradicts z3's or a sat model of ours fails evaluation.
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import concurrent.futures


def run_limited(cmd, cpu):
    def limit():
        resource.setrlimit(resource.RLIMIT_CPU, (cpu, cpu + 5))

    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            preexec_fn=limit)
    out = proc.stdout.read().decode(errors="replace")
    _, _, usage = os.wait4(proc.pid, 0)
    return out, usage.ru_utime + usage.ru_stime


def grab(pattern, text):
    m = re.search(pattern, text, re.M)
    return m.group(1) if m else "-"


def run_ours(check, path, options, seed, cpu):
    cmd = [check, "-t", str(10 * cpu), "-o", f"random_seed={seed}"]
    for o in options:
        cmd += ["-o", o]
    out, secs = run_limited(cmd + [path], cpu)
    answer = grab(r"^answer (\S+)", out)
    return secs, grab(r":sat-conflicts (\d+)", out), grab(r":sat-decisions (\d+)", out), \
        answer if answer != "-" else "stopped", grab(r"^eval (\S+)", out)


def run_z3(path, seed, cpu):
    out, secs = run_limited(["z3", "-st", f"smt.random_seed={seed}", f"sat.random_seed={seed}",
                             path], cpu)
    first = out.split("\n", 1)[0].strip()
    answer = first if first in ("sat", "unsat", "unknown") else "stopped"
    return secs, grab(r":conflicts\s+(\d+)", out), grab(r":decisions\s+(\d+)", out), answer, "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build_dir")
    ap.add_argument("files", nargs="+")
    ap.add_argument("--seeds", default="1,2,3")
    ap.add_argument("--cpu", type=int, default=120)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--set", action="append", default=[], dest="sets")
    args = ap.parse_args()
    check = os.path.join(args.build_dir, "bench", "smtlib_check")
    seeds = [int(s) for s in args.seeds.split(",")]
    sets = {"default": []}
    for s in args.sets:
        name, _, opts = s.partition("=")
        sets[name] = [o for o in opts.split(",") if o]
    solvers = list(sets) + (["z3"] if shutil.which("z3") else [])

    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {}
        for path in args.files:
            for seed in seeds:
                for name in solvers:
                    if name == "z3":
                        fut = pool.submit(run_z3, path, seed, args.cpu)
                    else:
                        fut = pool.submit(run_ours, check, path, sets[name], seed, args.cpu)
                    futures[(path, name, seed)] = fut
        for key, fut in futures.items():
            results[key] = fut.result()
            path, name, seed = key
            secs, conflicts, decisions, answer, verdict = results[key]
            print(f"{os.path.basename(path)}\t{name}\t{seed}\t{secs:.2f}\t{conflicts}\t"
                  f"{decisions}\t{answer}\t{verdict}", flush=True)

    bad = 0
    print("\n| file | set | s per seed | conflicts per seed | mean s | / z3 |")
    print("|---|---|---|---|---|---|")
    for path in args.files:
        def mean(name):
            # An unsolved run counts twice the limit, as in a PAR-2 score.
            return sum(results[(path, name, s)][0] if results[(path, name, s)][3] != "stopped"
                       else 2 * args.cpu for s in seeds) / len(seeds)

        z3_mean = mean("z3") if "z3" in solvers else 0
        for name in solvers:
            rows = [results[(path, name, s)] for s in seeds]
            for s, r in zip(seeds, rows):
                z3_answer = results[(path, "z3", s)][3] if "z3" in solvers else "-"
                wrong = name != "z3" and r[3] in ("sat", "unsat") and \
                    z3_answer in ("sat", "unsat") and r[3] != z3_answer
                if wrong or (name != "z3" and r[3] == "sat" and r[4] != "true"):
                    bad += 1
                    print(f"WRONG {os.path.basename(path)} {name} seed {s}: {r[3]} eval {r[4]}")
            ratio = f"{mean(name) / z3_mean:.2f}" if z3_mean > 0 else "-"
            print(f"| {os.path.basename(path)} | {name} | "
                  f"{' / '.join(f'{r[0]:.2f}' for r in rows)} | {' / '.join(r[1] for r in rows)} | "
                  f"{mean(name):.2f} | {ratio} |")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
