"""The intermediate-effects and user-type-fluents compilers through the module:
their results are checked with the plan validator."""
import os

import pytest

import pyruvex

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "examples")


def actions_by_name(m, problem):
    found = {}
    it = m._ruvex_problem_get_actions(problem)
    while True:
        a = m.ruvex_action_iter_next(it)
        if m.ruvex_action_is_error(a):
            return found
        found[m.ruvex_action_get_name(a)] = a


def time_triggered(m, env, actions, steps):
    plan = m.ruvex_ttplan_new(env)
    no_post = m.new_ruvex_expr()
    for start, name, duration in steps:
        step = m._ruvex_ttplan_step_new(start, actions[name], [], 0, duration, no_post)
        assert m.ruvex_ttplan_step_is_error(step) == 0
        assert m.ruvex_ttplan_add_step(plan, step) == 0
    return plan


def test_intermediate_effects_compiled_problem_validates_a_hand_written_plan(m, env):
    problem = m.ruvex_parse_anml(env, os.path.join(EXAMPLES, "oven.anml"))
    compiled = m.ruvex_problem_intermediate_effects_compiler(problem)
    actions = actions_by_name(m, compiled)
    assert sorted(actions) == ["bake_c", "bake_c1", "bake_e", "bake_e1", "bake_s"]

    # Pieces of 2, 7 and 1 around the points 2 and 9, each connector (0.02
    # with the default separation) open while its two pieces meet.
    good = [("0", "bake_s", "2"), ("399/200", "bake_c", "1/50"), ("401/200", "bake_e", "7"),
            ("9", "bake_c1", "1/50"), ("901/100", "bake_e1", "1")]
    assert m.ruvex_ttplan_validate(compiled, time_triggered(m, env, actions, good)) == 1
    # The same plan with the second piece starting after its connector's
    # window has closed (the later steps shifted along with it).
    late = [("0", "bake_s", "2"), ("399/200", "bake_c", "1/50"), ("21/10", "bake_e", "7"),
            ("909/100", "bake_c1", "1/50"), ("91/10", "bake_e1", "1")]
    assert m.ruvex_ttplan_validate(compiled, time_triggered(m, env, actions, late)) == 0
    # The input problem is unchanged.
    assert sorted(actions_by_name(m, problem)) == ["bake"]


def test_grounded_depots_without_user_type_fluents_is_solved_and_the_plan_validates(m, env):
    problem = m.ruvex_parse_anml(env, os.path.join(EXAMPLES, "depots.anml"))
    ground = m.ruvex_problem_ground(problem, 1, 1)
    compiled = m.ruvex_problem_usertype_fluents_compiler(ground)
    assert "fluent depot" not in m.ruvex_problem_get_anml(compiled)
    plan = m._ruvex_do_ruzidoz_planning(compiled)
    assert m.ruvex_potplan_is_error(plan) == 0
    steps = m.ruvex_ttplan_from_potplan(plan)
    assert m.ruvex_ttplan_validate(compiled, steps) == 1


def test_user_type_fluents_compiler_refusal_raises(m, env):
    problem = m.ruvex_parse_anml(env, os.path.join(EXAMPLES, "depots.anml"))
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_problem_usertype_fluents_compiler(problem)
    assert str(info.value) == (
        "InternalError: UserTypeFluentsCompiler transformer only works with ground actions!")
