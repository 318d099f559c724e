#!/usr/bin/env python3
"""Small random planning problems given to all four planners, answers compared.

  cross_planners.py [--seed S] [--count N] [--constructs A,B,...]
                    [--without A,B,...] [--language anml|pddl|both]
                    [--limit SECONDS] [--all-heuristics]
                    [--smt-bound H] [--keep DIR] [--quiet]
                    [--ftp-settings one|all] [--budget SECONDS]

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
  unless the action has an object of its own per run)

Constructs a language cannot write are left out of its problems (sets,
nesting, intermediate time points and instantaneous actions are ANML's;
numeric effects on the bounded level too, a PDDL problem only reads and sets
it at its start). Each problem is read and given to RUzidoz, IW, FTP (with a
heuristic drawn per problem from every value "ftp-heuristic" plans with) and
the SMT planner (ruvex_do_smt_planning with --smt-bound, 10 by default); with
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
                       the plan of another planner passes the validator; for
                       RUzidoz and IW, which apply each action at once, only
                       a plan whose steps follow one another counts, and for
                       the SMT planner, which starts no action at time 0,
                       only a plan that fits its bound (two time points a
                       step, three where durations are uncertain, and the
                       plan's two ends) and stays valid when started 1/100
                       later
  invalid-plan         the validator refuses a plan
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
  timeout              a run past its limit
  crash                a run that ended without an answer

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
wrong. The exit code is 1 when a problem is flagged.
"""
import argparse
import json
import os
import random
import select
import signal
import sys
import tempfile
import time
from fractions import Fraction

PLANNERS = ["RUzidoz", "IW", "FTP", "SMT"]
CONSTRUCTS = ["untimed-condition", "untimed-effect", "timed-condition", "timed-effect",
              "over-all", "intermediate", "uncertain-duration", "sets", "user-types", "nesting",
              "timed-initial-literal", "negative-condition", "numeric", "empty-type",
              "instantaneous", "numeric-increase", "huge-time", "til-conflict",
              "duration-fraction", "duration-function", "unset-function"]
ANML_ONLY = {"sets", "nesting", "intermediate", "instantaneous"}
PDDL_ONLY = {"duration-function", "unset-function"}
FRACTIONS = [Fraction(1, 3), Fraction(2, 3), Fraction(5, 2), Fraction(4, 3), Fraction(1, 7)]
# Timing forms and actions at odds with themselves: each draws after the
# constructs above (see Problem.add_timing_forms).
CONSTRUCTS += ["contains", "offsets", "self-contradiction", "self-overlap"]
ANML_ONLY |= {"contains", "offsets"}
# FTP's settings beside the heuristic drawn per problem: (heuristic, Boolean
# option set), run with --ftp-settings all.
FTP_SETTINGS = [(h, None) for h in ["hadd", "hff", "hmax", "hlandmarks", "hsize", "blind"]] + [
    ("hadd", "ftp-deordering"), ("hsize", "ftp-deordering"), ("hadd", "ftp-deordering-plan"),
    ("blind", "ftp-deordering-plan")]
# Numbers a double cannot hold: 2^53 + 1, and powers of ten past 2^53 (from
# 10^17 on a duration of 1 is lost beside them).
HUGE = [2 ** 53 + 1, 10 ** 15, 10 ** 17, 10 ** 30]
FLAGS = ["no-plan", "invalid-plan", "no-read-back", "ill-typed-step", "vague-refusal",
         "no-second-read", "no-print-round-trip", "no-write-round-trip", "timeout", "crash"]
FTP_HEURISTICS = ["hadd", "hff", "hmax", "hlandmarks", "hsize", "blind"]
RUZIDOZ_HEURISTICS = ["hadd", "hff", "hmax", "hlandmarks", "blind"]

# A message that says what failed but not why, or a parser that stopped
# without naming the construct.
VAGUE = ("syntax error", "Not implemented", "unresolved<", "Unable to simplify")


# ---------------------------------------------------------------------------
# Problems


class Atom:
    """A Boolean fluent applied to arguments: object names, or parameter
    names of the action it stands in."""

    def __init__(self, fluent, args=()):
        self.fluent = fluent
        self.args = tuple(args)

    def anml(self):
        return self.fluent if not self.args else f"{self.fluent}({', '.join(self.args)})"

    def pddl(self):
        parts = [self.fluent] + [("?" + a[1:]) if a.startswith("$") else a for a in self.args]
        return "(" + " ".join(parts) + ")"

    def key(self):
        return (self.fluent, self.args)


def anml_arg(a):
    return a[1:] if a.startswith("$") else a


