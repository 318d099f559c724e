"""Problems on which a planner once gave a plan the validator refused, an
object of another type, no plan where another planner's plan is valid, or an
error without a cause, each given to RUzidoz, IW, FTP (also with each of its
deordering options) and the SMT planner: every plan is validated, read back
from its exact text ("rational-precision") as the same plan, and each step's
arguments are checked against its action's parameter types through the C
interface."""
import pytest

import pyruvex
from planner_answers import check_read_back, plan_with

# A planner's name, then the Boolean option set for it, if any.
PLANNERS = ["RUzidoz", "IW", "FTP", "FTP ftp-deordering", "FTP ftp-deordering-plan", "SMT"]

PLAN = "plan"
NO_PLAN = None
TILS = "InternalError: Search planner does not support TILs!"


def one_parameter(reads=False):
    """act(t1 x), where only b is a t1; with `reads` x names a fluent."""
    return ("type t0; type t1;\ninstance t0 a; instance t1 b;\nfluent boolean g;\n" +
            ("fluent boolean h(t1 y);\n" if reads else "") +
            "action act(t1 x) { duration := 1; [end] g := true;" +
            (" [end] h(x) := true;" if reads else "") + " };\n"
            "[start] g := false;\n" + ("[start] h(b) := false;\n" if reads else "") +
            "[end] g;\n")


def long_then_short(duration):
    return ("fluent boolean g; fluent boolean h;\n"
            f"action big() {{ duration := {duration}; [end] g := true; }};\n"
            "action small() { duration := 1; [start] g; [end] h := true; };\n"
            "[start] { g := false; h := false; };\n[end] h;\n")


def lasting(duration):
    return ("fluent boolean g;\n"
            f"action act() {{ duration := {duration}; [end] g := true; }};\n"
            "[start] g := false;\n[end] g;\n")


def conflicting(second):
    return ("fluent boolean q; fluent boolean g;\n"
            "action act() { duration := 1; [end] g := true; };\n"
            "[start] { q := false; g := false; };\n"
            "[1] q := true;\n" + second + " q := false;\n[end] g;\n")


def timed_goal(time):
    """g, made at the end of act, holds at `time`; nothing is asked at the end."""
    return ("fluent boolean g;\n"
            "action act() { duration := 5; [end] g := true; };\n"
            f"[start] g := false;\n[{time}] g;\n")


def search_refuses_timed(condition):
    return ("{planner} cannot plan the problem's condition " + condition + ": the search reads "
            "the problem's conditions at the end of the plan only; the FTP planner "
            "(ruvex_do_ftp_planning) plans it")


# c reads g over (start, end]: it must start after a makes g, however late b,
# which reads g at its start, is opened.
AFTER_ANOTHER_START = """fluent boolean g; fluent boolean h; fluent boolean k;
action a() { duration := 1/10; [end] g := true; };
action b() { duration := 1/5; [start] g; [end] h := true; };
action c() { duration := 3/10; (start, end] g; [end] k := true; };
[start] { g := false; h := false; k := false; };
[end] { h; k; };
"""

# An uncertain duration is compiled into an effect at start + 2 that opens a
# condition over (start + 2, end] at that very instant.
UNCERTAIN = """fluent boolean g; fluent boolean h;
action a() { duration :in [2, 4]; [end] g := true; };
action b() { duration := 1/3; [start] g; [end] h := true; };
[start] { g := false; h := false; };
[end] h;
"""
UNCERTAIN_REFUSED = (
    "InvalidParameterError: {planner} cannot plan action a: its duration is uncertain "
    "(duration :in [2, 4]) and it has an effect at its end ([end] (g := true)), which may "
    "happen as early as its shortest duration; the FTP planner (ruvex_do_ftp_planning) plans it")


def written_past_bounds(finish_at):
    """step writes seen(pos + 1), which is no fluent once pos is 3."""
    return ("fluent boolean seen(integer [0, 3] i);\nfluent integer [0, 5] pos;\n"
            "fluent boolean done;\n"
            "action step() { duration := 1; [end] seen(pos + 1) := true; [end] pos := pos + 1; };\n"
            f"action finish() {{ duration := 1; [start] pos == {finish_at}; [end] done := true; }};\n"
            "[start] { pos := 0; done := false; seen(0) := false; seen(1) := false;\n"
            "          seen(2) := false; seen(3) := false; };\n[end] done;\n")


SEEN = """fluent boolean seen(integer [0, 3] i);
fluent integer [0, 3] pos;
fluent boolean done;
action step() { duration := 1; [start] not seen(pos + 1); [end] seen(pos) := true;
                [end] pos := pos + 1; };
action finish() { duration := 1; [start] pos == 3; [end] done := true; };
[start] { pos := 0; done := false; seen(0) := false; seen(1) := false; seen(2) := false;
          seen(3) := false; };
[end] done;
"""

