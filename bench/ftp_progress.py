#!/usr/bin/env python3
"""One long run of the forward temporal planner, watched as it goes.

Usage: ftp_progress.py BUILD_DIR DOMAIN PROBLEM [--heuristic H]
                       [--timeout SECONDS] [--memory BYTES] [--out PREFIX]
                       [--set NAME=VALUE ...]

Runs ftp_search.py's child mode (one planning call, the plan validated) in a
process of its own, with an address-space limit (--memory, default 6e9) so a
search that outgrows the machine fails instead of swapping, and kills it after
the timeout (default 1200 s). Every progress line of the planner (one per 1000
expansions) is printed with the seconds since the start and the child's
resident memory at that moment. The last line sums up: solved or not, valid,
expansions reached, open size, peak resident memory (from the kernel's account
of the finished child) and how the run ended.

With --out PREFIX the raw log goes to PREFIX.log and the summary, as JSON, to
PREFIX.json. Each --set gives a planner option before the call (true/false:
Boolean; a number with a point: float; other numbers: integer; else string),
e.g. --set weight=0.8.
"""
import json
import os
import re
import resource
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
PROGRESS = re.compile(r"Open size: (\d+), States expanded: (\d+)")


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def options_child(sets, args):
    """ftp_search.py's child, on an environment that carries the options."""
    import _pyruvex as m
    sys.path.insert(0, HERE)
    import ftp_search
    new_env = m.ruvex_env_new

    def env_with_options():
        env = new_env()
        for item in sets:
            name, value = item.split("=", 1)
            if value in ("true", "false"):
                m.ruvex_env_set_boolean_option(env, name, int(value == "true"))
            elif re.fullmatch(r"-?\d+\.\d*(e-?\d+)?", value):
                m.ruvex_env_set_float_option(env, name, float(value))
            elif re.fullmatch(r"-?\d+", value):
                m.ruvex_env_set_integer_option(env, name, int(value))
            else:
                m.ruvex_env_set_string_option(env, name, value)
        return env

    m.ruvex_env_new = env_with_options
    ftp_search.child(*args)


def main(argv):
    if len(argv) > 1 and argv[1] == "--child":
        options_child(argv[2:-4], argv[-4:])
        return
    sets = []
    options = {"--heuristic": "hadd", "--timeout": "1200", "--memory": "6000000000",
               "--out": None}
    args, rest = [], iter(argv[1:])
    for a in rest:
        if a == "--set":
            sets.append(next(rest))
        elif a in options:
            options[a] = next(rest)
        else:
            args.append(a)
    if len(args) != 3:
        sys.exit(__doc__)
    build, domain, problem = args
    timeout, memory = float(options["--timeout"]), int(float(options["--memory"]))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(os.path.abspath(build), "python"),
                                         os.path.join(TOP, "bindings", "python")])

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))

    cmd = [sys.executable, os.path.abspath(__file__), "--child"] + sets + [
        "ftp", options["--heuristic"], domain, problem]
    start = time.monotonic()
    child = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=env, preexec_fn=limit)
    log = open(options["--out"] + ".log", "w", encoding="utf-8") if options["--out"] else None
    last = {"expanded": 0, "open": None, "seconds": 0.0}
    out_lines = []
    reader = threading.Thread(target=lambda: out_lines.extend(child.stdout), daemon=True)
    reader.start()
    killed = threading.Event()

    def kill_at_timeout():
        if child.poll() is None:
            killed.set()
            child.kill()

    timer = threading.Timer(timeout, kill_at_timeout)
    timer.start()
    for line in child.stderr:
        now = time.monotonic() - start
        m = PROGRESS.search(line)
        if m:
            rss = rss_kib(child.pid)
            last = {"expanded": int(m.group(2)), "open": int(m.group(1)), "seconds": now}
            text = f"{now:8.1f} s  rss {rss / 1024 if rss else 0:8.0f} MiB  {line.strip()}"
        else:
            text = f"{now:8.1f} s  {line.rstrip()}"
        print(text, flush=True)
        if log:
            print(text, file=log, flush=True)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = status
    timer.cancel()
    reader.join()
    result = {}
    lines = [line for line in out_lines if line.startswith("{")]
    if lines:
        result = json.loads(lines[-1])
    result.update({"expanded_reached": last["expanded"], "open": last["open"],
                   "last_progress_s": round(last["seconds"], 1),
                   "wall_s": round(time.monotonic() - start, 1),
                   "peak_rss_mib": round(usage.ru_maxrss / 1024),
                   "ended": "killed at timeout" if killed.is_set() else
                   "exit status %d" % os.waitstatus_to_exitcode(status)})
    print(json.dumps(result), flush=True)
    if options["--out"]:
        with open(options["--out"] + ".json", "w", encoding="utf-8") as f:
            json.dump(result, f)
        log.close()


if __name__ == "__main__":
    main(sys.argv)
