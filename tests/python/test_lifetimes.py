"""Handles stay usable after what they need is deleted: every object made in an
environment keeps it alive, an iterator keeps the object it walks alive, a
plan keeps its problem alive, and a heuristic may delete the environment
during a search. An iterator whose plan grows while it walks goes on over the
new steps, and every iterator past its end keeps returning its None.

The misuse sequences below (each kind of handle after its environment's
handle, or its walked object's, was deleted or changed) each run in a process of their
own with MALLOC_PERTURB_ set, so that a read of freed memory reads garbage and
fails the case; with the module built with AddressSanitizer (and the runtime
preloaded), the read fails the run outright. The child registers a class for
every handle type, as a wrapping package does, so proxies are released when
they go out of scope and the deferred releases run too."""
import gc
import os
import subprocess
import sys

import pytest

import pyruvex

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEPOTS = os.path.join(TOP, "examples", "depots.anml")
ROBOTS = os.path.join(TOP, "examples", "robots.anml")
OVEN = os.path.join(TOP, "examples", "oven.anml")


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


# --- misuse sequences, one process each ------------------------------------------

MISUSES = {}


def misuse(fn):
    MISUSES[fn.__name__] = fn
    return fn


def drain(m, it, next_method, is_error, show):
    out = []
    while True:
        h = getattr(m, next_method)(it)
        if getattr(m, is_error)(h):
            return out
        out.append(show(h))


@misuse
def expression_after_environment(m):
    env = m.ruvex_env_new()
    e = m.ruvex_expr_make_and(env, m.ruvex_expr_make_true(env), m.ruvex_expr_make_false(env))
    m.delete_ruvex_env(env)
    assert m.ruvex_expr_get_anml(e) == "(true and false)"
    child = m.ruvex_expr_get_child(e, 1)
    del e
    assert m.ruvex_expr_get_anml(child) == "false"
    assert m.ruvex_expr_get_arity(child) == 0


@misuse
def types_instances_and_parameters_after_environment(m):
    env = m.ruvex_env_new()
    bounded = m.ruvex_integer_type_lub(env, 1, 5)
    truck = m.ruvex_user_type_new(env, "truck")
    t1 = m.ruvex_instance_new(env, "t1", truck)
    p = m.ruvex_parameter_new("x", truck)
    m.delete_ruvex_env(env)
    assert m._ruvex_type_get_integer_upper_bound(bounded) == [0, 5]
    assert m.ruvex_instance_get_name(t1) == "t1"
    assert m.ruvex_type_get_name(m.ruvex_instance_get_type(t1)) == "truck"
    assert m.ruvex_param_get_name(p) == "x"
    assert m.ruvex_type_get_name(m.ruvex_param_get_type(p)) == "truck"


@misuse
def fluents_constants_and_function_values_after_environment(m):
    env = m.ruvex_env_new()
    ints = m.ruvex_integer_type_lub(env, 0, 9)
    p = m.ruvex_parameter_new("n", ints)
    level = m._ruvex_fluent_new(env, "level", ints, [], 0, [p], 1)
    # A function value made without an environment takes the one of the
    # expressions put into it.
    table = m.ruvex_function_value_new()
    one, two = (m.ruvex_expr_make_integer_constant(env, v) for v in (1, 2))
    assert m._ruvex_function_value_add_assignment(table, [one], 1, two) == 0
    assert m.ruvex_function_value_set_default_value(table, one) == 0
    speed = m._ruvex_constant_new(env, "speed", ints, [], 0, [p], 1, table)
    params = m._ruvex_constant_get_parameters(speed)
    m.delete_ruvex_env(env)
    del ints, p, one, two
    assert m.ruvex_fluent_get_anml(level) == "level(integer [0, 9] n)"
    assert "speed" in m.ruvex_constant_get_anml(speed)
    m.delete_ruvex_constant(speed)
    assert drain(m, params, "ruvex_param_iter_next", "ruvex_param_is_error",
                 m.ruvex_param_get_name) == ["n"]
    assert m.ruvex_expr_get_anml(m.ruvex_function_value_get_default_value(table)) == "1"
    assert m.ruvex_expr_get_anml(
        m.ruvex_function_value_get_jth_param_of_ith_assignment(table, 1, 0)) == "1"


