"""The SMT planner from Python: a plan of actions that must overlap, checked by
the validator and kept after its problem is gone, and no plan without an
error."""
from test_ftp import anml_problem

OVERLAP = """
fluent boolean light; fluent boolean fixed;
action strike() { duration := 5; [start] light := true; [end] light := false; };
action mend() { duration := 2; [start, end] light; [end] fixed := true; };
[start] { light := false; fixed := false; };
[end] fixed;
"""

UNSOLVABLE = """
fluent boolean p; fluent boolean q;
action a() { duration := 1; [start] q; [end] p := true; };
[start] { p := false; q := false; };
[end] p;
"""


def test_overlapping_actions_get_a_valid_plan_that_outlives_its_problem(m, env, tmp_path):
    problem = anml_problem(m, env, tmp_path, OVERLAP)
    plan = m.ruvex_do_smt_planning(problem, 10)
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    m.delete_ruvex_problem(problem)
    text = m.ruvex_ttplan_get_string(plan)
    assert text.index("strike") < text.index("mend")


def test_no_plan_is_none_without_an_error(m, env, tmp_path):
    for text, bound in ((UNSOLVABLE, 6), (OVERLAP, 4)):
        problem = anml_problem(m, env, tmp_path, text)
        plan = m.ruvex_do_smt_planning(problem, bound)
        assert m.ruvex_ttplan_is_error(plan) == 1


def test_the_optimal_mode_gives_a_valid_plan_and_no_plan_without_an_error(m, env, tmp_path):
    assert m.ruvex_env_set_boolean_option(env, "smt-optimal", 1) == 0
    makespan = ':: ("metric", "minimize-makespan");\n'
    problem = anml_problem(m, env, tmp_path, OVERLAP + makespan)
    plan = m.ruvex_do_smt_planning(problem, 10)
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    problem = anml_problem(m, env, tmp_path, UNSOLVABLE + makespan)
    assert m.ruvex_ttplan_is_error(m.ruvex_do_smt_planning(problem, 10)) == 1