# An effect at start + 1 of a step lasting 1 falls on its end, beside a
# condition there on another fluent, which it leaves as it is.
AT_THE_END_TOO = """fluent boolean p; fluent boolean o;
action a() { duration := 1; p := true; [start + 1] o := true; [end] p; };
[start] { p := false; o := false; };
[end] p;
"""
INSIDE = ("InvalidParameterError: {planner} cannot plan action a: it has a condition or effect "
          "timed inside its duration ([(start + 1)] (o := true)); the FTP planner "
          "(ruvex_do_ftp_planning) plans it")

# (name, ANML text, what RUzidoz and IW answer, what FTP and the SMT planner
# answer): PLAN, NO_PLAN or a refusal's message, {planner} standing for the
# planner's name.
CASES = [
    ("an effect inside a step at its end beside an end condition", AT_THE_END_TOO, INSIDE, PLAN),
    ("a parameter nothing reads", one_parameter(), PLAN, PLAN),
    ("a parameter a fluent reads", one_parameter(reads=True), PLAN, PLAN),
    ("a duration of 2^53 + 1", lasting("9007199254740993"), PLAN, PLAN),
    ("a duration of 10^30", lasting("1000000000000000000000000000000"), PLAN, PLAN),
    ("an action after one of 10^15", long_then_short("1000000000000000"), PLAN, PLAN),
    ("an action after one of 10^17", long_then_short("100000000000000000"), PLAN, PLAN),
    ("timed effects setting one fluent both ways at once", conflicting("[1]"), TILS, NO_PLAN),
    ("the same, timed in two ways", conflicting("[start + 1]"), TILS, NO_PLAN),
    ("a fluent read past its argument's bounds", SEEN, PLAN, PLAN),
    ("a fluent written past its argument's bounds on the way", written_past_bounds(3), PLAN,
     PLAN),
    ("a fluent written past its argument's bounds to reach the goal", written_past_bounds(4),
     NO_PLAN, NO_PLAN),
    ("a condition over (start, end] after another action's start", AFTER_ANOTHER_START, PLAN,
     PLAN),
    ("an uncertain duration", UNCERTAIN, UNCERTAIN_REFUSED, PLAN),
    ("a goal timed before the end only", timed_goal("10.0"),
     "InvalidParameterError: " + search_refuses_timed("[10.0] g"), PLAN),
    ("a goal timed with a whole number", timed_goal("10"),
     "InvalidParameterError: " + search_refuses_timed("[10] g"), PLAN),
    ("a condition over an interval before the end", timed_goal("6, 7"),
     "InvalidParameterError: " + search_refuses_timed("[6, 7] g"), PLAN),
]


def drain(m, it, next_name, is_error_name):
    items = []
    while True:
        item = getattr(m, next_name)(it)
        if getattr(m, is_error_name)(item):
            return items
        items.append(item)


def fits(m, env, argument, kind):
    """Whether the argument is a value of the parameter type `kind`."""
    if m.ruvex_type_is_user(kind):
        if not m.ruvex_expr_is_instance_reference(env, argument):
            return False
        instance = m.ruvex_expr_get_instance(env, argument)
        own = m.ruvex_instance_get_type(instance)
        same = m.ruvex_type_equality(own, kind) == 1
        m.delete_ruvex_type(own)
        m.delete_ruvex_instance(instance)
        return same
    if m.ruvex_type_is_integer(kind):
        if not m.ruvex_expr_is_integer_constant(env, argument):
            return False
        value = m._ruvex_expr_get_integer_constant(env, argument)[1]
        lower = m._ruvex_type_get_integer_lower_bound(kind)[1]
        upper = m._ruvex_type_get_integer_upper_bound(kind)[1]
        return lower <= value <= upper
    return m.ruvex_type_is_boolean(kind) and m.ruvex_expr_is_boolean_constant(env, argument)


def check_arguments(m, env, plan):
    steps = m._ruvex_ttplan_get_steps(plan)
    for step in drain(m, steps, "ruvex_ttplan_step_iter_next", "ruvex_ttplan_step_is_error"):
        action = m.ruvex_ttplan_step_get_action(step)
        params = m._ruvex_action_get_parameters(action)
        parameters = drain(m, params, "ruvex_param_iter_next", "ruvex_param_is_error")
        assert m.ruvex_ttplan_step_get_num_parameters(step) == len(parameters)
        for i, parameter in enumerate(parameters):
            kind = m.ruvex_param_get_type(parameter)
            argument = m.ruvex_ttplan_step_get_parameter(step, i)
            assert fits(m, env, argument, kind), (m.ruvex_action_get_name(action), i)
            m.delete_ruvex_type(kind)
            m.delete_ruvex_param(parameter)
        m.delete_ruvex_param_iter(params)
        m.delete_ruvex_action(action)
        m.delete_ruvex_ttplan_step(step)
    m.delete_ruvex_ttplan_step_iter(steps)


