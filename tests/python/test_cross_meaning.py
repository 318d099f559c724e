"""The cross-planner harness's own meaning of a problem (bench/cross/meaning.py),
which judges plans apart from the project's reader and validator, the PDDL
2.1 form the harness gives VAL (bench/cross/val.py), and the harness's rule
for a missing plan (bench/cross/judge.py): hand-made problems and plans with
the verdict each must get."""
import os
import sys
from fractions import Fraction

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))

from cross import durations, metric, windows  # noqa: E402
from cross.generator import Atom, Problem  # noqa: E402
from cross.judge import judge  # noqa: E402
from cross.meaning import contradicts_itself, plan_meaning  # noqa: E402
from cross.val import parse, val_form, val_plan  # noqa: E402


def action(name, duration=1, params=(), conditions=(), effects=(), **extra):
    made = Problem.plain_action(name, duration)
    made.update({"params": list(params), "conditions": list(conditions),
                 "effects": list(effects)})
    made.update(extra)
    return made


def problem(language="anml", used=(), actions=(), goals=(), init=None, **fields):
    """A problem as the generator records it, made by hand."""
    made = Problem.__new__(Problem)
    made.language = language
    made.used = set(used)
    made.types = [("obj", None)]
    made.objects = [("obj0", "obj"), ("obj1", "obj")]
    made.fluents = [("f0", None), ("f1", None), ("g", "obj")]
    made.actions = list(actions)
    made.init = {a.key(): (a, False) for a in made.ground_atoms()}
    for atom, value in (init or {}).items():
        made.init[atom.key()] = (atom, value)
    made.tils = []
    made.goals = list(goals)
    made.extra_anml, made.extra_pddl_init, made.extra_pddl_goals = [], [], []
    made.extra_functions = []
    made.numeric_start, made.numeric_goal, made.amount_goal = 0, False, False
    made.set_goal, made.member, made.spd_start, made.member_type = False, None, None, False
    for key, value in fields.items():
        setattr(made, key, value)
    return made


F0, F1, G0 = Atom("f0"), Atom("f1"), Atom("g", ("obj0",))
SET_F0 = action("a", effects=[("end", F0, True)])
ADD = action("add", 2, numeric="add")
NEEDS_F0 = action("b", 2, extra=["[all] contains f0;"], effects=[("end", F1, True)])
OFFSET = action("c", 3, extra=["[end - 1] f0 := true;", "(end - 1, end] f0;"],
                effects=[("end", F1, True)])
TWICE = action("twice", 1, params=[("x", "obj"), ("y", "obj")],
               effects=[("start", Atom("g", ("$x",)), True),
                        ("start", Atom("g", ("$y",)), False), ("end", F1, True)])
BY_FUNCTION = action("d", 1, params=[("x", "obj")], effects=[("end", F1, True)],
                     by_function={"guarded": True, "values": {("obj0",): Fraction(1, 3)}})
UNSET = action("u", 1, effects=[("end", F1, True)], unset="read")
OVERLAP = action("again", 2, extra=["[start] stock >= 1;", "[end] stock := stock - 1;",
                                    "[end] runs := runs + 1;"])
OVERLAP_NUMBERS = ["fluent integer [-5, 5] stock;", "fluent integer [0, 5] runs;",
                   "[start] { stock := 1; runs := 0; };", "[end] runs >= 2;"]

