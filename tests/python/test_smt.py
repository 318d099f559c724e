"""The SMT planner from Python: a plan of actions that must overlap, checked by
the validator and kept after its problem is gone, and no plan without an
error."""
import os
import re
from fractions import Fraction

import pytest

import pyruvex
from test_ftp import TOP, anml_problem

OVERLAP = """
fluent boolean light; fluent boolean fixed;
action strike() { duration := 5; [start] light := true; [end] light := false; };
action mend() { duration := 2; [start, end] light; [end] fixed := true; };
[start] { light := false; fixed := false; };
[end] fixed;
"""

UNSOLVABLE = """
fluent boolean p; fluent boolean q;
action a() { duration := 1; [start] q; [end] p := true; };
[start] { p := false; q := false; };
[end] p;
"""


def test_overlapping_actions_get_a_valid_plan_that_outlives_its_problem(m, env, tmp_path):
    problem = anml_problem(m, env, tmp_path, OVERLAP)
    plan = m.ruvex_do_smt_planning(problem, 10)
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    m.delete_ruvex_problem(problem)
    text = m.ruvex_ttplan_get_string(plan)
    assert text.index("strike") < text.index("mend")


def test_no_plan_is_none_without_an_error(m, env, tmp_path):
    for text, bound in ((UNSOLVABLE, 6), (OVERLAP, 4)):
        problem = anml_problem(m, env, tmp_path, text)
        plan = m.ruvex_do_smt_planning(problem, bound)
        assert m.ruvex_ttplan_is_error(plan) == 1


def test_the_optimal_mode_gives_a_valid_plan_and_no_plan_without_an_error(m, env, tmp_path):
    assert m.ruvex_env_set_boolean_option(env, "smt-optimal", 1) == 0
    makespan = ':: ("metric", "minimize-makespan");\n'
    problem = anml_problem(m, env, tmp_path, OVERLAP + makespan)
    plan = m.ruvex_do_smt_planning(problem, 10)
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    problem = anml_problem(m, env, tmp_path, UNSOLVABLE + makespan)
    assert m.ruvex_ttplan_is_error(m.ruvex_do_smt_planning(problem, 10)) == 1


# What the SMT planner refuses, in the order the README's "What it does not
# do" lists the messages, each with a problem that has it and nothing else
# in the way.
def _with(condition="", effect="", fluents="fluent integer [0, 10] n; fluent float [0.0, 9.0] v;"):
    return (f"{fluents}\nfluent boolean p;\n"
            f"action a() {{ duration := 1; {condition} {effect} [end] p := true; }};\n"
            "[start] { n := 5; v := 4.0; p := false; };\n[end] p;\n")


REFUSED = [
    _with(effect="[end] n :+= 1;"),
    _with(effect="[end] n :-= 1;"),
    _with(condition="[start] sqrt(v, 2) > 1.0;"),
    _with(effect="[start, end] v :+= #t;"),
]

# Planned all the same: quantifiers and sets are compiled away, and a
# parameter of a type without bounds is encoded like any other.
PLANNED = [
    "type t; instance t x, y; fluent boolean done(t o);\n"
    "action a(t o) { duration := 1; [end] done(o) := true; };\n"
    "[start] { done(x) := false; done(y) := false; };\n"
    "goal [end] forall(t z) { done(z); };\n",
    "type t; instance t x, y; fluent set(t) s; fluent boolean p;\n"
    "action a() { duration := 1; [end] s := s union {y}; [end] p := true; };\n"
    "[start] { s := {x}; p := false; };\n[end] y in s;\n",
    "fluent integer n; fluent boolean p;\n"
    "action a(integer k) { duration := 1; [start] k > 3; [end] n := k; [end] p := true; };\n"
    "[start] { n := 0; p := false; };\n[end] p;\n",
]


def readme_refusals():
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## What it does not do\n")
    block = re.search(r"^ *```text\n(.*?)^ *```$", text[start:], re.S | re.M).group(1)
    return [line.strip() for line in block.splitlines()]


def test_refused_constructs_are_those_the_readme_lists(m, env, tmp_path):
    messages = readme_refusals()
    assert len(messages) == len(REFUSED)
    for text, message in zip(REFUSED, messages):
        problem = anml_problem(m, env, tmp_path, text)
        with pytest.raises(pyruvex.RuvexError) as raised:
            m.ruvex_do_smt_planning(problem, 6)
        assert str(raised.value) == message, text


@pytest.mark.parametrize("text", PLANNED)
def test_quantifiers_sets_and_unbounded_parameters_are_planned(m, env, tmp_path, text):
    problem = anml_problem(m, env, tmp_path, text)
    plan = m.ruvex_do_smt_planning(problem, 6)
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == 1


def test_an_untimed_condition_holds_at_the_start(m, env, tmp_path):
    # False at the start: no plan, and no error either.
    untimed = ("fluent boolean lit;\naction light() { duration := 1; [end] lit := true; };\n"
               "[start] lit := false;\nCONDITION\n[end] lit;\n")
    problem = anml_problem(m, env, tmp_path, untimed.replace("CONDITION", "lit;"))
    assert m.ruvex_ttplan_is_error(m.ruvex_do_smt_planning(problem, 6)) == 1
    problem = anml_problem(m, env, tmp_path, untimed.replace("CONDITION", "not lit;"))
    plan = m.ruvex_do_smt_planning(problem, 6)
    assert m.ruvex_ttplan_validate(problem, plan) == 1


