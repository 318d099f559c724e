"""The SMT planner's optimal mode ranked by the problem's own metric.

With "smt-optimal" the plan returned is optimal for an action-cost or a
final-value metric among the plans the bound holds. Plans one change away
from it (a step left out, a step done once more after the plan's end) that
the validator accepts and that fit the bound must not rank before it. The
rank is computed from the generator's record of the problem (each action's
cost, each action's addition to the number "paid"), never from what the
project reads. A makespan is approached without being reached (no action
starts at 0), so it is not ranked here."""
import json
from fractions import Fraction

from .meaning import STEP

RANKED = ("minimize-action-cost", "minimize", "maximize")

# The line of a kept problem's notes that records its metric and what each
# action adds to it, so that a replay ranks plans as the first run did.
RECORD = "metric-record "


def ranked_actions(problem):
    """Each action's cost and addition to "paid", by name: from the
    generator's record, or from a kept problem's notes."""
    kept = getattr(problem, "ranked", None)
    if kept is not None:
        return kept
    return {a["name"]: {"cost": a.get("cost"), "paid": a.get("paid", 0)}
            for a in problem.actions}


def record_line(problem):
    """The notes' line recording the metric, or None without one."""
    chosen = getattr(problem, "metric", None)
    if not chosen:
        return None
    return RECORD + json.dumps({"metric": chosen, "actions": ranked_actions(problem)},
                               sort_keys=True) + "\n"


def read_record(line):
    """(metric, ranked actions) from a line record_line wrote."""
    record = json.loads(line[len(RECORD):])
    return record["metric"], record["actions"]


def steps_of(text):
    """(start, name, duration) of each step, None where a line is not read."""
    steps = []
    for line in text.splitlines():
        if not line.strip():
            continue
        match = STEP.match(line)
        if match is None:
            return None
        start, name, _, duration = match.groups()
        steps.append((Fraction(start.strip()), name,
                      Fraction(duration.strip()) if duration is not None else Fraction(0)))
    return steps


def plan_value(problem, text):
    """The metric's value of a plan, None where it is not ranked here."""
    chosen = getattr(problem, "metric", None)
    if not chosen or chosen["kind"] not in RANKED:
        return None
    steps = steps_of(text)
    if steps is None:
        return None
    actions = ranked_actions(problem)
    total = Fraction(0)
    for _, name, _ in steps:
        action = actions.get(name)
        if action is None:
            return None  # a member action, named as the flattened problem names it
        if chosen["kind"] == "minimize-action-cost":
            cost = action.get("cost")
            total += chosen["default"] if cost is None else cost
        else:
            total += action.get("paid") or 0
    return total


def neighbours(text):
    """The plans one change away: each step left out, and each step done
    again half a unit after the plan's end."""
    lines = [line for line in text.splitlines() if line.strip()]
    steps = steps_of(text)
    if not steps:
        return []
    end = max(start + duration for start, _, duration in steps)
    out = []
    for i in range(len(lines)):
        out.append("".join(line + "\n" for j, line in enumerate(lines) if j != i))
        again = f"{end + Fraction(1, 2)}:{lines[i].split(':', 1)[1]}"
        out.append("".join(line + "\n" for line in lines + [again]))
    return [t for t in out if t.strip()]


def optimality_flags(problem, answer, smt_bound, check):
    """Flags (flag, planner, detail) where a plan near the optimal mode's
    plan `answer` validates, fits the bound and ranks before it. `check`
    validates a plan text against the problem."""
    if answer.get("status") != "plan" or not answer.get("valid") or "text" not in answer:
        return []
    chosen = getattr(problem, "metric", None)
    found = plan_value(problem, answer["text"])
    if found is None:
        return []
    per_step = 3 if problem.uses("uncertain-duration") else 2
    for text in neighbours(answer["text"]):
        value = plan_value(problem, text)
        steps = steps_of(text)
        if value is None or not (per_step * len(steps) + 2 < smt_bound):
            continue
        better = value > found if chosen["kind"] == "maximize" else value < found
        if better and check(text):
            return [("not-optimal", "SMT",
                     f"{chosen['kind']}: the optimal mode's plan has {found}, a valid plan "
                     f"within the bound has {value}: {answer['text'].strip()} | "
                     f"{text.strip()}")]
    return []