CASES = [
    # (what, problem, plan, verdict)
    ("a plain effect reaches the goal", problem(actions=[SET_F0], goals=[(F0, True)]),
     "0: a() [1]", True),
    ("a step of the wrong duration", problem(actions=[SET_F0], goals=[(F0, True)]),
     "0: a() [2]", False),
    ("a timed literal past the last step sets the goal",
     problem(used={"timed-initial-literal"}, actions=[SET_F0], goals=[(F0, True), (F1, True)],
             tils=[(3, F1, True)]), "0: a() [1]", True),
    ("a timed literal past the last step undoes the goal",
     problem(used={"timed-initial-literal"}, actions=[SET_F0], goals=[(F0, True)],
             tils=[(3, F0, False)]), "0: a() [1]", False),
    ("a number within its bounds", problem(used={"numeric"}, actions=[ADD], numeric_start=5,
                                           numeric_goal=True), "0: add() [2]", True),
    ("a contains met inside its window",
     problem(used={"contains"}, actions=[SET_F0, NEEDS_F0], goals=[(F1, True)]),
     "0: b() [2]\n0: a() [1]", True),
    ("a contains never met", problem(used={"contains"}, actions=[NEEDS_F0],
                                     goals=[(F1, True)]), "0: b() [2]", False),
    ("an effect at an offset meets a window after it",
     problem(used={"offsets"}, actions=[OFFSET], goals=[(F1, True)]), "0: c() [3]", True),
    ("one step giving a fluent both values at one time",
     problem(used={"self-contradiction"}, actions=[TWICE], goals=[(F1, True)]),
     "0: twice(obj0, obj0) [1]", False),
    ("the same step over two objects", problem(used={"self-contradiction"}, actions=[TWICE],
                                               goals=[(F1, True)]),
     "0: twice(obj0, obj1) [1]", True),
    ("a duration read from a function", problem("pddl", {"duration-function"}, [BY_FUNCTION],
                                                [(F1, True)]),
     "0: action_d(obj0) [1/3]", True),
    ("a duration other than the function's", problem("pddl", {"duration-function"},
                                                     [BY_FUNCTION], [(F1, True)]),
     "0: action_d(obj0) [1]", False),
    ("a duration read from an unset function", problem("pddl", {"duration-function"},
                                                       [BY_FUNCTION], [(F1, True)]),
     "0: action_d(obj1) [1/3]", False),
    ("a condition reading an unset function",
     problem("pddl", {"unset-function"}, [UNSET], [(F1, True)]), "0: action_u() [1]", False),
    ("an action run twice, overlapping, reads the stock before either run takes it",
     problem(used={"self-overlap"}, actions=[OVERLAP], extra_anml=OVERLAP_NUMBERS),
     "0: again() [2]\n1: again() [2]", True),
    ("an action run twice, one run after the other, finds the stock empty",
     problem(used={"self-overlap"}, actions=[OVERLAP], extra_anml=OVERLAP_NUMBERS),
     "0: again() [2]\n3: again() [2]", False),
    ("a member action marks its owner",
     problem(used={"nesting"}, actions=[SET_F0], member=("end", "")),
     "0: obj1.mark() [1]", True),
    ("a member action of the wrong duration",
     problem(used={"nesting"}, actions=[SET_F0], member=("end", "")),
     "0: obj1.mark() [2]", False),
]


# The constructs of the generator's form modules, each from its record.
WAIT = action("w", 3, effects=[("end", F1, True)])
UNSET_F0 = action("z", 1, effects=[("end", F0, False)])
PAYS = action("p", 1, effects=[("end", F0, True)], paid=4)
PAYS["extra"] = metric.action_statements(PAYS)
PAYS_AT_ONCE = action("q", None, effects=[("untimed", F0, True)], paid=2, instant=True)
PAYS_AT_ONCE["extra"] = metric.action_statements(PAYS_AT_ONCE)
READS_CONSTANT = action("k", 1, params=[("x", "obj")], effects=[("end", F1, True)],
                        duration_values={("obj0",): Fraction(3, 2), ("obj1",): Fraction(2)})
READS_CONSTANT["duration_constant"] = "dur_k(x)"
SETS_BEFORE_END = action("e", 2, extra=["[end - 1/2] f0 := true;"],
                         conditions=[("end", F0, True)], effects=[("end", F1, True)])
NEEDS_BEFORE_END = action("e2", 2, extra=["[end - 1/2] f0;"], effects=[("end", F1, True)])
UNCERTAIN_OFFSET = action("u", None, extra=["[end - 1/2] f0 := true;"],
                          effects=[("end", F1, True)])
NEEDS_NOT_F0 = action("n", 1, conditions=[("start", F0, False)], effects=[("end", G0, True)])
# Two uncertain actions whose ends give f0 two values: each may end
# anywhere from 1 to 3 after its start.
ENDS_ON = action("v", None, effects=[("end", F0, True)])
ENDS_OFF = action("w", None, effects=[("end", F0, False)])


def with_metric(chosen, actions, **fields):
    made = problem(used={"metric"}, actions=actions, metric=chosen, **fields)
    made.extra_anml = metric.problem_statements(made)
    return made


def with_windows(records, actions, goals, **fields):
    made = problem(used={"problem-window"}, actions=actions, goals=goals, windows=records,
                   **fields)
    made.extra_anml = [windows.statement(w) for w in records]
    return made


def with_constants(actions, goals):
    made = problem(used={"duration-constant"}, actions=actions, goals=goals)
    made.extra_anml = [t for a in actions for t in durations.statements(a)]
    return made


