"""A whole problem built from Python and printed as ANML."""
import pytest

import pyruvex

ROBOT_ANML = (
    "constant integer [0, 10] speed(robot r);\n"
    "\n"
    "fluent boolean ready(robot r);\n"
    "\n"
    "type robot;\n"
    "\n"
    "action go(robot r) {\n"
    "[start] ready(r);\n"
    "[end] (ready(r) := false);\n"
    "};\n"
    "\n"
    "instance robot r1;\n"
    "instance robot r2;\n"
    "\n"
    "speed(r1) := 5;\n"
    "\n"
    "[end] ready(r1);\n"
)


def build_robot(m, env):
    robot = m.ruvex_user_type_new(env, "robot")
    r1 = m.ruvex_instance_new(env, "r1", robot)
    r2 = m.ruvex_instance_new(env, "r2", robot)
    r1_ref = m.ruvex_expr_make_instance_reference(env, r1)
    speeds = m.ruvex_function_value_new()
    assert m._ruvex_function_value_add_assignment(
        speeds, [r1_ref], 1, m.ruvex_expr_make_integer_constant(env, 5)) == 0
    speed = m._ruvex_constant_new(env, "speed", m.ruvex_integer_type_lub(env, 0, 10), [], 0,
                                  [m.ruvex_parameter_new("r", robot)], 1, speeds)
    ready = m._ruvex_fluent_new(env, "ready", m.ruvex_boolean_type(env), [], 0,
                                [m.ruvex_parameter_new("r", robot)], 1)
    go_r = m.ruvex_parameter_new("r", robot)
    ready_of_r = m._ruvex_expr_make_fluent_reference(
        env, ready, (m.ruvex_expr_make_parameter_reference(env, go_r),), 1)
    at_start = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_start_anchor(env))
    at_end = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_end_anchor(env))
    body = [
        m.ruvex_expr_make_temporal_expression(env, at_start, ready_of_r),
        m.ruvex_expr_make_temporal_expression(
            env, at_end, m.ruvex_expr_make_assign(env, ready_of_r, m.ruvex_expr_make_false(env))),
    ]
    go = m._ruvex_action_new(env, "go", [], 0, [go_r], 1, body, 2, [], 0)
    goal = m.ruvex_expr_make_temporal_expression(
        env, at_end, m._ruvex_expr_make_fluent_reference(env, ready, [r1_ref], 1))
    return m._ruvex_problem_new(env, [go], 1, [ready], 1, [speed], 1, [r2, r1], 2,
                                [robot], 1, [goal], 1)


def test_robot_problem_prints_as_anml(m, env):
    problem = build_robot(m, env)
    assert m.ruvex_problem_is_error(problem) == 0
    assert m.ruvex_problem_get_anml(problem) == ROBOT_ANML
    assert m.ruvex_problem_is_flat(problem) == 1

    names = []
    it = m._ruvex_problem_get_instances(problem)
    while True:
        instance = m.ruvex_instance_iter_next(it)
        if m.ruvex_instance_is_error(instance):
            break
        names.append(m.ruvex_instance_get_name(instance))
    assert names == ["r1", "r2"]


def test_refused_build_raises_the_planner_message(m, env):
    number = m.ruvex_expr_make_integer_constant(env, 1)
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_expr_make_and(env, number, m.ruvex_expr_make_true(env))
    assert str(info.value).startswith("TypeCheckingError")
