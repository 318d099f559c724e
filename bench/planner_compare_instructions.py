#!/usr/bin/env python3
"""Instructions per expansion of the planner's searches in two builds, counted
by callgrind with one driver for both.

    bench/planner_compare_instructions.py BEFORE_SRC BEFORE_BUILD AFTER_SRC AFTER_BUILD
        [--jobs N] [--only REGEX] [--data DIR]

Each build folder must hold planner/libruvex.a and solver/libzelk.a of its
source tree (a Release build). planner_search_drive.cc is compiled against
each tree (with strips_families.hpp from this folder) and every case below
runs once per build under callgrind, collecting only inside the driver's
measured_* calls: the planner's set-up (chain, grounding, compiled task,
heuristic) and its search (with the plan's read-back) apart; FTP's planning
call whole. A row gives the expansions of both builds, whether the whole log
and plan are equal, the search's and the whole call's instructions per
expansion in both builds and their ratio (before / after: above 1 is
faster), and the set-up instructions. "setup" rows build the planner only
(set-up against the actions kept). At most N runs (default 3) at once.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))

HEURISTICS = ["blind", "hadd", "hff", "hmax", "hlandmarks"]


def default_cases():
    """(family, size, heuristic, weight[, "setup"]) rows; FTP rows are
    ("ftp", domain folder, heuristic, instance). Sizes keep a callgrind run
    of the slower build within minutes."""
    rows = []
    # The STRIPS families, greedy at weight 1 and with hff at 0.5.
    for h in ("hadd", "hff"):
        rows += [("blocks", 19, h, 1.0), ("gripper", 10, h, 1.0), ("gripper", 3, h, 1.0),
                 ("slogistics", 2, h, 1.0), ("slogistics", 3, h, 1.0)]
    rows += [("blocks", 10, "hff", 0.5), ("gripper", 3, "hff", 0.5), ("slogistics", 2, "hff", 0.5)]
    rows += [("blocks", 6, "iw", 1.0)]
    # Set-up only, against the actions kept.
    # (The search rows give set-up figures for their sizes too.)
    rows += [("gripper", n, "hff", 1.0, "setup") for n in (5, 15)]
    for domain in ("match-cellar-temporal", "parking-temporal", "crew-planning-temporal"):
        rows.append(("ftp", domain, "hadd", 1))
    # The search test families at sizes of the search fingerprint.
    for h in HEURISTICS:
        for w in (0.5, 1.0):
            rows += [("grid", 12, h, w), ("logistics", 3 if h == "blind" else 4, h, w),
                     ("roads", 5, h, w), ("unsolvable", 5, h, w), ("logistics-roads", 2, h, w)]
    rows += [("grid", 6, "iw", 1.0), ("logistics", 3, "iw", 1.0), ("roads", 3, "iw", 1.0),
             ("logistics-roads", 3, "iw", 1.0), ("unsolvable", 5, "iw", 1.0)]
    return rows


def compile_driver(src, build, out):
    cmd = ["g++", "-O3", "-DNDEBUG", "-std=c++20", "-w",
           "-I" + os.path.join(src, "include"), "-I" + src, "-I" + build, "-I" + HERE,
           os.path.join(HERE, "planner_search_drive.cc"),
           os.path.join(build, "planner", "libruvex.a"),
           os.path.join(build, "solver", "libzelk.a"), "-lgmpxx", "-lgmp", "-o", out]
    subprocess.run(cmd, check=True)


RESULT = re.compile(r"RESULT expansions=(\d+) kept=(-?\d+) hash=(\w+)")
INCLUSIVE = re.compile(r"^\s*([\d,]+)\s+\([^)]*\)\s+\S*:?(measured_\w+)")


def arguments(case, data):
    if case[0] == "ftp":
        folder = os.path.join(data, "pddl", case[1])
        return ["ftp", os.path.join(folder, "domain.pddl"),
                os.path.join(folder, f"instance-{case[3]}.pddl"), case[2]]
    return [case[0], str(case[1]), case[2], str(case[3])] + list(case[4:])


def measure(driver, case, data, tmp, tag):
    out_file = os.path.join(tmp, tag + ".out")
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                          "--collect-atstart=no", "--toggle-collect=measured_*", driver] +
                         arguments(case, data), capture_output=True, text=True)
    m = RESULT.search(run.stdout)
    if run.returncode != 0 or not m:
        return {"error": (run.stderr.strip().splitlines() or ["?"])[-1]}
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                                out_file], capture_output=True, text=True).stdout
    costs = {}
    for line in annotated.splitlines():
        c = INCLUSIVE.match(line)
        if c:
            costs[c.group(2)] = costs.get(c.group(2), 0) + int(c.group(1).replace(",", ""))
    os.remove(out_file)
    return {"expansions": int(m.group(1)), "kept": int(m.group(2)), "hash": m.group(3),
            "setup": costs.get("measured_setup", 0) + costs.get("measured_setup_iw", 0),
            "solve": (costs.get("measured_solve", 0) + costs.get("measured_solve_iw", 0) +
                      costs.get("measured_ftp", 0))}


def ratio(a, b):
    return f"{a / b:.2f}" if a and b else "-"


def per(x, n):
    return x / n if n else 0


def label(case):
    if case[0] == "ftp":
        return f"ftp {case[1].replace('-temporal', '')} {case[3]} {case[2]}"
    return f"{case[0]}-{case[1]} {case[2]} w={case[3]:g}" + (" setup" if case[4:] else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before_src")
    parser.add_argument("before_build")
    parser.add_argument("after_src")
    parser.add_argument("after_build")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--only", default=".")
    parser.add_argument("--data", default="/work/shared/data")
    args = parser.parse_args()
    cases = [c for c in default_cases() if re.search(args.only, label(c))]
    with tempfile.TemporaryDirectory() as tmp:
        drivers = []
        for side, (src, build) in enumerate([(args.before_src, args.before_build),
                                             (args.after_src, args.after_build)]):
            drivers.append(os.path.join(tmp, f"drive{side}"))
            compile_driver(os.path.abspath(src), os.path.abspath(build), drivers[-1])
        jobs = [(i, side) for i in range(len(cases)) for side in (0, 1)]

        def run(job):
            i, side = job
            return measure(drivers[side], cases[i], args.data, tmp, f"c{i}s{side}")

        print("| case | expansions before / after | same log and plan | search/exp before | "
              "after | ratio | call/exp before | after | ratio | set-up before | after | ratio "
              "| kept |")
        print("|---|---|---|---|---|---|---|---|---|---|---|---|---|", flush=True)
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = pool.map(run, jobs)  # in order, as they complete
            for case in cases:
                print_row(case, next(results), next(results))


def print_row(case, b, a):
    if "error" in b or "error" in a:
        print(f"| {label(case)} | {b.get('error', '')} {a.get('error', '')} |", flush=True)
        return
    n_b, n_a = b["expansions"], a["expansions"]
    same = "yes" if b["hash"] == a["hash"] and n_b == n_a else "NO"
    sb, sa = per(b["solve"], n_b), per(a["solve"], n_a)
    cb, ca = per(b["solve"] + b["setup"], n_b), per(a["solve"] + a["setup"], n_a)
    print(f"| {label(case)} | {n_b} / {n_a} | {same} | {sb:,.0f} | {sa:,.0f} | {ratio(sb, sa)} "
          f"| {cb:,.0f} | {ca:,.0f} | {ratio(cb, ca)} | {b['setup']:,} | {a['setup']:,} | "
          f"{ratio(b['setup'], a['setup'])} | {b['kept']} / {a['kept']} |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
