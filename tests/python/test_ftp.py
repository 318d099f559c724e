"""The forward temporal planner from Python: shared temporal benchmarks, our own
problems, the raw callback method and the Python heuristic bridge. Every plan
is checked by the validator."""
import os
import runpy

import pytest

import pyruvex
from shared_data import shared_folder

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HEURISTIC_TYPE = "double (*)(ruvex_classical_state,ruvex_interpretation,void *)"


def _parking_problem(cars):
    """Problem text of the bench's parking generator."""
    generator = runpy.run_path(os.path.join(TOP, "bench", "gen_parking.py"))
    return generator["parking_problem"](cars)


def shared(domain):
    return shared_folder("pddl", domain)


def anml_problem(m, env, tmp_path, text):
    path = tmp_path / "problem.anml"
    path.write_text(text)
    problem = m.ruvex_parse_anml(env, str(path))
    assert m.ruvex_problem_is_error(problem) == 0
    return problem


def steps(m, plan):
    """(action name, start, duration) of every step, starts and durations as
    floats."""
    result = []
    it = m._ruvex_ttplan_get_steps(plan)
    while True:
        step = m.ruvex_ttplan_step_iter_next(it)
        if m.ruvex_ttplan_step_is_error(step):
            return result
        result.append((m.ruvex_action_get_name(m.ruvex_ttplan_step_get_action(step)),
                       _number(m.ruvex_ttplan_step_get_start_time(step)),
                       _number(m.ruvex_ttplan_step_get_duration(step))))


def _number(text):
    if "/" in text:
        n, d = text.split("/")
        return int(n) / int(d)
    return float(text)


def overlapping(plan_steps):
    """True when two steps run at the same time for a while."""
    for i, (_, s1, d1) in enumerate(plan_steps):
        for _, s2, d2 in plan_steps[i + 1:]:
            if max(s1, s2) < min(s1 + d1, s2 + d2):
                return True
    return False


def solve_and_validate(m, problem):
    plan = m._ruvex_do_ftp_planning(problem)
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    return plan


@pytest.mark.shared_data
@pytest.mark.parametrize("domain", ["crew-planning-temporal", "match-cellar-temporal"])
def test_shared_instances_are_solved_with_valid_plans(m, env, domain):
    folder = shared(domain)
    problem = m.ruvex_parse_pddl(env, os.path.join(folder, "domain.pddl"),
                                 os.path.join(folder, "instance-1.pddl"))
    plan = solve_and_validate(m, problem)
    plan_steps = steps(m, plan)
    assert len(plan_steps) == m.ruvex_ttplan_get_size(plan) > 0
    if domain.startswith("match-cellar"):
        # Fuses are mended only while a match burns.
        assert overlapping(plan_steps)


@pytest.mark.shared_data
def test_generated_parking_instance_is_solved(m, env, tmp_path):
    folder = shared("parking-temporal")
    problem_file = tmp_path / "parking.pddl"
    problem_file.write_text(_parking_problem(4))
    problem = m.ruvex_parse_pddl(env, os.path.join(folder, "domain.pddl"), str(problem_file))
    solve_and_validate(m, problem)


def test_bundled_depots_is_solved_and_the_plan_outlives_its_problem(m, env):
    problem = m.ruvex_parse_anml(env, os.path.join(TOP, "examples", "depots.anml"))
    plan = solve_and_validate(m, problem)
    names = [name for name, _, _ in steps(m, plan)]
    m.delete_ruvex_problem(problem)
    text = m.ruvex_ttplan_get_string(plan)
    assert all(name in text for name in names)
    assert [name for name, _, _ in steps(m, plan)] == names


# One match of `burn` time units, two fuses of two units each mended one
# after the other while it burns.
MATCH = """
fluent boolean unused;
fluent boolean lit;
fluent boolean hand_free;
fluent boolean mended1;
fluent boolean mended2;
action light() {{
  duration := {burn};
  [start] unused;
  [start] {{ unused := false; lit := true; }};
  [end] lit := false;
}};
action mend1() {{
  duration := 2;
  [start] {{ hand_free; not mended1; }};
  [start] hand_free := false;
  [start, end] lit;
  [end] {{ mended1 := true; hand_free := true; }};
}};
action mend2() {{
  duration := 2;
  [start] {{ hand_free; not mended2; }};
  [start] hand_free := false;
  [start, end] lit;
  [end] {{ mended2 := true; hand_free := true; }};
}};
[start] {{ unused := true; lit := false; hand_free := true; mended1 := false; mended2 := false; }};
[end] {{ mended1; mended2; }};
"""


def test_no_plan_is_an_error_proxy_without_raising(m, env, tmp_path):
    # Two mends of two units do not fit into a match of three.
    problem = anml_problem(m, env, tmp_path, MATCH.format(burn=3))
    plan = m._ruvex_do_ftp_planning(problem)
    assert m.ruvex_ttplan_is_error(plan) == 1


def fluent_reference(m, env, problem, name):
    it = m._ruvex_problem_get_fluents(problem)
    while True:
        fluent = m.ruvex_fluent_iter_next(it)
        assert m.ruvex_fluent_is_error(fluent) == 0, name
        if m.ruvex_fluent_get_name(fluent) == name:
            return m._ruvex_expr_make_fluent_reference(env, fluent, [], 0)


