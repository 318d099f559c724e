"""Untimed conditions and effects of durative actions happen at the action's
start, for every planner as for the validator: each problem below is planned
by RUzidoz, IW, FTP and the SMT planner alike, and every plan is validated and
read back from its text."""
import pytest

import pyruvex

PLANNERS = ["RUzidoz", "IW", "FTP", "SMT"]

WALK_PROBLEM = """(define (problem walk-ab) (:domain walk)
  (:objects a b - place)
  (:init (at-p a))
  (:goal (seen b)))
"""


def walk_domain(condition, effect):
    return f"""(define (domain walk)
  (:requirements :typing :durative-actions)
  (:types place)
  (:predicates (at-p ?p - place) (seen ?p - place))
  (:durative-action go
    :parameters (?from ?to - place)
    :duration (= ?duration 2)
    :condition {condition}
    :effect {effect}))
"""


# The search planners read every condition of an action before its effects:
# they refuse an action whose later condition reads what it sets at its start.
READ_TOO_EARLY = ("{} cannot plan action b: its condition [end] mark reads mark, which the "
                  "action sets at its start with (mark := true), and the search reads every "
                  "condition before any effect; the FTP planner (ruvex_do_ftp_planning) plans it")

# (name, ("pddl", domain, problem) or ("anml", text), whether a plan exists,
# the message of the search planners' refusal or None)
CASES = [
    ("pddl untimed effect",
     ("pddl", walk_domain("(at start (at-p ?from))", "(and (at-p ?to) (seen ?to))"),
      WALK_PROBLEM), True, None),
    ("pddl untimed condition deleted by the start effect",
     ("pddl", walk_domain("(at-p ?from)",
                          "(and (at start (not (at-p ?from))) (at end (at-p ?to)) "
                          "(at end (seen ?to)))"), WALK_PROBLEM), True, None),
    ("anml untimed effect read at the end",
     ("anml", "fluent boolean seen;\naction look() { duration := 2; seen := true; };\n"
              "[start] seen := false;\n[end] seen;\n"), True, None),
    ("anml untimed effect read by the action's own end condition",
     ("anml", "fluent boolean mark; fluent boolean done;\n"
              "action b() { duration := 2; mark := true; [end] mark; [end] done := true; };\n"
              "[start] { mark := false; done := false; };\n[end] done;\n"), True,
     READ_TOO_EARLY),
    ("anml untimed condition read before the start effect",
     ("anml", "fluent boolean flag; fluent boolean done;\n"
              "action a() { duration := 1; not flag; [start] flag := true; "
              "[end] done := true; };\n"
              "[start] { flag := false; done := false; };\n[end] done;\n"), True, None),
    ("anml untimed condition made true only by the start effect",
     ("anml", "fluent boolean p; fluent boolean done;\n"
              "action a() { duration := 1; p; [start] p := true; [end] done := true; };\n"
              "[start] { p := false; done := false; };\n[end] done;\n"), False, None),
    ("anml untimed effect undone at the end",
     ("anml", "fluent boolean x; fluent boolean done;\n"
              "action c() { duration := 1; x := true; [end] x := false; [end] done := true; };\n"
              "[start] { x := false; done := false; };\n[end] { done; not x; };\n"), True, None),
]


def read_problem(m, env, tmp_path, source):
    if source[0] == "pddl":
        domain = tmp_path / "domain.pddl"
        problem = tmp_path / "problem.pddl"
        domain.write_text(source[1])
        problem.write_text(source[2])
        result = m.ruvex_parse_pddl(env, str(domain), str(problem))
    else:
        path = tmp_path / "problem.anml"
        path.write_text(source[1])
        result = m.ruvex_parse_anml(env, str(path))
    assert m.ruvex_problem_is_error(result) == 0
    return result


def plan_with(m, problem, planner):
    """The planner's answer as a time-triggered plan, or None for no plan."""
    if planner == "RUzidoz":
        plan = m._ruvex_do_ruzidoz_planning(problem)
        return None if m.ruvex_potplan_is_error(plan) else m.ruvex_ttplan_from_potplan(plan)
    if planner == "IW":
        plan = m.ruvex_do_iw_planning(problem)
        return None if m.ruvex_potplan_is_error(plan) else m.ruvex_ttplan_from_potplan(plan)
    if planner == "FTP":
        plan = m._ruvex_do_ftp_planning(problem)
    else:
        plan = m.ruvex_do_smt_planning(problem, 8)
    return None if m.ruvex_ttplan_is_error(plan) else plan


def check_read_back(m, problem, plan, tmp_path):
    text = m.ruvex_ttplan_get_string(plan)
    path = tmp_path / "plan.txt"
    path.write_text(text)
    again = m.ruvex_parse_ttplan(problem, str(path))
    assert m.ruvex_ttplan_is_error(again) == 0
    assert m.ruvex_ttplan_get_string(again) == text
    assert m.ruvex_ttplan_validate(problem, again) == 1


@pytest.mark.parametrize("planner", PLANNERS)
@pytest.mark.parametrize("name,source,solvable,search_refusal", CASES,
                         ids=[c[0] for c in CASES])
def test_untimed_parts_happen_at_the_start_for_every_planner(m, env, tmp_path, name, source,
                                                              solvable, search_refusal,
                                                              planner):
    problem = read_problem(m, env, tmp_path, source)
    if search_refusal is not None and planner in ("RUzidoz", "IW"):
        with pytest.raises(pyruvex.RuvexError) as raised:
            plan_with(m, problem, planner)
        assert str(raised.value) == "InvalidParameterError: " + search_refusal.format(planner)
        return
    plan = plan_with(m, problem, planner)
    if not solvable:
        assert plan is None
        return
    assert plan is not None, f"{planner} found no plan"
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_read_back(m, problem, plan, tmp_path)
