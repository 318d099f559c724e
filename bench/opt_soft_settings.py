#!/usr/bin/env python3
"""MaxSMT families under several option settings beside z3, in processor time.

  opt_soft_settings.py BUILD_DIR [LIMIT [SEEDS [COUNT [JOBS [FAMILIES]]]]]

The instances are those of `opt_families.py BUILD_DIR LIMIT SEED COUNT maxsmt`
for each SEED of the comma list SEEDS (the same generator calls in the same
order), restricted to the comma list FAMILIES (default lrasched-soft,
idlshop-soft). Each instance is optimised by ours under every setting below
and every engine (sum encodings la, seq, car and maximum resolution), and by
z3 (weighted `assert-soft :id`; Debian package, benchmark only). Runs go JOBS
at a time; each is timed in processor time of its own process (wait4) and
held to LIMIT processor seconds by RLIMIT_CPU (the wall limit is WALL times
longer), so the load of other work on
the machine moves the figures much less than wall time would. PAR-2: mean
seconds per instance, an unsolved run counting 2 * LIMIT.

Every answer is checked as opt_families.py checks it: our model, evaluated
here, satisfies the hard assertions and pays exactly the cost we report;
all runs on one instance agree on the cost; z3 proves cost - 1 unsat.
SETTINGS and ENGINES in the environment (comma lists of the names below)
run only those. One line per run goes to a CSV file (CSV environment variable, default
opt_soft_settings.csv in the temporary directory).
"""
import concurrent.futures
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import opt_families as of  # noqa: E402

SETTINGS = {
    "default": [],
    "ghost": ["dpll.ghost_filtering=true"],
    "ghost+dl": ["dpll.ghost_filtering=true", "theory.la.dl_enabled=true"],
    "labels": ["opt.asoft.reduce_vars=false"],
    "phases": ["opt.asoft.reduce_vars=false", "opt.asoft.prefer_pbterms=false"],
    "ghost+phases": ["dpll.ghost_filtering=true", "opt.asoft.reduce_vars=false",
                     "opt.asoft.prefer_pbterms=false"],
    "latie": ["opt.asoft.encoding=la"],
    "latie+phases": ["opt.asoft.encoding=la", "opt.asoft.reduce_vars=false", "opt.asoft.prefer_pbterms=false"],
    "ghost+dl+phases": ["dpll.ghost_filtering=true", "theory.la.dl_enabled=true",
                        "opt.asoft.reduce_vars=false", "opt.asoft.prefer_pbterms=false"],
}
ENGINES = ("la", "seq", "car", "maxres")
# The wall-clock limit handed to both solvers, as a multiple of the processor
# limit: generous, so that on a loaded machine only processor time ends a run.
WALL = 40


def timed(args, stdin_text, limit):
    """Output and processor seconds of one run held to `limit` processor seconds."""
    def cap():
        resource.setrlimit(resource.RLIMIT_CPU, (int(limit) + 1, int(limit) + 2))
    with tempfile.TemporaryFile("w+") as out:
        p = subprocess.Popen(args, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                             stdout=out, stderr=subprocess.DEVNULL, text=True, preexec_fn=cap)
        if stdin_text is not None:
            p.stdin.write(stdin_text)
            p.stdin.close()
        _, _, usage = os.wait4(p.pid, 0)
        p.returncode = 0
        out.seek(0)
        return out.read(), usage.ru_utime + usage.ru_stime


def instances(families, seeds, count, work):
    made = []
    for seed in seeds:
        rng = random.Random(seed)
        for family, make in of.maxsmt_families().items():
            for n in range(count):
                decls, hard, soft = of.soften(rng, make(rng, n))
                if family not in families:
                    continue
                body = "\n".join(decls + ["(assert %s)" % f for f in hard]) + "\n"
                path = os.path.join(work, "%s-s%d-%d.smt2" % (family, seed, n))
                with open(path, "w") as f:
                    f.write(body + ";; soft\n" + "".join("%d %s\n" % (w, f) for w, f in soft))
                made.append(dict(family=family, name=os.path.basename(path), path=path, body=body,
                                 hard=hard, soft=soft))
    return made


