"""Planning from Python, and the bridges that let Python callables serve as
caller's functions of the planner."""
import sys

import pytest

import pyruvex


def test_simulated_effect_bridge_accepts_expressions_and_keeps_the_callable(m, env):
    position = m._ruvex_fluent_new(env, "position", m.ruvex_integer_type_lub(env, 0, 4),
                                   [], 0, [], 0)
    ref = m._ruvex_expr_make_fluent_reference(env, position, [], 0)
    end = m.ruvex_expr_make_end_anchor(env)

    def effect(state, interpretation, inputs, values):
        pass

    before = sys.getrefcount(effect)
    handle = m.py_ruvex_simulated_effect_new(end, (ref,), 1, effect)
    assert m.ruvex_simulated_effect_is_error(handle) == 0
    # The effect may be called for as long as the process lives.
    assert sys.getrefcount(effect) == before + 1

    with pytest.raises(TypeError, match="Invalid type for argument, ruvex_expr object expected"):
        m.py_ruvex_simulated_effect_new(end, [ref, position], 2, effect)
    with pytest.raises(TypeError, match="argument 1 of type 'ruvex_expr'"):
        m.py_ruvex_simulated_effect_new(position, [ref], 1, effect)
    with pytest.raises(ValueError):
        m.py_ruvex_simulated_effect_new(end, [ref], 2, effect)


def test_bundled_classical_problem_reads(m, env):
    import os
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    problem = m.ruvex_parse_anml(env, os.path.join(top, "examples", "depots.anml"))
    assert m.ruvex_problem_is_error(problem) == 0
    text = m.ruvex_problem_get_anml(problem)
    assert "[end] (crate_at(c1) == south);" in text
    assert m.ruvex_problem_is_flat(problem) == 1

GOAL = 4


def build_walk(m, env, extra_effect=None):
    """A token on positions 0..GOAL: 'right' adds one, 'left' takes one away;
    the goal is the token at GOAL. Every action lasts one time unit."""
    position = m._ruvex_fluent_new(env, "position", m.ruvex_integer_type_lub(env, 0, GOAL),
                                   [], 0, [], 0)
    ref = m._ruvex_expr_make_fluent_reference(env, position, [], 0)
    at_start = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_start_anchor(env))
    at_end = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_end_anchor(env))
    one = m.ruvex_expr_make_integer_constant(env, 1)
    duration = m.ruvex_expr_make_assign(env, m.ruvex_expr_make_duration_anchor(env), one)

    def action(name, value, effects=()):
        body = [duration]
        if value is not None:
            body.append(m.ruvex_expr_make_temporal_expression(
                env, at_end, m.ruvex_expr_make_assign(env, ref, value)))
        return m._ruvex_action_new(env, name, [], 0, [], 0, body, len(body),
                                   list(effects), len(effects))

    right = action("right", m.ruvex_expr_make_plus(env, ref, one))
    left = action("left", m.ruvex_expr_make_minus(env, ref, one))
    actions = [right, left]
    if extra_effect is not None:
        actions.append(action("jump", None, [extra_effect(ref)]))
    init = m.ruvex_expr_make_temporal_expression(
        env, at_start, m.ruvex_expr_make_assign(env, ref, m.ruvex_expr_make_integer_constant(env, 0)))
    goal = m.ruvex_expr_make_temporal_expression(
        env, at_end, m.ruvex_expr_make_equals(env, ref, m.ruvex_expr_make_integer_constant(env, GOAL)))
    problem = m._ruvex_problem_new(env, actions, len(actions), [position], 1, [], 0, [], 0,
                                   [], 0, [init, goal], 2)
    return problem, ref


def step_names(m, plan):
    names = []
    it = m.ruvex_potplan_get_steps(plan)
    while True:
        step = m.ruvex_potplan_step_iter_next(it)
        if m.ruvex_potplan_step_is_error(step):
            break
        names.append(m.ruvex_action_get_name(m.ruvex_potplan_step_get_action(step)))
    return names


