"""What a generated problem means, stated from the generator's own record of
it (never from what the project reads), and a plan judged by simulating
that meaning: each step's action, argument types and duration, the times of
its conditions and effects, the timed initial literals and the goals.

The meaning followed is the one the README gives for this project's
planners and validator: everything untimed in an action happens at its
start; at one time point every condition reads the state before the
effects of that time, and then the effects apply (an assignment such as
`level := level + 1` reads the state before them too); an action without a
duration lasts 0; a condition over [start, end] holds at the start (before
its effects), at every time inside and at the end (before its effects), and
one over an open window only inside it. A number read while it has no
value (a PDDL function the initial state leaves unset, a duration read from
such a function) makes the plan invalid, and so does a step that gives one
fluent both values at one time. A number given a value outside its bounds
leaves the plan open: the README states that the validator does not hold an
effect to its fluent's bounds, and that no planner gives such a step.
A contains condition asks that its fluent hold at some moment of its window
(with a length: unbroken for at least that long inside it).

A step of an action whose duration is uncertain carries its longest
duration, and its end effects may come anywhere from its shortest one on:
both ends are simulated, and where such an end may fall at one time with
another step's effect on the same fluent (the validator takes that as a
clash), the plan is left open, as for two values at one time.

The generator records most of a problem as data; the statements it adds as
ANML text (offsets, contains, the numbers of self-overlap, offsets before an
action's end) are its own few forms, read here by a small reader of those
forms alone. The form modules' constructs are taken from their records: a
metric leaves validity alone, but for the number "paid" some actions add to
(bounded, read at their start); the problem's conditions at a time and over
windows (problem.windows) are checked against the simulated state, one
closed at the plan's end also after the effects of its last time; a
duration read from a constant is the value the record gives the step's
object.

The plan ends after the problem's timed literals as after its steps, so a
goal reads what a timed literal past the last step assigned.

Where the meaning is not fixed by what the README states (two steps giving
one fluent two values, or one value twice, at one time, events closer than
the validator's rounding, untimed parts of a PDDL durative action, whose
reading PDDL 2.1 leaves open, PDDL's over all, and the moment a contains is
met at the edge of its window), every reading is simulated and the plan is
judged only where they agree. Plans left open are not judged (None), each
counted with its reason."""

import itertools
import re
from fractions import Fraction

from . import durations, metric, windows

# The validator's tolerance on durations, and the rounding of times it reckons
# with: events closer than this are not told apart here.
TOLERANCE = Fraction(1, 100000)
CLOSE = Fraction(1, 10000)

# A step: "start: name(args) [duration]"; a member action is named
# owner.action.
STEP = re.compile(r"^\s*([^:]+):\s*([A-Za-z_][\w.-]*)\s*\(([^)]*)\)\s*(?:\[([^\]]*)\])?\s*$")

# Numbers with bounds, as the generator declares them: a value outside
# makes the plan invalid.
BOUNDS = {"level": (0, 6), "spd": (1, 3)}


# Two assignments of one value to one fluent at one time (two steps, or a
# step and a timed literal): the README does not say whether they clash.
TWICE = "one fluent given one value twice at one time"


class Undecided(Exception):
    """The problem's text leaves the verdict open."""


class Invalid(Exception):
    """The plan breaks the meaning outright (an unset value read)."""


# Why plans were not judged, counted over a run (printed in its summary).
NOT_JUDGED = {}


def not_judged(reason):
    NOT_JUDGED[reason] = NOT_JUDGED.get(reason, 0) + 1


UNSET = object()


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


# ---------------------------------------------------------------------------
# The generator's own ANML statements

TIMED = re.compile(r"^\s*([\[(])([^\])]*)([\])])\s*(.*?)\s*;\s*$")
ATOM = re.compile(r"^([A-Za-z_]\w*)(?:\(([^)]*)\))?$")
COMPARE = re.compile(r"^(\S+)\s*(>=|<=)\s*(-?\d+(?:\.\d+)?)$")
ASSIGN = re.compile(r"^(\S+)\s*:=\s*(.+)$")
DECLARE = re.compile(r"^fluent\s+integer\s*\[\s*(-?\d+)\s*,\s*(-?\d+)\s*\]\s*(\w+)\s*;$")