def check_answer(m, env, problem, planner, answer, tmp_path):
    """`planner` is a planner's name, followed by an option of FTP's to set."""
    planner, _, option = planner.partition(" ")
    if option:
        m.ruvex_env_set_boolean_option(env, option, True)
    if answer not in (PLAN, NO_PLAN):
        with pytest.raises(pyruvex.RuvexError) as raised:
            plan_with(m, problem, planner, smt_bound=10)
        assert str(raised.value) == answer.format(planner=planner)
        return
    plan = plan_with(m, problem, planner, smt_bound=10)
    assert (plan is not None) == (answer == PLAN), f"{planner}: {answer}"
    if plan is not None:
        assert m.ruvex_ttplan_validate(problem, plan) == 1
        check_arguments(m, env, plan)
        check_read_back(m, problem, plan, tmp_path)
        m.delete_ruvex_ttplan(plan)


@pytest.mark.parametrize("planner", PLANNERS)
@pytest.mark.parametrize("name,text,search_answer,temporal_answer", CASES,
                         ids=[c[0] for c in CASES])
def test_every_plan_is_valid_exact_and_well_typed(m, env, read_anml, tmp_path, name, text,
                                                  search_answer, temporal_answer, planner):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    problem = read_anml(text)
    answer = search_answer if planner in ("RUzidoz", "IW") else temporal_answer
    check_answer(m, env, problem, planner, answer, tmp_path)
    m.delete_ruvex_problem(problem)


# A user type whose member action reads its parameter. A second read of the
# text into the environment takes the type the first read left as it is:
# both problems plan, each with its own action's parameter.
ROBOT_WORK = """type robot with {
  fluent boolean done;
  action work(integer [1, 2] n) { duration := 1; [start] n >= 2; [end] done := true; };
};
instance robot r1;
[start] r1.done := false;
[end] r1.done;
"""


@pytest.mark.parametrize("planner", PLANNERS)
def test_a_member_action_read_twice_into_one_environment_plans_in_both(m, env, read_anml,
                                                                      tmp_path, planner):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    first = read_anml(ROBOT_WORK, "first.anml")
    text = m.ruvex_problem_get_anml(first)
    second = read_anml(ROBOT_WORK, "second.anml")
    assert m.ruvex_problem_get_anml(first) == m.ruvex_problem_get_anml(second) == text
    for problem in (first, second):
        check_answer(m, env, problem, planner, PLAN, tmp_path)
    m.delete_ruvex_problem(second)
    m.delete_ruvex_problem(first)


# A window the step's duration leaves empty constrains nothing, also over a
# fluent no action changes: the grounder keeps the action.
EMPTY_WINDOW = """type obj;
instance obj obj0, obj1;
fluent boolean g(obj p);
fluent boolean done;
action a(obj x) { duration := 1/7; %s g(x); [end] done := true; };
[start] { g(obj0) := false; g(obj1) := false; done := false; };
[end] done;
"""


@pytest.mark.parametrize("window", ["[start + 1, end]", "[start, end - 1]", "(start + 1, end)"])
@pytest.mark.parametrize("planner", [p for p in PLANNERS if p.split()[0] in ("FTP", "SMT")])
def test_a_condition_over_a_window_its_duration_leaves_empty_holds(m, env, read_anml, tmp_path,
                                                                   planner, window):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    problem = read_anml(EMPTY_WINDOW % window)
    check_answer(m, env, problem, planner, PLAN, tmp_path)
    m.delete_ruvex_problem(problem)


# f0 holds until a timed effect at 2^53 + 1, where doubles step by 2, and must
# hold again at the end: act0, reading what act2 makes, ends after it. Every
# heuristic that does not lead straight to that order once met a cycle of the
# search's network that rounding raised for ever; "hadd" finds an order whose
# rounded times hide a conflict, and says so.
PAST_A_HUGE_TIL = """type obj;
instance obj obj0;
fluent boolean f0;
fluent boolean f1;
fluent boolean g(obj p);
action act0() { duration :in [1, 3]; g(obj0); f1; [end] f0 := true; };
action act1() { duration :in [1, 3]; [end] g(obj0) := true; };
action act2(obj x) { duration :in [1, 3]; [end] g(x) := true; [end] f1 := true; };
[start] { f0 := true; f1 := false; g(obj0) := false; };
[9007199254740993] f0 := false;
[end] { f0; f1; };
"""
NO_EXACT_SCHEDULE = ("TemporalNetworkIsUnsat: The plan FTP found has no schedule in exact time: "
                     "its temporal constraints are met only within the rounding of the search's "
                     "double-precision times")


