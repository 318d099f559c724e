"""Durations given by constants, fractions, functions and uncertain ranges,
and functions the initial state leaves unset, given to RUzidoz, IW, FTP under
each of its heuristics and the SMT planner: every plan is validated, read back
from its exact text, each step's arguments checked against its parameter
types, and each step's duration compared, exactly, with what its action
lasts."""
from fractions import Fraction

import pytest

import pyruvex
from planner_answers import check_read_back, plan_with
from test_sound_plans import check_arguments

PLANNERS = ["RUzidoz", "IW"] + [f"FTP {h}" for h in
                                ("hadd", "hff", "hmax", "hlandmarks", "hsize", "blind")] + ["SMT"]

# A satellite that turns between directions (slew_time, set for every pair)
# and calibrates its instrument on a target (ctime, set only for the pairs
# where calibrating is possible: the others read an unset value).
SATELLITE = ("""(define (domain sat)
 (:requirements :strips :typing :durative-actions :fluents :equality)
 (:types satellite direction instrument mode)
 (:predicates (on_board ?i - instrument ?s - satellite) (supports ?i - instrument ?m - mode)
  (pointing ?s - satellite ?d - direction) (power_avail ?s - satellite)
  (power_on ?i - instrument) (calibrated ?i - instrument) (have_image ?d - direction ?m - mode)
  (calibration_target ?i - instrument ?d - direction))
 (:functions (slew_time ?a - direction ?b - direction) (ctime ?a - instrument ?d - direction))
 (:durative-action turn_to
  :parameters (?s - satellite ?d_new - direction ?d_prev - direction)
  :duration (= ?duration (slew_time ?d_prev ?d_new))
  :condition (and (at start (pointing ?s ?d_prev)) (over all (not (= ?d_new ?d_prev))))
  :effect (and (at end (pointing ?s ?d_new)) (at start (not (pointing ?s ?d_prev)))))
 (:durative-action switch_on
  :parameters (?i - instrument ?s - satellite)
  :duration (= ?duration 2)
  :condition (and (over all (on_board ?i ?s)) (at start (power_avail ?s)))
  :effect (and (at end (power_on ?i)) (at start (not (calibrated ?i)))
               (at start (not (power_avail ?s)))))
 (:durative-action calibrate
  :parameters (?s - satellite ?i - instrument ?d - direction)
  :duration (= ?duration (ctime ?i ?d))
  :condition (and (over all (on_board ?i ?s)) (over all (calibration_target ?i ?d))
                  (at start (pointing ?s ?d)) (over all (power_on ?i)) (at end (power_on ?i)))
  :effect (at end (calibrated ?i)))
 (:durative-action take_image
  :parameters (?s - satellite ?d - direction ?i - instrument ?m - mode)
  :duration (= ?duration 7)
  :condition (and (over all (calibrated ?i)) (over all (on_board ?i ?s))
                  (over all (supports ?i ?m)) (over all (power_on ?i))
                  (over all (pointing ?s ?d)) (at end (power_on ?i)))
  :effect (at end (have_image ?d ?m))))
""", """(define (problem sat1) (:domain sat)
 (:objects s0 - satellite i0 - instrument m0 - mode d0 d1 d2 - direction)
 (:init (supports i0 m0) (calibration_target i0 d1) (on_board i0 s0) (power_avail s0)
  (pointing s0 d0)
  (= (slew_time d0 d1) 1.5) (= (slew_time d1 d0) 1.5) (= (slew_time d0 d2) 2)
  (= (slew_time d2 d0) 2) (= (slew_time d1 d2) 3) (= (slew_time d2 d1) 3)
  (= (slew_time d0 d0) 0) (= (slew_time d1 d1) 0) (= (slew_time d2 d2) 0)
  (= (ctime i0 d1) (/ 1 3)))
 (:goal (and (have_image d2 m0))))
""")
SATELLITE_DURATIONS = {
    "action_turn_to(s0, d1, d0)": Fraction(3, 2), "action_turn_to(s0, d0, d1)": Fraction(3, 2),
    "action_turn_to(s0, d2, d0)": Fraction(2), "action_turn_to(s0, d0, d2)": Fraction(2),
    "action_turn_to(s0, d2, d1)": Fraction(3), "action_turn_to(s0, d1, d2)": Fraction(3),
    "action_switch_on(i0, s0)": Fraction(2), "action_calibrate(s0, i0, d1)": Fraction(1, 3),
    "action_take_image(s0, d2, i0, m0)": Fraction(7)}