def anchor(text):
    """A time of a statement: ("start"|"end"|"abs", offset)."""
    text = text.strip()
    if text in ("start", "end"):
        return (text, Fraction(0))
    match = re.match(r"^(start|end)\s*([+-])\s*(\d+(?:/\d+)?)$", text)
    if match:
        sign = 1 if match.group(2) == "+" else -1
        return (match.group(1), sign * Fraction(match.group(3)))
    if re.match(r"^\d+(\.\d+|/\d+)?$", text):
        return ("abs", Fraction(text))
    raise Undecided(f"an unread time {text!r}")


def atom_key(text):
    match = ATOM.match(text.strip())
    if match is None:
        raise Undecided(f"an unread atom {text!r}")
    args = tuple(a.strip() for a in (match.group(2) or "").split(",") if a.strip())
    return (match.group(1), args)


def condition_test(text):
    """(key, test) of a condition text: `p(x)`, `not p(x)`, `n >= 1`."""
    text = text.strip()
    match = COMPARE.match(text)
    if match:
        return atom_key(match.group(1)), (match.group(2), Fraction(match.group(3)))
    if text.startswith("not "):
        return atom_key(text[4:]), ("is", False)
    return atom_key(text), ("is", True)


def effect_expr(key, text):
    """An assignment's value: a constant or the fluent plus a constant."""
    text = text.strip()
    if text in ("true", "false"):
        return ("const", text == "true")
    if re.match(r"^-?\d+(\.\d+)?$", text):
        return ("const", Fraction(text))
    match = re.match(r"^(\w+)\s*([+-])\s*(\d+(?:\.\d+)?)$", text)
    if match and (match.group(1), ()) == key:
        step = Fraction(match.group(3))
        return ("add", step if match.group(2) == "+" else -step)
    raise Undecided(f"an unread value {text!r}")


def read_statement(text):
    """A statement of the generator's forms as (kind, when, ...): kind
    "cond" (when, key, test), "eff" (when, key, expr) or "contains" (when,
    key, test, length); when is ("at", time) or ("over", low, high,
    low closed, high closed)."""
    match = TIMED.match(text)
    if match is None:
        raise Undecided(f"an unread statement {text!r}")
    opening, inside, closing, body = match.groups()
    if inside.strip() == "all":
        low, high = ("start", Fraction(0)), ("end", Fraction(0))
    else:
        ends = inside.split(",")
        low = anchor(ends[0])
        high = anchor(ends[1]) if len(ends) == 2 else None
    if high is None:
        if opening != "[" or closing != "]":
            raise Undecided(f"an unread statement {text!r}")
        when = ("at", low)
    else:
        when = ("over", low, high, opening == "[", closing == "]")
    if body.startswith("contains "):
        body = body[len("contains "):].strip()
        length = Fraction(0)
        extent = re.match(r"^\[(\d+)\]\s*(.*)$", body)
        if extent:
            length, body = Fraction(extent.group(1)), extent.group(2)
        body = re.sub(r"^\w+:\s*", "", body)
        key, test = condition_test(body)
        if when[0] != "over":
            raise Undecided("a contains at a point")
        return ("contains", when, key, test, length)
    assign = ASSIGN.match(body)
    if assign:
        key = atom_key(assign.group(1))
        return ("eff", when, key, effect_expr(key, assign.group(2)))
    key, test = condition_test(body)
    return ("cond", when, key, test)


def window_statement(window):
    """A record of problem.windows as a parsed statement."""
    opening, lower, upper, closing, atom, positive = window
    if upper is None:
        when = ("at", anchor(lower))
    else:
        when = ("over", anchor(lower), anchor(upper), opening == "[", closing == "]")
    return ("cond", when, atom.key(), ("is", positive))


