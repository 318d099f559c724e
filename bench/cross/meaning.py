"""What a generated problem means, stated from the generator's own record of
it (never from what the project reads), and a plan judged by simulating
that meaning: each step's action, argument types and duration, the times of
its conditions and effects, the timed initial literals and the goals.

The meaning followed is the one the README gives for this project's
planners and validator: everything untimed in an action happens at its
start; at one time point every condition reads the state before the
effects of that time, and then the effects apply; an action without a
duration lasts 0; a condition over [start, end] holds at the start (before
its effects), at every time inside and at the end (before its effects), and
one over an open window only inside it.

A step of an action whose duration is uncertain carries its longest
duration, and its end effects may come anywhere from its shortest one on:
both ends are simulated.

Where the meaning is not fixed by what the README states (two values given
to one fluent at one time, a timed literal at or after the plan's end
touching a goal, events closer than the validator's rounding, untimed parts
of a PDDL durative action, whose reading PDDL 2.1 leaves open, and PDDL's
over all), every reading is simulated and the plan is judged only where
they agree. Problems holding a construct the simulation does not model are
not judged (None)."""

import itertools
import re
from fractions import Fraction

# The constructs the simulation models; a problem holding any other one is
# not judged.
MODELLED = {"untimed-condition", "untimed-effect", "timed-condition", "timed-effect", "over-all",
            "intermediate", "uncertain-duration", "user-types", "timed-initial-literal",
            "negative-condition", "empty-type", "instantaneous", "huge-time", "til-conflict",
            "duration-fraction", "quantifier", "duration-fluent"}
# The validator's tolerance on durations, and the rounding of times it reckons
# with: events closer than this are not told apart here.
TOLERANCE = Fraction(1, 100000)
CLOSE = Fraction(1, 10000)

STEP = re.compile(r"^\s*([^:]+):\s*([A-Za-z_][\w-]*)\s*\(([^)]*)\)\s*(?:\[([^\]]*)\])?\s*$")


class Undecided(Exception):
    """The problem's text leaves the verdict open."""


# Why plans were not judged, counted over a run (printed in its summary).
NOT_JUDGED = {}


def not_judged(reason):
    NOT_JUDGED[reason] = NOT_JUDGED.get(reason, 0) + 1


def parse_steps(text):
    steps = []
    for line in text.splitlines():
        if not line.strip():
            continue
        match = STEP.match(line)
        if match is None:
            raise Undecided(f"unread step {line!r}")
        start, name, args, duration = match.groups()
        steps.append((Fraction(start.strip()), name,
                      [a.strip() for a in args.split(",") if a.strip()],
                      Fraction(duration.strip()) if duration is not None else Fraction(0)))
    return steps


def ground(atom, binding):
    return (atom.fluent, tuple(binding.get(a[1:], a) if a.startswith("$") else a
                               for a in atom.args))


