"""Grounding, flattening and bounding a problem from Python."""
import pytest

import pyruvex


def _robots(m, env):
    """move(r, l) over robots r1, r2 and locations l1, l2, l3."""
    robot = m.ruvex_user_type_new(env, "Robot")
    location = m.ruvex_user_type_new(env, "Location")
    objects = [m.ruvex_instance_new(env, n, robot) for n in ("r1", "r2")]
    objects += [m.ruvex_instance_new(env, n, location) for n in ("l1", "l2", "l3")]
    at = m._ruvex_fluent_new(env, "at", m.ruvex_boolean_type(env), [], 0,
                             [m.ruvex_parameter_new("r", robot),
                              m.ruvex_parameter_new("l", location)], 2)
    r = m.ruvex_parameter_new("r", robot)
    l = m.ruvex_parameter_new("l", location)
    at_rl = m._ruvex_expr_make_fluent_reference(
        env, at, [m.ruvex_expr_make_parameter_reference(env, r),
                  m.ruvex_expr_make_parameter_reference(env, l)], 2)
    body = [m.ruvex_expr_make_not(env, at_rl),
            m.ruvex_expr_make_assign(env, at_rl, m.ruvex_expr_make_true(env))]
    move = m._ruvex_action_new(env, "move", [], 0, [r, l], 2, body, 2, [], 0)
    return m._ruvex_problem_new(env, [move], 1, [at], 1, [], 0, objects, len(objects),
                                [robot, location], 2, [], 0)


def _names(m, iterator, next_item, name_of, is_error):
    names = []
    item = next_item(iterator)
    while not is_error(item):
        names.append(name_of(item))
        item = next_item(iterator)
    return names


def _actions(m, problem):
    return _names(m, m._ruvex_problem_get_actions(problem), m.ruvex_action_iter_next,
                  m.ruvex_action_get_name, m.ruvex_action_is_error)


def _fluents(m, problem):
    return _names(m, m._ruvex_problem_get_fluents(problem), m.ruvex_fluent_iter_next,
                  m.ruvex_fluent_get_name, m.ruvex_fluent_is_error)


def test_ground_with_default_and_given_flags(m, env):
    problem = _robots(m, env)
    six = ["move_%d" % i for i in range(6)]
    plain = m.ruvex_problem_ground(problem)
    assert _actions(m, plain) == six
    assert _fluents(m, plain) == ["at"]
    everything = m.ruvex_problem_ground(problem, 1, 1)
    assert _fluents(m, everything) == ["at_%d" % i for i in range(6)]
    # Only 1 switches a flag on.
    assert _fluents(m, m.ruvex_problem_ground(problem, 2)) == ["at"]


def test_flatten_and_bound(m, env):
    problem = _robots(m, env)
    flat = m.ruvex_problem_flatten(problem)
    assert m.ruvex_problem_is_error(flat) == 0
    assert _actions(m, flat) == ["move"]
    bounded = m.ruvex_problem_bound(flat, flat)
    assert _actions(m, bounded) == ["move"]


def test_refusals_raise_the_planner_error(m, env):
    vehicle = m.ruvex_user_type_new(env, "Vehicle")
    m.ruvex_user_type_add_fluent(
        vehicle, m._ruvex_fluent_new(env, "speed", m.ruvex_boolean_type(env), [], 0, [], 0))
    structured = m._ruvex_problem_new(env, [], 0, [], 0, [], 0, [], 0, [vehicle], 1, [], 0)
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_problem_ground(structured)
    assert str(info.value) == (
        "InternalError: The grounding phase can be only applied to flattened models!")
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_problem_bound(structured, structured)
    assert str(info.value) == (
        "InternalError: The bounding phase can be only applied to flattened models!")
    with pytest.raises(TypeError):
        m.ruvex_problem_bound(structured)


NESTED_WITH_SET = """type obj with { fluent boolean tag; };
instance obj o1, o2;
fluent set(obj) bag;
action put() { duration := 1; [end] bag := bag union {o1}; };
[start] { bag := {}; o1.tag := false; o2.tag := false; };
[end] o1 in bag;
"""


def test_flattening_retypes_sets_of_a_flattened_type(m, env, read_anml):
    # The set holds the flattened type's objects: over the old type, which
    # keeps none, it could hold nothing and the goal could never hold.
    problem = read_anml(NESTED_WITH_SET)
    text = m.ruvex_problem_get_anml(m.ruvex_problem_flatten(problem))
    assert "fluent set(_obj) bag;" in text
    for plan in (m._ruvex_do_ftp_planning(problem), m.ruvex_do_smt_planning(problem, 6),
                 m.ruvex_ttplan_from_potplan(m._ruvex_do_ruzidoz_planning(problem))):
        assert m.ruvex_ttplan_is_error(plan) == 0
        assert m.ruvex_ttplan_validate(problem, plan) == 1