@misuse
def actions_and_simulated_effects_after_environment(m):
    env = m.ruvex_env_new()
    position = m._ruvex_fluent_new(env, "position", m.ruvex_integer_type_lub(env, 0, 4),
                                   [], 0, [], 0)
    ref = m._ruvex_expr_make_fluent_reference(env, position, [], 0)
    duration = m.ruvex_expr_make_assign(env, m.ruvex_expr_make_duration_anchor(env),
                                        m.ruvex_expr_make_integer_constant(env, 1))
    # Made from expressions only: the environment comes from them.
    effect = m.py_ruvex_simulated_effect_new(m.ruvex_expr_make_end_anchor(env), [ref], 1,
                                             lambda *args: None)
    go = m._ruvex_action_new(env, "go", [], 0, [], 0, [duration], 1, [effect], 1)
    m.delete_ruvex_env(env)
    del position, ref, duration
    assert m.ruvex_simulated_effect_is_error(effect) == 0
    expressions = m._ruvex_action_get_expressions(go)
    # Released through their classes, as a wrapping package releases them.
    del effect, go
    assert texts_of(m, expressions, "ruvex_expr_iter_next") == ["(duration := 1)"]


@misuse
def problems_and_their_plans_after_environment(m):
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, DEPOTS)
    m.delete_ruvex_env(env)
    grounded = m.ruvex_problem_ground(problem, 1, 1)
    del problem
    assert "drive" in m.ruvex_problem_get_anml(grounded)
    plan = m._ruvex_do_ruzidoz_planning(grounded)
    del grounded
    assert "unload_" in m.ruvex_potplan_get_string(plan)


# The iterators of a problem, each advanced after the problem and the
# environment were deleted: (getter, next method, error test, shown value).
PROBLEM_ITERATORS = [
    ("_ruvex_problem_get_actions", "ruvex_action_iter_next", "ruvex_action_is_error",
     "ruvex_action_get_name"),
    ("_ruvex_problem_get_fluents", "ruvex_fluent_iter_next", "ruvex_fluent_is_error",
     "ruvex_fluent_get_anml"),
    ("_ruvex_problem_get_constants", "ruvex_constant_iter_next", "ruvex_constant_is_error",
     "ruvex_constant_get_anml"),
    ("_ruvex_problem_get_instances", "ruvex_instance_iter_next", "ruvex_instance_is_error",
     "ruvex_instance_get_name"),
    ("_ruvex_problem_get_expressions", "ruvex_expr_iter_next", "ruvex_expr_is_error",
     "ruvex_expr_get_anml"),
]


def robots_problem_texts(m, delete):
    """Every problem iterator's values, each iterator made before `delete`
    runs on the environment and the problem and advanced after it."""
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, ROBOTS)
    robot = None
    for instance in drain(m, m._ruvex_problem_get_instances(problem), "ruvex_instance_iter_next",
                          "ruvex_instance_is_error", lambda i: i):
        if m.ruvex_instance_get_name(instance) == "r1":
            robot = m.ruvex_instance_get_type(instance)
    iterators = [(getattr(m, getter)(problem), rest) for getter, *rest in PROBLEM_ITERATORS]
    robots = m._ruvex_problem_get_user_type_instances(problem, robot)
    delete(env, problem)
    texts = [drain(m, it, next_method, is_error, getattr(m, show))
             for it, (next_method, is_error, show) in iterators]
    texts.append(drain(m, robots, "ruvex_instance_iter_next", "ruvex_instance_is_error",
                       m.ruvex_instance_get_name))
    return texts