def domain(actions, functions="(f)", requirements=":fluents"):
    return (f"(define (domain d) (:requirements :typing :durative-actions {requirements})\n"
            f" (:predicates (g) (p)) (:functions {functions})\n{actions})\n")


def problem(init="", goal="(g)"):
    return f"(define (problem p) (:domain d) (:init {init}) (:goal (and {goal})))\n"


def action(name, duration="(= ?duration 2)", condition="(and)", effect="(at end (g))",
           kind="durative-action"):
    return (f" (:{kind} {name} :parameters () :duration {duration}\n"
            f"  :condition {condition} :effect {effect})\n")


# Only b can apply: a reads f, which :init leaves unset.
INCREMENTS_UNSET = (domain(action("a", "(= ?duration 1)", effect="(and (at end (= (f) (+ (f) "
                                  "1))) (at end (g)))") + action("b"), functions="(f) (h)"),
                    problem("(= (h) 0)"))
READS_UNSET = (domain(action("a", "(= ?duration 1)", condition="(at start (>= (f) 0))") +
                      action("b")), problem())
# f gets a value only once s has run: the searches keep a value for every
# fluent from the start.
SET_LATER = (domain(action("s", "(= ?duration 1)", effect="(at end (= (f) 1))") +
                    action("r", condition="(at start (>= (f) 1))")), problem())
SET_LATER_REFUSAL = ("InvalidParameterError: The initial state gives f no value, and action "
                     "action_r reads it: give it an initial value (a function PDDL's :init leaves "
                     "unset can only make the actions that read it never apply, and this one may "
                     "apply once another part of the problem sets it)")
# Bounds written as PDDL writes fractions; the effect at the end makes the
# classical searches refuse it by name.
UNCERTAIN_THIRDS = (domain(action("a0", "(and (>= ?duration (/ 1 3)) (<= ?duration (/ 4 3)))",
                                  effect="(at end (g))", kind="uncontrollable-durative-action"),
                           functions="", requirements=":uncontrollable-durative-actions"),
                    problem())
UNCERTAIN_REFUSAL = ("InvalidParameterError: {planner} cannot plan action action_a0: its duration "
                     "is uncertain (duration :in [(1.0 / 3.0), (4.0 / 3.0)]) and it has an effect "
                     "at its end ([end] (g := true)), which may happen as early as its shortest "
                     "duration; the FTP planner (ruvex_do_ftp_planning) plans it")
THIRD = (domain(action("a", "(= ?duration (/ 1 3))"), functions=""), problem())
# t lasts what f holds when it starts, 1 or, after grow, 2; a condition over
# all of it needs FTP to know the duration's bounds when it compiles.
CHANGING = (domain(action("grow", "(= ?duration 1)", effect="(and (at end (= (f) 2)) (at end "
                          "(p)))") + action("t", "(= ?duration (f))",
                                            condition="(over all (p))")),
            problem("(= (f) 1)"))
CHANGING_REFUSAL = ("InvalidParameterError: The duration of action action_t is read from a "
                    "fluent that actions change ((duration == f)), and its condition over the "
                    "whole action needs the duration's bounds: give it a duration by numbers or "
                    "by values no action changes")

# (name, (domain, problem), the duration of each step a plan may take (None:
# the validator judges them), the refusal by planner: "search" for RUzidoz and
# IW, "FTP", or "all")
CASES = [
    ("functions set only where the action runs", SATELLITE, SATELLITE_DURATIONS, {}),
    ("an unset function incremented", INCREMENTS_UNSET, {"action_b()": Fraction(2)}, {}),
    ("an unset function read", READS_UNSET, {"action_b()": Fraction(2)}, {}),
    ("an unset function set before it is read", SET_LATER, {}, {"all": SET_LATER_REFUSAL}),
    ("uncertain bounds as fractions", UNCERTAIN_THIRDS, {"action_a0()": Fraction(4, 3)},
     {"search": UNCERTAIN_REFUSAL}),
    ("a fraction", THIRD, {"action_a()": Fraction(1, 3)}, {}),
    ("a function actions change", CHANGING, None, {"FTP": CHANGING_REFUSAL}),
]