class Problem:
    """One random problem in a form both writers read."""

    def __init__(self, rng, constructs, language, size=1):
        self.rng = rng
        self.size = size
        self.language = language
        usable = [c for c in constructs if (language == "anml" or c not in ANML_ONLY) and
                  (language == "pddl" or c not in PDDL_ONLY)]
        self.used = {c for c in usable if rng.random() < 0.35}
        self.build()
        self.ftp_heuristic = rng.choice(FTP_HEURISTICS)

    def uses(self, construct):
        return construct in self.used

    def build(self):
        rng = self.rng
        # Types: obj always; a subtype (and a subtype of it) with user types;
        # a type without instances with empty-type.
        self.types = [("obj", None)]
        if self.uses("user-types"):
            self.types.append(("sub", "obj"))
            if rng.random() < 0.5:
                self.types.append(("leaf", "sub"))
        if self.uses("empty-type"):
            self.types.append(("ghost", None))
        self.objects = []
        for name, _ in self.types:
            if name == "ghost":
                continue
            for i in range(rng.randint(1, 1 + self.size)):
                self.objects.append((f"{name}{i}", name))
        # Fluents: two without parameters and one per type with one.
        self.fluents = [("f0", None), ("f1", None), ("g", "obj")]
        if self.uses("user-types"):
            self.fluents.append(("h", "sub"))
        if self.uses("empty-type"):
            self.fluents.append(("e", "ghost"))
        self.actions = [self.make_action(i) for i in range(rng.randint(1, 2 + self.size))]
        if self.uses("empty-type") and rng.random() < 0.5:
            self.actions.append(self.ghost_action())
        self.init = {a.key(): (a, self.rng.random() < 0.3) for a in self.ground_atoms()}
        self.tils = []
        if self.uses("timed-initial-literal"):
            atom = rng.choice(self.ground_atoms())
            self.tils.append((self.random_time(), atom, rng.random() < 0.7))
        if self.uses("til-conflict"):
            # Both values of one fluent at one time.
            atom = rng.choice(self.ground_atoms())
            time_point = self.random_time()
            self.tils += [(time_point, atom, True), (time_point, atom, False)]
        self.goals = self.make_goals()
        self.add_timing_forms()
        self.numeric_start = rng.randint(0, 2)
        self.numeric_goal = self.uses("numeric") and rng.random() < 0.5
        self.amount_goal = (self.uses("numeric-increase") and rng.random() < 0.5 and
                            any(a["increase"] for a in self.actions))
        self.set_goal = self.uses("sets")
        # A member action of the nested type, marking its own object.
        self.member = None
        if self.uses("nesting") and rng.random() < 0.5:
            timing = rng.choice(self.timings(True, 1))
            timing = timing if timing != "middle" else "end"
            condition = rng.choice(["", "[start] f0; ", "f1; " if self.uses("untimed-condition")
                                    else "[end] f1; "])
            self.member = (timing, condition)

    def random_time(self):
        if self.uses("huge-time") and self.rng.random() < 0.5:
            return self.rng.choice(HUGE)
        return self.rng.choice([1, 2, 3])

    def objects_of(self, type_name):
        below = {type_name}
        changed = True
        while changed:
            changed = False
            for name, base in self.types:
                if base in below and name not in below:
                    below.add(name)
                    changed = True
        return [o for o, t in self.objects if t in below]

    def exactly(self, type_name):
        return [o for o, t in self.objects if t == type_name]

    def ground_atoms(self):
        atoms = []
        for name, param in self.fluents:
            if param is None:
                atoms.append(Atom(name))
            else:
                atoms.extend(Atom(name, (o,)) for o in self.exactly(param))
        return atoms

    def random_atom(self, params):
        """An atom over a fluent, its argument a parameter of a fitting type
        or an object."""
        name, ptype = self.rng.choice([f for f in self.fluents if f[1] != "ghost"])
        if ptype is None:
            return Atom(name)
        # An argument has exactly its parameter's type (a subtype's object
        # is refused by the type checker, a stated limit).
        fitting = [p for p, t in params if t == ptype]
        objs = self.exactly(ptype)
        if fitting and (not objs or self.rng.random() < 0.6):
            return Atom(name, ("$" + self.rng.choice(fitting),))
        if not objs:
            return Atom("f0")
        return Atom(name, (self.rng.choice(objs),))

    def subtypes_of(self, type_name):
        result = {type_name}
        changed = True
        while changed:
            changed = False
            for name, base in self.types:
                if base in result and name not in result:
                    result.add(name)
                    changed = True
        return result

    def timings(self, effect, duration, instant=False):
        if instant:
            # An action without a duration: everything at its one instant.
            return ["untimed", "start"] if self.uses("timed-effect" if effect else
                                                     "timed-condition") else ["untimed"]
        kinds = []
        if self.uses("timed-effect" if effect else "timed-condition"):
            kinds += ["start", "end"]
        if self.uses("untimed-effect" if effect else "untimed-condition"):
            kinds.append("untimed")
        if not effect and self.uses("over-all"):
            kinds.append("overall")
        if self.uses("intermediate") and duration is not None and duration >= 2:
            kinds.append("middle")
        return kinds or (["end"] if effect else ["start"])

    def make_action(self, index):
        rng = self.rng
        params = []
        if rng.random() < 0.6:
            ptype = rng.choice([t for t, _ in self.types if t != "ghost"])
            params.append(("x", ptype))
        uncertain = self.uses("uncertain-duration") and rng.random() < 0.6
        instant = not uncertain and self.uses("instantaneous") and rng.random() < 0.5
        if uncertain or instant:
            duration = None
        elif self.uses("huge-time") and rng.random() < 0.4:
            duration = rng.choice(HUGE)
        elif self.uses("duration-fraction") and rng.random() < 0.6:
            duration = rng.choice(FRACTIONS)
        else:
            duration = rng.randint(1, 3)
        # A duration given by a function of the action's object (or of
        # nothing), set for every object or only for those a static guard
        # lets the action run with.
        by_function = None
        if not uncertain and not instant and self.uses("duration-function") and \
                rng.random() < 0.6:
            by_function = {"guarded": rng.random() < 0.5,
                           "values": {}}
        bounds = (1, 3)
        if uncertain and self.uses("duration-fraction") and rng.random() < 0.6:
            low = rng.choice(FRACTIONS)
            bounds = (low, low + rng.choice([Fraction(1, 3), Fraction(1), Fraction(3, 2)]))
        conditions = []
        for _ in range(rng.randint(0, 1 + self.size)):
            atom = self.random_atom(params)
            positive = not (self.uses("negative-condition") and rng.random() < 0.4)
            conditions.append((rng.choice(self.timings(False, duration, instant)), atom, positive))
        effects = []
        seen = set()
        for _ in range(rng.randint(1, 1 + self.size)):
            atom = self.random_atom(params)
            if atom.key() in seen:
                continue
            seen.add(atom.key())
            effects.append((rng.choice(self.timings(True, duration, instant)), atom,
                            rng.random() < 0.75))
        numeric = None
        if self.uses("numeric"):
            numeric = rng.choice(["read", "add"] if self.language == "anml" else ["read"])
        set_effect = self.uses("sets") and rng.random() < 0.5
        nested = self.uses("nesting") and rng.random() < 0.5
        # An unbounded number that the action adds one to, perhaps below a
        # bound it reads first.
        increase = None
        if self.uses("numeric-increase") and rng.random() < 0.5:
            increase = rng.choice([None, 2, 4])
            increase = {"below": increase}
        if by_function is not None:
            keys = [()]
            if params:
                keys = [(o,) for o in self.exactly(params[0][1])]
            for key in keys:
                # A guarded action keeps some objects without a value; the
                # guard is false for exactly those.
                if not by_function["guarded"] or rng.random() < 0.6:
                    by_function["values"][key] = rng.choice([1, 2, Fraction(1, 3),
                                                             Fraction(5, 2)])
        unset = None
        if self.uses("unset-function") and rng.random() < 0.5:
            unset = rng.choice(["read", "increment"])
        return {"name": f"act{index}", "params": params, "duration": duration,
                "instant": instant, "conditions": conditions, "effects": effects,
                "numeric": numeric, "set_effect": set_effect, "nested": nested,
                "increase": increase, "by_function": by_function, "bounds": bounds,
                "unset": unset}

    def ghost_action(self):
        return {"name": "haunt", "params": [("x", "ghost")], "duration": 1, "instant": False,
                "conditions": [], "effects": [("end", Atom("e", ("$x",)), True)],
                "numeric": None, "set_effect": False, "nested": False, "increase": None,
                "by_function": None, "bounds": (1, 3), "unset": None}

    def make_goals(self):
        rng = self.rng
        reachable = []
        for action in self.actions:
            for _, atom, value in action["effects"]:
                if not value:
                    continue
                if atom.args and atom.args[0].startswith("$"):
                    ptype = dict(action["params"])[atom.args[0][1:]]
                    objs = self.exactly(ptype)
                    if not objs:
                        continue
                    atom = Atom(atom.fluent, (rng.choice(objs),))
                reachable.append(atom)
        goals = []
        for _ in range(rng.randint(1, 2)):
            if reachable and rng.random() < 0.8:
                goals.append((rng.choice(reachable), True))
            else:
                atom = rng.choice(self.ground_atoms())
                positive = not (self.uses("negative-condition") and rng.random() < 0.5)
                goals.append((atom, positive))
        return goals

    def add_timing_forms(self):
        """The constructs contains, offsets, self-contradiction and
        self-overlap: statements added to the actions ("extra" ANML
        statements, "extra_conditions" and "extra_effects" PDDL ones), whole
        actions, and problem statements (extra_anml, extra_pddl_init,
        extra_pddl_goals, extra_functions)."""
        rng = self.rng
        self.extra_anml = []
        self.extra_pddl_init = []
        self.extra_pddl_goals = []
        self.extra_functions = []
        for action in self.actions:
            action.setdefault("extra", [])
            action.setdefault("extra_conditions", [])
            action.setdefault("extra_effects", [])
        timed = [a for a in self.actions if not a["instant"] and a["name"] != "haunt"]
        if self.uses("contains"):
            for i, action in enumerate(timed):
                if rng.random() < 0.6:
                    atom = self.random_atom(action["params"])
                    text = self.anml_args(atom.anml())
                    if rng.random() < 0.3:
                        text = f"not {text}"
                    long = action["duration"] is not None and action["duration"] >= 2
                    window = rng.choice(["[all]", "[start, end]", "(all)", "[all]"] +
                                        (["[start + 1, end]", "[start, end - 1]"] if long else []))
                    label = f"l{i}: " if rng.random() < 0.2 else ""
                    extent = "[1] " if rng.random() < 0.05 else ""
                    action["extra"].append(f"{window} contains {extent}{label}{text};")
            if rng.random() < 0.4:
                atom = rng.choice(self.ground_atoms())
                window = rng.choice(["[start, end]", "[1, 4]", "[start, 3]"])
                self.extra_anml.append(f"{window} contains {atom.anml()};")
        if self.uses("offsets"):
            for action in timed:
                long = action["duration"] is not None and action["duration"] >= 2
                if rng.random() < 0.6:
                    atom = self.random_atom(action["params"])
                    text = self.anml_args(atom.anml())
                    when = rng.choice(["[start + 1, end]", "(start, end]", "[start, start + 1]",
                                       "[all)"] + (["[end - 1]"] if long else []))
                    action["extra"].append(f"{when} {text};")
                if long and rng.random() < 0.3:
                    atom = self.random_atom(action["params"])
                    value = "true" if rng.random() < 0.7 else "false"
                    action["extra"].append(f"[end - 1] {self.anml_args(atom.anml())} := {value};")
            if rng.random() < 0.5:
                atom = rng.choice(self.ground_atoms())
                when = rng.choice(["[2]", "[1, 3]", "[start + 1, end]", "(2, 4]"])
                self.extra_anml.append(f"{when} {atom.anml()};")
        if self.uses("self-contradiction"):
            ptype = rng.choice([t for t, _ in self.types if t != "ghost"])
            fluent = rng.choice([f for f in self.fluents if f[1] in (None, ptype)])
            timing = rng.choice(["start", "end", "untimed"])
            if fluent[1] is None or rng.random() < 0.4:
                params = []
                args = () if fluent[1] is None else (rng.choice(self.exactly(fluent[1]) or
                                                                ["$x"]),)
                if args == ("$x",):
                    params = [("x", fluent[1])]
                first, second = Atom(fluent[0], args), Atom(fluent[0], args)
            else:
                params = [("x", ptype), ("y", ptype)]
                first, second = Atom(fluent[0], ("$x",)), Atom(fluent[0], ("$y",))
            useful = rng.choice(self.ground_atoms())
            self.actions.append({
                "name": "twice", "params": params, "duration": rng.randint(1, 2),
                "instant": False, "conditions": [],
                "effects": [(timing, first, True), (timing, second, False),
                            ("end", useful, True)],
                "numeric": None, "set_effect": False, "nested": False, "increase": None,
                "by_function": None, "bounds": (1, 3), "unset": None,
                "extra": [], "extra_conditions": [], "extra_effects": []})
        if self.uses("self-overlap"):
            own = rng.random() < 0.3 and len(self.exactly("obj")) >= 2
            runs = rng.choice([1, 2, 2])
            x = "$x" if own else None
            self.actions.append({
                "name": "again", "params": [("x", "obj")] if own else [], "duration": 2,
                "instant": False, "conditions": [], "effects": [],
                "numeric": None, "set_effect": False, "nested": False, "increase": None,
                "by_function": None, "bounds": (1, 3), "unset": None,
                "extra": ["[start] stock >= 1;", "[end] stock := stock - 1;",
                          "[end] runs := runs + 1;"] + ([f"[start] not g(x);",
                                                         "[end] g(x) := true;"] if x else []),
                "extra_conditions": ["(at start (>= (stock) 1))"] + (
                    ["(at start (not (g ?x)))"] if x else []),
                "extra_effects": ["(at end (= (stock) (- (stock) 1)))",
                                  "(at end (= (runs) (+ (runs) 1)))"] + (
                    ["(at end (g ?x))"] if x else [])})
            self.extra_functions = ["stock", "runs"]
            self.extra_anml = ["fluent integer [-5, 5] stock;", "fluent integer [0, 5] runs;",
                               "[start] { stock := 1; runs := 0; };",
                               f"[end] runs >= {runs};"] + self.extra_anml
            self.extra_pddl_init += ["(= (stock) 1)", "(= (runs) 0)"]
            self.extra_pddl_goals.append(f"(>= (runs) {runs})")

    # -- ANML --------------------------------------------------------------

    def anml(self):
        out = []
        for name, base in self.types:
            text = f"type {name}" + (f" < {base}" if base else "")
            if name == "obj" and self.uses("nesting"):
                text += " with { fluent boolean tag;"
                if self.member:
                    when = {"start": "[start] ", "end": "[end] ", "untimed": ""}[self.member[0]]
                    text += (f" action mark() {{ duration := 1; {self.member[1]}"
                             f"{when}tag := true; }};")
                text += " }"
            out.append(text + ";")
        for name, type_name in self.objects:
            out.append(f"instance {type_name} {name};")
        for name, param in self.fluents:
            out.append(f"fluent boolean {name}" + (f"({param} p)" if param else "") + ";")
        if self.uses("numeric"):
            out.append("fluent integer[0, 6] level;")
        if self.uses("sets"):
            out.append("fluent set(obj) bag;")
        if self.uses("numeric-increase"):
            out.append("fluent float amount;")
        out += [x for x in self.extra_anml if x.startswith("fluent ")]
        for action in self.actions:
            out.append(self.anml_action(action))
        out += [x for x in self.extra_anml if not x.startswith("fluent ")]
        init = [f"{atom.anml()} := {'true' if v else 'false'};" for atom, v in self.init.values()]
        if self.uses("numeric"):
            init.append(f"level := {self.numeric_start};")
        if self.uses("sets"):
            init.append("bag := {};")
        if self.uses("numeric-increase"):
            init.append("amount := 0.0;")
        if self.uses("nesting"):
            init += [f"{o}.tag := false;" for o in self.exactly("obj")]
        out.append("[start] { " + " ".join(init) + " };")
        for time_point, atom, value in self.tils:
            out.append(f"[{time_point}] {atom.anml()} := {'true' if value else 'false'};")
        goals = [(atom.anml() if positive else f"not {atom.anml()}") for atom, positive in
                 self.goals]
        if self.numeric_goal:
            goals.append("level >= 1")
        if self.amount_goal:
            goals.append("amount >= 1.0")
        if self.set_goal:
            goals.append(f"{self.exactly('obj')[0]} in bag")
        if self.uses("nesting"):
            if self.member or any(a["nested"] and a["params"] == [("x", "obj")]
                                  for a in self.actions):
                goals.append(f"{self.exactly('obj')[-1]}.tag")
        out.append("[end] { " + " ".join(g + ";" for g in goals) + " };")
        return "\n".join(out) + "\n"

    def anml_action(self, action):
        params = ", ".join(f"{t} {p}" for p, t in action["params"])
        body = []
        if action["instant"]:
            pass  # no duration: an instantaneous action
        elif action["duration"] is None:
            low, high = action["bounds"]
            body.append(f"duration :in [{low}, {high}];")
        else:
            body.append(f"duration := {action['duration']};")
        end = "" if action["instant"] else "[end] "
        when = {"start": "[start] ", "end": "[end] ", "untimed": "", "overall": "[start, end] ",
                "middle": "[start + 1] "}
        for timing, atom, positive in action["conditions"]:
            text = atom.anml() if positive else f"not {atom.anml()}"
            body.append(f"{when[timing]}{self.anml_args(text)};")
        for timing, atom, value in action["effects"]:
            body.append(f"{when[timing]}{self.anml_args(atom.anml())} := "
                        f"{'true' if value else 'false'};")
        if action["numeric"] == "read":
            body.append("[start] level >= 1;")
        elif action["numeric"] == "add":
            body.append("[start] level <= 5;")
            body.append(f"{end}level := level + 1;")
        if action["increase"]:
            if action["increase"]["below"] is not None:
                body.append(f"[start] amount <= {action['increase']['below']}.0;")
            body.append(f"{end}amount := amount + 1.0;")
        if action["set_effect"]:
            body.append(f"{end}bag := bag union {{{self.exactly('obj')[0]}}};")
        if action["nested"] and action["params"] == [("x", "obj")]:
            body.append(f"{end}x.tag := true;")
        body += action.get("extra", [])
        return f"action {action['name']}({params}) {{ " + " ".join(body) + " };"

    @staticmethod
    def anml_args(text):
        return text.replace("$", "")

    # -- PDDL --------------------------------------------------------------

    def pddl(self):
        requirements = [":typing", ":durative-actions"]
        if self.uses("negative-condition"):
            requirements.append(":negative-preconditions")
        if self.uses("numeric") or self.uses("numeric-increase") or \
                self.uses("duration-function") or self.uses("unset-function") or \
                self.extra_functions:
            requirements.append(":fluents")
        if self.uses("uncertain-duration"):
            requirements.append(":uncontrollable-durative-actions")
        lines = ["(define (domain rnd)", f"  (:requirements {' '.join(requirements)})"]
        types = " ".join(name + (f" - {base}" if base else "") for name, base in self.types)
        lines.append(f"  (:types {types})")
        predicates = " ".join(
            f"({name}" + (f" ?p - {param})" if param else ")") for name, param in self.fluents)
        lines.append(f"  (:predicates {predicates})")
        functions = (["(level)"] if self.uses("numeric") else []) + (
            ["(amount)"] if self.uses("numeric-increase") else []) + [
            f"({f})" for f in self.extra_functions]
        predicates_extra = []
        for action in self.actions:
            if action["by_function"] is not None:
                params = action["params"]
                typed = f" ?p - {params[0][1]}" if params else ""
                functions.append(f"(dur_{action['name']}{typed})")
                if action["by_function"]["guarded"]:
                    predicates_extra.append(f"(ok_{action['name']}{typed})")
        if self.uses("unset-function"):
            functions.append("(unset)")
        if predicates_extra:
            lines[-1] = lines[-1][:-1] + " " + " ".join(predicates_extra) + ")"
        if functions:
            lines.append(f"  (:functions {' '.join(functions)})")
        for action in self.actions:
            lines.append(self.pddl_action(action))
        lines.append(")")
        domain = "\n".join(lines) + "\n"
        objects = " ".join(f"{name} - {type_name}" for name, type_name in self.objects)
        init = [atom.pddl() for atom, v in self.init.values() if v]
        if self.uses("numeric"):
            init.append(f"(= (level) {self.numeric_start})")
        if self.uses("numeric-increase"):
            init.append("(= (amount) 0)")
        for action in self.actions:
            if action["by_function"] is None:
                continue
            for key, value in sorted(action["by_function"]["values"].items()):
                args = "".join(" " + k for k in key)
                init.append(f"(= (dur_{action['name']}{args}) {pddl_number(value)})")
                if action["by_function"]["guarded"]:
                    init.append(f"(ok_{action['name']}{args})")
        for time_point, atom, value in self.tils:
            init.append(f"(at {time_point} {atom.pddl() if value else '(not ' + atom.pddl() + ')'})")
        init += self.extra_pddl_init
        goals = [(atom.pddl() if positive else f"(not {atom.pddl()})") for atom, positive in
                 self.goals] + self.extra_pddl_goals
        if self.numeric_goal:
            goals.append("(>= (level) 1)")
        if self.amount_goal:
            goals.append("(>= (amount) 1)")
        problem = ("(define (problem rnd1) (:domain rnd)\n"
                   f"  (:objects {objects})\n  (:init {' '.join(init)})\n"
                   f"  (:goal (and {' '.join(goals)})))\n")
        return domain, problem

    def pddl_action(self, action):
        params = " ".join(f"?{p} - {t}" for p, t in action["params"])
        if action["duration"] is None:
            kind = ":uncontrollable-durative-action"
            low, high = action["bounds"]
            duration = (f"(and (>= ?duration {pddl_number(low)}) "
                        f"(<= ?duration {pddl_number(high)}))")
        elif action["by_function"] is not None:
            kind = ":durative-action"
            args = " ?x" if action["params"] else ""
            duration = f"(= ?duration (dur_{action['name']}{args}))"
        else:
            kind = ":durative-action"
            duration = f"(= ?duration {pddl_number(action['duration'])})"
        wrap = {"start": "(at start {})", "end": "(at end {})", "untimed": "{}",
                "overall": "(over all {})"}
        conditions = []
        for timing, atom, positive in action["conditions"]:
            text = atom.pddl() if positive else f"(not {atom.pddl()})"
            conditions.append(wrap[timing].format(text))
        if action["numeric"] == "read":
            conditions.append("(at start (>= (level) 1))")
        if action["increase"] and action["increase"]["below"] is not None:
            conditions.append(f"(at start (<= (amount) {action['increase']['below']}))")
        if action["by_function"] is not None and action["by_function"]["guarded"]:
            args = " ?x" if action["params"] else ""
            conditions.append(f"(over all (ok_{action['name']}{args}))")
        if action["unset"] == "read":
            conditions.append("(at start (>= (unset) 0))")
        effects = []
        for timing, atom, value in action["effects"]:
            text = atom.pddl() if value else f"(not {atom.pddl()})"
            effects.append(wrap[timing].format(text))
        if action["increase"]:
            # The reader's form of an assignment: PDDL 2.1's "increase" is
            # not read.
            effects.append("(at end (= (amount) (+ (amount) 1)))")
        if action["unset"] == "increment":
            effects.append("(at end (= (unset) (+ (unset) 1)))")
        conditions += action.get("extra_conditions", [])
        effects += action.get("extra_effects", [])
        return (f"  ({kind} {action['name']}\n    :parameters ({params})\n"
                f"    :duration {duration}\n    :condition (and {' '.join(conditions)})\n"
                f"    :effect (and {' '.join(effects)}))")


