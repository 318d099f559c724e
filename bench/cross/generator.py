"""The random problems: each construct a part of one problem, written as
ANML or as PDDL."""
import random
from fractions import Fraction

from . import durations, metric, points, windows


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
# Quantifiers (a forall condition or effect over a type of its own, beside
# a type with members that nothing uses) and durations read from a fluent
# another action changes. They draw from a generator of their own, so that
# every seed keeps the problem it made before they came.
LATE = ["quantifier", "duration-fluent"]
CONSTRUCTS += LATE
ANML_ONLY |= set(LATE)
# Constructs of modules of their own, each module drawing from a generator
# of its own after everything above, so that the problems of every seed stay
# as they were before it came.
FORM_MODULES = [metric, windows, durations, points]
FORMS = [c for module in FORM_MODULES for c in module.CONSTRUCTS]
CONSTRUCTS += FORMS
for _module in FORM_MODULES:
    ANML_ONLY |= _module.ANML_ONLY
# Numbers a double cannot hold: 2^53 + 1, and powers of ten past 2^53 (from
# 10^17 on a duration of 1 is lost beside them).
HUGE = [2 ** 53 + 1, 10 ** 15, 10 ** 17, 10 ** 30]
FTP_HEURISTICS = ["hadd", "hff", "hmax", "hlandmarks", "hsize", "blind"]
RUZIDOZ_HEURISTICS = ["hadd", "hff", "hmax", "hlandmarks", "blind"]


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
        self.used = {c for c in usable if c not in LATE and c not in FORMS and
                     rng.random() < 0.35}
        self.late_rng = random.Random(repr(rng.getstate()))
        forms_seed = repr(rng.getstate())
        self.used |= {c for c in usable if c in LATE and self.late_rng.random() < 0.35}
        self.build()
        self.ftp_heuristic = rng.choice(FTP_HEURISTICS)
        self.add_late_constructs()
        for module in FORM_MODULES:
            module_rng = random.Random(f"{forms_seed}:{module.__name__}")
            self.used |= {c for c in usable if c in module.CONSTRUCTS and
                          module_rng.random() < 0.3}
            module.draw(self, module_rng)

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

    @staticmethod
    def plain_action(name, duration, extra=()):
        return {"name": name, "params": [], "duration": duration, "instant": False,
                "conditions": [], "effects": [], "numeric": None, "set_effect": False,
                "nested": False, "increase": None, "by_function": None, "bounds": (1, 3),
                "unset": None, "extra": list(extra), "extra_conditions": [],
                "extra_effects": []}

    def add_late_constructs(self):
        rng = self.late_rng
        self.member_type = False
        self.spd_start = None
        original = [a for a in self.actions if a["name"] not in ("haunt", "twice", "again")]
        if self.uses("quantifier") and original:
            self.types.append(("box", None))
            boxes = [f"box{i}" for i in range(rng.randint(1, 2 + self.size))]
            self.objects += [(b, "box") for b in boxes]
            self.fluents.append(("ready", "box"))
            for b in boxes:
                atom = Atom("ready", (b,))
                self.init[atom.key()] = (atom, rng.random() < 0.5)
            self.member_type = rng.random() < 0.5
            target = rng.choice(original)
            kind = rng.choice(["condition", "effect"])
            timing = rng.choice(self.timings(kind == "effect", target["duration"],
                                             target["instant"]))
            timing = "start" if timing == "middle" else timing
            value = rng.random() < 0.7
            outer = timing in ("start", "end") and rng.random() < 0.5
            target["forall"] = (kind, timing, value, outer)
            if kind == "effect" and value:
                self.goals.append((Atom("ready", (rng.choice(boxes),)), True))
        timed = [a for a in original if not a["instant"] and a["duration"] is not None and
                 a["by_function"] is None]
        if self.uses("duration-fluent") and timed:
            target = rng.choice(timed)
            target["duration_fluent"] = True
            self.spd_start = rng.randint(1, 3)
            new_value = rng.randint(1, 3)
            tune = self.plain_action("tune", 1, [f"[end] spd := {new_value};"])
            tune["spd_effect"] = ("end", new_value)
            self.actions.append(tune)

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
                    text += (f" action mark(){metric.member_cost(self)} {{ duration := 1; {self.member[1]}"
                             f"{when}tag := true; }};")
                text += " }"
            out.append(text + ";")
        if self.member_type:
            out.append("type rob with { fluent boolean free; };")
            out.append("instance rob r1;")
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
        if self.spd_start is not None:
            out.append("fluent integer [1, 3] spd;")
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
        if self.spd_start is not None:
            init.append(f"spd := {self.spd_start};")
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
        elif action.get("duration_fluent"):
            body.append("duration := spd;")
        elif action.get("duration_constant"):
            body.append(f"duration := {action['duration_constant']};")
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
        if action.get("forall"):
            kind, timing, value, outer = action["forall"]
            inner = ("ready(y)" if value else "not ready(y)") if kind == "condition" else \
                f"ready(y) := {'true' if value else 'false'}"
            if outer:
                body.append(f"[{timing}] forall (box y) {{ {inner}; }};")
            else:
                body.append(f"forall (box y) {{ {when[timing]}{inner}; }};")
        body += action.get("extra", [])
        return (f"action {action['name']}({params}){metric.cost_annotation(action)} {{ " +
                " ".join(body) + " };")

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
                   f"  (:goal (and {' '.join(goals)})){metric.pddl_metric(self)})\n")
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