def check_walk(names):
    """Replays a walk plan: every step stays within 0..GOAL and it ends at GOAL."""
    position = 0
    for name in names:
        position += {"right": 1, "left": -1}[name]
        assert 0 <= position <= GOAL
    assert position == GOAL


def test_python_heuristic_guides_ruzidoz(m, env):
    problem, ref = build_walk(m, env)
    calls = []

    def distance(state, interpretation):
        value = m.ruvex_state_get_value(state, interpretation, ref)
        calls.append(value)
        return GOAL - m._ruvex_expr_get_integer_constant(env, value)[1]

    plan = m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, distance)
    assert m.ruvex_potplan_is_error(plan) == 0
    names = step_names(m, plan)
    check_walk(names)
    assert len(names) == GOAL
    assert calls


@pytest.mark.parametrize("planner", ["_ruvex_do_ruzidoz_planning", "ruvex_do_iw_planning"])
def test_planners_from_python_return_valid_plans(m, env, planner):
    problem, _ = build_walk(m, env)
    plan = getattr(m, planner)(problem)
    assert m.ruvex_potplan_is_error(plan) == 0
    check_walk(step_names(m, plan))


def test_raising_heuristic_stops_the_search_and_raises(m, env):
    problem, _ = build_walk(m, env)
    calls = []

    def broken(state, interpretation):
        calls.append(1)
        raise ValueError("no estimate")

    with pytest.raises(ValueError, match="no estimate"):
        m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, broken)
    assert len(calls) == 1
    # Not a number either: the conversion error is raised the same way.
    with pytest.raises(TypeError):
        m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, lambda s, i: None)
    # NaN orders no state: refused like a non-number instead of ending with no plan.
    with pytest.raises(pyruvex.RuvexError, match="returned NaN"):
        m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, lambda s, i: float("nan"))


def test_state_kept_after_its_heuristic_call_is_refused(m, env):
    problem, ref = build_walk(m, env)
    kept = []

    def keep(state, interpretation):
        kept.append((state, interpretation))
        return 0.0

    plan = m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, keep)
    assert m.ruvex_potplan_is_error(plan) == 0
    state, interpretation = kept[-1]
    with pytest.raises(pyruvex.RuvexError, match="no longer valid outside its callback"):
        m.ruvex_state_get_value(state, interpretation, ref)


def test_weight_option_refuses_values_the_planner_cannot_use(m, env):
    for value in (float("nan"), float("inf"), -0.25, 1.5):
        with pytest.raises(pyruvex.RuvexError, match="for option weight"):
            m.ruvex_env_set_float_option(env, "weight", value)


def test_raising_simulated_effect_fails_the_planning_call(m, env):
    calls = []

    def broken(state, interpretation, inputs, values):
        calls.append(1)
        raise ValueError("no value")

    def effect(ref):
        return m.py_ruvex_simulated_effect_new(m.ruvex_expr_make_end_anchor(env), [ref], 1,
                                               broken)

    problem, _ = build_walk(m, env, effect)
    m.ruvex_env_set_string_option(env, "ruzidoz-heuristic", "blind")
    with pytest.raises(pyruvex.RuvexError, match="ValueError: no value"):
        m._ruvex_do_ruzidoz_planning(problem)
    assert len(calls) == 1


def test_unsolvable_problem_gives_an_error_proxy_without_raising(m, env):
    problem, ref = build_walk(m, env)
    # A heuristic that calls every state a dead end leaves only the start.
    plan = m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, lambda s, i: -1)
    assert m.ruvex_potplan_is_error(plan) == 1


# Objects with members: a member action and a top-level action over objects,
# so every planner goes through the flattener and maps its plan back.
MEMBERS = """\
type location;
type robot with {
  fluent location at;
  action go(location to) {
    duration := 2;
    [start] at != to;
    [end] at := to;
  };
};
fluent boolean seen(location l);
action look(robot r, location l) {
  duration := 1;
  [start] r.at == l;
  [end] seen(l) := true;
};
instance location a, b;
instance robot r1;
[start] { r1.at := a; seen(a) := false; seen(b) := false; };
[end] seen(b);
"""