def pddl_number(value):
    """A number as the PDDL reader reads it exactly: 2, 2.5, (/ 1 3)."""
    value = Fraction(value)
    if value.denominator == 1:
        return str(value.numerator)
    if value.denominator in (2, 4, 5, 8, 10):
        return str(float(value))
    return f"(/ {value.numerator} {value.denominator})"


class Saved:
    """A problem saved by --keep, read again from its folder."""

    def __init__(self, folder, constructs):
        self.language = "pddl" if os.path.exists(os.path.join(folder, "domain.pddl")) else "anml"
        self.used = set()
        self.ftp_heuristic = "hadd"
        notes = os.path.join(folder, "flags.txt")
        if os.path.exists(notes):
            with open(notes) as f:
                for line in f:
                    if line.startswith("constructs "):
                        self.used = {c.strip() for c in line[len("constructs "):].split(",")}
                    elif line.startswith("ftp-heuristic "):
                        self.ftp_heuristic = line.split()[1]
        self.used &= set(constructs)

    def uses(self, construct):
        return construct in self.used


# ---------------------------------------------------------------------------
# Runs


def read(m, env, files):
    if "domain.pddl" in files:
        return m.ruvex_parse_pddl(env, files["domain.pddl"], files["problem.pddl"])
    return m.ruvex_parse_anml(env, files["problem.anml"])


