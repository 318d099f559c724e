"""Handles stay usable after their environment's handle is deleted: every
object made in an environment keeps it alive, a plan keeps its problem alive,
and a heuristic may delete the environment during a search. Run with the
module built with AddressSanitizer, a read of freed memory fails the run."""
import os

import pytest

import pyruvex

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEPOTS = os.path.join(TOP, "examples", "depots.anml")


def texts_of(m, iterator, next_method):
    texts = []
    while True:
        e = getattr(m, next_method)(iterator)
        if m.ruvex_expr_is_error(e):
            return texts
        texts.append(m.ruvex_expr_get_anml(e))


def test_problem_expressions_iterators_and_plans_outlive_the_environment(m, tmp_path):
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, DEPOTS)
    expressions = m._ruvex_problem_get_expressions(problem)
    first = m.ruvex_expr_iter_next(expressions)
    plan = m._ruvex_do_ruzidoz_planning(problem)
    m.delete_ruvex_env(env)

    assert m.ruvex_expr_get_anml(first)
    assert texts_of(m, expressions, "ruvex_expr_iter_next")
    grounded = m.ruvex_problem_ground(problem, 1, 1)
    assert "drive" in m.ruvex_problem_get_anml(grounded)
    plan_file = tmp_path / "plan.txt"
    plan_file.write_text("0: drive(north, east) [1]\n")
    read = m.ruvex_parse_ttplan(problem, str(plan_file))
    assert "drive(north, east)" in m.ruvex_ttplan_get_string(read)
    assert "Steps to execute" in m.ruvex_potplan_get_string(plan)
    # The environment of a deleted handle is not reachable any more.
    with pytest.raises(ValueError, match="invalid null reference"):
        m.ruvex_env_get_warnings_num(env)


def test_planner_plan_and_its_conversion_outlive_problem_and_environment(m):
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, DEPOTS)
    plan = m._ruvex_do_ruzidoz_planning(problem)
    timed = m.ruvex_ttplan_from_potplan(plan)
    m.delete_ruvex_problem(problem)
    m.delete_ruvex_env(env)
    assert "unload(c1, south)" in m.ruvex_potplan_get_string(plan)
    assert "unload(c1, south)" in m.ruvex_ttplan_get_string(timed)


def test_heuristic_may_delete_the_environment_during_the_search(m):
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, DEPOTS)
    calls = []

    def doom(state, interpretation):
        if not calls:
            m.delete_ruvex_problem(problem)
            m.delete_ruvex_env(env)
        calls.append(1)
        return 0.0

    plan = m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, doom)
    assert len(calls) > 1
    assert "unload(c1, south)" in m.ruvex_potplan_get_string(plan)
