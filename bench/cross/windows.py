"""The construct problem-window: conditions of the problem at a time and over
windows of time, beside its goals at the end.

An ANML problem asks one to three atoms to hold at a time (`[2] f0;`), over
a window of times closed or open at an end (`[1, 3] f0;`, `(1, 4] f0;`),
from the start up to a time (`[start, 2] f0;`) or from a time after the
start to the end (`[start + 1, end] f0;`), each atom true or, with
negative-condition, false. PDDL has no such conditions. FTP and the SMT
planner plan them; RUzidoz and IW refuse them by name, reading the
problem's conditions at the end of the plan only."""
from fractions import Fraction

CONSTRUCTS = ["problem-window"]
ANML_ONLY = {"problem-window"}
TIMES = [1, 2, 3, Fraction(5, 2)]


def anml_time(t):
    t = Fraction(t)
    return str(t.numerator) if t.denominator == 1 else f"{t.numerator}/{t.denominator}"


def draw(problem, rng):
    """Adds the problem's conditions in time to its ANML statements
    (problem.extra_anml) and keeps them as problem.windows: (opening,
    lower, upper, closing, atom, positive), lower and upper "start", "end",
    "start + k" or a time."""
    problem.windows = []
    if not problem.uses("problem-window"):
        return
    atoms = problem.ground_atoms()
    for _ in range(rng.randint(1, 3)):
        atom = rng.choice(atoms)
        positive = not (problem.uses("negative-condition") and rng.random() < 0.3)
        kind = rng.choice(["instant", "instant", "closed", "open", "from-start", "to-end"])
        low, high = sorted(rng.sample(TIMES, 2))
        if kind == "instant":
            window = ("[", anml_time(low), None, "]")
        elif kind == "closed":
            window = ("[", anml_time(low), anml_time(high), "]")
        elif kind == "open":
            window = (rng.choice(["(", "["]), anml_time(low), anml_time(high),
                      rng.choice([")", "]"]))
            if window[0] == "[" and window[3] == "]":
                window = ("(", window[1], window[2], window[3])
        elif kind == "from-start":
            window = ("[", "start", anml_time(high), "]")
        else:
            window = ("[", f"start + {rng.randint(1, 2)}", "end", "]")
        problem.windows.append(window + (atom, positive))
        problem.extra_anml.append(statement(problem.windows[-1]))


def statement(window):
    """The ANML statement of a record of problem.windows."""
    opening, lower, upper, closing, atom, positive = window
    inside = lower if upper is None else f"{lower}, {upper}"
    text = atom.anml() if positive else f"not {atom.anml()}"
    return f"{opening}{inside}{closing} {text};"