def plan_text(m, plan):
    return m.ruvex_ttplan_get_string(plan)


def run_one(m, files, planner, smt_bound, folder):
    """Runs one job on the problem; returns the answer as a dict. A job is a
    planner's name (FTP's as "FTP/heuristic"), "round-trip", or a plan text
    to validate ("validate:TEXT", or "validate-written:TEXT" against the
    problem's PDDL writing)."""
    env = m.ruvex_env_new()
    m.ruvex_env_set_boolean_option(env, "rational-precision", 1)
    try:
        if planner == "round-trip":
            return round_trip(m, env, files, folder)
        if planner.startswith("validate-written:"):
            files = written_files(folder)
        try:
            problem = read(m, env, files)
        except Exception as error:  # the reader's refusal, the same for every planner
            return {"status": "reader", "message": str(error)}
        if planner.startswith("validate"):
            path = os.path.join(folder, "plan-shifted.txt")
            with open(path, "w") as f:
                f.write(planner.split(":", 1)[1])
            try:
                plan = m.ruvex_parse_ttplan(problem, path)
                return {"status": "checked",
                        "valid": m.ruvex_ttplan_validate(problem, plan) == 1}
            except Exception as error:
                return {"status": "checked", "valid": False, "message": str(error)}
        return plan_and_check(m, env, problem, planner, smt_bound, folder)
    finally:
        m.delete_ruvex_env(env)