def start_times(m, plan):
    it = m._ruvex_ttplan_get_steps(plan)
    starts = []
    while True:
        step = m.ruvex_ttplan_step_iter_next(it)
        if m.ruvex_ttplan_step_is_error(step):
            return starts
        starts.append(Fraction(m.ruvex_ttplan_step_get_start_time(step)))


def test_the_optimal_mode_drops_a_pddl_metric_and_approaches_a_makespan(m, tmp_path):
    folder = os.path.join(TOP, "tests", "planner", "languages", "data", "pddl", "refused")
    domain = os.path.join(folder, "domain.pddl")
    with open(os.path.join(folder, "problem.pddl")) as f:
        text = f.read()
    metric = tmp_path / "metric.pddl"
    metric.write_text(text[:text.rindex(")")] + "\n  (:metric minimize (total-time)))\n")
    alone = "fluent boolean p;\naction a() { duration := 5; [end] p := true; };\n" \
            "[start] p := false;\n[end] p;\n:: (\"metric\", \"minimize-makespan\");\n"
    starts = {}
    for optimal in (0, 1):
        env = m.ruvex_env_new()
        assert m.ruvex_env_set_boolean_option(env, "smt-optimal", optimal) == 0
        for kind in ("pddl", "anml"):
            problem = m.ruvex_parse_pddl(env, domain, str(metric)) if kind == "pddl" \
                else anml_problem(m, env, tmp_path, alone)
            plan = m.ruvex_do_smt_planning(problem, 8)
            assert m.ruvex_ttplan_validate(problem, plan) == 1
            starts[kind, optimal] = start_times(m, plan)
        m.delete_ruvex_env(env)
    # The PDDL metric is gone: the optimal mode finds the first plan again.
    assert starts["pddl", 1] == starts["pddl", 0]
    # The lone action starts after 0, within the planner's model epsilon of
    # it (1/100), earlier than in the first plan found.
    [first], [best] = starts["anml", 0], starts["anml", 1]
    assert 0 < best <= Fraction(1, 100) and best < first


MAKESPAN = ':: ("metric", "minimize-makespan");\n'
# Makespan problems where the optimum of a horizon can leave the plan to the
# abstract step at every horizon: a timed literal the plan must wait for, and
# an action that must run inside another. (name, ANML problem, the bounds,
# the optimal plan's makespan range [low, high))
OPTIMAL_CASES = [
    ("an action inside the window two timed literals open",
     "fluent boolean o; fluent boolean u;\n"
     "action use() { duration := 5/2; [start, end] o; [end] u := true; };\n"
     "[start] { o := false; u := false; };\n[1] o := true; [351/100] o := false;\n[end] u;\n",
     (13, 20), Fraction(351, 100), Fraction(352, 100)),
    ("an action inside another from one after its start",
     "fluent boolean done; fluent boolean h;\n"
     "action hold() { duration := 4; [start] h := true; [end] h := false; };\n"
     "action work() { duration := 1; [start + 1, end] h; [end] done := true; };\n"
     "[start] { h := false; done := false; };\n[end] done;\n",
     (8, 13), Fraction(4), Fraction(41, 10)),
    ("an action inside another that needs a third first",
     "fluent boolean done; fluent boolean h; fluent boolean ready;\n"
     "action prep() { duration := 2; [end] ready := true; };\n"
     "action hold() { duration := 4; [start] ready; [start] h := true; [end] h := false; };\n"
     "action work() { duration := 1; [all] h; [end] done := true; };\n"
     "[start] { h := false; done := false; ready := false; };\n[end] done;\n",
     (10, 13), Fraction(6), Fraction(61, 10)),
]


def plan_end(text):
    """The latest end of a step of the plan's exact text."""
    ends = []
    for line in text.splitlines():
        start, duration = re.match(r"(\S+): .* \[(\S+)\]$", line).groups()
        ends.append(Fraction(start) + Fraction(duration))
    return max(ends)


@pytest.mark.parametrize("name,text,bounds,low,high", OPTIMAL_CASES,
                         ids=[c[0] for c in OPTIMAL_CASES])
def test_the_optimal_mode_plans_a_makespan_where_the_first_plan_exists(m, tmp_path, name, text,
                                                                      bounds, low, high):
    for bound in bounds:
        ends = {}
        for optimal in (0, 1):
            env = m.ruvex_env_new()
            assert m.ruvex_env_set_boolean_option(env, "smt-optimal", optimal) == 0
            assert m.ruvex_env_set_boolean_option(env, "rational-precision", 1) == 0
            problem = anml_problem(m, env, tmp_path, text + MAKESPAN)
            plan = m.ruvex_do_smt_planning(problem, bound)
            assert m.ruvex_ttplan_is_error(plan) == 0, (bound, optimal)
            assert m.ruvex_ttplan_validate(problem, plan) == 1
            ends[optimal] = plan_end(m.ruvex_ttplan_get_string(plan))
            m.delete_ruvex_ttplan(plan)
            m.delete_ruvex_env(env)
        assert low <= ends[1] < high and ends[1] <= ends[0], (bound, ends)