def read_pddl(m, env, tmp_path, text):
    paths = [tmp_path / "domain.pddl", tmp_path / "problem.pddl"]
    for path, part in zip(paths, text):
        path.write_text(part)
    return m.ruvex_parse_pddl(env, *map(str, paths))


def steps(text):
    """(start, action with its arguments, duration) of each step line."""
    found = []
    for line in text.splitlines():
        start, rest = line.split(": ", 1)
        name, duration = rest.rsplit(" [", 1)
        found.append((Fraction(start), name, Fraction(duration.rstrip("]"))))
    return found


@pytest.mark.parametrize("planner", PLANNERS)
@pytest.mark.parametrize("name,text,durations,refusals", CASES, ids=[c[0] for c in CASES])
def test_durations_plan_with_their_exact_values_or_are_refused_by_name(
        m, env, tmp_path, name, text, durations, refusals, planner):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    problem = read_pddl(m, env, tmp_path, text)
    planner, _, heuristic = planner.partition(" ")
    if heuristic:
        m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
    refused = refusals.get("all", refusals.get(
        "search" if planner in ("RUzidoz", "IW") else planner))
    if refused is not None:
        with pytest.raises(pyruvex.RuvexError) as raised:
            plan_with(m, problem, planner, smt_bound=12)
        assert str(raised.value) == refused.format(planner=planner)
        return
    plan = plan_with(m, problem, planner, smt_bound=12)
    assert plan is not None
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_arguments(m, env, plan)
    check_read_back(m, problem, plan, tmp_path)
    for _, step, duration in steps(m.ruvex_ttplan_get_string(plan)):
        assert durations is None or durations.get(step) == duration, step
    m.delete_ruvex_ttplan(plan)


@pytest.mark.parametrize("text,plan_text", [
    (INCREMENTS_UNSET, "0: action_a() [1]\n"),
    (READS_UNSET, "0: action_a() [1]\n1: action_b() [2]\n"),
])
def test_a_step_that_reads_an_unset_value_makes_the_plan_invalid(m, env, tmp_path, text,
                                                                  plan_text):
    problem = read_pddl(m, env, tmp_path, text)
    path = tmp_path / "plan.txt"
    path.write_text(plan_text)
    plan = m.ruvex_parse_ttplan(problem, str(path))
    assert m.ruvex_ttplan_validate(problem, plan) == 0
    m.delete_ruvex_ttplan(plan)


@pytest.mark.parametrize("source,duration", [
    ("anml", "1/3"), ("anml", "2/7"), ("anml", "5/2"), ("pddl", "(/ 1 3)"),
    ("pddl", "(/ (/ 2 3) 2)")])
def test_the_pddl_writer_keeps_exact_durations(m, env, tmp_path, source, duration):
    if source == "anml":
        path = tmp_path / "problem.anml"
        path.write_text("fluent boolean g;\n"
                        f"action a() {{ duration := {duration}; [end] g := true; }};\n"
                        "[start] g := false;\n[end] g;\n")
        given = m.ruvex_parse_anml(env, str(path))
        exact = Fraction(duration)
    else:
        given = read_pddl(m, env, tmp_path, (domain(action(
            "a", f"(= ?duration {duration})"), functions=""), problem()))
        exact = Fraction(1, 3)
    written = [str(tmp_path / "w-domain.pddl"), str(tmp_path / "w-problem.pddl")]
    m.ruvex_dump_pddl(given, *written)
    fresh = m.ruvex_env_new()
    m.ruvex_env_set_boolean_option(fresh, "rational-precision", True)
    back = m.ruvex_parse_pddl(fresh, *written)
    plan = m._ruvex_do_ftp_planning(back)
    assert m.ruvex_ttplan_validate(back, plan) == 1
    assert [(step, d) for _, step, d in steps(m.ruvex_ttplan_get_string(plan))] == \
        [("action_action_a()" if source == "pddl" else "action_a()", exact)]
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(back)
    m.delete_ruvex_env(fresh)


