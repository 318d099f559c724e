#!/usr/bin/env python3
"""Runs the call-sequence harness (seq_check) over a range of seeds in one
or two processes, carries on past a sequence that kills its process (the
harness saves it first and names its seed) and adds up the counts:

  bench/seq_check.py --binary build/tests/seq_check --seed 1 --count 20000 \
      --jobs 2 [--chunk 500] [-- SEQ_CHECK_OPTIONS...]

Options after "--" go to every seq_check run (--theories, --modes,
--secondary, --skip-ops, --timeout, --out ...). Prints the summary in the
harness's own format: "check KIND N", "finding-count KIND N", "findings N",
then every finding line. Exit status 1 when anything was found.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor, as_completed


def minimise_saved(binary, path, extra):
    """Cuts a saved sequence down (seq_check --replay --minimise)."""
    keep = []
    for i, a in enumerate(extra):
        if a == "--timeout" and i + 1 < len(extra):
            keep = ["--timeout", extra[i + 1]]
    out = subprocess.run([binary, "--replay", path, "--minimise", "--min-seconds", "30"] + keep,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         errors="replace").stdout.strip().splitlines()
    return "  " + (out[-1] if out else "minimisation printed nothing")


def crash_theory(path):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("theory "):
                    return line.split()[1]
    except OSError:
        pass
    return ""


def run_range(binary, first, count, extra, minimise=True):
    """Runs seeds first..first+count-1, restarting after a dead process."""
    minimised = set()
    checks = collections.Counter()
    findings = collections.Counter()
    notes = collections.Counter()
    lines = []
    seed, end = first, first + count
    while seed < end:
        cmd = [binary, "--seed", str(seed), "--count", str(end - seed), "--quiet"] + extra
        out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace").stdout
        died = None
        for line in out.splitlines():
            m = re.match(r"check (\S+) (\d+)$", line)
            if m:
                checks[m.group(1)] += int(m.group(2))
                continue
            m = re.match(r"finding-count (\S+) (\d+)$", line)
            if m:
                findings[m.group(1)] += int(m.group(2))
                continue
            m = re.match(r"note (\d+) (.*)$", line)
            if m:
                notes[m.group(2)] += int(m.group(1))
                continue
            if line.startswith("finding "):
                lines.append(line)
                m = re.match(r"finding (crash|past-stop) seed (\d+).* saved (\S+)$", line)
                if m:
                    died = int(m.group(2))
                    findings[m.group(1)] += 1
                    # One crash of each theory is cut down; the others
                    # are kept whole.
                    theory = crash_theory(m.group(3))
                    if minimise and m.group(1) == "crash" and theory not in minimised:
                        minimised.add(theory)
                        lines.append(minimise_saved(binary, m.group(3), extra))
            elif line.startswith("saved "):
                lines.append(line)
        if died is None:
            break
        # The dead process printed the counts of the sequences before the
        # one that killed it; the sequences after it run in a new process.
        checks["sequences-without-counts"] += 1
        seed = died + 1
    return checks, findings, notes, lines


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    ap = argparse.ArgumentParser()
    # Built with the tests (build/tests), or in bench/ without them.
    ap.add_argument("--binary", default=next(
        (p for p in ("build/tests/seq_check", "build/bench/seq_check") if os.path.exists(p)),
        "build/tests/seq_check"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--jobs", type=int, default=1, choices=[1, 2])
    ap.add_argument("--chunk", type=int, default=500)
    ap.add_argument("--summary-file",
                    help="rewritten with the counts so far after every chunk, so that a long "
                         "run stopped early still leaves its counts")
    args = ap.parse_args(argv)
    ranges = []
    s = args.seed
    while s < args.seed + args.count:
        n = min(args.chunk, args.seed + args.count - s)
        ranges.append((s, n))
        s += n
    checks = collections.Counter()
    findings = collections.Counter()
    notes = collections.Counter()
    lines = []
    done = 0

    def summary(seqs):
        out = [f"summary sequences {seqs} of {args.count} (seeds from {args.seed})"]
        out += [f"check {k} {checks[k]}" for k in sorted(checks)]
        out += [f"finding-count {k} {findings[k]}" for k in sorted(findings)]
        out.append(f"findings {sum(findings.values())}")
        out += [f"note {v} {k}" for k, v in notes.most_common(40)]
        return "\n".join(out + lines) + "\n"

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_range, args.binary, r[0], r[1], extra): r for r in ranges}
        for fut in as_completed(futures):
            c, f, n, l = fut.result()
            checks.update(c)
            findings.update(f)
            notes.update(n)
            lines.extend(l)
            done += futures[fut][1]
            if args.summary_file:
                with open(args.summary_file, "w") as out:
                    out.write(summary(done))
    sys.stdout.write(summary(done))
    return 1 if sum(findings.values()) else 0

if __name__ == "__main__":
    sys.exit(main())
