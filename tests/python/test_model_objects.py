"""Model objects from Python: identity through hash and equality, parameter
lists, value types and member access."""
import pytest


def make_world(m, env):
    """Proxies made inside each test, so that they are released there."""
    robot = m.ruvex_user_type_new(env, "robot")
    boolean = m.ruvex_boolean_type(env)
    r = m.ruvex_parameter_new("r", robot)
    on = m._ruvex_fluent_new(env, "on", boolean, [], 0, [r], 1)
    table = m.ruvex_function_value_new_default_value(m.ruvex_expr_make_true(env))
    ready = m._ruvex_constant_new(env, "ready", boolean, [], 0, [r], 1, table)
    go = m._ruvex_action_new(env, "go", [], 0, [r], 1, [], 0, [], 0)
    return {"robot": robot, "boolean": boolean, "r": r, "on": on, "table": table,
            "ready": ready, "go": go}


def same_and_other(m, env, w, family):
    """A second proxy of the family's object, and a different object."""
    if family == "param":
        it = m._ruvex_fluent_get_parameters(w["on"])
        return m.ruvex_param_iter_next(it), m.ruvex_parameter_new("r", w["robot"])
    if family == "fluent":
        return (m._ruvex_fluent_new(env, "on", w["boolean"], [], 0, [w["r"]], 1),
                m._ruvex_fluent_new(env, "off", w["boolean"], [], 0, [w["r"]], 1))
    if family == "constant":
        ref = m.ruvex_expr_make_constant_reference(
            env, w["ready"], [m.ruvex_expr_make_parameter_reference(env, w["r"])], 1)
        return (m.ruvex_expr_get_constant(env, ref),
                m._ruvex_constant_new(env, "done", w["boolean"], [], 0, [], 0, w["table"]))
    return (m._ruvex_action_new(env, "go", [], 0, [w["r"]], 1, [], 0, [], 0),
            m._ruvex_action_new(env, "stay", [], 0, [w["r"]], 1, [], 0, [], 0))


@pytest.mark.parametrize("family,key", [
    ("param", "r"), ("fluent", "on"), ("constant", "ready"), ("action", "go")])
def test_hash_and_equality_follow_object_identity(m, env, family, key):
    world = make_world(m, env)
    first = world[key]
    same, other = same_and_other(m, env, world, family)
    hash_of = getattr(m, f"ruvex_{family}_get_hash")
    equality = getattr(m, f"ruvex_{family}_equality")
    assert equality(first, same) == 1
    assert equality(first, other) == 0
    assert hash_of(first) == hash_of(same)
    assert 0 <= hash_of(first) < 2 ** 32


@pytest.mark.parametrize("getter,key", [
    ("_ruvex_constant_get_parameters", "ready"), ("_ruvex_action_get_parameters", "go")])
def test_parameter_lists_hand_out_the_given_parameters(m, env, getter, key):
    world = make_world(m, env)
    it = getattr(m, getter)(world[key])
    p = m.ruvex_param_iter_next(it)
    assert m.ruvex_param_equality(p, world["r"]) == 1
    assert m.ruvex_param_get_name(p) == "r"
    assert m.ruvex_param_is_error(m.ruvex_param_iter_next(it)) == 1


def test_fluent_type_is_its_value_type(m, env):
    world = make_world(m, env)
    t = m.ruvex_fluent_get_type(world["on"])
    assert m.ruvex_type_equality(t, world["boolean"]) == 1
    assert m.ruvex_type_is_boolean(t) == 1


def test_scoping_builds_object_dot_member(m, env):
    world = make_world(m, env)
    r1 = m.ruvex_instance_new(env, "r1", world["robot"])
    flag = m._ruvex_fluent_new(env, "flag", world["boolean"], [], 0, [], 0)
    obj = m.ruvex_expr_make_instance_reference(env, r1)
    member = m._ruvex_expr_make_fluent_reference(env, flag, [], 0)
    dot = m.ruvex_expr_make_scoping(env, obj, member)
    assert m.ruvex_expr_get_anml(dot) == "r1.flag"
    assert m.ruvex_expr_equality(m.ruvex_expr_get_child(dot, 0), obj) == 1
    assert m.ruvex_expr_equality(m.ruvex_expr_get_child(dot, 1), member) == 1
    assert m.ruvex_expr_equality(m.ruvex_expr_make_scoping(env, obj, member), dot) == 1