FINAL_VALUE = {"kind": "maximize", "payers": 2}
CASES += [
    ("a step adding to the metric's number", with_metric(FINAL_VALUE, [PAYS], goals=[(F0, True)]),
     "0: p() [1]", True),
    ("a step after others finds the metric's number too high to add to",
     with_metric(FINAL_VALUE, [PAYS], goals=[(F0, True)]),
     "0: p() [1]\n2: p() [1]\n4: p() [1]", False),
    ("an action without a duration adds to the metric's number at once",
     with_metric(FINAL_VALUE, [PAYS_AT_ONCE], goals=[(F0, True)]),
     "0: q() [0]\n1: q() [0]", True),
    ("an action-cost metric leaves validity alone",
     with_metric({"kind": "minimize-action-cost", "default": 2, "member": 0},
                 [dict(SET_F0, cost=3)], goals=[(F0, True)]), "0: a() [1]", True),
    ("a window of the problem open at its start, met after the effect there",
     with_windows([("(", "1", "2", "]", F0, True)], [SET_F0, WAIT], [(F1, True)]),
     "0: a() [1]\n0: w() [3]", True),
    ("a window of the problem closed at its start reads before the effect there",
     with_windows([("[", "1", "2", "]", F0, True)], [SET_F0, WAIT], [(F1, True)]),
     "0: a() [1]\n0: w() [3]", False),
    ("a condition of the problem at a fraction of time",
     with_windows([("[", "5/2", None, "]", F0, False)], [SET_F0, WAIT], [(F1, True)]),
     "0: w() [3]", True),
    ("a condition of the problem at a time broken",
     with_windows([("[", "5/2", None, "]", F0, False)], [SET_F0, WAIT], [(F1, True)]),
     "0: w() [3]\n0: a() [1]", False),
    ("a window of the problem up to its end",
     with_windows([("[", "start + 2", "end", "]", F0, True)], [SET_F0, WAIT, UNSET_F0],
                  [(F1, True)]), "0: a() [1]\n0: w() [3]", True),
    ("a window of the problem up to its end broken by the last effect",
     with_windows([("[", "start + 2", "end", "]", F0, True)], [SET_F0, WAIT, UNSET_F0],
                  [(F1, True)]), "0: a() [1]\n0: w() [3]\n2: z() [1]", False),
    ("a condition of the problem past the plan's end reads the last state",
     with_windows([("[", "3", None, "]", F0, True)], [SET_F0], [(F0, True)]), "0: a() [1]", True),
    ("a window of the problem reaching past the plan's end broken at its start",
     with_windows([("[", "1", "4", "]", F0, True)], [SET_F0], [(F0, True)]), "0: a() [1]", False),
    ("a window of the problem past the plan's end broken by the last state",
     with_windows([("(", "2", "4", "]", F0, False)], [SET_F0], [(F0, True)]), "0: a() [1]",
     False),
    ("a contains of the problem met by the state the plan leaves",
     problem(used={"contains"}, actions=[SET_F0], goals=[(F0, True)],
             extra_anml=["[1, 4] contains f0;"]), "0: a() [1]", True),
    ("a contains of the problem past the plan's end never met",
     problem(used={"contains"}, actions=[SET_F0], goals=[(F0, True)],
             extra_anml=["[1, 4] contains f1;"]), "0: a() [1]", False),
    ("a duration read from a constant of the step's object",
     with_constants([READS_CONSTANT], [(F1, True)]), "0: k(obj0) [3/2]\n2: k(obj1) [2]", True),
    ("a duration other than the constant's",
     with_constants([READS_CONSTANT], [(F1, True)]), "0: k(obj0) [1]", False),
    ("an effect before the end meets a condition at the end",
     problem(used={"end-offset"}, actions=[SETS_BEFORE_END], goals=[(F1, True)]),
     "0: e() [2]", True),
    ("a condition before the end met by another step's earlier effect",
     problem(used={"end-offset"}, actions=[NEEDS_BEFORE_END, SET_F0], goals=[(F1, True)]),
     "0: e2() [2]\n0: a() [1]", True),
    ("a condition before the end reads before another step's effect at that time",
     problem(used={"end-offset"}, actions=[NEEDS_BEFORE_END, SET_F0], goals=[(F1, True)]),
     "0: e2() [2]\n1/2: a() [1]", False),
    ("an effect before an uncertain end, after every end it may take",
     problem(used={"end-offset", "uncertain-duration"}, actions=[UNCERTAIN_OFFSET],
             goals=[(F0, True), (F1, True)]), "0: u() [3]", True),
    ("an effect before an uncertain end breaks a later condition at every end",
     problem(used={"end-offset", "uncertain-duration"},
             actions=[UNCERTAIN_OFFSET, NEEDS_NOT_F0], goals=[(G0, True)]),
     "0: u() [3]\n11/4: n() [1]", False),
    ("two uncertain ends on one fluent that cannot meet",
     problem(used={"uncertain-duration"}, actions=[ENDS_ON, ENDS_OFF], goals=[(F0, False)]),
     "0: v() [3]\n3: w() [3]", True),
    ("two uncertain ends on one fluent that cannot meet, the last one undoing the goal",
     problem(used={"uncertain-duration"}, actions=[ENDS_ON, ENDS_OFF], goals=[(F0, True)]),
     "0: v() [3]\n3: w() [3]", False),
]