class Simulation:
    def __init__(self, problem, reading):
        self.problem = problem
        # reading: (untimed condition as, untimed effect as, over all closed,
        # where an uncertain step's end effects come: "low" or "high")
        (self.untimed_condition, self.untimed_effect, self.overall_closed,
         self.uncertain_end) = reading
        self.points = []      # (time, key, value): a condition at a point
        self.windows = []     # (low, high, closed, key, value)
        self.effects = {}     # time -> list of (key, value)
        self.durations = []   # (time, duration): a duration read from spd at time
        self.spd = {}         # time -> values given to spd

    def condition(self, timing, key, positive, start, end):
        if timing == "overall":
            closed = self.overall_closed or self.problem.language == "anml"
            self.windows.append((start, end, closed, key, positive))
            return
        if timing == "middle" and end - start < 1:
            raise Undecided("a point past the step's end")
        self.points.append(({"start": start, "end": end, "middle": start + 1}[timing], key,
                            positive))

    def effect(self, timing, key, value, start, end):
        if timing == "middle" and end - start < 1:
            raise Undecided("an effect past the step's end")
        when = {"start": start, "end": end, "middle": start + 1}[timing]
        self.effects.setdefault(when, []).append((key, value))

    def step(self, start, action, binding, duration):
        end = start + duration
        for timing, atom, positive in action["conditions"]:
            timing = self.untimed_condition if timing == "untimed" else timing
            self.condition(timing, ground(atom, binding), positive, start, end)
        effect_end = end
        if action["duration"] is None and not action["instant"] and self.uncertain_end == "low":
            # An uncertain step's end effects may come as early as its
            # shortest duration.
            effect_end = start + Fraction(action["bounds"][0])
        for timing, atom, value in action["effects"]:
            timing = self.untimed_effect if timing == "untimed" else timing
            self.effect(timing, ground(atom, binding), value, start,
                        effect_end if timing == "end" else end)
        if action.get("forall"):
            # Over every object of the quantifier's type (it has no subtypes).
            kind, timing, value, _ = action["forall"]
            timing = "start" if timing == "untimed" else timing
            for box in [o for o, t in self.problem.objects if t == "box"]:
                if kind == "condition":
                    self.condition(timing, ("ready", (box,)), value, start, end)
                else:
                    self.effect(timing, ("ready", (box,)), value, start, end)
        if action.get("duration_fluent"):
            self.durations.append((start, duration))
        if action.get("spd_effect"):
            timing, value = action["spd_effect"]
            self.spd.setdefault(end if timing == "end" else start, []).append(value)

    def run(self, plan_end):
        state = {key: value for key, (_, value) in self.problem.init.items()}
        for time_point, atom, value in self.problem.tils:
            self.effects.setdefault(Fraction(time_point), []).append((atom.key(), value))
        goal_keys = {atom.key() for atom, _ in self.problem.goals}
        for time_point, atom, _ in self.problem.tils:
            if Fraction(time_point) >= plan_end and atom.key() in goal_keys:
                raise Undecided("a timed literal at or after the plan's end sets a goal")
        times = sorted({t for t, _, _ in self.points} | set(self.effects) | set(self.spd) |
                       {t for t, _ in self.durations} |
                       {w[0] for w in self.windows} | {w[1] for w in self.windows} | {Fraction(0)})
        for a, b in zip(times, times[1:]):
            if b - a < CLOSE:
                raise Undecided("events closer than the validator tells apart")

        def holds(key, value):
            return state.get(key, False) == value

        ok = True
        spd = self.problem.spd_start if getattr(self.problem, "spd_start", None) else None
        for t in times:
            # A duration read from spd: its value when the step starts.
            for when, duration in self.durations:
                if when == t:
                    if t in self.spd:
                        raise Undecided("spd changes when a step reading it starts")
                    if abs(duration - spd) > TOLERANCE:
                        ok = False
                    elif duration != spd:
                        raise Undecided("a duration within the tolerance")
            values = set(self.spd.get(t, []))
            if len(values) > 1:
                raise Undecided("spd given two values at one time")
            if values:
                spd = values.pop()
            # Before the effects of t.
            for when, key, value in self.points:
                if when == t and not holds(key, value):
                    ok = False
            for low, high, closed, key, value in self.windows:
                inside = (low < t <= high) if not closed else (low <= t <= high)
                if low == high and not closed:
                    inside = False
                if inside and not holds(key, value):
                    ok = False
            given = {}
            for key, value in self.effects.get(t, []):
                if given.get(key, value) != value:
                    raise Undecided("one fluent given both values at one time")
                given[key] = value
            state.update(given)
            # After the effects of t, while a window goes on past t.
            for low, high, closed, key, value in self.windows:
                if low <= t < high and not holds(key, value):
                    ok = False
        if not ok:
            return False
        return all(holds(atom.key(), positive) for atom, positive in self.problem.goals)


def plan_meaning(problem, text):
    """True where the plan is valid by the problem's meaning, False where it
    is not, None where the problem or plan is not judged."""
    if not hasattr(problem, "actions"):
        return None
    if not problem.used <= MODELLED:
        not_judged("a construct not modelled")
        return None
    try:
        steps = parse_steps(text)
    except Undecided as why:
        not_judged(str(why))
        return None
    actions = {a["name"]: a for a in problem.actions}
    types = dict(problem.objects)
    verdict = None
    pddl = problem.language == "pddl"
    readings = itertools.product(["start", "overall"] if pddl else ["start"],
                                 ["start", "end"] if pddl else ["start"],
                                 [True, False] if pddl else [True],
                                 ["low", "high"] if problem.uses("uncertain-duration") else ["high"])
    for reading in readings:
        try:
            result = simulate(problem, steps, actions, types, reading)
        except Undecided as why:
            not_judged(str(why))
            return None
        if verdict is not None and result != verdict:
            not_judged("the readings left open disagree")
            return None
        verdict = result
    return verdict


def simulate(problem, steps, actions, types, reading):
    sim = Simulation(problem, reading)
    plan_end = Fraction(0)
    for start, name, args, duration in steps:
        # The PDDL reader names an action action_<name>.
        action = actions.get(name, actions.get(name[len("action_"):]) if name.startswith(
            "action_") else None)
        if action is None:
            raise Undecided(f"no action {name}")
        if start < 0:
            return False
        params = action["params"]
        if len(args) != len(params):
            return False
        if any(types.get(arg) != ptype for arg, (_, ptype) in zip(args, params)):
            return False
        if action["instant"]:
            if duration != 0:
                return False
        elif action["duration"] is None:
            # The step carries the longest duration.
            high = Fraction(action["bounds"][1])
            if duration != high:
                if abs(duration - high) <= TOLERANCE:
                    raise Undecided("a duration within the tolerance")
                return False
        elif action.get("duration_fluent"):
            pass  # judged against spd's value at the start, in the run
        else:
            fixed = Fraction(action["duration"])
            if duration != fixed:
                if abs(duration - fixed) <= TOLERANCE:
                    raise Undecided("a duration within the tolerance")
                return False
        binding = {p: arg for (p, _), arg in zip(params, args)}
        sim.step(start, action, binding, duration)
        plan_end = max(plan_end, start + duration)
    return sim.run(plan_end)
