#!/usr/bin/env python3
"""Small random planning problems given to all four planners, answers compared.

  cross_planners.py [--seed S] [--count N] [--constructs A,B,...]
                    [--without A,B,...] [--language anml|pddl|both]
                    [--limit SECONDS] [--all-heuristics]
                    [--smt-bound H] [--keep DIR] [--quiet]
                    [--ftp-settings one|all] [--budget SECONDS]
                    [--features FILE]

The harness is the package bench/cross: the problem generator
(generator.py: a construct is a part of it and a name in CONSTRUCTS), the
runner of each job in a process of its own (runner.py), the flags
(judge.py) and the feature table (features.py); this script drives them.

Every problem is written as ANML or as PDDL (both by default, chosen per
problem) over a random selection of the constructs named by --constructs
(all by default) but those named by --without:

  untimed-condition, untimed-effect, timed-condition, timed-effect,
  over-all, intermediate, uncertain-duration, sets, user-types, nesting,
  timed-initial-literal, negative-condition, numeric, empty-type,
  instantaneous (actions without a duration), numeric-increase (an
  unbounded number that actions add one to), huge-time (durations and
  times a double cannot hold), til-conflict (two timed effects giving one
  fluent both values at one time), duration-fraction (durations and
  uncertain bounds written as fractions, 1/3 or (/ 1 3)),
  duration-function (PDDL durations given by a function of the action's
  object, set for every object or only for those where a static guard lets
  the action run), unset-function (a PDDL function :init leaves unset, read
  by a condition or an increment), contains (contains conditions of actions,
  over the whole action, from an offset, open, labelled or with a duration,
  and of the problem), offsets (action conditions at [end - 1], over
  [start + 1, end], (start, end] and [start, start + 1], effects at
  [end - 1], problem conditions at a time and over an interval),
  self-contradiction (an action assigning one fluent both ways at one time,
  written so or through two parameters that may take one object),
  self-overlap (an action that a plan must run twice, the runs overlapping
  unless the action has an object of its own per run), quantifier (a forall
  condition or effect), duration-fluent (a duration read from a fluent),
  metric (bench/cross/metric.py: a makespan, action-cost or final-value
  metric in ANML, PDDL's (:metric minimize (total-time)))

Constructs a language cannot write are left out of its problems (sets,
nesting, intermediate time points and instantaneous actions are ANML's;
numeric effects on the bounded level too, a PDDL problem only reads and sets
it at its start). Each problem is read and given to RUzidoz (under a
heuristic drawn per problem), IW, FTP (with a heuristic drawn per problem
from every value "ftp-heuristic" plans with, and with --ftp-settings one a
drawn option: none, "ftp-deordering" or "ftp-deordering-plan") and the SMT
planner (ruvex_do_smt_planning with --smt-bound, or a bound drawn per
problem from 8, 10 and 12, with "smt-optimal" set or not as drawn); with
--ftp-settings all (the default) FTP also runs under every other heuristic
and with "ftp-deordering" and "ftp-deordering-plan", each
in a process of its own stopped after --limit seconds (20 by default). Every
plan is validated (ruvex_ttplan_validate), each step's arguments are checked
against its action's parameter types, and the plan is printed, read back
(ruvex_parse_ttplan) and printed again, exactly ("rational-precision" on)
and rounded as by default. In a process of its own the problem is also read
a second time into the same environment, printed as ANML and read back (into
that environment and a fresh one), and written as PDDL and read back; every
valid plan must stay valid for the written problem (actions renamed as the
PDDL reader names them). A problem is flagged for:

  no-plan              a planner answers no plan (or the error plan) while
                       a plan is known: another planner's plan that passes
                       the validator and that the problem's own meaning
                       does not refuse, or a plan near it (a mutant) that
                       the meaning judges valid; for
                       RUzidoz and IW, which apply each action at once, only
                       a plan whose steps follow one another counts, and for
                       the SMT planner, which starts no action at time 0,
                       only a plan that fits its bound (two time points a
                       step, three where durations are uncertain, and the
                       plan's two ends) and stays valid when started 1/100
                       later
  invalid-plan         the validator refuses a plan
  meaning-differs      the validator's verdict on a plan differs from the
                       verdict of the problem's own meaning, stated by the
                       generator and simulated apart from the project's
                       reader (bench/cross/meaning.py; problems with
                       constructs it does not model are not judged)
  val-differs          VAL (/work/shared/tools/val, on the problem's PDDL
                       form: its own, or the PDDL writer's for an ANML
                       problem) differs from the validator or from the
                       problem's own meaning on a plan or a mutant; what VAL
                       cannot judge (PDDL 2.1 has no such construct, events
                       at one instant it separates) is counted as not
                       applicable with its reason
  no-read-back         a plan's text does not read back as the same plan
  ill-typed-step       a step's argument is not of its parameter's type
  vague-refusal        a refusal (a reader's or a planner's) whose message
                       names no cause: an internal error, a syntax error, an
                       empty text (the refusals the README lists as a
                       planner's limit excepted)
  no-second-read       the problem does not read again into its environment,
                       or reads as another
  no-print-round-trip  the printed ANML does not read back as the problem
  no-write-round-trip  the PDDL writer refuses the problem otherwise than the
                       README says, its text does not read back, or a valid
                       plan is refused for it
  timeout              a run past its limit, but for the stated limits below;
                       a run of FTP (or of RUzidoz where a number grows)
                       past its limit where no plan is known and the SMT
                       planner did not answer no plan (it refused the
                       problem, or ran out too) shows no fault: it is
                       counted as undecided and listed, not flagged
  crash                a run that ended without an answer
  not-optimal          under "smt-optimal", a plan one step away from the
                       SMT planner's (a step left out or done again) fits
                       the bound, validates and ranks before it by the
                       problem's action-cost or final-value metric
                       (bench/cross/optimal.py)

A classical planner (RUzidoz, IW) that refuses a temporal problem by name is
not flagged, nor are the stated limits met: IW past its limit where a number
grows without bound, RUzidoz past its limit where a number grows without
bound and no planner finds a plan, FTP past its limit where no planner finds
a plan, where another setting of FTP's answers no plan or where the plans need
an action to overlap itself, FTP under any heuristic past its limit where a
number grows without bound, FTP's no plan where
an action must overlap itself (FTP never opens a ground action again while it
runs). The
summary gives per construct the problems that used it and those flagged, per
flag its count, the stated limits met and what the round trips met (problems
written as PDDL and read back, writings refused as the README says, plans
checked on the written problem); each flagged problem is saved
under --keep (default ./cross-planner-failures) with a note of what went
wrong. The last lines give how many pairs of features (language, construct,
the timing and duration forms, metric, timed literals, member types and
quantifier the problem's text holds, and the planner options drawn; see
bench/cross/features.py) the run's constructs allow, how many of them met,
and the first of the pairs never met; --features FILE writes the counts of
every feature and pair and all pairs never met. The exit code is
1 when a problem is flagged or a pair met that the table's rule does not
allow, and 2, without a summary, when the harness could not set an option
of a run (its answer would pass for the planner's own behaviour).
"""
import argparse
import json
import os
import random
import sys
import tempfile
import time