def main():
    build = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    seeds = [int(s) for s in (sys.argv[3] if len(sys.argv) > 3 else "1").split(",")]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    jobs = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    families = (sys.argv[6] if len(sys.argv) > 6 else "lrasched-soft,idlshop-soft").split(",")
    driver = os.path.join(build, "bench", "opt_check")
    work = tempfile.mkdtemp(prefix="opt_soft_settings")
    csv_path = os.environ.get("CSV", os.path.join(tempfile.gettempdir(), "opt_soft_settings.csv"))
    made = instances(families, seeds, count, work)
    global ENGINES
    if os.environ.get("ENGINES"):
        ENGINES = tuple(e for e in ENGINES if e in os.environ["ENGINES"].split(","))
    chosen = os.environ.get("SETTINGS")
    if chosen:
        for name in [k for k in SETTINGS if k not in chosen.split(",")]:
            del SETTINGS[name]
    lock = threading.Lock()
    csv = open(csv_path, "w")
    csv.write("instance,setting,engine,answer,cost,cpu,solved,check\n")
    results = {}

    def ours(inst, setting, engine):
        args = [driver, str(WALL * limit), inst["path"], "soft", engine] + SETTINGS[setting]
        out, cpu = timed(args, None, limit)
        words = out.split()
        solved, cost, check = False, "", ""
        if words and words[0] == "sat":
            cost = of.number(words[2])
            model = of.model_of(words[6:])
            paid = sum(w for w, f in inst["soft"] if not of.evaluate(of.sexpr(f), model))
            check = "ok" if of.holds(inst["hard"], model) and paid == cost else "WRONG pays %s" % paid
            solved = cpu <= limit
        return dict(answer=words[0] if words else "killed", cost=cost, cpu=cpu, solved=solved, check=check)

    def peer(inst):
        script = inst["body"] + "".join("(assert-soft %s :weight %d :id cost)\n" % (f, w) for w, f in inst["soft"])
        out, cpu = timed(["z3", "-T:%d" % int(WALL * limit), "-in"], script + "(check-sat)\n(get-objectives)\n",
                         limit)
        solved = out.startswith("sat") and cpu <= limit
        cost = ""
        if out.startswith("sat"):
            for line in out.splitlines():
                if line.strip().startswith("(cost "):
                    cost = of.number(line.strip()[len("(cost "):-1])
        return dict(answer=out.split()[0] if out.split() else "killed", cost=cost, cpu=cpu, solved=solved,
                    check="")

    def record(inst, setting, engine, r):
        with lock:
            results[(inst["name"], setting, engine)] = r
            csv.write("%s,%s,%s,%s,%s,%.3f,%d,%s\n" % (inst["name"], setting, engine, r["answer"], r["cost"],
                                                       r["cpu"], r["solved"], r["check"]))
            csv.flush()

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = []
        # Small instances of every family first, so that a run cut short
        # still holds whole rows of the same sizes.
        for inst in sorted(made, key=lambda i: (i["name"].rsplit("-", 1)[1], i["name"])):
            futures.append(pool.submit(lambda i=inst: record(i, "z3", "z3", peer(i))))
            for setting in SETTINGS:
                for engine in ENGINES:
                    futures.append(pool.submit(
                        lambda i=inst, s=setting, e=engine: record(i, s, e, ours(i, s, e))))
        for f in futures:
            f.result()

    # Zero wrong optima: agreement, the model checks, and z3's proof of cost - 1.
    wrong = 0
    for inst in made:
        costs = {k: r["cost"] for k, r in results.items() if k[0] == inst["name"] and r["cost"] != ""}
        if any(r["check"].startswith("WRONG") for k, r in results.items() if k[0] == inst["name"]):
            wrong += 1
            print("  wrong model on %s" % inst["name"])
        if len(set(costs.values())) > 1:
            wrong += 1
            print("  disagree on %s: %s" % (inst["name"], sorted(set(costs.values()))))
        if costs:
            cost = min(costs.values())
            penalty = "(+ 0 %s)" % " ".join("(ite %s 0 %d)" % (f, w) for w, f in inst["soft"])
            b, _ = of.z3(inst["body"] + "(assert (<= %s %s))\n(check-sat)\n" % (penalty, of.smt(cost - 1)),
                         4 * limit)
            if not b.startswith("unsat"):
                wrong += 1
                print("  not proved optimal: %s cost %s (z3: %s)" % (inst["name"], cost, b.strip()))
            print("  %s: cost %s, optimal" % (inst["name"], cost) if b.startswith("unsat") else "", end="")
            print()

    print("limit %.0f processor s, seeds %s, %d instances per family, wrong optima %d" % (
        limit, ",".join(map(str, seeds)), len(seeds) * count, wrong))
    for family in families:
        names = [i["name"] for i in made if i["family"] == family]
        par = lambda s, e: sum(results[(n, s, e)]["cpu"] if results[(n, s, e)]["solved"] else 2 * limit
                               for n in names) / len(names)
        z = par("z3", "z3")
        print("%s: z3 PAR-2 %.3f s, solved %d/%d" % (family, z, sum(results[(n, "z3", "z3")]["solved"]
                                                                     for n in names), len(names)))
        print("  %-16s %s" % ("setting", " ".join("%17s" % e for e in ENGINES)))
        for setting in SETTINGS:
            cells = []
            for e in ENGINES:
                solved = sum(results[(n, setting, e)]["solved"] for n in names)
                cells.append("%6.2f %4.2fx %2d/%d" % (par(setting, e), par(setting, e) / z, solved, len(names)))
            print("  %-16s %s" % (setting, " ".join("%17s" % c for c in cells)))
    print("runs: %s" % csv_path)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
