"""The construct end-offset: ANML conditions and effects at a time before an
action's end (`[end - 1/2] f0;`, `[end - 1] g(x) := true;`) in actions of
every duration form: fixed, uncertain (`duration :in [1, 3]`, the offset
then counted from an end that may come anywhere in the range), read from a
fluent or from a constant. The offset is at most half the shortest duration
the action may take, so that the point lies inside it."""
from fractions import Fraction

from .durations import anml_number

CONSTRUCTS = ["end-offset"]
ANML_ONLY = {"end-offset"}


def shortest(problem, action):
    """The shortest duration the action may take, None for one without a
    duration."""
    if action["instant"]:
        return None
    if action.get("duration_fluent"):
        return Fraction(1)  # spd is an integer [1, 3]
    if action["duration"] is None:
        return Fraction(action["bounds"][0])
    return Fraction(action["duration"])  # a constant read gives this or more


def draw(problem, rng):
    if not problem.uses("end-offset"):
        return
    for action in problem.actions:
        low = shortest(problem, action)
        if low is None or action["name"] == "haunt" or rng.random() >= 0.6:
            continue
        offset = low / 2 if rng.random() < 0.5 or low < 2 else Fraction(1)
        # The generator's own atom picker, drawing from this module's rng.
        kept, problem.rng = problem.rng, rng
        try:
            atom = problem.random_atom(action["params"])
        finally:
            problem.rng = kept
        text = problem.anml_args(atom.anml())
        when = f"[end - {anml_number(offset)}]"
        if rng.random() < 0.5:
            negated = problem.uses("negative-condition") and rng.random() < 0.3
            action["extra"].append(f"{when} {'not ' if negated else ''}{text};")
        else:
            value = "true" if rng.random() < 0.7 else "false"
            action["extra"].append(f"{when} {text} := {value};")