def problem_statements(problem):
    """The problem's own statements beside its recorded parts: numbers
    declared with bounds, their initial values, and conditions. The
    statements a record stands for (the metric's, the problem's windows,
    the constants durations are read from) are taken from the record."""
    bounds, init, statements = {}, {}, []
    recorded = set(metric.problem_statements(problem))
    recorded |= {windows.statement(w) for w in getattr(problem, "windows", [])}
    for action in problem.actions:
        recorded |= set(durations.statements(action))
    chosen = getattr(problem, "metric", None)
    if chosen and chosen["kind"] in ("minimize", "maximize"):
        bounds["paid"] = metric.PAID
        init[("paid", ())] = Fraction(0)
    statements += [window_statement(w) for w in getattr(problem, "windows", [])]
    for text in getattr(problem, "extra_anml", []):
        if text in recorded:
            continue
        declared = DECLARE.match(text.strip())
        if declared:
            bounds[declared.group(3)] = (int(declared.group(1)), int(declared.group(2)))
            continue
        block = re.match(r"^\[start\]\s*\{(.*)\}\s*;$", text.strip())
        if block:
            for part in block.group(1).split(";"):
                if part.strip():
                    name, value = part.split(":=")
                    init[(name.strip(), ())] = Fraction(value.strip())
            continue
        statements.append(read_statement(text))
    return bounds, init, statements


# ---------------------------------------------------------------------------
# The parts of one action, as the generator recorded them


def action_parts(problem, action, language):
    """(kind, timing, key template, test or expr) of the action's recorded
    conditions and effects; timing "start", "end", "untimed", "overall",
    "middle", or a parsed `when`. Arguments starting with "$" are
    parameters."""
    parts = []
    for timing, atom, positive in action["conditions"]:
        parts.append(("cond", timing, atom.key(), ("is", positive)))
    for timing, atom, value in action["effects"]:
        parts.append(("eff", timing, atom.key(), ("const", value)))
    end = "untimed" if action["instant"] else "end"
    if action.get("numeric") == "read":
        parts.append(("cond", "start", ("level", ()), (">=", 1)))
    elif action.get("numeric") == "add":
        parts.append(("cond", "start", ("level", ()), ("<=", 5)))
        parts.append(("eff", end, ("level", ()), ("add", 1)))
    if action.get("increase"):
        if action["increase"]["below"] is not None:
            parts.append(("cond", "start", ("amount", ()), ("<=", action["increase"]["below"])))
        parts.append(("eff", "end" if language == "pddl" else end, ("amount", ()), ("add", 1)))
    if action.get("set_effect"):
        parts.append(("eff", end, ("bag-holds", (problem.exactly("obj")[0],)), ("const", True)))
    if action.get("nested") and action["params"] == [("x", "obj")]:
        parts.append(("eff", end, ("tag", ("$x",)), ("const", True)))
    if action.get("unset") == "read":
        parts.append(("cond", "start", ("unset", ()), (">=", 0)))
    elif action.get("unset") == "increment":
        parts.append(("eff", "end", ("unset", ()), ("add", 1)))
    if action.get("forall"):
        # Over every object of the quantifier's type (it has no subtypes).
        kind, timing, value, _ = action["forall"]
        timing = "start" if timing == "untimed" else timing
        for box in [o for o, t in problem.objects if t == "box"]:
            if kind == "condition":
                parts.append(("cond", timing, ("ready", (box,)), ("is", value)))
            else:
                parts.append(("eff", timing, ("ready", (box,)), ("const", value)))
    if action.get("paid") is not None:
        # The metric's number: read at the start, added to at the end (at
        # once in an action without a duration).
        parts.append(("cond", "start", ("paid", ()), ("<=", metric.PAID[1] - action["paid"])))
        parts.append(("eff", end, ("paid", ()), ("add", Fraction(action["paid"]))))
    paid = set(metric.action_statements(action))
    params = {p for p, _ in action["params"]}
    for text in action.get("extra", []):
        if action.get("spd_effect") and "spd" in text:
            continue  # the duration fluent's change, simulated on its own
        if text in paid:
            continue  # the metric's number, simulated from its record above
        if language == "pddl" and not action.get("extra_conditions") and \
                not action.get("extra_effects"):
            raise Undecided("an ANML statement of a PDDL action")
        kind, when, key, *rest = read_statement(text)
        key = (key[0], tuple("$" + a if a in params else a for a in key[1]))
        parts.append((kind, when, key, *rest))
    return parts