@misuse
def problem_iterators_after_problem_and_environment(m):
    kept = robots_problem_texts(m, lambda env, problem: None)
    gone = robots_problem_texts(
        m, lambda env, problem: (m.delete_ruvex_problem(problem), m.delete_ruvex_env(env)))
    assert gone == kept
    actions, fluents, constants, instances, expressions, robots = gone
    assert actions == ["drop", "move", "pick"]
    assert fluents == ["carried_by(package p, robot r)", "deliveries", "package_at(package p)"]
    assert constants == ["charge_per_step", "distance(location from, location to)"]
    assert instances == ["depot", "kitchen", "lab", "p1", "p2", "r1", "r2"]
    assert expressions[0] == "[start] (r1.at := depot)" and len(expressions) == 15
    assert robots == ["r1", "r2"]


@misuse
def parameter_iterators_after_their_object(m):
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, ROBOTS)
    owners = [("_ruvex_problem_get_actions", "ruvex_action_iter_next", "_ruvex_action_get_parameters"),
              ("_ruvex_problem_get_fluents", "ruvex_fluent_iter_next", "_ruvex_fluent_get_parameters"),
              ("_ruvex_problem_get_constants", "ruvex_constant_iter_next",
               "_ruvex_constant_get_parameters")]
    iterators = []
    for getter, next_method, parameters in owners:
        it = getattr(m, getter)(problem)
        owner = getattr(m, next_method)(it)
        iterators.append(getattr(m, parameters)(owner))
        del it, owner
    m.delete_ruvex_problem(problem)
    m.delete_ruvex_env(env)
    names = [drain(m, it, "ruvex_param_iter_next", "ruvex_param_is_error", m.ruvex_param_get_name)
             for it in iterators]
    assert names == [["r", "p", "l"], ["p", "r"], []]


@misuse
def problem_keeps_the_types_its_objects_name(m):
    env = m.ruvex_env_new()
    thing = m.ruvex_user_type_new(env, "thing")
    x1 = m.ruvex_instance_new(env, "x1", thing)
    p = m.ruvex_parameter_new("p", thing)
    on = m._ruvex_fluent_new(env, "on", m.ruvex_boolean_type(env), [], 0, [p], 1)
    act = m._ruvex_action_new(env, "act", [], 0, [p], 1, [], 0, [], 0)
    # The type is named by the instance and the parameters only, not listed
    # among the problem's user types.
    problem = m._ruvex_problem_new(env, [act], 1, [on], 1, [], 0, [x1], 1, [], 0, [], 0)
    del thing, x1, p, on, act
    m.delete_ruvex_env(env)
    assert m.ruvex_problem_get_anml(problem) == (
        "fluent boolean on(thing p);\n\naction act(thing p) {\n};\n\ninstance thing x1;\n")
    instances = m._ruvex_problem_get_instances(problem)
    x1 = m.ruvex_instance_iter_next(instances)
    assert m.ruvex_type_get_name(m.ruvex_instance_get_type(x1)) == "thing"
    grounded = m.ruvex_problem_ground(problem, 0, 1)
    assert m.ruvex_problem_get_anml(grounded) == (
        "fluent boolean on(thing p);\n\naction act_0() {\n};\n\ninstance thing x1;\n")


def plan_model(m, env):
    """An action with one parameter, its argument and a post-condition. The
    user type and the instance are returned too: the model holds them weakly
    (an expression naming a deleted instance fails to print, with an error)."""
    thing = m.ruvex_user_type_new(env, "thing")
    x1 = m.ruvex_instance_new(env, "x1", thing)
    p = m.ruvex_parameter_new("p", thing)
    act = m._ruvex_action_new(env, "act", [], 0, [p], 1, [], 0, [], 0)
    arg = m.ruvex_expr_make_instance_reference(env, x1)
    return (thing, x1), act, arg, m.ruvex_expr_make_true(env)