def plan_and_check(m, env, problem, planner, smt_bound, folder):
    try:
        if planner.startswith("RUzidoz"):
            if "/" in planner:
                m.ruvex_env_set_string_option(env, "ruzidoz-heuristic",
                                              planner.split("/", 1)[1])
            pot = m._ruvex_do_ruzidoz_planning(problem)
            plan = None if m.ruvex_potplan_is_error(pot) else m.ruvex_ttplan_from_potplan(pot)
        elif planner == "IW":
            pot = m.ruvex_do_iw_planning(problem)
            plan = None if m.ruvex_potplan_is_error(pot) else m.ruvex_ttplan_from_potplan(pot)
        elif planner.startswith("FTP"):
            # FTP/heuristic, or FTP/heuristic/option with a Boolean option set.
            parts = planner.split("/")
            heuristic = parts[1] if len(parts) > 1 else "hadd"
            m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
            for option in parts[2:]:
                m.ruvex_env_set_boolean_option(env, option, 1)
            plan = m._ruvex_do_ftp_planning(problem)
            plan = None if m.ruvex_ttplan_is_error(plan) else plan
        else:
            plan = m.ruvex_do_smt_planning(problem, smt_bound)
            plan = None if m.ruvex_ttplan_is_error(plan) else plan
    except Exception as error:
        return {"status": "refused", "message": str(error)}
    if plan is None:
        return {"status": "no-plan"}
    answer = {"status": "plan", "steps": m.ruvex_ttplan_get_size(plan)}
    try:
        answer["valid"] = m.ruvex_ttplan_validate(problem, plan) == 1
        answer["ill_typed"] = ill_typed_steps(m, env, plan)
        text = plan_text(m, plan)
        answer["text"] = text
        path = os.path.join(folder, f"plan-{planner.split('/')[0]}.txt")
        with open(path, "w") as f:
            f.write(text)
        again = m.ruvex_parse_ttplan(problem, path)
        answer["read_back"] = plan_text(m, again) == text
        # The default text rounds times to two decimals: it reads back as the
        # rounded plan.
        m.ruvex_env_set_boolean_option(env, "rational-precision", 0)
        rounded = plan_text(m, plan)
        with open(path, "w") as f:
            f.write(rounded)
        answer["read_back"] = answer["read_back"] and plan_text(
            m, m.ruvex_parse_ttplan(problem, path)) == rounded
    except Exception as error:
        answer.setdefault("valid", False)
        answer["read_back"] = False
        answer["error"] = str(error)
    return answer