def member_parts(problem):
    """The parts of the member action mark() of the nested type: its
    condition, and the owner's tag set."""
    timing, condition = problem.member
    parts = []
    if condition.strip():
        text = condition.strip()
        if not text.startswith("["):
            parts.append(("cond", "untimed", atom_key(text.rstrip(";")), ("is", True)))
        else:
            parts.append(read_statement(text))
    parts.append(("eff", timing, ("tag", ("$owner",)), ("const", True)))
    return parts


def ground(key, binding):
    return (key[0], tuple(binding.get(a[1:], a) if a.startswith("$") else a for a in key[1]))


def test_value(value, test):
    if value is UNSET:
        raise Invalid("an unset value read")
    op, k = test
    if op == "is":
        return value == k
    if op == ">=":
        return value >= k
    return value <= k


class Simulation:
    def __init__(self, problem, reading, bounds):
        self.problem = problem
        # reading: (untimed condition as, untimed effect as, over all closed,
        # where an uncertain step's end effects come: "low" or "high")
        (self.untimed_condition, self.untimed_effect, self.overall_closed,
         self.uncertain_end) = reading
        self.bounds = bounds
        self.points = []      # (time, key, test)
        self.windows = []     # (low, high, low closed, high closed, key, test)
        self.contains = []    # (low, high, low closed, high closed, key, test, length)
        self.effects = {}     # time -> list of (key, expr, step)
        self.goals = []       # (key, test) at the plan's end
        self.durations = []   # (time, duration): a duration read from spd at time
        self.spd = {}         # time -> values given to spd
        # (low, high, key, step): an uncertain step's end effect, which may
        # come at any time from low to high
        self.uncertain_writes = []
        self.end_spread = None   # (shortest end, longest end) of the step being added

    def place(self, where, start, end):
        """The time of a parsed anchor."""
        base, offset = where
        if base == "abs":
            return offset
        return (start if base == "start" else end) + offset

    def add(self, kind, when, key, rest, start, end, effect_end, step):
        """One part at its times; `when` is a recorded timing or a parsed one."""
        if isinstance(when, tuple):
            # A condition of the problem timed past the plan's end reads the
            # state its last effects leave, which nothing changes after (a
            # contains is met by it where it is in force as the window
            # closes); a window that opens past the plan's end and closes at
            # it has no reading.
            late = step == "problem" and kind in ("cond", "contains")
            if when[0] == "at":
                point = self.place(when[1], start, effect_end if kind == "eff" else end)
                if when[1][1] and not start <= point <= (point if late else end):
                    raise Undecided("a point outside its step")
                timing = ("point", point)
            else:
                low, high = self.place(when[1], start, end), self.place(when[2], start, end)
                if low > high or (when[1][1] or when[2][1]) and \
                        not start <= low <= high <= (high if late else end):
                    raise Undecided("a condition of the problem opening past the plan's end"
                                    if late else "a window outside its step")
                timing = ("window", low, high, when[3], when[4])
        elif when == "overall":
            closed = self.overall_closed or self.problem.language == "anml"
            timing = ("window", start, end, closed, closed)
        elif when == "middle":
            if end - start < 1:
                raise Undecided("a point past the step's end")
            timing = ("point", start + 1)
        else:
            timing = ("point", {"start": start, "end": effect_end if kind == "eff" else end}[when])
        if kind == "eff":
            if timing[0] != "point":
                raise Undecided("an effect over a window")
            from_end = when == "end" or isinstance(when, tuple) and when[1][0] == "end"
            if from_end and self.end_spread is not None:
                offset = timing[1] - effect_end
                self.uncertain_writes.append((self.end_spread[0] + offset,
                                              self.end_spread[1] + offset, key, step))
            self.effects.setdefault(timing[1], []).append((key, rest[0], step))
        elif kind == "contains":
            self.contains.append(timing[1:] + (key, rest[0], rest[1]))
        elif timing[0] == "point":
            self.points.append((timing[1], key, rest[0]))
        else:
            self.windows.append(timing[1:] + (key, rest[0]))

    def step(self, index, start, action, binding, duration, parts):
        end = start + duration
        effect_end = end
        self.end_spread = None
        if action["duration"] is None and not action["instant"] and \
                action.get("by_function") is None:
            # An uncertain step's end effects may come as early as its
            # shortest duration.
            self.end_spread = (start + Fraction(action["bounds"][0]), end)
            if self.uncertain_end == "low":
                effect_end = self.end_spread[0]
        for kind, timing, key, *rest in parts:
            if timing == "untimed":
                timing = self.untimed_condition if kind == "cond" else self.untimed_effect
            self.add(kind, timing, ground(key, binding), rest, start, end, effect_end, index)
        if action.get("duration_fluent"):
            self.durations.append((start, duration))
        if action.get("spd_effect"):
            timing, value = action["spd_effect"]
            self.spd.setdefault(end if timing == "end" else start, []).append(value)

    def initial_state(self, extra_init):
        state = {key: value for key, (_, value) in self.problem.init.items()}
        problem = self.problem
        if problem.uses("numeric"):
            state[("level", ())] = Fraction(problem.numeric_start)
        if problem.uses("numeric-increase"):
            state[("amount", ())] = Fraction(0)
        if problem.uses("unset-function"):
            state[("unset", ())] = UNSET
        if problem.uses("nesting"):
            for o in problem.exactly("obj"):
                state[("tag", (o,))] = False
        state.update(extra_init)
        return state

    def run(self, plan_end, extra_init, statements):
        state = self.initial_state(extra_init)
        problem = self.problem
        for time_point, atom, value in problem.tils:
            self.effects.setdefault(Fraction(time_point), []).append(
                (atom.key(), ("const", value), "til"))
        # The plan ends after the problem's timed literals too: its goals
        # read what they assigned.
        plan_end = max([plan_end] + [Fraction(t) for t, _, _ in problem.tils])
        self.goals = [(atom.key(), ("is", positive)) for atom, positive in problem.goals]
        if getattr(problem, "numeric_goal", False):
            self.goals.append((("level", ()), (">=", 1)))
        if getattr(problem, "amount_goal", False):
            self.goals.append((("amount", ()), (">=", 1)))
        if getattr(problem, "set_goal", False):
            self.goals.append((("bag-holds", (problem.exactly("obj")[0],)), ("is", True)))
        if problem.uses("nesting") and (problem.member or any(
                a["nested"] and a["params"] == [("x", "obj")] for a in problem.actions)):
            self.goals.append((("tag", (problem.exactly("obj")[-1],)), ("is", True)))
        for kind, when, key, *rest in statements:
            if kind == "cond" and when == ("at", ("end", 0)):
                self.goals.append((key, rest[0]))
                continue
            if kind == "cond" and when[0] == "over" and when[2] == ("end", 0) and when[4]:
                # A window of the problem closed at its end holds up to the
                # plan's end, after the effects of its last time too.
                self.goals.append((key, rest[0]))
            self.add(kind, when, key, rest, Fraction(0), plan_end, plan_end, "problem")
        times = sorted({t for t, _, _ in self.points} | set(self.effects) | set(self.spd) |
                       {t for t, _ in self.durations} |
                       {w[0] for w in self.windows + self.contains} |
                       {w[1] for w in self.windows + self.contains} | {Fraction(0)})
        for a, b in zip(times, times[1:]):
            if b - a < CLOSE:
                raise Undecided("events closer than the validator tells apart")
        # An uncertain end may come at the very time another step (or the
        # problem) gives its fluent a value: two values, or one twice, at one
        # time, which the README leaves open. Two such ends that may meet are
        # caught where one's end in this reading falls in the other's spread.
        for low, high, key, step in self.uncertain_writes:
            for t, given in self.effects.items():
                if low <= t <= high and any(k == key and by != step for k, _, by in given):
                    raise Undecided("an uncertain end may come at one time with another "
                                    "effect on its fluent")

        def holds(key, test):
            return test_value(state.get(key, False), test)

        ok = True
        spd = problem.spd_start if getattr(problem, "spd_start", None) else None
        # (time, state before the effects of time, state after them)
        history = []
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
            if len(self.spd.get(t, [])) > 1:
                raise Undecided(TWICE)
            if values:
                spd = values.pop()
            # Before the effects of t.
            for when, key, test in self.points:
                if when == t and not holds(key, test):
                    ok = False
            for low, high, low_closed, high_closed, key, test in self.windows:
                inside = (low < t < high) or (t == low and low_closed) or (
                    t == high and high_closed and (low < high or low_closed))
                if inside and not holds(key, test):
                    ok = False
            before = dict(state)
            given = {}
            for key, expr, step in self.effects.get(t, []):
                if expr[0] == "const":
                    value = expr[1]
                else:
                    if state.get(key, UNSET) is UNSET:
                        raise Invalid("an unset value read")
                    value = state[key] + expr[1]
                if key in given and given[key][0] != value:
                    if given[key][1] == step and step not in ("til", "problem"):
                        # One step giving one fluent both values at one time.
                        ok = False
                        continue
                    raise Undecided("one fluent given two values at one time")
                if key in given:
                    raise Undecided(TWICE)
                given[key] = (value, step)
            for key, (value, _) in given.items():
                bound = self.bounds.get(key[0])
                if bound is not None and not bound[0] <= value <= bound[1] and ok:
                    # A plan broken before the value is invalid all the same.
                    raise Undecided("a number given a value outside its bounds")
                state[key] = value
            history.append((t, before, dict(state)))
            # After the effects of t, while a window goes on past t.
            for low, high, _, _, key, test in self.windows:
                if low <= t < high and not holds(key, test):
                    ok = False
        for window in self.contains:
            if not contains_met(history, window):
                ok = False
        if not ok:
            return False
        return all(holds(key, test) for key, test in self.goals)


