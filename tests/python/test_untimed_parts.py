"""Untimed conditions and effects of durative actions happen at the action's
start, for every planner as for the validator: each problem below is planned
by RUzidoz, IW, FTP and the SMT planner alike, and every plan is validated and
read back from its text. The plan ends after the problem's own timed effects,
for the temporal planners as for the validator."""
import pytest

import pyruvex
from planner_answers import check_read_back, plan_with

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
    ("anml start effect read by the action's own end condition",
     ("anml", "fluent boolean mark; fluent boolean done;\n"
              "action b() { duration := 2; [start] mark := true; [end] mark; "
              "[end] done := true; };\n"
              "[start] { mark := false; done := false; };\n[end] done;\n"), True,
     READ_TOO_EARLY.replace("with (mark", "with [start] (mark")),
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


# The plan ends after the problem's own timed effects, as after its actions:
# a goal at the end reads what they assigned.
def timed_effects_anml(effects):
    return ("anml", "fluent boolean p; fluent boolean q;\n"
                    "action a() { duration := 1; [end] q := true; };\n"
                    "[start] q := false;\n" + effects + "[end] p;\n")


# A plan of none of the actions: before, FTP ended it ahead of the timed
# effect that undoes a goal.
UNDONE_DOMAIN = """(define (domain undone)
  (:requirements :typing :durative-actions :fluents)
  (:types obj)
  (:predicates (f0) (f1) (g ?p - obj))
  (:functions (level))
  (:durative-action act0
    :parameters (?x - obj)
    :duration (= ?duration 2)
    :condition (and (over all (f0)) (at start (>= (level) 1)))
    :effect (and (at end (f0))))
  (:durative-action act1
    :parameters (?x - obj)
    :duration (= ?duration 1)
    :condition (and (at start (>= (level) 1)))
    :effect (and (at start (f1)) (at end (not (f0)))))
  (:durative-action act2
    :parameters (?x - obj)
    :duration (= ?duration 1)
    :condition (and (over all (f0)) (over all (f1)) (at start (>= (level) 1)))
    :effect (and (at start (not (g ?x))) (at start (not (f1))))))
"""
UNDONE_PROBLEM = """(define (problem undone1) (:domain undone)
  (:objects obj0 - obj obj1 - obj)
  (:init (f0) (f1) (= (level) 0) (at 3 (not (f1))))
  (:goal (and (f0) (f1))))
"""

# An object of a subtype is no value of a parameter typed with its base type,
# for the SMT planner as for the grounders: before, the SMT planner started
# act1 with sub1, whose g(sub1) the problem does not have.
SUBTYPE_DOMAIN = """(define (domain typed)
  (:requirements :typing :durative-actions)
  (:types obj sub - obj)
  (:predicates (f0) (f1) (g ?p - obj) (h ?p - sub))
  (:durative-action act0
    :parameters ()
    :duration (= ?duration 2)
    :condition (and (at start (f1)) (at start (h sub1)))
    :effect (and (at end (f1)) (at end (f0))))
  (:durative-action act1
    :parameters (?x - obj)
    :duration (= ?duration 3)
    :condition (and (at start (g ?x)) (at start (f0)))
    :effect (and (at end (f1)))))
"""
SUBTYPE_PROBLEM = """(define (problem typed1) (:domain typed)
  (:objects obj0 - obj sub0 - sub sub1 - sub)
  (:init (g obj0) (at 2 (f0)))
  (:goal (and (f1))))
"""

# (name, source, whether a plan exists)
TIMED_PROBLEM_EFFECTS = [
    ("an object of a subtype is no parameter value", ("pddl", SUBTYPE_DOMAIN, SUBTYPE_PROBLEM),
     True),
    ("a goal made true by a timed effect",
     timed_effects_anml("[start] p := false;\n[3] p := true;\n"), True),
    ("a goal made false by a timed effect",
     timed_effects_anml("[start] p := true;\n[3] p := false;\n"), False),
    ("a goal undone by a timed effect after every action", ("pddl", UNDONE_DOMAIN, UNDONE_PROBLEM),
     False),
]


@pytest.mark.parametrize("planner", ["FTP", "SMT"])
@pytest.mark.parametrize("name,source,solvable", TIMED_PROBLEM_EFFECTS,
                         ids=[c[0] for c in TIMED_PROBLEM_EFFECTS])
def test_the_plan_ends_after_the_problems_timed_effects(m, env, tmp_path, name, source,
                                                         solvable, planner):
    problem = read_problem(m, env, tmp_path, source)
    plan = plan_with(m, problem, planner)
    if not solvable:
        assert plan is None
        return
    assert plan is not None, f"{planner} found no plan"
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_read_back(m, problem, plan, tmp_path)
