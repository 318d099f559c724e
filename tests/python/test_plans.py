"""Plans from Python: building, iterating, printing, converting and reading."""
import pytest

import pyruvex


@pytest.fixture
def own(m, env):
    """Keeps every handle a test makes and releases them, newest first, before
    the environment goes."""
    made = []

    def keep(proxy, kind):
        made.append((proxy, kind))
        return proxy

    yield keep
    for proxy, kind in reversed(made):
        getattr(m, "delete_ruvex_" + kind)(proxy)


@pytest.fixture
def model(m, env, own):
    thing = own(m.ruvex_user_type_new(env, "thing"), "type")
    x1 = own(m.ruvex_instance_new(env, "x1", thing), "instance")
    x2 = own(m.ruvex_instance_new(env, "x2", thing), "instance")
    obj = own(m.ruvex_instance_new(env, "obj", thing), "instance")
    params = [own(m.ruvex_parameter_new(n, thing), "param") for n in ("p", "q")]
    act = own(m._ruvex_action_new(env, "act", [], 0, params, 2, [], 0, [], 0), "action")
    act2 = own(m._ruvex_action_new(env, "act2", [], 0, [], 0, [], 0, [], 0), "action")
    args = [own(m.ruvex_expr_make_instance_reference(env, x), "expr") for x in (x1, x2)]
    return dict(thing=thing, x1=x1, x2=x2, obj=obj, act=act, act2=act2, args=args)


def drain(next_step, is_error, it, own, kind):
    """Every step an iterator gives, then its end."""
    out = []
    while True:
        s = own(next_step(it), kind)
        if is_error(s):
            return out
        out.append(s)


def test_time_triggered_plan(m, env, own, model):
    plan = own(m.ruvex_ttplan_new(env), "ttplan")
    assert m.ruvex_ttplan_is_error(plan) == 0
    no_post = own(m.new_ruvex_expr(), "expr")  # the null record: no post-condition
    post = own(m.ruvex_expr_make_true(env), "expr")
    s1 = own(m._ruvex_ttplan_step_new("6/4", model["act"], model["args"], 2, "5", post),
             "ttplan_step")
    s2 = own(m._ruvex_ttplan_step_new_object_action("010", model["act2"], [], 0, "0", no_post,
                                                     model["obj"]), "ttplan_step")
    assert m.ruvex_ttplan_step_is_error(s1) == 0
    assert m.ruvex_ttplan_add_step(plan, s2) == 0
    assert m.ruvex_ttplan_add_step(plan, s1) == 0
    assert m.ruvex_ttplan_get_size(plan) == 2
    m.ruvex_env_set_boolean_option(env, "rational-precision", 1)
    assert m.ruvex_ttplan_get_string(plan) == "3/2: act(x1, x2) [5]\n8: obj.act2() [0]\n"
    m.ruvex_env_set_boolean_option(env, "rational-precision", 0)
    assert m.ruvex_ttplan_get_string(plan) == "1.5: act(x1, x2) [5]\n8: obj.act2() [0]\n"

    it = own(m._ruvex_ttplan_get_steps(plan), "ttplan_step_iter")
    assert m.ruvex_ttplan_step_iter_is_error(it) == 0
    first, second = drain(m.ruvex_ttplan_step_iter_next, m.ruvex_ttplan_step_is_error, it, own,
                          "ttplan_step")
    assert m.ruvex_ttplan_step_get_start_time(first) == "3/2"
    assert m.ruvex_ttplan_step_get_duration(first) == "5"
    action = own(m.ruvex_ttplan_step_get_action(first), "action")
    assert m.ruvex_action_get_name(action) == "act"
    assert m.ruvex_ttplan_step_get_num_parameters(first) == 2
    p1 = own(m.ruvex_ttplan_step_get_parameter(first, 1), "expr")
    assert m.ruvex_expr_equality(p1, model["args"][1]) == 1
    got_post = own(m.ruvex_ttplan_step_get_post_condition(first), "expr")
    assert m.ruvex_expr_equality(got_post, post) == 1
    assert m.ruvex_expr_is_error(own(m.ruvex_ttplan_step_get_post_condition(second), "expr")) == 1
    instance = own(m.ruvex_ttplan_step_get_instance(second), "instance")
    assert m.ruvex_instance_get_name(instance) == "obj"
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_ttplan_step_get_parameter(first, 2)
    assert str(info.value) == ("InvalidParameterError: Parameter index 2 is out of range for a "
                               "step with 2 parameters")
    with pytest.raises(pyruvex.RuvexError) as info:
        m._ruvex_ttplan_step_new("1.5", model["act2"], [], 0, "1", no_post)
    assert str(info.value) == 'Could not parse the string "1.5" as a valid rational number.'