def contains_met(history, window):
    """Whether a contains is met: surely where its fluent holds over a piece
    of the window of positive length (for a length, unbroken for that long);
    where it holds at an instant alone (before or after the effects of an
    event time at the window's edge) the verdict is left open."""
    low, high, low_closed, high_closed, key, test, length = window
    sure = maybe = False
    run = Fraction(0)
    longest = Fraction(0)
    for i, (t, before, after) in enumerate(history):
        following = history[i + 1][0] if i + 1 < len(history) else None
        inside = low < t < high or (t == low and low_closed) or (t == high and high_closed)
        if inside and (test_value(before.get(key, False), test)):
            maybe = True
        piece_low, piece_high = max(t, low), min(following, high) if following else t
        if piece_high > piece_low:
            if test_value(after.get(key, False), test):
                sure = maybe = True
                run += piece_high - piece_low
                longest = max(longest, run)
            else:
                run = Fraction(0)
        elif (low <= t < high or t == high and high_closed) and \
                test_value(after.get(key, False), test):
            # The state after the effects of an instant: in force when the
            # window closes, or only at its opening.
            maybe = True
    if length:
        if abs(longest - length) < CLOSE:
            raise Undecided("a contains run as long as its length")
        return longest >= length
    if sure != maybe:
        raise Undecided("a contains met at an instant alone")
    return sure