@misuse
def time_triggered_plans_steps_and_iterators_after_environment(m):
    env = m.ruvex_env_new()
    weak, act, arg, post = plan_model(m, env)
    plan = m.ruvex_ttplan_new(env)
    step = m._ruvex_ttplan_step_new("3/2", act, [arg], 1, "5", post)
    assert m.ruvex_ttplan_add_step(plan, step) == 0
    steps = m._ruvex_ttplan_get_steps(plan)
    m.delete_ruvex_env(env)
    del act, arg, post
    assert m.ruvex_ttplan_get_string(plan) == "1.5: act(x1) [5]\n"
    assert m.ruvex_expr_get_anml(m.ruvex_ttplan_step_get_parameter(step, 0)) == "x1"
    assert m.ruvex_expr_get_anml(m.ruvex_ttplan_step_get_post_condition(step)) == "true"
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_ttplan_step(step)
    assert drain(m, steps, "ruvex_ttplan_step_iter_next", "ruvex_ttplan_step_is_error",
                 m.ruvex_ttplan_step_get_start_time) == ["3/2"]


@misuse
def partial_order_plans_steps_and_iterators_after_environment(m):
    env = m.ruvex_env_new()
    weak, act, arg, post = plan_model(m, env)
    plan = m.ruvex_potplan_new(env)
    step = m._ruvex_potplan_add_step(plan, "1/2", act, [arg], 1, "2", post)
    steps = m.ruvex_potplan_get_steps(plan)
    before = m.ruvex_potplan_get_predecessors(plan, step)
    m.delete_ruvex_env(env)
    del act, arg, post
    assert "act(x1)" in m.ruvex_potplan_get_string(plan)
    assert m.ruvex_expr_get_anml(m.ruvex_potplan_step_get_parameter(step, 0)) == "x1"
    m.delete_ruvex_potplan(plan)
    m.delete_ruvex_potplan_step(step)
    assert drain(m, steps, "ruvex_potplan_step_iter_next", "ruvex_potplan_step_is_error",
                 m.ruvex_potplan_step_get_delay_time) == ["1/2"]
    assert drain(m, before, "ruvex_potplan_step_iter_next", "ruvex_potplan_step_is_error",
                 m.ruvex_potplan_step_get_id) == []


@misuse
def step_iterators_after_their_plan_grew(m):
    env = m.ruvex_env_new()
    weak, act, arg, post = plan_model(m, env)
    pot = m.ruvex_potplan_new(env)

    def add_pot(count):
        for _ in range(count):
            m._ruvex_potplan_add_step(pot, "0", act, [arg], 1, "1", post)

    def pot_ids(it):
        return drain(m, it, "ruvex_potplan_step_iter_next", "ruvex_potplan_step_is_error",
                     m.ruvex_potplan_step_get_id)

    add_pot(1)
    steps = m.ruvex_potplan_get_steps(pot)
    add_pot(2)
    assert pot_ids(steps) == [1, 2, 3]
    # Past the end it stays there, until steps come behind it.
    for _ in range(100):
        assert m.ruvex_potplan_step_is_error(m.ruvex_potplan_step_iter_next(steps))
    add_pot(100)
    assert pot_ids(steps) == list(range(4, 104))

    tt = m.ruvex_ttplan_new(env)

    def add_tt(count, start):
        for _ in range(count):
            m.ruvex_ttplan_add_step(tt, m._ruvex_ttplan_step_new(start, act, [arg], 1, "1", post))

    def starts(it):
        return drain(m, it, "ruvex_ttplan_step_iter_next", "ruvex_ttplan_step_is_error",
                     m.ruvex_ttplan_step_get_start_time)

    timed = m._ruvex_ttplan_get_steps(tt)
    add_tt(2, "1")
    assert starts(timed) == ["1", "1"]
    add_tt(50, "1")
    add_tt(50, "2")
    assert starts(timed) == ["1"] * 50 + ["2"] * 50
    for _ in range(100):
        assert m.ruvex_ttplan_step_is_error(m.ruvex_ttplan_step_iter_next(timed))


@misuse
def simulator_and_states_after_problem_and_environment(m):
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, OVEN)
    sim = m.ruvex_new_simulator(env, problem, 20)
    state = m.ruvex_get_initial_state(sim)
    m.delete_ruvex_problem(problem)
    m.delete_ruvex_env(env)
    size = m.ruvex_get_state_size(sim)
    assert len(m.ruvex_get_state_values(sim, state, size)) == size
    after = m.ruvex_do_step(sim, state, 0, 1)
    assert m.ruvex_state_is_error(after) == 0
    m.delete_ruvex_simulator(sim)
    assert m.ruvex_state_goal_eval(after) == 0