def drain(m, iterator, next_name, is_error_name):
    items = []
    while True:
        item = getattr(m, next_name)(iterator)
        if getattr(m, is_error_name)(item):
            return items
        items.append(item)


def ill_typed_steps(m, env, plan):
    """The steps with an argument whose object is not exactly of its
    parameter's type (an object of a subtype does not stand for its base),
    as texts naming the step, the argument and the type."""
    found = []
    for step in drain(m, m._ruvex_ttplan_get_steps(plan), "ruvex_ttplan_step_iter_next",
                      "ruvex_ttplan_step_is_error"):
        action = m.ruvex_ttplan_step_get_action(step)
        params = drain(m, m._ruvex_action_get_parameters(action), "ruvex_param_iter_next",
                       "ruvex_param_is_error")
        count = m.ruvex_ttplan_step_get_num_parameters(step)
        name = m.ruvex_action_get_name(action)
        if count != len(params):
            found.append(f"{name}: {count} arguments for {len(params)} parameters")
            continue
        for i, param in enumerate(params):
            kind = m.ruvex_param_get_type(param)
            if not m.ruvex_type_is_user(kind):
                continue  # a number: any value the planner gives is checked by the validator
            wanted = m.ruvex_type_get_name(kind)
            argument = m.ruvex_ttplan_step_get_parameter(step, i)
            try:
                instance = m.ruvex_expr_get_instance(env, argument)
            except Exception:
                instance = None
            if instance is None or m.ruvex_instance_is_error(instance):
                found.append(f"{name}: argument {i + 1} is no object, its parameter is a "
                             f"{wanted}")
                continue
            given = m.ruvex_type_get_name(m.ruvex_instance_get_type(instance))
            if given != wanted:
                found.append(f"{name}: argument {m.ruvex_instance_get_name(instance)} is a "
                             f"{given}, its parameter a {wanted}")
    return found


# What the PDDL writer refuses by design, each listed in the README's "What
# it does not do"; any other refusal is flagged.
WRITER_REFUSALS = (
    "InvalidParameterError: The type of a fluent has to be boolean or rational only!",
    "InternalError: Found a forbidden expression' ",
    "InternalError: Not-start assigns are forbidden!",
    "InternalError: The problem contains an expression operator kind that is forbidden!",
    "InvalidParameterError: The action '",
    "InvalidParameterError: A contains condition of an action cannot be split at time points",
    "InternalError: Not-end goals are forbidden!",
    # An action whose duration is shorter than one of its offsets (a
    # fractional duration beside [start + 1]): PDDL 2.1 pieces of negative
    # length.
    "InvalidParameterError: An intermediate time point lies outside its action: ",
)


def written_files(folder):
    return {"domain.pddl": os.path.join(folder, "written-domain.pddl"),
            "problem.pddl": os.path.join(folder, "written-problem.pddl")}


def sorted_lines(text):
    return sorted(text.splitlines())


def round_trip(m, env, files, folder):
    """The problem read twice into one environment, printed as ANML and read
    back (into that environment and a fresh one), and written as PDDL and
    read back. Each failure is a text in "faults"; "written" tells whether
    the PDDL writing was made (and refused how, when not)."""
    answer = {"status": "round-trip", "faults": [], "written": False}
    faults = answer["faults"]
    try:
        first = read(m, env, files)
    except Exception as error:
        return {"status": "reader", "message": str(error)}
    text = m.ruvex_problem_get_anml(first)
    try:
        again = read(m, env, files)
        if sorted_lines(m.ruvex_problem_get_anml(again)) != sorted_lines(text):
            faults.append("second-read: the problem read again prints otherwise")
    except Exception as error:
        faults.append(f"second-read: {error}")
    printed = os.path.join(folder, "printed.anml")
    with open(printed, "w") as f:
        f.write(text)
    fresh = m.ruvex_env_new()
    try:
        for where, target in (("same", env), ("fresh", fresh)):
            try:
                back = m.ruvex_parse_anml(target, printed)
                if sorted_lines(m.ruvex_problem_get_anml(back)) != sorted_lines(text):
                    faults.append(f"print ({where} environment): the printed problem reads "
                                  "back as another")
            except Exception as error:
                faults.append(f"print ({where} environment): {error}")
    finally:
        m.delete_ruvex_env(fresh)
    paths = written_files(folder)
    try:
        m.ruvex_dump_pddl(first, paths["domain.pddl"], paths["problem.pddl"])
    except Exception as error:
        message = str(error)
        if not message.startswith(WRITER_REFUSALS):
            faults.append(f"write: {message}")
        answer["refused"] = message
        return answer
    fresh = m.ruvex_env_new()
    try:
        read(m, fresh, paths)
        answer["written"] = True
    except Exception as error:
        faults.append(f"write: the written problem does not read back: {error}")
    finally:
        m.delete_ruvex_env(fresh)
    return answer


