"""The construct metric: a problem that states what its plans are ranked by.

An ANML problem states one of the metrics the reader keeps: the makespan,
the cost of its actions (some with a cost of their own, the others the
metric's default), or the final value of a number the actions add to,
minimised or maximised. A PDDL problem states `(:metric minimize
(total-time))`, which the reader reads and drops: a PDDL problem is planned
as without it. RUzidoz, IW and FTP refuse an ANML problem with a metric by
name; the SMT planner plans it, optimally with "smt-optimal"."""

CONSTRUCTS = ["metric"]
ANML_ONLY = set()
ANML_KINDS = ["minimize-makespan", "minimize-action-cost", "minimize", "maximize"]
# The kinds a PDDL problem can state: the reader reads no other metric.
PDDL_KINDS = ["minimize-makespan"]
KINDS = ANML_KINDS


def draw(problem, rng):
    """Draws the problem's metric (kept as problem.metric, None without
    one) and what it needs: costs of actions, or the number whose final
    value is ranked (fluent "paid", added to at the end of some actions)."""
    problem.metric = None
    if not problem.uses("metric"):
        return
    # A PDDL problem states the makespan: the ANML kinds beside it are drawn
    # more often, so that each meets the others about as often.
    kind = rng.choice(ANML_KINDS[1:] + ANML_KINDS if problem.language == "anml" else
                      PDDL_KINDS)
    problem.metric = {"kind": kind}
    if kind == "minimize-action-cost":
        problem.metric["default"] = rng.randint(0, 3)
        problem.metric["member"] = rng.randint(0, 4)
        for action in problem.actions:
            if rng.random() < 0.5:
                action["cost"] = rng.randint(0, 4)
    elif kind in ("minimize", "maximize"):
        payers = [a for a in problem.actions if rng.random() < 0.6] or problem.actions[:1]
        for action in payers:
            action["paid"] = rng.randint(1, 3)
            action["extra"] += action_statements(action)
        problem.extra_anml += ["fluent float [0.0, 9.0] paid;", "[start] paid := 0.0;"]
        problem.metric["payers"] = len(payers)
    if problem.language == "anml":
        problem.extra_anml.append(anml_metric(problem.metric))


# The range of the number "paid", which starts at 0.
PAID = (0, 9)


def action_statements(action):
    """The ANML statements by which an action adds to "paid": a bound read
    at its start first keeps the number inside its range."""
    amount = action.get("paid")
    if amount is None:
        return []
    end = "" if action["instant"] else "[end] "
    return [f"[start] paid <= {PAID[1] - amount}.0;", f"{end}paid := paid + {amount}.0;"]


def problem_statements(problem):
    """The ANML statements of the problem the metric brings."""
    chosen = getattr(problem, "metric", None)
    if not chosen or problem.language != "anml":
        return []
    out = []
    if chosen["kind"] in ("minimize", "maximize"):
        out += ["fluent float [0.0, 9.0] paid;", "[start] paid := 0.0;"]
    return out + [anml_metric(chosen)]


def anml_metric(chosen):
    kind = chosen["kind"]
    if kind == "minimize-makespan":
        return ':: ("metric", "minimize-makespan");'
    if kind == "minimize-action-cost":
        return f':: ("metric", "minimize-action-cost", {chosen["default"]});'
    return f':: ("metric", "{kind}", paid);'


def cost_annotation(action):
    """An ANML action's own cost, written after its parameters."""
    return f' :: ("cost", {action["cost"]})' if action.get("cost") is not None else ""


def member_cost(problem):
    """The cost of the member action of the nested type: an action of a user
    type takes no default from the metric, and the reader refuses one left
    without a cost of its own."""
    chosen = getattr(problem, "metric", None)
    if not chosen or chosen["kind"] != "minimize-action-cost":
        return ""
    return f' :: ("cost", {chosen["member"]})'


def pddl_metric(problem):
    if getattr(problem, "metric", None) is None:
        return ""
    return "\n  (:metric minimize (total-time))"


def kind_of(problem):
    """The metric the problem states, "none" without one."""
    chosen = getattr(problem, "metric", None)
    return chosen["kind"] if chosen else "none"