@misuse
def values_read_in_callbacks_after_environment(m):
    from test_planning import build_walk
    env = m.ruvex_env_new()
    kept = []

    def effect(ref):
        def keep_position(state, interpretation, inputs, values):
            m.ruvex_vector_add_expr(values, m.ruvex_state_get_value(state, interpretation, ref))
            kept.append(m.ruvex_vector_get_expr(values, 0))
        return m.py_ruvex_simulated_effect_new(m.ruvex_expr_make_end_anchor(env), [ref], 1,
                                               keep_position)

    def heuristic(state, interpretation):
        kept.append((state, interpretation))
        return 0.0

    problem, ref = build_walk(m, env, effect)
    plan = m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic(problem, heuristic)
    assert m.ruvex_potplan_is_error(plan) == 0
    m.delete_ruvex_problem(problem)
    m.delete_ruvex_env(env)
    del plan, problem
    # The lent handles are refused; what was read through them stays readable.
    state, interpretation = next(k for k in kept if isinstance(k, tuple))
    with pytest.raises(pyruvex.RuvexError, match="no longer valid outside its callback"):
        m.ruvex_state_get_value(state, interpretation, ref)
    del ref
    read = {m.ruvex_expr_get_anml(k) for k in kept if not isinstance(k, tuple)}
    assert read and read <= {str(v) for v in range(5)}


# --- every iterator kind past its end ------------------------------------------

ITERATED = """type thing;
instance thing a, b, c;
constant integer k := 1;
constant boolean near(thing x, thing y);
fluent boolean ready;
fluent boolean done(thing x);
action prepare() { duration := 1; [start] not ready; [end] ready := true; };
action finish(thing x) { duration := 1; [start] ready; [end] done(x) := true; };
action idle(thing x, thing y) { duration := 1; [start] near(x, y); };
near(*) := false;
[start] { ready := false; done(a) := false; done(b) := false; done(c) := false; };
[end] done(a);
"""


def member(m, problem, getter, kind, name):
    return next(h for h in drain(m, getattr(m, getter)(problem), f"ruvex_{kind}_iter_next",
                                 f"ruvex_{kind}_is_error", lambda h: h)
                if getattr(m, f"ruvex_{kind}_get_name")(h) == name)


# (iterator, how it is made from the walked objects, element kind, elements)
ITERATORS = [
    ("problem actions", lambda m, o: m._ruvex_problem_get_actions(o["problem"]), "action", 3),
    ("problem fluents", lambda m, o: m._ruvex_problem_get_fluents(o["problem"]), "fluent", 2),
    ("problem constants", lambda m, o: m._ruvex_problem_get_constants(o["problem"]),
     "constant", 2),
    ("problem instances", lambda m, o: m._ruvex_problem_get_instances(o["problem"]),
     "instance", 3),
    ("instances of a type",
     lambda m, o: m._ruvex_problem_get_user_type_instances(o["problem"], o["thing"]),
     "instance", 3),
    ("problem expressions", lambda m, o: m._ruvex_problem_get_expressions(o["problem"]),
     "expr", 5),
    ("action expressions", lambda m, o: m._ruvex_action_get_expressions(o["finish"]), "expr", 3),
    ("action parameters", lambda m, o: m._ruvex_action_get_parameters(o["idle"]), "param", 2),
    ("fluent parameters", lambda m, o: m._ruvex_fluent_get_parameters(o["done"]), "param", 1),
    ("constant parameters", lambda m, o: m._ruvex_constant_get_parameters(o["near"]),
     "param", 2),
    ("time-triggered steps", lambda m, o: m._ruvex_ttplan_get_steps(o["schedule"]),
     "ttplan_step", 2),
    ("partial-order steps", lambda m, o: m.ruvex_potplan_get_steps(o["plan"]),
     "potplan_step", 2),
    ("predecessors", lambda m, o: m.ruvex_potplan_get_predecessors(o["plan"], o["second"]),
     "potplan_step", 1),
]