def run_in_child(m, files, planner, smt_bound, limit, folder):
    """One run in a forked process, stopped after `limit` seconds."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        # The module's notes on handles left to the process end are noise here.
        quiet = os.open(os.devnull, os.O_WRONLY)
        os.dup2(quiet, 1)
        os.dup2(quiet, 2)
        code = 0
        try:
            answer = run_one(m, files, planner, smt_bound, folder)
            data = json.dumps(answer).encode()
            view = memoryview(data)
            while view:
                written = os.write(writer, view)
                view = view[written:]
        except BaseException:
            code = 1
        finally:
            os.close(writer)
            os._exit(code)
    os.close(writer)
    chunks = []
    deadline = time.monotonic() + limit
    timed_out = False
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            timed_out = True
            break
        ready, _, _ = select.select([reader], [], [], left)
        if not ready:
            continue
        chunk = os.read(reader, 65536)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(reader)
    if timed_out:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return {"status": "timeout"}
    _, status = os.waitpid(pid, 0)
    if not chunks:
        return {"status": "crash", "message": f"wait status {status}"}
    return json.loads(b"".join(chunks))


# Refusals the README lists as a planner's limit, whatever their class.
STATED = ("InternalError: Actions duration not specified!",
          "is not a finite domain type: heuristic value can not be computed!")


def is_vague(message):
    text = message.strip()
    if any(stated in text for stated in STATED):
        return False
    if len(text) < 12 or any(v in text for v in VAGUE):
        return True
    # An internal error names its cause only when it says what is not taken.
    return text.startswith("InternalError") and "support" not in text


def steps_of(text):
    """(start, duration) of each line "start: action(args) [duration]"."""
    steps = []
    for line in text.splitlines():
        start, rest = line.split(":", 1)
        duration = rest.rsplit("[", 1)[1].rstrip("]") if "[" in rest else "0"
        steps.append((Fraction(start), Fraction(duration)))
    return steps


def sequential(text):
    """True when every step starts after all earlier ones have ended: a plan
    the classical planners, which apply each action at once, can find."""
    end = None
    for start, duration in sorted(steps_of(text)):
        if end is not None and start <= end:
            return False
        end = start + duration if end is None else max(end, start + duration)
    return True


def shifted(text, delay):
    """The plan with every start moved later by `delay`."""
    lines = []
    for line in text.splitlines():
        start, rest = line.split(":", 1)
        lines.append(f"{Fraction(start) + delay}:{rest}")
    return "".join(line + "\n" for line in lines)


def renamed(text):
    """A plan text with each action named as the PDDL reader names it."""
    lines = []
    for line in text.splitlines():
        start, rest = line.split(":", 1)
        lines.append(f"{start}: action_{rest.strip()}")
    return "".join(line + "\n" for line in lines)


def ftp_heuristic_of(planner, problem):
    """The heuristic of an FTP answer's key: named after the slash, or the
    one drawn for the problem."""
    parts = planner.split("/")
    return parts[1] if len(parts) > 1 else problem.ftp_heuristic


def grows(problem):
    """Whether an action raises a number that has no bound: amount, or in
    PDDL, whose functions have none, the runs of self-overlap."""
    return problem.uses("numeric-increase") or (problem.language == "pddl" and
                                                problem.uses("self-overlap"))


def judge(problem, answers, smt_bound, check=None, trip=None, check_written=None, limits=None):
    """The flags of one problem: a list of (flag, planner, detail). `check`
    validates a plan text against the problem, `check_written` against its
    PDDL writing; `trip` is the round-trip job's answer. The stated limits
    met are appended to `limits`."""
    flags = []
    limits = [] if limits is None else limits
    valid_plans = [a for a in answers.values() if a["status"] == "plan" and a.get("valid")]
    valid_steps = [a["steps"] for a in valid_plans]
    for planner, a in answers.items():
        status = a["status"]
        if status == "timeout" and planner == "IW" and grows(problem):
            # Stated: IW's first width may search without end where a number
            # grows without bound (every new value is novel).
            limits.append("IW past its limit where a number grows")
        elif status == "timeout" and planner.startswith("RUzidoz") and grows(problem) and (
                (not valid_plans and answers["SMT"]["status"] == "no-plan") or
                (problem.uses("self-overlap") and
                 not any(sequential(a["text"]) for a in valid_plans))):
            # Stated: RUzidoz's heuristic gives such a number 1,000 passes of
            # its relaxation before it calls a state a dead end, and with no
            # plan every state is one (no plan of its own either where the
            # plans found need actions to overlap).
            limits.append("RUzidoz past its limit where a number grows and no planner "
                          "finds a plan")
        elif status == "timeout" and planner.startswith("FTP") and not valid_plans and \
                answers["SMT"]["status"] == "no-plan":
            # Stated: FTP's search has no bound of its own where there is no
            # plan.
            limits.append("FTP past its limit where no planner finds a plan")
        elif status == "timeout" and planner.startswith("FTP") and not any(
                k.startswith("FTP") and b["status"] == "plan" for k, b in answers.items()) and (
                problem.uses("self-overlap") or
                any(k.startswith("FTP") and b["status"] == "no-plan" for k, b in answers.items())):
            # The same where FTP has no plan (another setting's search ran
            # out, or the plans need an action to overlap itself): its
            # settings' searches differ in how soon they run out.
            limits.append("FTP past its limit where it has no plan")
        elif status == "timeout" and planner.startswith("FTP") and grows(problem):
            # Stated: "hmax" and "hlandmarks" give a number that grows
            # without bound 1,000 passes at every state they find no way on
            # from (PDDL's functions have no bounds); the other heuristics
            # lead weakly or not at all, each repetition a new state.
            heuristic = planner.split("/")[1] if "/" in planner else problem.ftp_heuristic
            limits.append(f"FTP under {heuristic} past its limit where a number grows")
        elif status == "timeout" and planner.startswith("FTP") and \
                ftp_heuristic_of(planner, problem) in ("hmax", "blind") and any(
                    k.startswith("FTP") and b["status"] == "plan" and b.get("valid")
                    for k, b in answers.items()):
            # Stated: "blind" orders states by their path alone and "hmax"
            # leads weakly (and, with numbers, weighs a state by every value
            # they may take); where states branch widely (actions started
            # again while they run, a timed literal to wait for), a plan ten
            # steps deep takes them tens of seconds or more where the other
            # heuristics plan at once.
            heuristic = ftp_heuristic_of(planner, problem)
            limits.append(f"FTP under {heuristic} past its limit where another heuristic plans")
        elif status in ("timeout", "crash"):
            flags.append((status, planner, a.get("message", "")))
        elif status == "no-plan" and planner.startswith("FTP") and \
                problem.uses("self-overlap") and valid_steps:
            # Stated: FTP never opens a ground action again while it runs.
            limits.append("FTP's no plan where an action must overlap itself")
        elif status in ("refused", "reader"):
            if is_vague(a["message"]):
                flags.append(("vague-refusal", planner, a["message"]))
        elif status == "no-plan" and valid_steps:
            # The stated limits: the classical planners apply each action at
            # once, so only a plan whose steps follow one another is theirs
            # to find; the SMT planner's horizon counts time points (a start
            # and an end per step and the plan's two ends) and it starts no
            # action at time 0, so only a plan that stays valid a little
            # later is its to find.
            if planner.split("/")[0] in ("RUzidoz", "IW"):
                fits = [a for a in valid_plans if sequential(a["text"])]
            elif planner == "SMT":
                # An uncertain duration is compiled to a step whose effects
                # come at a point of their own, before its end: three points.
                per_step = 3 if problem.uses("uncertain-duration") else 2
                fits = [a for a in valid_plans if per_step * a["steps"] + 2 < smt_bound and
                        (check is None or check(shifted(a["text"], Fraction(1, 100))))]
            else:
                fits = valid_plans
            if fits:
                flags.append(("no-plan", planner,
                              f"another plan is valid: {fits[0]['text'].strip()}"))
        elif status == "plan":
            if not a.get("valid"):
                flags.append(("invalid-plan", planner, a.get("text", a.get("error", ""))))
            if not a.get("read_back"):
                flags.append(("no-read-back", planner, a.get("text", a.get("error", ""))))
            if a.get("ill_typed"):
                flags.append(("ill-typed-step", planner, "; ".join(a["ill_typed"])))
    if trip is not None:
        if trip["status"] in ("timeout", "crash"):
            flags.append((trip["status"], "round-trip", trip.get("message", "")))
        for fault in trip.get("faults", []):
            kind = fault.split(":", 1)[0].split(" ")[0]
            flag = {"second-read": "no-second-read", "print": "no-print-round-trip"}.get(
                kind, "no-write-round-trip")
            flags.append((flag, "round-trip", fault))
        # A valid plan stays valid for the written problem, whose actions the
        # reader names action_<name>.
        if trip.get("written") and check_written is not None:
            for planner, a in answers.items():
                if a["status"] != "plan" or not a.get("valid"):
                    continue
                answer = check_written(renamed(a["text"]))
                # A step of an action the writing renamed or split (a member
                # action flattened, intermediate points compiled) names what
                # the written problem does not have: it is not compared.
                message = answer.get("message", "")
                if not answer.get("valid") and "which the problem does not have" not in \
                        message and " not found at line " not in message:
                    flags.append(("no-write-round-trip", planner,
                                  "the plan is refused for the written problem: "
                                  f"{a['text'].strip()} {answer.get('message', '')}"))
    # A reader refusal is one fault, whichever planner met it.
    seen = set()
    unique = []
    for flag in flags:
        reader = flag[1] in answers and answers[flag[1]]["status"] == "reader"
        key = (flag[0], flag[2]) if reader else flag
        if key not in seen:
            seen.add(key)
            unique.append(flag)
    return unique


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--constructs", default=",".join(CONSTRUCTS))
    parser.add_argument("--without", default="", help="constructs to leave out")
    parser.add_argument("--language", choices=["anml", "pddl", "both"], default="both")
    parser.add_argument("--limit", type=float, default=20.0)
    parser.add_argument("--smt-bound", type=int, default=10)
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
    per_flag = {f: 0 for f in FLAGS}
    answers_seen = {}
    refusals = {}
    limits_met = {}
    trips = {}  # what the round trips met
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
            drawn = f"FTP/{problem.ftp_heuristic}"
            runs = {p: drawn if p == "FTP" else p for p in PLANNERS}
            if args.ftp_settings == "all":
                for heuristic, option in FTP_SETTINGS:
                    job = f"FTP/{heuristic}" + (f"/{option}" if option else "")
                    if job != drawn:
                        runs[job] = job
            if args.all_heuristics:
                runs.update({f"FTP/{h}": f"FTP/{h}" for h in FTP_HEURISTICS
                             if f"FTP/{h}" != drawn})
                runs.update({f"RUzidoz/{h}": f"RUzidoz/{h}" for h in RUZIDOZ_HEURISTICS})
            answers = {p: run_in_child(m, files, job_name, args.smt_bound, args.limit, work)
                       for p, job_name in runs.items()}
            trip = run_in_child(m, files, "round-trip", args.smt_bound, args.limit, work)
            for p, a in answers.items():
                seen_of = answers_seen.setdefault(p, {})
                seen_of[a["status"]] = seen_of.get(a["status"], 0) + 1
                if "message" in a and a["status"] in ("refused", "reader"):
                    key = f"{p} {a['status']}: {a['message'][:160]}"
                    refusals[key] = refusals.get(key, 0) + 1
            def check(text):
                answer = run_in_child(m, files, "validate:" + text, args.smt_bound, args.limit,
                                      work)
                return answer.get("valid", False)

            def check_written(text):
                trips["plans checked on the written problem"] = trips.get(
                    "plans checked on the written problem", 0) + 1
                return run_in_child(m, files, "validate-written:" + text, args.smt_bound,
                                    args.limit, work)

            outcome = ("written and read back" if trip.get("written") else
                       "writing refused" if "refused" in trip else trip["status"])
            trips[outcome] = trips.get(outcome, 0) + 1

            met = []
            flags = judge(problem, answers, args.smt_bound, check, trip, check_written, met)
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
    print("round trips: " + "; ".join(f"{k} {n}" for k, n in sorted(trips.items())))
    print("answers " + "; ".join(
        f"{p}: " + ", ".join(f"{s} {n}" for s, n in sorted(answers_seen[p].items()))
        for p in sorted(answers_seen)))
    if args.refusals:
        for key, n in sorted(refusals.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"{n:>6} {key}")
    return 1 if flagged else 0


if __name__ == "__main__":
    sys.exit(main())