def test_python_heuristic_guides_ftp_to_a_valid_plan(m, env, tmp_path):
    problem = anml_problem(m, env, tmp_path, MATCH.format(burn=6))
    refs = [fluent_reference(m, env, problem, f"mended{i}") for i in (1, 2)]
    values = []

    def fuses_left(state, interpretation):
        left = 0
        for ref in refs:
            value = m.ruvex_state_get_value(state, interpretation, ref)
            left += 1 - m.ruvex_expr_get_boolean_constant(env, value)
        values.append(left)
        return left

    plan = m.py_ruvex_do_ftp_planning_with_custom_heuristic(problem, fuses_left)
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    assert values and min(values) == 0 and max(values) == 2


def test_raising_heuristic_makes_the_call_raise_it(m, env, tmp_path):
    problem = anml_problem(m, env, tmp_path, MATCH.format(burn=6))
    calls = []

    def broken(state, interpretation):
        calls.append(1)
        raise KeyError("no estimate")

    with pytest.raises(KeyError, match="no estimate"):
        m.py_ruvex_do_ftp_planning_with_custom_heuristic(problem, broken)
    assert len(calls) == 1
    with pytest.raises(TypeError):
        m.py_ruvex_do_ftp_planning_with_custom_heuristic(problem, lambda s, i: "far")
    # After a failure the module works on: a plain call finds the plan.
    solve_and_validate(m, problem)
    # A heuristic that calls every state a dead end: no plan and no error.
    plan = m.py_ruvex_do_ftp_planning_with_custom_heuristic(problem, lambda s, i: -1)
    assert m.ruvex_ttplan_is_error(plan) == 1


def test_raw_callback_method_and_bridge_refuse_bad_arguments(m, env, tmp_path):
    problem = anml_problem(m, env, tmp_path, MATCH.format(burn=6))
    with pytest.raises(pyruvex.RuvexError, match="A custom heuristic needs a callback function"):
        m.ruvex_do_ftp_planning_with_custom_heuristic(problem, None, None)
    with pytest.raises(TypeError) as raised:
        m.ruvex_do_ftp_planning_with_custom_heuristic(problem, len, None)
    assert str(raised.value) == ("in method 'ruvex_do_ftp_planning_with_custom_heuristic', "
                                 f"argument 2 of type '{HEURISTIC_TYPE}'")
    with pytest.raises(TypeError) as raised:
        m.py_ruvex_do_ftp_planning_with_custom_heuristic(env, lambda s, i: 0)
    assert str(raised.value) == ("in method 'py_ruvex_do_ftp_planning_with_custom_heuristic', "
                                 "argument 1 of type 'ruvex_problem'")
    with pytest.raises(TypeError) as raised:
        m._ruvex_do_ftp_planning(env)
    assert str(raised.value) == "in method '_ruvex_do_ftp_planning', argument 1 of type 'ruvex_problem'"


def test_heuristic_may_delete_problem_and_environment_during_the_search(m):
    env = m.ruvex_env_new()
    problem = m.ruvex_parse_anml(env, os.path.join(TOP, "examples", "depots.anml"))
    calls = []

    def doom(state, interpretation):
        if not calls:
            m.delete_ruvex_problem(problem)
            m.delete_ruvex_env(env)
        calls.append(1)
        return 0.0

    plan = m.py_ruvex_do_ftp_planning_with_custom_heuristic(problem, doom)
    assert len(calls) > 1
    assert "unload(c1, south)" in m.ruvex_ttplan_get_string(plan)


# The README's oven: heat, then bake while hot.
OVEN = """\
fluent boolean hot; fluent boolean baked;
action heat() { duration := 2; [end] hot := true; };
action bake() { duration := 5; [start, end] hot; [end] baked := true; };
[start] { hot := false; baked := false; };
[end] baked;
"""


@pytest.mark.parametrize("epsilon", ["0.01", "0.5", "1/8"])
def test_ftp_separates_events_by_a_fixed_hundredth_whatever_plan_epsilon_says(m, env, tmp_path,
                                                                              epsilon):
    assert m.ruvex_env_set_string_option(env, "plan-epsilon", epsilon) == 0
    problem = anml_problem(m, env, tmp_path, OVEN)
    plan = solve_and_validate(m, problem)
    assert m.ruvex_ttplan_get_string(plan) == "0: heat() [2]\n2.01: bake() [5]\n"
    # The option is the gap a partial-order plan's conversion leaves after a
    # step's end: here between RUzidoz's two steps.
    found = m._ruvex_do_ruzidoz_planning(problem)
    schedule = m.ruvex_ttplan_from_potplan(found)
    assert m.ruvex_ttplan_validate(problem, schedule) == 1
    assert [start for _, start, _ in steps(m, schedule)] == [0, 2 + _number(epsilon)]
    for made, kind in ((schedule, "ttplan"), (found, "potplan"), (plan, "ttplan"),
                       (problem, "problem")):
        getattr(m, "delete_ruvex_" + kind)(made)