def contradicts_itself(problem, text):
    """Whether a step gives one fluent both values at one time: invalid
    here, while PDDL applies what a happening deletes before what it adds."""
    if not hasattr(problem, "actions"):
        return False
    try:
        steps = parse_steps(text)
    except Undecided:
        return False
    actions = {a["name"]: a for a in problem.actions}
    for _, name, args, _ in steps:
        action = actions.get(name[len("action_"):] if name.startswith("action_") and
                             name not in actions else name)
        if action is None or len(args) != len(action["params"]):
            continue
        binding = {p: arg for (p, _), arg in zip(action["params"], args)}
        given = {}
        try:
            parts = action_parts(problem, action, problem.language)
        except Undecided:
            continue
        for kind, timing, key, *rest in parts:
            if kind != "eff" or rest[0][0] != "const":
                continue
            timing = "start" if timing == "untimed" else timing
            given.setdefault((repr(timing), ground(key, binding)), set()).add(rest[0][1])
        if any(len(values) > 1 for values in given.values()):
            return True
    return False


def plan_meaning(problem, text, count=True):
    """True where the plan is valid by the problem's meaning, False where it
    is not, None where the problem or plan is not judged (counted with its
    reason unless `count` is false)."""
    verdicts = plan_readings(problem, text, count)
    if verdicts is None:
        return None
    if len(set(verdicts.values())) > 1:
        if count:
            not_judged("the readings left open disagree")
        return None
    return next(iter(verdicts.values()))