@pytest.mark.parametrize("planner,kind", [
    ("_ruvex_do_ruzidoz_planning", "potplan"),
    ("ruvex_do_iw_planning", "potplan"),
    ("_ruvex_do_ftp_planning", "ttplan"),
    ("ruvex_do_smt_planning", "ttplan"),
])
def test_a_plan_over_objects_with_members_outlives_its_planner(m, env, read_anml, planner, kind):
    # The planner and its flattened problem are gone when the call returns:
    # the plan names the objects of the problem it was asked for.
    problem = read_anml(MEMBERS)
    call = getattr(m, planner)
    plan = call(problem, 10) if planner == "ruvex_do_smt_planning" else call(problem)
    text = getattr(m, f"ruvex_{kind}_get_string")(plan)
    assert "r1.go(b)" in text and "look(r1, b)" in text, text
    schedule = plan if kind == "ttplan" else m.ruvex_ttplan_from_potplan(plan)
    assert m.ruvex_ttplan_validate(problem, schedule) == 1


# ---------------------------------------------------------------------------
# Every planner either plans a problem the readers accept, with a plan the
# validator accepts and whose exact text reads back as the same plan, or
# refuses it naming the cause.

PLANNERS = ["_ruvex_do_ruzidoz_planning", "ruvex_do_iw_planning", "_ruvex_do_ftp_planning",
            "ruvex_do_smt_planning"]


def plan_with(m, planner, problem):
    """The planner's plan as a time-triggered plan."""
    if planner == "ruvex_do_smt_planning":
        plan = m.ruvex_do_smt_planning(problem, 10)
    else:
        plan = getattr(m, planner)(problem)
    if planner in ("_ruvex_do_ruzidoz_planning", "ruvex_do_iw_planning"):
        assert m.ruvex_potplan_is_error(plan) == 0
        return m.ruvex_ttplan_from_potplan(plan)
    assert m.ruvex_ttplan_is_error(plan) == 0
    return plan


def valid_and_read_back(m, env, problem, plan, tmp_path):
    """Checks the plan with the validator, prints it exactly, reads the text
    back and returns it (the same text as the plan read back prints)."""
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    assert m.ruvex_env_set_boolean_option(env, "rational-precision", 1) == 0
    text = m.ruvex_ttplan_get_string(plan)
    path = tmp_path / "plan.txt"
    path.write_text(text)
    back = m.ruvex_parse_ttplan(problem, str(path))
    assert m.ruvex_ttplan_get_string(back) == text
    assert m.ruvex_ttplan_validate(problem, back) == 1
    return text


# x ends anywhere between 2 and 4 after its start; a is true once it ends.
UNCERTAIN = """\
fluent boolean a;
action x() { duration :in [2, 4]; [end] a := true; };
[start] { a := false; };
[end] a;
"""
# The same uncertainty with nothing timed at the end: nothing to make robust.
UNCERTAIN_START_ONLY = UNCERTAIN.replace("[end] a := true;", "[start] a := true;")


def uncertain_refusal(planner):
    return (f"InvalidParameterError: {planner} cannot plan action x: its duration is uncertain "
            "(duration :in [2, 4]) and it has an effect at its end ([end] (a := true)), which "
            "may happen as early as its shortest duration; the FTP planner "
            "(ruvex_do_ftp_planning) plans it")


@pytest.mark.parametrize("planner", PLANNERS)
def test_uncertain_durations_are_planned_or_refused_with_their_cause(m, env, read_anml, tmp_path,
                                                                    planner):
    problem = read_anml(UNCERTAIN)
    if planner in ("_ruvex_do_ruzidoz_planning", "ruvex_do_iw_planning"):
        # They apply the action at once, but the compiled action sets a at
        # start + 2, inside its duration.
        with pytest.raises(pyruvex.RuvexError) as raised:
            getattr(m, planner)(problem)
        assert str(raised.value) == uncertain_refusal(
            "RUzidoz" if planner == "_ruvex_do_ruzidoz_planning" else "IW")
        del raised  # its traceback holds this frame, and so the next problem
        m.delete_ruvex_problem(problem)
        problem = read_anml(UNCERTAIN_START_ONLY, "start_only.anml")
    # The step carries the upper bound, the duration the plan is checked
    # with against every end the interval allows.
    text = valid_and_read_back(m, env, problem, plan_with(m, planner, problem), tmp_path)
    assert text.endswith(": x() [4]\n") and text.count("\n") == 1, text