# An effect timed past the action's end (the PDDL writer has no form for it):
# FTP and the SMT planner plan the action with its exact length, the
# classical searches refuse it by name.
PAST_ITS_END = ("fluent boolean f;\n"
                "action a() { duration := 4/3; [start + 2] f := true; };\n"
                "[start] f := false;\n"
                "[end] f;\n")
PAST_ITS_END_REFUSAL = ("InvalidParameterError: {planner} cannot plan action a: it has a "
                        "condition or effect timed inside its duration ([(start + 2)] (f := "
                        "true)); the FTP planner (ruvex_do_ftp_planning) plans it")


@pytest.mark.parametrize("planner", PLANNERS)
def test_a_time_point_past_the_actions_end_is_planned_or_refused_by_name(m, env, tmp_path,
                                                                         planner):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    path = tmp_path / "problem.anml"
    path.write_text(PAST_ITS_END)
    problem = m.ruvex_parse_anml(env, str(path))
    planner, _, heuristic = planner.partition(" ")
    if heuristic:
        m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
    if planner in ("RUzidoz", "IW"):
        with pytest.raises(pyruvex.RuvexError) as raised:
            plan_with(m, problem, planner)
        assert str(raised.value) == PAST_ITS_END_REFUSAL.format(planner=planner)
        return
    plan = plan_with(m, problem, planner)
    assert plan is not None
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_read_back(m, problem, plan, tmp_path)
    assert [(s, d) for _, s, d in steps(m.ruvex_ttplan_get_string(plan))] == [
        ("a()", Fraction(4, 3))]
    m.delete_ruvex_ttplan(plan)


# ANML durations and time points as their text means them: a duration read
# from a fluent takes its value where the step starts (tune sets spd to 3
# before go starts, so go lasts 3, not the initial 1), and an offset written
# in steps (start + 2 - 1, end - 1 of an uncertain duration) is one offset.
TUNED = ("fluent boolean tuned; fluent boolean arr; fluent float spd;\n"
         "action tune() { duration := 1; [end] spd := 3; [end] tuned := true; };\n"
         "action go() { duration := spd; [start] tuned; [end] arr := true; };\n"
         "[start] { spd := 1; tuned := false; arr := false; };\n"
         "[end] arr;\n")
TUNED_RANGE = TUNED.replace("duration := spd;", "duration :in [spd, spd];")


def offset(body, duration="duration := 5;"):
    return ("fluent boolean g; fluent boolean p;\n"
            f"action a() {{ {duration} {body} }};\n"
            "[start] { g := false; p := true; };\n[end] g;\n")


INSIDE = ("InvalidParameterError: {planner} cannot plan action a: it has a condition or effect "
          "timed inside its duration")
# (name, ANML text, each step's duration, the search planners' refusal or None)
ANML_CASES = [
    ("a duration read from a fluent set before the step", TUNED,
     {"tune()": Fraction(1), "go()": Fraction(3)}, None),
    ("a duration range read from a fluent set before the step", TUNED_RANGE,
     {"tune()": Fraction(1), "go()": Fraction(3)}, None),
    ("an offset from the end of an uncertain duration",
     offset("[end - 1] g := true;", "duration :in [2, 5];"), {"a()": Fraction(5)},
     "InvalidParameterError: {planner} cannot plan action a: its duration is uncertain"),
    ("an offset written in two steps", offset("[start + 2 - 1] g := true;"),
     {"a()": Fraction(5)}, INSIDE),
    ("offsets from the end written in two steps",
     offset("[end - 1 - 1] p; [end - 2 + 1] g := true;"), {"a()": Fraction(5)}, INSIDE),
    ("a window bounded by offsets written in two steps",
     offset("[start + 2 - 1, end - 1 - 1] p; [end] g := true;"), {"a()": Fraction(5)}, INSIDE),
]


@pytest.mark.parametrize("planner", PLANNERS)
@pytest.mark.parametrize("name,text,durations,refusal", ANML_CASES,
                         ids=[c[0] for c in ANML_CASES])