def test_partial_order_plan_and_conversions(m, env, own, model):
    plan = own(m.ruvex_potplan_new(env), "potplan")
    no_post = own(m.new_ruvex_expr(), "expr")
    s1 = own(m._ruvex_potplan_add_step(plan, "0", model["act"], model["args"], 2, "2", no_post),
             "potplan_step")
    s2 = own(m._ruvex_potplan_add_step_object_action(plan, "1/2", model["act2"], [], 0, "3",
                                                      no_post, model["obj"]), "potplan_step")
    assert m.ruvex_potplan_is_error(plan) == 0 and m.ruvex_potplan_step_is_error(s1) == 0
    assert (m.ruvex_potplan_step_get_id(s1), m.ruvex_potplan_step_get_id(s2)) == (1, 2)
    assert m.ruvex_potplan_get_size(plan) == 2
    assert m.ruvex_potplan_step_get_delay_time(s2) == "1/2"
    assert m.ruvex_potplan_step_get_duration(s2) == "3"
    action = own(m.ruvex_potplan_step_get_action(s1), "action")
    assert m.ruvex_action_get_name(action) == "act"
    assert m.ruvex_potplan_step_get_num_parameters(s1) == 2
    p0 = own(m.ruvex_potplan_step_get_parameter(s1, 0), "expr")
    assert m.ruvex_expr_equality(p0, model["args"][0]) == 1
    assert m.ruvex_expr_is_error(own(m.ruvex_potplan_step_get_post_condition(s1), "expr")) == 1
    instance = own(m.ruvex_potplan_step_get_instance(s2), "instance")
    assert m.ruvex_instance_get_name(instance) == "obj"
    text = m.ruvex_potplan_get_string(plan)
    assert text.startswith("Steps to execute:\n") and text.endswith("Subject to:\n")
    assert " 2) obj.act2() with delay 1/2 with duration 3\n" in text

    it = own(m.ruvex_potplan_get_steps(plan), "potplan_step_iter")
    assert m.ruvex_potplan_step_iter_is_error(it) == 0
    steps = drain(m.ruvex_potplan_step_iter_next, m.ruvex_potplan_step_is_error, it, own,
                  "potplan_step")
    assert sorted(m.ruvex_potplan_step_get_id(s) for s in steps) == [1, 2]
    preds = own(m.ruvex_potplan_get_predecessors(plan, s2), "potplan_step_iter")
    assert drain(m.ruvex_potplan_step_iter_next, m.ruvex_potplan_step_is_error, preds, own,
                 "potplan_step") == []

    m.ruvex_env_set_boolean_option(env, "rational-precision", 1)
    tt = own(m.ruvex_ttplan_from_potplan(plan), "ttplan")
    assert m.ruvex_ttplan_get_string(tt) == "0: act(x1, x2) [2]\n1/2: obj.act2() [3]\n"
    back = own(m.ruvex_potplan_from_ttplan(tt), "potplan")
    assert m.ruvex_potplan_get_size(back) == 2


def test_read_plan_file(m, env, own, model, tmp_path):
    problem = own(m._ruvex_problem_new(env, [model["act"], model["act2"]], 2, [], 0, [], 0,
                                       [model["x1"], model["x2"], model["obj"]], 3,
                                       [model["thing"]], 1, [], 0), "problem")
    path = tmp_path / "plan.txt"
    path.write_text("; comment\n010: act(x1, x2) [1]\n0.5: obj.act2() [1/2]\n")
    plan = own(m.ruvex_parse_ttplan(problem, str(path)), "ttplan")
    m.ruvex_env_set_boolean_option(env, "rational-precision", 1)
    assert m.ruvex_ttplan_get_string(plan) == "1/2: obj.act2() [1/2]\n10: act(x1, x2) [1]\n"
    path.write_text("0: act(x1) [1]\n")
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_parse_ttplan(problem, str(path))
    assert str(info.value) == "ParserError: Wrong number of parameters at line 1"
    missing = str(tmp_path / "missing")
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_parse_ttplan(problem, missing)
    assert str(info.value) == "File '" + missing + "' does not exist!"


def test_printed_plans_read_back_exactly_or_as_the_rounded_plan(m, env, own, model, tmp_path):
    problem = own(m._ruvex_problem_new(env, [model["act2"]], 1, [], 0, [], 0, [], 0,
                                       [model["thing"]], 1, [], 0), "problem")
    no_post = own(m.new_ruvex_expr(), "expr")
    plan = own(m.ruvex_ttplan_new(env), "ttplan")
    for value in ("1/3", "1" + "0" * 28):
        step = own(m._ruvex_ttplan_step_new(value, model["act2"], [], 0, value, no_post),
                   "ttplan_step")
        assert m.ruvex_ttplan_add_step(plan, step) == 0
    path = tmp_path / "plan.txt"

    def read_back(text):
        path.write_text(text)
        back = own(m.ruvex_parse_ttplan(problem, str(path)), "ttplan")
        m.ruvex_env_set_boolean_option(env, "rational-precision", 1)
        return m.ruvex_ttplan_get_string(back)

    huge = "1" + "0" * 28
    exact = f"1/3: act2() [1/3]\n{huge}: act2() [{huge}]\n"
    # Exact: the same plan.
    m.ruvex_env_set_boolean_option(env, "rational-precision", 1)
    assert m.ruvex_ttplan_get_string(plan) == exact
    assert read_back(exact) == exact
    # Decimal, the default: two decimals, six significant digits; every
    # number reads, as the rounded value.
    m.ruvex_env_set_boolean_option(env, "rational-precision", 0)
    decimal = m.ruvex_ttplan_get_string(plan)
    assert decimal == "0.33: act2() [0.33]\n1e+28: act2() [1e+28]\n"
    assert read_back(decimal) == exact.replace("1/3", "33/100")
