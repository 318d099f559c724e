"""The construct duration-constant: ANML durations read from a constant of
the action's object (`duration := dur_act0(x);` with `constant float
dur_act0(obj p);` given a value per object), ANML's form of PDDL's
durations given by a function no action changes.

Each value is the action's drawn duration or longer, so that the time
points the action's other parts name ([end - 1], [start + 1]) stay inside
it."""
from fractions import Fraction

CONSTRUCTS = ["duration-constant"]
ANML_ONLY = {"duration-constant"}


def anml_number(value):
    value = Fraction(value)
    return str(value.numerator) if value.denominator == 1 else \
        f"{value.numerator}/{value.denominator}"


def draw(problem, rng):
    """Gives some actions of a fixed duration a constant to read it from:
    the action's record keeps the values (action["duration_values"], by the
    tuple of the object's name, () without a parameter)."""
    if not problem.uses("duration-constant"):
        return
    fixed = [a for a in problem.actions
             if not a["instant"] and a["duration"] is not None and a["by_function"] is None and
             not a.get("duration_fluent") and len(a["params"]) <= 1 and
             (not a["params"] or problem.exactly(a["params"][0][1]))]
    for action in fixed:
        if rng.random() >= 0.6:
            continue
        name = f"dur_{action['name']}"
        if action["params"]:
            keys = [(o,) for o in problem.exactly(action["params"][0][1])]
            action["duration_constant"] = f"{name}({action['params'][0][0]})"
        else:
            keys = [()]
            action["duration_constant"] = name
        action["duration_values"] = {
            key: action["duration"] + rng.choice([0, 0, 1, Fraction(1, 2)]) for key in keys}
        problem.extra_anml += statements(action)


def statements(action):
    """The ANML statements declaring and giving the action's constant."""
    values = action.get("duration_values")
    if not values:
        return []
    name = f"dur_{action['name']}"
    if action["params"]:
        out = [f"constant float {name}({action['params'][0][1]} p);"]
    else:
        out = [f"constant float {name};"]
    for key, value in values.items():
        out.append(f"{name}({key[0]}) := {anml_number(value)};" if key else
                   f"{name} := {anml_number(value)};")
    return out