def open_reason(problem, text):
    """Why the plan is not judged, or None."""
    try:
        plan_readings(problem, text, count=False, raise_open=True)
    except Undecided as why:
        return str(why)
    return None


def plan_readings(problem, text, count=True, raise_open=False):
    """The verdict under each reading the problem leaves open (None where
    the plan is not judged under one of them)."""
    if not hasattr(problem, "actions"):
        return None
    try:
        steps = parse_steps(text)
        bounds, extra_init, statements = problem_statements(problem)
    except Undecided as why:
        if count:
            not_judged(str(why))
        return None
    # PDDL's functions have no bounds.
    bounds = {} if problem.language == "pddl" else dict(BOUNDS, **bounds)
    actions = {a["name"]: a for a in problem.actions}
    types = dict(problem.objects)
    pddl = problem.language == "pddl"
    readings = itertools.product(["start", "overall"] if pddl else ["start"],
                                 ["start", "end"] if pddl else ["start"],
                                 [True, False] if pddl else [True],
                                 ["low", "high"] if problem.uses("uncertain-duration") else ["high"])
    verdicts = {}
    for reading in readings:
        try:
            verdicts[reading] = simulate(problem, steps, actions, types, reading, bounds,
                                         extra_init, statements)
        except Invalid:
            verdicts[reading] = False
        except Undecided as why:
            if raise_open:
                raise
            if count:
                not_judged(str(why))
            return None
    return verdicts


def simulate(problem, steps, actions, types, reading, bounds, extra_init, statements):
    sim = Simulation(problem, reading, bounds)
    plan_end = Fraction(0)
    for index, (start, name, args, duration) in enumerate(steps):
        binding = {}
        if "." in name:
            # A member action of the nested type: owner.mark().
            owner, member = name.split(".", 1)
            if not problem.member or member != "mark" or \
                    types.get(owner) not in problem.subtypes_of("obj"):
                raise Undecided(f"no action {name}")
            if args or start < 0 or duration != 1:
                return False
            sim.step(index, start, Problem_member, {"owner": owner}, duration,
                     member_parts(problem))
            plan_end = max(plan_end, start + duration)
            continue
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
        if action.get("by_function") is not None:
            # The duration is the function's value for the step's object; a
            # step whose object has none reads an unset value (and its guard,
            # where there is one, is false).
            value = action["by_function"]["values"].get(tuple(args))
            if value is None:
                return False
            fixed = Fraction(value)
            if duration != fixed:
                if abs(duration - fixed) <= TOLERANCE:
                    raise Undecided("a duration within the tolerance")
                return False
        elif action["instant"]:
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
        elif action.get("duration_values"):
            # Read from a constant of the step's object: its value.
            fixed = Fraction(action["duration_values"][tuple(args)])
            if duration != fixed:
                if abs(duration - fixed) <= TOLERANCE:
                    raise Undecided("a duration within the tolerance")
                return False
        else:
            fixed = Fraction(action["duration"])
            if duration != fixed:
                if abs(duration - fixed) <= TOLERANCE:
                    raise Undecided("a duration within the tolerance")
                return False
        binding = {p: arg for (p, _), arg in zip(params, args)}
        sim.step(index, start, action, binding, duration,
                 action_parts(problem, action, problem.language))
        plan_end = max(plan_end, start + duration)
    return sim.run(plan_end, extra_init, statements)


# The member action mark() as a step sees it: a fixed duration of 1.
Problem_member = {"name": "mark", "params": [], "duration": 1, "instant": False}