def test_an_uncertain_step_validates_with_its_upper_bound_only(m, env, read_anml, tmp_path):
    problem = read_anml(UNCERTAIN)
    path = tmp_path / "plan.txt"
    valid = {}
    for duration in ("2", "3", "4", "5"):
        path.write_text(f"0: x() [{duration}]\n")
        valid[duration] = m.ruvex_ttplan_validate(problem, m.ruvex_parse_ttplan(problem, str(path)))
    assert valid == {"2": 0, "3": 0, "4": 1, "5": 0}


# Sets only as literals: no fluent or constant has a set type.
LITERAL_SETS = """\
fluent boolean a;
action x() { duration := 1; [start] 3 in {1, 3}; [end] a := true; };
[start] { a := false; };
[end] a;
[end] 3 in {1, 3};
"""


@pytest.mark.parametrize("planner", PLANNERS)
def test_problems_whose_only_sets_are_literals_are_planned(m, env, read_anml, tmp_path, planner):
    problem = read_anml(LITERAL_SETS)
    text = valid_and_read_back(m, env, problem, plan_with(m, planner, problem), tmp_path)
    assert text.endswith(": x() [1]\n") and text.count("\n") == 1, text


# b takes away p, which a needs when it starts, and both must start before
# the window closes at 0.005, within the separation FTP keeps between
# dependent events. A condition at a time sees the state before that time's
# effects, so a and b may start together, and the validator judges so too
# (README, "Actions at the same instant").
SAME_INSTANT = """\
fluent boolean p; fluent boolean open; fluent boolean done_a; fluent boolean done_b;
action a() { duration := 1; [start] { p; open; }; [end] done_a := true; };
action b() { duration := 1; [start] open; [start] p := false; [end] done_b := true; };
[start] { p := true; open := true; done_a := false; done_b := false; };
[0.005] open := false;
[end] { done_a; done_b; };
"""


@pytest.mark.parametrize("planner", ["_ruvex_do_ftp_planning", "ruvex_do_smt_planning"])
def test_two_actions_may_start_together_where_one_deletes_the_others_condition(
        m, env, read_anml, tmp_path, planner):
    problem = read_anml(SAME_INSTANT)
    text = valid_and_read_back(m, env, problem, plan_with(m, planner, problem), tmp_path)
    (first, a), (second, b) = (line.split(": ") for line in text.splitlines())
    assert (a, b, first) == ("a() [1]", "b() [1]", second), text


# The same actions declared in a user type: flattening makes them actions of
# the problem, and they are refused alike, named type.action.
MEMBER_ACTIONS = """\
type robot with {
  fluent boolean a;
  fluent boolean b;
  action x() { duration :in [2, 4]; [end] a := true; };
  action y() { duration := 4; [start + 2] b := true; };
};
instance robot r;
[start] { r.a := false; r.b := false; };
[end] { r.a; r.b; };
"""


@pytest.mark.parametrize("planner,name", [("_ruvex_do_ruzidoz_planning", "RUzidoz"),
                                          ("ruvex_do_iw_planning", "IW")])
def test_member_actions_are_refused_as_top_level_ones(m, env, read_anml, tmp_path, planner, name):
    problem = read_anml(MEMBER_ACTIONS)
    with pytest.raises(pyruvex.RuvexError) as raised:
        getattr(m, planner)(problem)
    assert str(raised.value) == uncertain_refusal(name).replace("action x", "action robot.x")
    del raised
    # FTP plans them.
    text = valid_and_read_back(m, env, problem, plan_with(m, "_ruvex_do_ftp_planning", problem),
                               tmp_path)
    assert "r.x() [4]" in text and "r.y() [4]" in text, text
