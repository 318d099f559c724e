"""The feature compiler and the plan validator through the module."""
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