# The kind of each walked object, as its delete method names it.
ITERATED_KINDS = dict(problem="problem", plan="potplan", schedule="ttplan",
                      second="potplan_step", thing="type", finish="action", idle="action",
                      done="fluent", near="constant")


def iterated_objects(m, read_anml):
    """The objects the iterators of ITERATORS walk, by name."""
    problem = read_anml(ITERATED)
    plan = m._ruvex_do_ruzidoz_planning(problem)
    steps = drain(m, m.ruvex_potplan_get_steps(plan), "ruvex_potplan_step_iter_next",
                  "ruvex_potplan_step_is_error", lambda s: s)
    return dict(
        problem=problem, plan=plan, schedule=m.ruvex_ttplan_from_potplan(plan),
        second=next(s for s in steps if m.ruvex_potplan_step_get_id(s) == 2),
        thing=m.ruvex_instance_get_type(member(m, problem, "_ruvex_problem_get_instances",
                                                "instance", "a")),
        finish=member(m, problem, "_ruvex_problem_get_actions", "action", "finish"),
        idle=member(m, problem, "_ruvex_problem_get_actions", "action", "idle"),
        done=member(m, problem, "_ruvex_problem_get_fluents", "fluent", "done"),
        near=member(m, problem, "_ruvex_problem_get_constants", "constant", "near"))


@pytest.mark.parametrize("kind,make,element,count", ITERATORS, ids=[r[0] for r in ITERATORS])
def test_every_iterator_ends_with_the_none_of_its_kind(m, env, read_anml, kind, make, element,
                                                       count):
    objects = iterated_objects(m, read_anml)
    it = make(m, objects)
    next_method = getattr(m, f"ruvex_{element}_iter_next")
    is_error = getattr(m, f"ruvex_{element}_is_error")
    got = [next_method(it) for _ in range(count + 100)]
    assert [is_error(h) for h in got] == [0] * count + [1] * 100


@pytest.mark.parametrize("order", ["as_made", "reversed"])
@pytest.mark.parametrize("kind,make,element,count", ITERATORS, ids=[r[0] for r in ITERATORS])
def test_every_iterator_walks_on_after_the_objects_it_walks_are_deleted(m, env, read_anml, kind,
                                                                         make, element, count,
                                                                         order):
    """The iterator holds what it walks: deleting every object's proxy, in
    either order, after its first step leaves the rest of its walk as it was."""
    objects = iterated_objects(m, read_anml)
    it = make(m, objects)
    next_method = getattr(m, f"ruvex_{element}_iter_next")
    is_error = getattr(m, f"ruvex_{element}_is_error")
    assert is_error(next_method(it)) == 0
    names = list(objects) if order == "as_made" else list(reversed(list(objects)))
    for name in names:
        getattr(m, "delete_ruvex_" + ITERATED_KINDS[name])(objects.pop(name))
    gc.collect()
    got = [next_method(it) for _ in range(count + 2)]
    assert [is_error(h) for h in got] == [0] * (count - 1) + [1] * 3


def register_classes(m):
    """A class per handle type whose destroy method is the type's delete
    method, as a package wrapping the module registers them."""
    for name in dir(m):
        if name.endswith("_swigregister"):
            short = name[len("ruvex_"):-len("_swigregister")]
            cls = type(short, (), {"__swig_destroy__": getattr(m, "delete_ruvex_" + short)})
            getattr(m, name)(cls)


@pytest.mark.parametrize("name", sorted(MISUSES))
def test_handles_outlive_what_they_need(name):
    child_env = dict(os.environ, MALLOC_PERTURB_="165", PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, os.path.abspath(__file__), name], env=child_env,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "memory leak" not in run.stdout


if __name__ == "__main__":
    import _pyruvex
    register_classes(_pyruvex)
    MISUSES[sys.argv[1]](_pyruvex)
