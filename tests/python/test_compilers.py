"""The feature compiler and the plan validator through the module."""
import pytest

import pyruvex


def uncertain_problem(m, env):
    ints = m.ruvex_integer_type_lub(env, 0, 9)
    f = m._ruvex_fluent_new(env, "f", ints, [], 0, [], 0)
    f_ref = m._ruvex_expr_make_fluent_reference(env, f, [], 0)
    duration = m.ruvex_expr_make_in_assign(
        env, m.ruvex_expr_make_duration_anchor(env),
        m.ruvex_expr_make_closed_interval(env, m.ruvex_expr_make_integer_constant(env, 2),
                                          m.ruvex_expr_make_integer_constant(env, 5)))
    at_end = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_end_anchor(env))
    effect = m.ruvex_expr_make_temporal_expression(
        env, at_end, m.ruvex_expr_make_assign(env, f_ref, m.ruvex_expr_make_integer_constant(env, 1)))
    a = m._ruvex_action_new(env, "a", [], 0, [], 0, [duration, effect], 2, [], 0)
    return m._ruvex_problem_new(env, [a], 1, [f], 1, [], 0, [], 0, [], 0, [], 0)


def test_temporal_uncertainty_compiler_gives_sigma_fluent_and_fixed_duration(m, env):
    problem = uncertain_problem(m, env)
    assert m.ruvex_problem_has_temporal_uncertainty(problem) == 1
    compiled = m.ruvex_problem_temporal_uncertainty_compiler(problem)
    assert m.ruvex_problem_has_temporal_uncertainty(compiled) == 0
    text = m.ruvex_problem_get_anml(compiled)
    assert "f_sigma" in text
    # The input problem is unchanged.
    assert "f_sigma" not in m.ruvex_problem_get_anml(problem)


def test_validate_answers_one_for_a_valid_plan_and_zero_for_an_invalid_one(m, env):
    ints = m.ruvex_integer_type_lub(env, 0, 9)
    f = m._ruvex_fluent_new(env, "f", ints, [], 0, [], 0)
    f_ref = m._ruvex_expr_make_fluent_reference(env, f, [], 0)
    at_start = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_start_anchor(env))
    at_end = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_end_anchor(env))
    init = m.ruvex_expr_make_temporal_expression(
        env, at_start, m.ruvex_expr_make_assign(env, f_ref, m.ruvex_expr_make_integer_constant(env, 0)))
    goal = m.ruvex_expr_make_temporal_expression(
        env, at_end, m.ruvex_expr_make_equals(env, f_ref, m.ruvex_expr_make_integer_constant(env, 0)))
    holds = m._ruvex_problem_new(env, [], 0, [f], 1, [], 0, [], 0, [], 0, [init, goal], 2)
    assert m.ruvex_ttplan_validate(holds, m.ruvex_ttplan_new(env)) == 1
    broken = m.ruvex_expr_make_temporal_expression(
        env, at_end, m.ruvex_expr_make_equals(env, f_ref, m.ruvex_expr_make_integer_constant(env, 1)))
    fails = m._ruvex_problem_new(env, [], 0, [f], 1, [], 0, [], 0, [], 0, [init, broken], 2)
    assert m.ruvex_ttplan_validate(fails, m.ruvex_ttplan_new(env)) == 0


# Each row: the problem, a plan and the validator's answer.
EMPTY_WINDOW = """fluent boolean g; fluent boolean done;
action a() { duration := %s; [start + 1, end] g; [end] done := true; };
[start] { g := false; done := false; };
[end] done;
"""
SAME_END = """fluent boolean f0; fluent boolean g;
action long() { duration := 5/3; (start, end) (not f0); [end] g := true; };
action short() { duration := 1/3; [end] f0 := true; };
[start] { f0 := false; g := false; };
[end] { f0; g; };
"""
VALIDATED = [
    # A window the step's duration leaves empty constrains nothing.
    ("an empty window", EMPTY_WINDOW % "1/7", "0: a() [1/7]\n", 1),
    ("the same window, not empty", EMPTY_WINDOW % "2", "0: a() [2]\n", 0),
    # The short step ends at 5/3, when the long one's open window closes: a
    # start on the time grid (4/3 as 1.33333) does not move its end before.
    ("an effect when an open window ends", SAME_END,
     "0: long() [5/3]\n4/3: short() [1/3]\n", 1),
    ("an effect inside the window", SAME_END, "0: long() [5/3]\n1: short() [1/3]\n", 0),
]


@pytest.mark.parametrize("name,text,plan,valid", VALIDATED, ids=[c[0] for c in VALIDATED])
def test_the_validator_reads_windows_at_the_steps_exact_times(m, env, read_anml, tmp_path, name,
                                                              text, plan, valid):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    problem = read_anml(text)
    path = tmp_path / "plan.txt"
    path.write_text(plan)
    steps = m.ruvex_parse_ttplan(problem, str(path))
    assert m.ruvex_ttplan_validate(problem, steps) == valid
