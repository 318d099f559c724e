#!/usr/bin/env python3
"""The forward temporal planner on the shared temporal benchmarks and on a
generated parking series.

Usage: ftp_search.py BUILD_DIR [DATA_DIR] [--no-shared] [--no-series]
                     [--timeout SECONDS] [--jobs N]

First, every shared instance (DATA_DIR/pddl: parking, crew-planning,
floor-tile, match-cellar, turn-and-open, problems 1-3 each) is solved in a
process of its own, killed after the timeout (300 s), once with "hadd" and
once with "hff" (turn-and-open, whose actions must run together, once more
with each and the option "simultaneity"). Reported per run: solved, wall
time of the planning call, states expanded and states per second (both from
the planner's INFO lines),
the plan's makespan and whether the validator accepts it. Where the domain
needs no concurrency (parking, crew-planning) RUzidoz solves the same instance
with the same heuristic and its time stands beside FTP's.

Then generated parking instances (gen_parking.py, 2 to 12 cars) are solved
with "hadd" under callgrind, collecting only inside the search; the
instructions per expanded state show how the cost of an expansion grows with
the ground actions and the size of the goal state's temporal network.

Runs go one at a time unless --jobs allows more (times are then taken on a
more loaded machine). The child mode (--child ...) runs one planning call and
prints one JSON line.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
DOMAINS = ["parking-temporal", "crew-planning-temporal", "floor-tile-temporal",
           "match-cellar-temporal", "turn-and-open-temporal"]
# Domains whose plans need no two actions running at once.
SEQUENTIAL = {"parking-temporal", "crew-planning-temporal"}
# Domains where events of one action must happen together: also run with
# "simultaneity" (the heuristic written "h+simultaneity").
SIMULTANEOUS = {"turn-and-open-temporal"}
HEURISTICS = ["hadd", "hff"]

FINAL_FTP = re.compile(r"Final depth: [^,]*, Open size: \d+, States expanded: (\d+)")
SPEED_FTP = re.compile(r"Speed: ([0-9.e+-]+|inf) states/s")
FINAL_RUZIDOZ = re.compile(r"Final depth: [^,]*, Open size: \d+, Closed size: (\d+)")


# ---------------------------------------------------------------------------
# Child: one planning call.

def child(planner, heuristic, domain_file, problem_file):
    import _pyruvex as m
    # Results are released through their type's delete method, so that bare
    # proxies report no leak on release.
    for short in ("env", "problem", "action", "action_iter", "ttplan", "ttplan_step",
                  "ttplan_step_iter", "potplan"):
        cls = type(short, (), {"__swig_destroy__": getattr(m, f"delete_ruvex_{short}")})
        getattr(m, f"ruvex_{short}_swigregister")(cls)
    env = m.ruvex_env_new()
    m.ruvex_set_logging_level(3)
    problem = m.ruvex_parse_pddl(env, domain_file, problem_file)
    grounded = m.ruvex_problem_ground(problem, 0, 1)
    actions = 0
    it = m._ruvex_problem_get_actions(grounded)
    while m.ruvex_action_is_error(m.ruvex_action_iter_next(it)) == 0:
        actions += 1
    heuristic, _, option = heuristic.partition("+")
    if option:
        m.ruvex_env_set_boolean_option(env, option, 1)
    if planner == "ftp":
        m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
        start = time.perf_counter()
        plan = m._ruvex_do_ftp_planning(problem)
        seconds = time.perf_counter() - start
        result = {"solved": m.ruvex_ttplan_is_error(plan) == 0, "time": seconds,
                  "actions": actions}
        if result["solved"]:
            result["validated"] = m.ruvex_ttplan_validate(problem, plan) == 1
            result["steps"], result["makespan"] = ttplan_shape(m, plan)
    else:
        m.ruvex_env_set_string_option(env, "ruzidoz-heuristic", heuristic)
        start = time.perf_counter()
        plan = m._ruvex_do_ruzidoz_planning(problem)
        seconds = time.perf_counter() - start
        result = {"solved": m.ruvex_potplan_is_error(plan) == 0, "time": seconds,
                  "actions": actions}
    sys.stderr.flush()
    print(json.dumps(result), flush=True)


def number(text):
    if "/" in text:
        n, d = text.split("/")
        return int(n) / int(d)
    return float(text)


def ttplan_shape(m, plan):
    """Number of steps and makespan (latest end) of a time-triggered plan."""
    steps, end = 0, 0.0
    it = m._ruvex_ttplan_get_steps(plan)
    while True:
        step = m.ruvex_ttplan_step_iter_next(it)
        if m.ruvex_ttplan_step_is_error(step):
            return steps, end
        steps += 1
        end = max(end, number(m.ruvex_ttplan_step_get_start_time(step)) +
                  number(m.ruvex_ttplan_step_get_duration(step)))


# ---------------------------------------------------------------------------
# Parent.

def child_env(build):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(build, "python"),
                                         os.path.join(TOP, "bindings", "python")])
    return env


def run_child(build, timeout, planner, heuristic, domain_file, problem_file, prefix=()):
    cmd = list(prefix) + [sys.executable, os.path.abspath(__file__), "--child", planner,
                          heuristic, domain_file, problem_file]
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout,
                              env=child_env(build))
    except subprocess.TimeoutExpired:
        return {"solved": False, "killed": True}
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        tail = (done.stderr.strip().splitlines() or ["exit code %d" % done.returncode])[-1]
        return {"solved": False, "error": tail}
    result = json.loads(lines[-1])
    log = done.stderr
    if planner == "ftp":
        final = FINAL_FTP.findall(log)
        speeds = [float(s) for s in SPEED_FTP.findall(log)]
        if final:
            result["expanded"] = int(final[-1])
        if speeds:
            result["speed"] = statistics.median(speeds)
    else:
        final = FINAL_RUZIDOZ.findall(log)
        if final:
            result["expanded"] = int(final[-1])
    return result


def fmt(value, form):
    return format(value, form) if value is not None else "-"


def solved_text(r):
    return "yes" if r.get("solved") else "killed" if r.get("killed") else r.get("error", "no")


def speed_of(r):
    """States per second: the INFO lines' speed where the search wrote one,
    else the expansions over the time of the call."""
    speed = r.get("speed")
    if speed is None and r.get("expanded") and r.get("time"):
        speed = r["expanded"] / r["time"]
    return speed


def shared_table(build, data, timeout, jobs):
    runs = []
    for domain in DOMAINS:
        folder = os.path.join(data, "pddl", domain)
        if not os.path.isdir(folder):
            print(f"{folder} not found; skipped")
            continue
        for i in (1, 2, 3):
            variants = HEURISTICS + ([h + "+simultaneity" for h in HEURISTICS]
                                     if domain in SIMULTANEOUS else [])
            for h in variants:
                runs.append((domain, i, h, os.path.join(folder, "domain.pddl"),
                             os.path.join(folder, f"instance-{i}.pddl")))

    def run(entry):
        domain, _, h, domain_file, problem = entry
        ftp = run_child(build, timeout, "ftp", h, domain_file, problem)
        classical = (run_child(build, timeout, "ruzidoz", h, domain_file, problem)
                     if domain in SEQUENTIAL else None)
        return ftp, classical

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(run, runs))
    print("| instance | h | solved | time s | expanded | states/s | makespan | valid | "
          "RUzidoz time s | RUzidoz expanded | RUzidoz states/s |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for (domain, i, h, _, _), (r, c) in zip(runs, results):
        valid = "yes" if r.get("validated") else "-" if not r.get("solved") else "NO"
        if c is None:
            classical = "n/a | | "
        elif c.get("solved"):
            classical = (f"{fmt(c.get('time'), '.2f')} | {c.get('expanded', '-')} | "
                         f"{fmt(speed_of(c), '.0f')}")
        else:
            classical = f"{solved_text(c)} | | "
        print(f"| {domain.replace('-temporal', '')} {i} | {h} | {solved_text(r)} | "
              f"{fmt(r.get('time'), '.2f')} | {r.get('expanded', '-')} | "
              f"{fmt(speed_of(r), '.0f')} | {fmt(r.get('makespan'), '.2f')} | {valid} | "
              f"{classical} |", flush=True)


def callgrind_instructions(out_file):
    """Total instructions recorded in a callgrind output file."""
    with open(out_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    return None


def parking_series(build, data, timeout, jobs):
    sys.path.insert(0, HERE)
    from gen_parking import parking_problem
    domain_file = os.path.join(data, "pddl", "parking-temporal", "domain.pddl")
    if not os.path.isfile(domain_file):
        print("parking domain not found; series skipped")
        return
    with tempfile.TemporaryDirectory() as work:
        def run(cars):
            problem = os.path.join(work, f"parking-{cars}.pddl")
            with open(problem, "w", encoding="utf-8") as f:
                f.write(parking_problem(cars))
            out = os.path.join(work, f"callgrind-{cars}.out")
            prefix = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                      "--toggle-collect=*FtpPlanner::_solve*"]
            r = run_child(build, timeout, "ftp", "hadd", domain_file, problem, prefix)
            r["instructions"] = callgrind_instructions(out) if os.path.exists(out) else None
            return r

        series = list(range(2, 13))
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(run, series))
    print("\n| cars | ground actions | solved | expanded | plan steps | "
          "instructions in the search | per expansion |")
    print("|---|---|---|---|---|---|---|")
    for cars, r in zip(series, results):
        ir = r["instructions"]
        per = ir / r["expanded"] if ir and r.get("expanded") else None
        print(f"| {cars} | {r.get('actions', '-')} | {solved_text(r)} | {r.get('expanded', '-')} | "
              f"{r.get('steps', '-')} | {fmt(ir, ',')} | {fmt(per, ',.0f')} |", flush=True)


def main(argv):
    if len(argv) > 1 and argv[1] == "--child":
        child(*argv[2:6])
        return
    args, options, rest = [], {"--timeout": 300, "--jobs": 1}, iter(argv[1:])
    for a in rest:
        if a in options:
            options[a] = int(next(rest))
        elif not a.startswith("--"):
            args.append(a)
    timeout, jobs = options["--timeout"], options["--jobs"]
    if not args:
        sys.exit(__doc__)
    build = os.path.abspath(args[0])
    data = args[1] if len(args) > 1 else os.environ.get(
        "RUVEX_DATA_DIR", os.path.join(os.path.dirname(TOP), "shared", "data"))
    if "--no-shared" not in argv:
        shared_table(build, data, timeout, jobs)
    if "--no-series" not in argv:
        parking_series(build, data, timeout, jobs)


if __name__ == "__main__":
    main(sys.argv)