@pytest.mark.parametrize("what,made,plan,verdict", CASES, ids=[c[0] for c in CASES])
def test_the_problems_own_meaning_judges_hand_plans(what, made, plan, verdict):
    assert plan_meaning(made, plan + "\n") is verdict, what


OPEN = [
    # A contains met only at the instant its window closes: the validator's
    # reading of that instant is not fixed.
    ("a contains met as its window closes",
     problem(used={"contains"}, actions=[SET_F0, NEEDS_F0], goals=[(F1, True)]),
     "0: b() [2]\n1: a() [1]"),
    # A step and a timed literal giving one fluent one value at one time.
    ("one value given twice at one time",
     problem(used={"timed-initial-literal"}, actions=[SET_F0], goals=[(F0, True)],
             tils=[(1, F0, True)]), "0: a() [1]"),
    # A window of the problem opening past the plan's end and closing at
    # it.
    ("a window of the problem opening past the plan's end",
     with_windows([("[", "start + 2", "end", "]", F0, True)], [SET_F0], [(F0, True)]),
     "0: a() [1]"),
    # An effect before an uncertain end breaks a condition at some ends
    # the step may take and not at others.
    ("an effect before an uncertain end at some of its ends",
     problem(used={"end-offset", "uncertain-duration"},
             actions=[UNCERTAIN_OFFSET, NEEDS_NOT_F0], goals=[(G0, True)]),
     "0: u() [3]\n1: n() [1]"),
    # An uncertain end may come at one time with another step's effect on
    # its fluent (the validator refuses it), though neither the earliest nor
    # the latest ends meet.
    ("two uncertain ends on one fluent that may meet",
     problem(used={"uncertain-duration"}, actions=[ENDS_ON, ENDS_OFF], goals=[(F0, False)]),
     "0: v() [3]\n1: w() [3]"),
    ("a step's effect while an uncertain end on its fluent may come",
     problem(used={"uncertain-duration"}, actions=[ENDS_ON, SET_F0], goals=[(F0, True)]),
     "0: v() [3]\n1/2: a() [1]"),
]


# A number given a value outside its bounds: the validator does not hold an
# effect to them, and no planner gives such a step.
OPEN += [
    ("two overlapping increments carry a bounded number past its bound",
     problem(used={"numeric"}, actions=[ADD], numeric_start=5),
     "0: add() [2]\n1: add() [2]"),
    ("overlapping steps carry the metric's number past its bound",
     with_metric(FINAL_VALUE, [PAYS], goals=[(F0, True)]),
     "0: p() [1]\n1/2: p() [1]\n3/4: p() [1]"),
]


@pytest.mark.parametrize("what,made,plan", OPEN, ids=[c[0] for c in OPEN])
def test_what_the_readme_leaves_open_is_not_judged(what, made, plan):
    assert plan_meaning(made, plan + "\n") is None, what


def test_a_step_giving_a_fluent_both_values_is_told_apart():
    # VAL applies the delete first and takes it: it is not compared there.
    made = problem(used={"self-contradiction"}, actions=[TWICE], goals=[(F1, True)])
    assert contradicts_itself(made, "0: twice(obj0, obj0) [1]\n")
    assert not contradicts_itself(made, "0: twice(obj0, obj1) [1]\n")


VAL_FORMS = [
    # (what, domain, problem, texts the domain holds, texts the problem holds)
    ("an object an action names becomes a constant",
     "(define (domain d) (:types obj) (:predicates (g ?p - obj)) (:durative-action a "
     ":parameters () :duration (= ?duration 1) :condition (and (at start (g o1))) "
     ":effect (and (at end (g o1)))))",
     "(define (problem p) (:domain d) (:objects o1 o2 - obj) (:init) (:goal (and (g o1))))",
     ["(:constants o1 - obj)"], ["(:objects o2 - obj)"]),
    ("an assignment, an untimed part and an uncertain duration",
     "(define (domain d) (:requirements :typing :uncontrollable-durative-actions) "
     "(:predicates (q)) (:functions (n)) (:uncontrollable-durative-action a "
     ":parameters () :duration (and (>= ?duration 1) (<= ?duration 2)) :condition (and (q)) "
     ":effect (and (at end (= (n) (+ (n) 1))))))",
     "(define (problem p) (:domain d) (:init (= (n) (/ 1 3))) (:goal (and (q))))",
     [":duration-inequalities", "(:durative-action a", "(at start (q))",
      "(at end (assign (n) (+ (n) 1)))"], ["(= (n) 0.3333333333333333)"]),
]