@pytest.mark.parametrize("heuristic,answer", [
    ("hsize", PLAN), ("hlandmarks", PLAN), ("blind", PLAN), ("hff", PLAN), ("hmax", PLAN),
    ("hadd", NO_EXACT_SCHEDULE)])
def test_ftp_plans_past_a_timed_effect_a_double_cannot_hold(m, env, read_anml, tmp_path,
                                                            heuristic, answer):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
    problem = read_anml(PAST_A_HUGE_TIL)
    check_answer(m, env, problem, "FTP", answer, tmp_path)
    m.delete_ruvex_problem(problem)


# A truck drives from a to b and unloads there; the plane p1, parked at b,
# must never stand for the truck. The either of one type is that type, written
# in a predicate and in two actions.
HAUL = ("""(define (domain haul)
 (:requirements :typing :durative-actions)
 (:types truck plane place)
 (:predicates (at ?v - (either truck) ?p - place) (parked ?v - plane ?p - place)
              (served ?p - place))
 (:durative-action drive
  :parameters (?v - (either truck) ?a ?b - place)
  :duration (= ?duration 2)
  :condition (at start (at ?v ?a))
  :effect (and (at start (not (at ?v ?a))) (at end (at ?v ?b))))
 (:durative-action unload
  :parameters (?v - (either truck truck) ?p - place)
  :duration (= ?duration 1)
  :condition (over all (at ?v ?p))
  :effect (at end (served ?p))))
""", """(define (problem haul1) (:domain haul)
 (:objects p1 - plane t1 - truck a b - place)
 (:init (at t1 a) (parked p1 b))
 (:goal (served b)))
""")

# The empty either is the type of no object, in PDDL too: the one action that
# serves has nothing to take, in the predicate and the action that write it.
NOTHING = ("""(define (domain nothing)
 (:requirements :typing :durative-actions)
 (:types place)
 (:predicates (served ?p - place) (seen ?n - (either)))
 (:durative-action serve
  :parameters (?n - (either) ?p - place)
  :duration (= ?duration 1)
  :condition (and)
  :effect (at end (served ?p))))
""", """(define (problem nothing1) (:domain nothing)
 (:objects a - place)
 (:init)
 (:goal (served a)))
""")

# (name, (domain, problem), every planner's answer)
PDDL_CASES = [("an either of one type", HAUL, PLAN), ("the empty either", NOTHING, NO_PLAN)]


@pytest.mark.parametrize("planner", PLANNERS)
@pytest.mark.parametrize("name,text,answer", PDDL_CASES, ids=[c[0] for c in PDDL_CASES])
def test_pddl_either_types_take_the_objects_they_name(m, env, tmp_path, name, text, answer,
                                                      planner):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    paths = [tmp_path / "domain.pddl", tmp_path / "problem.pddl"]
    for path, part in zip(paths, text):
        path.write_text(part)
    # Read twice into one environment: the types the lists name are made once.
    m.delete_ruvex_problem(m.ruvex_parse_pddl(env, *map(str, paths)))
    problem = m.ruvex_parse_pddl(env, *map(str, paths))
    check_answer(m, env, problem, planner, answer, tmp_path)
    m.delete_ruvex_problem(problem)


# act0 lasts 3 only once tune has set spd, and only then reaches [end - 2]
# at or after its start: a deordered plan keeps its start after tune's end,
# where the duration it carries was read.
TUNED_FIRST = """fluent boolean g; fluent integer [1, 3] spd;
action act0() { duration := spd; [end - 2] g := true; };
action tune() { duration := 1; [end] spd := 3; };
[start] { g := false; spd := 1; };
[end] g;
"""


@pytest.mark.parametrize("heuristic,option", [("blind", "ftp-deordering-plan"),
                                              ("hsize", "ftp-deordering-plan"),
                                              ("blind", "ftp-deordering"),
                                              ("blind", None)])
def test_a_deordered_plan_keeps_a_duration_after_the_effect_it_reads(m, env, read_anml,
                                                                      tmp_path, heuristic,
                                                                      option):
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
    if option:
        m.ruvex_env_set_boolean_option(env, option, True)
    problem = read_anml(TUNED_FIRST)
    plan = plan_with(m, problem, "FTP")
    assert plan is not None
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    check_read_back(m, problem, plan, tmp_path)
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(problem)
