"""Bounded integer counters that actions raise or lower, read by the
condition of the one action that reaches the goal: every planner under each
of its heuristics finds a plan, which the validator accepts. A relaxation
that treats a numeric condition as out of reach would answer no plan."""
import pytest

from planner_answers import check_read_back

HEURISTICS = {"RUzidoz": ("hadd", "hff", "hmax", "hlandmarks", "blind"),
              "FTP": ("hadd", "hff", "hmax", "hlandmarks", "hsize", "blind")}
PLANNERS = ([f"RUzidoz {h}" for h in HEURISTICS["RUzidoz"]] + ["IW"] +
            [f"FTP {h}" for h in HEURISTICS["FTP"]])


def counter(bounds, start, step, condition):
    return (f"fluent integer[{bounds}] level;\nfluent boolean g;\n"
            f"action act1() {{ duration := 2; [end] level := level {step}; }};\n"
            f"action act2() {{ duration := 1; [start] {condition}; [end] g := true; }};\n"
            f"[start] level := {start};\n[start] g := false;\n[end] g;\n")


TWO_COUNTERS = """fluent integer[0, 4] a;
fluent integer[0, 4] b;
fluent boolean g;
action up_a() { duration := 1; [end] a := a + 1; };
action down_b() { duration := 3; [end] b := b - 1; };
action act2() { duration := 1; [start] a >= 2 and b <= 2; [end] g := true; };
[start] a := 0;
[start] b := 3;
[start] g := false;
[end] g;
"""
# The goal itself is numeric, and only an action whose condition is numeric
# opens the way to the counter.
NUMERIC_GOAL = """fluent integer[0, 6] level;
fluent integer[0, 3] key;
action turn() { duration := 1; [end] key := 1; };
action act1() { duration := 2; [start] key == 1; [end] level := level + 1; };
[start] level := 0;
[start] key := 0;
[end] level >= 2;
"""

CASES = [
    ("raised once", counter("0, 6", 0, "+ 1", "level >= 1")),
    ("raised from below zero", counter("-3, 3", -3, "+ 1", "level >= 2")),
    ("raised to a value", counter("0, 6", 0, "+ 1", "level == 3")),
    ("raised by two", counter("0, 9", 1, "+ 2", "level > 4")),
    ("lowered", counter("0, 6", 4, "- 1", "level <= 1")),
    ("two counters", TWO_COUNTERS),
    ("a numeric goal", NUMERIC_GOAL),
]


@pytest.mark.parametrize("planner", PLANNERS)
@pytest.mark.parametrize("text", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_counters_read_by_a_condition_are_planned(m, env, read_anml, tmp_path, text, planner):
    problem = read_anml(text)
    planner, _, heuristic = planner.partition(" ")
    if planner == "RUzidoz":
        m.ruvex_env_set_string_option(env, "ruzidoz-heuristic", heuristic)
        found = m._ruvex_do_ruzidoz_planning(problem)
    elif planner == "IW":
        found = m.ruvex_do_iw_planning(problem)
    else:
        m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
        plan = m._ruvex_do_ftp_planning(problem)
    if planner != "FTP":
        assert m.ruvex_potplan_is_error(found) == 0
        plan = m.ruvex_ttplan_from_potplan(found)
        m.delete_ruvex_potplan(found)
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_read_back(m, problem, plan, tmp_path)
    m.delete_ruvex_ttplan(plan)