@pytest.mark.parametrize("what,domain,problem_text,in_domain,in_problem", VAL_FORMS,
                         ids=[c[0] for c in VAL_FORMS])
def test_the_pddl_2_1_form_given_to_val(what, domain, problem_text, in_domain, in_problem):
    written_domain, written_problem = val_form(domain, problem_text)
    parse(written_domain), parse(written_problem)
    for text in in_domain:
        assert text in written_domain, what
    for text in in_problem:
        assert text in written_problem, what
    assert "uncontrollable" not in written_domain


def test_plans_in_pddl_2_1_steps():
    assert val_plan("0: action_a(o1, o2) [1/3]\n1/2: b() [2]\n", True) == \
        "0: (a o1 o2) [0.3333333333333333]\n0.5: (b) [2]\n"


def plan_answer(text, valid=True):
    return {"status": "plan", "text": text + "\n", "valid": valid, "read_back": True,
            "steps": len(text.splitlines())}


REFUSED = {"status": "refused", "message": "InternalError: Unsupported contains on non-closed "
                                           "intervals"}
TIMEOUT = {"status": "timeout"}
NO_PLAN = {"status": "no-plan"}


def answers(**given):
    made = {"RUzidoz": dict(REFUSED), "IW": dict(REFUSED), "FTP": dict(NO_PLAN),
            "SMT": dict(NO_PLAN)}
    made.update(given)
    return made


MISSING_PLANS = [
    # (what, answers, plans the meaning judged valid, flags, undecided runs)
    ("FTP past its limit where the SMT planner refused and no plan is known",
     answers(FTP=TIMEOUT, SMT=REFUSED), [], set(), ["FTP"]),
    ("FTP past its limit where the SMT planner answered no plan",
     answers(FTP=TIMEOUT), [], set(), []),
    ("FTP past its limit where the SMT planner's plan is valid",
     answers(FTP=TIMEOUT, SMT=plan_answer("1/100: a() [1]")), [], {("timeout", "FTP")}, []),
    ("FTP past its limit where only a plan the meaning refuses passes the validator",
     answers(FTP=TIMEOUT, SMT=plan_answer("1/100: a() [2]")), [],
     {("meaning-differs", "SMT")}, ["FTP"]),
    ("FTP past its limit where a plan near another is valid by the meaning",
     answers(FTP=TIMEOUT, SMT=REFUSED), ["0: a() [1]"], {("timeout", "FTP")}, []),
    ("FTP answers no plan where a plan near another is valid by the meaning",
     answers(SMT=REFUSED), ["0: a() [1]"], {("no-plan", "FTP")}, []),
    ("the SMT planner answers no plan where FTP's plan fits its bound",
     answers(FTP=plan_answer("0: a() [1]")), [], {("no-plan", "SMT")}, []),
    ("FTP answers no plan where the only plan passing the validator is refused by the meaning",
     answers(SMT=plan_answer("1/100: a() [2]")), [], {("meaning-differs", "SMT")}, []),
    # Stated: "hsize" and "blind" do not lead towards the goal, "hmax" weakly.
    ("FTP under hsize past its limit where FTP under hadd plans",
     answers(FTP=plan_answer("0: a() [1]"), SMT=REFUSED, **{"FTP/hsize": TIMEOUT}), [], set(), []),
    ("FTP under hff past its limit where FTP under hadd plans",
     answers(FTP=plan_answer("0: a() [1]"), SMT=REFUSED, **{"FTP/hff": TIMEOUT}), [],
     {("timeout", "FTP/hff")}, []),
    # Not a missing plan: the SMT planner's search is bounded.
    ("the SMT planner past its limit where no plan is known",
     answers(SMT=TIMEOUT), [], {("timeout", "SMT")}, []),
]


@pytest.mark.parametrize("what,given,known,flags,undecided", MISSING_PLANS,
                         ids=[c[0] for c in MISSING_PLANS])
def test_a_missing_plan_is_flagged_only_where_a_plan_is_known(what, given, known, flags,
                                                                undecided):
    made = problem(actions=[SET_F0], goals=[(F0, True)], ftp_heuristic="hadd")
    runs = []
    found = judge(made, given, 10, check=lambda text: True, known=known, undecided=runs)
    assert {(flag, planner) for flag, planner, _ in found} == flags, what
    assert [planner for planner, _ in runs] == undecided, what