def test_anml_durations_and_offsets_plan_as_the_text_means(m, env, tmp_path, name, text,
                                                            durations, refusal, planner):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    path = tmp_path / "problem.anml"
    path.write_text(text)
    problem = m.ruvex_parse_anml(env, str(path))
    planner, _, heuristic = planner.partition(" ")
    if heuristic:
        m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
    if refusal is not None and planner in ("RUzidoz", "IW"):
        with pytest.raises(pyruvex.RuvexError) as raised:
            plan_with(m, problem, planner)
        assert str(raised.value).startswith(refusal.format(planner=planner))
        return
    plan = plan_with(m, problem, planner, smt_bound=12)
    assert plan is not None
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_read_back(m, problem, plan, tmp_path)
    for _, step, duration in steps(m.ruvex_ttplan_get_string(plan)):
        assert durations[step] == duration, step
    m.delete_ruvex_ttplan(plan)


# Keeping the actions FTP would prune keeps no step that reads a value the
# initial state leaves unset: such a step never applies, whatever the option.
@pytest.mark.parametrize("planner", [p for p in PLANNERS if p.startswith("FTP")])
@pytest.mark.parametrize("name,text,durations,refusals", CASES[1:3], ids=[c[0] for c in CASES[1:3]])
def test_unset_reads_never_apply_with_actions_kept_unpruned(m, env, tmp_path, name, text,
                                                            durations, refusals, planner):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    m.ruvex_env_set_boolean_option(env, "disable-prune-actions", True)
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [planner.split(" ")[1]], 1)
    problem = read_pddl(m, env, tmp_path, text)
    plan = plan_with(m, problem, "FTP")
    assert plan is not None
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_read_back(m, problem, plan, tmp_path)
    assert [(s, d) for _, s, d in steps(m.ruvex_ttplan_get_string(plan))] == \
        list(durations.items())
    m.delete_ruvex_ttplan(plan)


# act1 lasts what spd holds where it starts, and only spd = 2 gives its window
# over (start + 1, end] an instant (at spd = 1 it holds none, as tune's window
# at gear = 1): tune must end before act1 starts, though
# act1 asks nothing of tune's effect at its start. With the duration of tune
# read from gear in turn, shift must come first; reset, changing spd at its
# start, must not come between tune's end and act1's start.
READ_DURATION = """fluent boolean f0; fluent boolean f1; fluent boolean g;
fluent integer [1, 3] spd; fluent integer [1, 3] gear;
action act1() { duration := spd; [start] f1 := true; (start + 1, end] contains f0; };
action tune() { duration := TUNE; [end] spd := 2; };
action shift() { duration := 1; [end] gear := 2; };
action reset() { duration := 1; [start] spd := 1; [end] g := true; };
[start] { f0 := false; f1 := false; g := false; spd := 1; gear := 1; };
[1] f0 := true;
[end] { f1; GOAL };
"""
# (name, TUNE, GOAL, the steps a plan takes)
READ_DURATION_CASES = [
    ("set by another action", "1", "", ["act1()", "tune()"]),
    ("set by an action whose own duration is set by a third",
     "gear; (start + 1, end] contains f0", "",
     ["act1()", "shift()", "tune()"]),
    ("set back by an action after the step starts", "1", "g;", ["act1()", "reset()", "tune()"]),
]


@pytest.mark.parametrize("option", [None, "ftp-deordering", "ftp-deordering-plan"])
@pytest.mark.parametrize("heuristic", ["hadd", "hff", "hmax", "hlandmarks", "hsize", "blind"])
@pytest.mark.parametrize("name,tune,goal,expected", READ_DURATION_CASES,
                         ids=[c[0] for c in READ_DURATION_CASES])
def test_ftp_waits_for_the_value_a_duration_reads(m, env, tmp_path, name, tune, goal, expected,
                                                  heuristic, option):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
    if option:
        m.ruvex_env_set_boolean_option(env, option, True)
    path = tmp_path / "problem.anml"
    path.write_text(READ_DURATION.replace("TUNE", tune).replace("GOAL", goal))
    problem = m.ruvex_parse_anml(env, str(path))
    plan = plan_with(m, problem, "FTP")
    assert plan is not None
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_read_back(m, problem, plan, tmp_path)
    found = steps(m.ruvex_ttplan_get_string(plan))
    assert sorted(step for _, step, _ in found) == expected
    assert [d for _, step, d in found if step == "act1()"] == [Fraction(2)]
    m.delete_ruvex_ttplan(plan)