from cross.generator import CONSTRUCTS, FTP_HEURISTICS, PLANNERS, Problem, RUZIDOZ_HEURISTICS
from cross.runner import FTP_SETTINGS, HarnessError, Saved, run_in_child, val_checker
from cross.features import FeatureTable, draw_options, option_values
from cross.judge import FLAGS, judge, val_flags
from cross.meaning import NOT_JUDGED, plan_meaning
from cross.mutants import mutants
from cross.optimal import optimality_flags, record_line as optimal_record


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--constructs", default=",".join(CONSTRUCTS))
    parser.add_argument("--without", default="", help="constructs to leave out")
    parser.add_argument("--language", choices=["anml", "pddl", "both"], default="both")
    parser.add_argument("--limit", type=float, default=20.0)
    parser.add_argument("--smt-bound", type=int, default=None,
                        help="the SMT planner's bound (drawn per problem from 8, 10 and 12 "
                             "when not given)")
    parser.add_argument("--size", type=int, default=1,
                        help="1 for the smallest problems; each step adds an object per "
                             "type, an action and a condition and an effect per action")
    parser.add_argument("--keep", default="cross-planner-failures")
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--replay", nargs="+", metavar="DIR",
                        help="run the problems saved in these folders (by --keep) again")
    parser.add_argument("--all-heuristics", action="store_true",
                        help="give every problem to RUzidoz under each of its heuristics "
                             "and FTP under each of its heuristics, beside RUzidoz under its "
                             "default and FTP under the settings --ftp-settings picks")
    parser.add_argument("--budget", type=float, default=None, metavar="SECONDS",
                        help="start no new problem after this many seconds (the summary "
                             "counts the problems run)")
    parser.add_argument("--ftp-settings", choices=["one", "all"], default="all",
                        help="FTP under the heuristic drawn per problem only, or also under "
                             "every heuristic and deordering option")
    parser.add_argument("--features", metavar="FILE",
                        help="write how often each feature and each pair of features met, "
                             "and the allowed pairs never met")
    parser.add_argument("--refusals", action="store_true",
                        help="list every distinct refusal message with its count")
    args = parser.parse_args(argv)
    constructs = [c for c in args.constructs.split(",") if c]
    without = [c for c in args.without.split(",") if c]
    unknown = [c for c in constructs + without if c not in CONSTRUCTS]
    constructs = [c for c in constructs if c not in without]
    if unknown:
        parser.error(f"unknown construct {unknown[0]}: the constructs are {', '.join(CONSTRUCTS)}")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)

    import _pyruvex as m

    per_construct = {c: [0, 0] for c in constructs}
    languages = ["anml", "pddl"] if args.language == "both" else [args.language]
    table = FeatureTable(constructs, languages, option_values(args.ftp_settings, args.smt_bound))
    per_flag = {f: 0 for f in FLAGS}
    answers_seen = {}
    refusals = {}
    limits_met = {}
    undecided = []  # runs past their limit where no plan is known
    trips = {}  # what the round trips met
    meanings = {}  # plans judged by the problems' own meaning
    val_counts = {}  # VAL's runs, agreements, disagreements and what it cannot judge
    flagged = 0
    with tempfile.TemporaryDirectory() as work:
        jobs = args.replay if args.replay else range(args.count)
        began = time.monotonic()
        for index, job in enumerate(jobs):
            if args.budget is not None and time.monotonic() - began > args.budget:
                jobs = jobs[:index]
                break
            files = {}
            if args.replay:
                problem = Saved(job, constructs)
                options = saved_options(job, problem, args)
                for name in ("problem.anml", "domain.pddl", "problem.pddl"):
                    if os.path.exists(os.path.join(job, name)):
                        files[name] = os.path.join(job, name)
                if "problem.anml" not in files and "problem.pddl" not in files:
                    parser.error(f"{job} holds no problem.anml nor domain.pddl and problem.pddl")
            else:
                rng = random.Random(f"{seed}:{index}")
                language = (args.language if args.language != "both"
                            else rng.choice(["anml", "pddl"]))
                problem = Problem(rng, constructs, language, args.size)
                # The planner options draw from a generator of their own: a
                # seed's problems stay the ones it made before they came.
                options = draw_options(random.Random(f"{seed}:{index}:options"), problem,
                                       args.ftp_settings, args.smt_bound)
            if args.replay:
                language = problem.language
            elif language == "anml":
                files["problem.anml"] = os.path.join(work, "problem.anml")
                with open(files["problem.anml"], "w") as f:
                    f.write(problem.anml())
            else:
                domain, text = problem.pddl()
                files["domain.pddl"] = os.path.join(work, "domain.pddl")
                files["problem.pddl"] = os.path.join(work, "problem.pddl")
                with open(files["domain.pddl"], "w") as f:
                    f.write(domain)
                with open(files["problem.pddl"], "w") as f:
                    f.write(text)
            table.add(problem, language, files, options)
            smt_bound = int(options["smt-bound"])
            drawn = f"FTP/{problem.ftp_heuristic}"
            if options.get("ftp-option", "none") != "none":
                drawn += "/" + options["ftp-option"]
            runs = {p: p for p in PLANNERS}
            runs["FTP"] = drawn
            runs["RUzidoz"] = "RUzidoz/" + options["ruzidoz-heuristic"]
            runs["SMT"] = "SMT/optimal" if options["smt-optimal"] == "yes" else "SMT"
            if args.ftp_settings == "all":
                for heuristic, option in FTP_SETTINGS:
                    job = f"FTP/{heuristic}" + (f"/{option}" if option else "")
                    if job != drawn:
                        runs[job] = job
            if args.all_heuristics:
                runs.update({f"FTP/{h}": f"FTP/{h}" for h in FTP_HEURISTICS
                             if f"FTP/{h}" != drawn})
                runs.update({f"RUzidoz/{h}": f"RUzidoz/{h}" for h in RUZIDOZ_HEURISTICS
                             if f"RUzidoz/{h}" != runs["RUzidoz"]})
            answers = {p: run_in_child(m, files, job_name, smt_bound, args.limit, work)
                       for p, job_name in runs.items()}
            trip = run_in_child(m, files, "round-trip", smt_bound, args.limit, work)
            for p, a in answers.items():
                seen_of = answers_seen.setdefault(p, {})
                seen_of[a["status"]] = seen_of.get(a["status"], 0) + 1
                if "message" in a and a["status"] in ("refused", "reader"):
                    key = f"{p} {a['status']}: {a['message'][:160]}"
                    refusals[key] = refusals.get(key, 0) + 1
            mutant_flags = []
            meant_valid = []  # plans near a planner's that the problem's meaning takes
            val = val_checker(files, work, trip)

            def check(text):
                answer = run_in_child(m, files, "validate:" + text, smt_bound, args.limit,
                                      work)
                return answer.get("valid", False)

            def check_written(text):
                trips["plans checked on the written problem"] = trips.get(
                    "plans checked on the written problem", 0) + 1
                return run_in_child(m, files, "validate-written:" + text, smt_bound,
                                    args.limit, work)

            outcome = ("written and read back" if trip.get("written") else
                       "writing refused" if "refused" in trip else trip["status"])
            trips[outcome] = trips.get(outcome, 0) + 1

            # Plans near a returned plan: the validator and the problem's own
            # meaning must agree on them too.
            if hasattr(problem, "actions"):
                sample = next((a for a in answers.values() if a["status"] == "plan" and "text" in a),
                              None)
                if sample is not None:
                    mrng = random.Random(f"{seed}:{index}:mutants")
                    for text in mutants(sample["text"], mrng, [o for o, _ in problem.objects]):
                        meant = plan_meaning(problem, text)
                        key = {None: "mutants not judged", True: "mutants valid",
                               False: "mutants invalid"}[meant]
                        meanings[key] = meanings.get(key, 0) + 1
                        if meant:
                            meant_valid.append(text)
                        valid = check(text)
                        mutant_flags += val_flags(problem, "mutant", text, valid, val,
                                                  val_counts)
                        if meant is not None and valid != meant:
                            mutant_flags.append(("meaning-differs", "mutant",
                                                 f"the validator says {'invalid' if meant else 'valid'}, "
                                                 f"the problem's meaning {'valid' if meant else 'invalid'}: "
                                                 f"{text.strip()}"))
            met = []
            open_runs = []
            flags = judge(problem, answers, smt_bound, check, trip, check_written, met,
                          meanings, val, val_counts, meant_valid, open_runs)
            for planner, why in open_runs:
                undecided.append(f"problem {index} {planner}")
                if not args.quiet:
                    print(f"problem {index}: undecided {planner}: {why}")
            flags += mutant_flags
            if options["smt-optimal"] == "yes":
                flags += optimality_flags(problem, answers["SMT"], smt_bound, check)
                if args.replay and problem.uses("metric") and problem.metric is None:
                    # Kept before the notes recorded the metric: no flag here
                    # says nothing of the optimal mode.
                    print(f"problem {index}: its notes record no metric, the optimal mode's "
                          "plan is not ranked")
            for limit in met:
                limits_met[limit] = limits_met.get(limit, 0) + 1
            for c in problem.used:
                per_construct[c][0] += 1
                if flags:
                    per_construct[c][1] += 1
            for flag in {f[0] for f in flags}:
                per_flag[flag] += 1
            if flags:
                flagged += 1
                folder = os.path.join(args.keep, f"seed{seed}-{index}")
                os.makedirs(folder, exist_ok=True)
                for name, path in files.items():
                    with open(path) as src, open(os.path.join(folder, name), "w") as dst:
                        dst.write(src.read())
                with open(os.path.join(folder, "flags.txt"), "w") as f:
                    f.write(f"seed {seed} problem {index} language {language}\n")
                    f.write(f"constructs {', '.join(sorted(problem.used))}\n")
                    f.write(f"ftp-heuristic {problem.ftp_heuristic}\n")
                    f.write("options " + " ".join(f"{k}={v}" for k, v in sorted(options.items()))
                            + "\n")
                    record = optimal_record(problem)
                    if record:
                        f.write(record)
                    for flag, planner, detail in flags:
                        f.write(f"{flag} {planner}: {detail}\n")
                    for p, a in answers.items():
                        f.write(f"answer {p}: {json.dumps(a)}\n")
                    f.write(f"answer round-trip: {json.dumps(trip)}\n")
                if not args.quiet:
                    for flag, planner, detail in flags:
                        print(f"problem {index}: {flag} {planner}: {detail.strip()[:200]}")
    print(f"seed {seed}: {len(jobs)} problems, {flagged} flagged")
    print("construct                 problems  flagged")
    for c in constructs:
        print(f"  {c:<24}{per_construct[c][0]:>8}{per_construct[c][1]:>9}")
    print("flag                      problems")
    for f in FLAGS:
        print(f"  {f:<24}{per_flag[f]:>8}")
    print("stated limits met: " + ("; ".join(f"{k} {n}" for k, n in sorted(limits_met.items()))
                                       or "none"))
    print(f"undecided (past the limit, no plan known, not flagged): {len(undecided)}" +
          ("" if not undecided else ": " + ", ".join(undecided)))
    print("round trips: " + "; ".join(f"{k} {n}" for k, n in sorted(trips.items())))
    print("answers " + "; ".join(
        f"{p}: " + ", ".join(f"{s} {n}" for s, n in sorted(answers_seen[p].items()))
        for p in sorted(answers_seen)))
    print("plans by the problems' own meaning: " + (
        "; ".join(f"{k} {n}" for k, n in sorted(meanings.items())) or "none") + (
        " (not judged: " + "; ".join(f"{k} {n}" for k, n in sorted(NOT_JUDGED.items())) + ")"
        if NOT_JUDGED else ""))
    print("VAL: " + ("; ".join(f"{k} {n}" for k, n in sorted(val_counts.items())) or "none"))
    print("features (problems holding each)")
    for line in table.lines():
        print(f"  {line}")
    allowed, met, gaps = table.summary()
    print(f"feature pairs allowed {allowed} met {met} gaps {len(gaps)}")
    outside = table.outside()
    for a, b in outside:
        # A pair the table's rule says no problem can hold: the rule or the
        # generator is wrong.
        print(f"  met outside the allowed pairs: {a} {b} {table.pairs[(a, b)]}")
    for a, b in gaps[:20]:
        print(f"  gap: {a} {b}")
    if len(gaps) > 20:
        print(f"  ... {len(gaps) - 20} more gaps" + (" (listed in --features)" if args.features
                                                     else ""))
    if args.features:
        table.write(args.features, gaps)
    if args.refusals:
        for key, n in sorted(refusals.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"{n:>6} {key}")
    return 1 if flagged or outside else 0


def saved_options(folder, problem, args):
    """The planner options a saved problem was run with (its notes' options
    line), or the defaults where its notes have none."""
    options = {"ftp-heuristic": problem.ftp_heuristic, "ruzidoz-heuristic": "hmax",
               "smt-optimal": "no", "smt-bound": str(args.smt_bound or 10)}
    notes = os.path.join(folder, "flags.txt")
    if os.path.exists(notes):
        with open(notes) as f:
            for line in f:
                if line.startswith("options "):
                    options.update(kv.split("=", 1) for kv in line.split()[1:])
    if args.smt_bound:
        options["smt-bound"] = str(args.smt_bound)
    if args.ftp_settings != "one":
        options.pop("ftp-option", None)
    return options


if __name__ == "__main__":
    try:
        sys.exit(main())
    except HarnessError as error:
        # No answer of that problem is judged: an option left unset would
        # pass for the planner's own behaviour.
        print(f"harness error: {error}", file=sys.stderr)
        sys.exit(2)
