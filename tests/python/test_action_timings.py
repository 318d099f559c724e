"""Actions that time a contains condition, that assign one fluent twice at one
time, that must overlap themselves or that time an effect over an interval,
and problems with a contains or an effect at their end,
given to RUzidoz, IW, FTP under each heuristic and deordering option and the
SMT planner: each answer is a plan whose steps are the expected actions with
their exact durations, valid, read back from its exact text as the same
plan, or no plan, or a refusal naming the cause. Hand plans of an action's
contains condition are judged 1 or 0 by the validator."""
import pytest

import pyruvex
from planner_answers import check_read_back, plan_with

HEURISTICS = ["hadd", "hff", "hmax", "hlandmarks", "hsize", "blind"]
# (planner, FTP's heuristic, a Boolean option set)
SETTINGS = ([("RUzidoz", None, None), ("IW", None, None)] +
            [("FTP", h, None) for h in HEURISTICS] +
            [("FTP", "hadd", "ftp-deordering"), ("FTP", "hsize", "ftp-deordering-plan"),
             ("SMT", None, None)])
SETTING_IDS = ["-".join(x for x in s if x) for s in SETTINGS]

NO_PLAN = None


def contains(window, initially, other="", label=""):
    """b needs p somewhere in `window` and makes the goal q at its end."""
    return ("fluent boolean p; fluent boolean q;\n"
            f"action b() {{ duration := 2; {window} contains {label}p; [end] q := true; }};\n" +
            other +
            f"[start] {{ p := {initially}; q := false; }};\n[end] q;\n")


MAKES_P = "action mk() { duration := 1; [end] p := true; };\n"


def own_p(duration, window, declarations="", initially=""):
    """b lasts `duration`, makes p as it starts and needs p somewhere in
    `window`; the goal is b's q."""
    return ("fluent boolean p; fluent boolean q;" + declarations + "\n"
            f"action b() {{ duration := {duration}; p := true; {window} contains p; "
            "[end] q := true; };\n"
            f"[start] {{ p := false; q := false; {initially}}};\n[end] q;\n")


READ_D = (" fluent integer [0, 5] d;", "d := 1; ")

CONTRADICTING = """fluent boolean p; fluent boolean g;
action bad() { duration := 1; [start] p := true; [start] p := false; };
action good() { duration := 1; [end] g := true; };
[start] { p := false; g := false; };
[end] g;
"""

# The only way to p sets it both ways at one time.
ONLY_CONTRADICTING = """fluent boolean p;
action bad() { duration := 1; [end] p := false; [end] p := true; };
[start] p := false;
[end] p;
"""


def two_parameters(objects):
    """bad(x0, x1) contradicts itself where both take one object."""
    return ("type t;\n" + "".join(f"instance t {o};\n" for o in objects) +
            "fluent boolean p(t x); fluent boolean g;\n"
            "action bad(t x0, t x1) { duration := 1; [start] p(x0) := true; "
            "[start] p(x1) := false; [end] g := true; };\n"
            "[start] { " + "".join(f"p({o}) := false; " for o in objects) + "g := false; };\n"
            "[end] g;\n")


# One a() leaves f0 at 0, and a second must start before the first ends: two
# runs of a() overlap, or start together at the instant the first ends.
OVERLAP = """fluent integer [-5, 5] f0; fluent integer [0, 5] n;
action a() { duration := 2; [start] f0 >= 1; [end] f0 := f0 - 1; [end] n := n + 1; };
[start] { f0 := 1; n := 0; };
[end] n >= 2;
"""

INTERVAL_EFFECT = """fluent boolean p; fluent boolean q; fluent boolean g;
action a() { duration := 2; [start] q; [start + 1, end] p := true; [end] g := true; };
[start] { p := false; q := false; g := false; };
[end] g;
"""


def inside(planner, what):
    return (f"InvalidParameterError: {planner} cannot plan action b: it has a condition or effect "
            f"timed inside its duration ({what}); the FTP planner (ruvex_do_ftp_planning) "
            "plans it")


def over_interval(planner):
    planner = "The SMT planner" if planner == "SMT" else planner
    return (f"InvalidParameterError: {planner} cannot plan action a: its effect [(start + 1), end] "
            "(p := true) is timed over an interval, and an effect happens at one time point (such "
            "as [start], [end] or [start + 1])")


PROBLEM_CONTAINS = """fluent boolean p;
action mk() { duration := 1; [end] p := true; };
[start] p := false;
[start, end] contains p;
"""

PROBLEM_END_EFFECT = """fluent boolean p; fluent boolean q;
action mk() { duration := 1; [end] p := true; };
[start] { p := false; q := true; };
[end] q := false;
[end] p;
"""
TILS = "InternalError: Search planner does not support TILs!"


def problem_window(lower, initially, q="true"):
    """The problem asks p over [lower, end] and q at its end, which holds from
    the start unless `q` is false; two actions make p, neither need run, and
    mq() makes q."""
    return ("fluent boolean p; fluent boolean q;\n"
            "action mk() { duration := 1; [end] p := true; };\n"
            "action mk2() { duration := 1; [end] p := true; };\n"
            "action mq() { duration := 1; [end] q := true; };\n"
            f"[start] {{ p := {initially}; q := {q}; }};\n[{lower}, end] p;\n[end] q;\n")


def problem_refusal(what):
    return lambda p: (f"InvalidParameterError: {p} cannot plan the problem's condition {what}: "
                      "the search reads the problem's conditions at the end of the plan only; the "
                      "FTP planner (ruvex_do_ftp_planning) plans it")

def with_duration(planner):
    planner = "The SMT planner" if planner == "SMT" else planner
    return (f"InvalidParameterError: {planner} cannot plan action b: its contains condition with "
            "a duration ([all] contains [1] p) is planned by no planner")

def read_from_k(kind, k, duration, offset):
    """b lasts `duration` and makes p one unit after its start and q one
    before its end; the constant k holds `k`."""
    return (f"fluent boolean p; fluent boolean q; constant {kind} k; k := {k};\n"
            f"action b() {{ duration := {duration}; [start + {offset}] p := true; "
            f"[end - {offset}] q := true; }};\n"
            "[start] { p := false; q := false; };\n[end] { p; q; };\n")


# (name, ANML text, answer of RUzidoz and IW, of FTP, of the SMT planner): a
# list of (action, exact duration) of the plan's steps in any order, NO_PLAN,
# or a function of the planner's name giving its refusal.
CASES = [
    ("contains over the whole action", contains("[all]", "true"),
     lambda p: inside(p, "[all] contains p"), [("b", "2")], [("b", "2")]),
    ("contains over [start, end], labelled", contains("[start, end]", "true", label="l: "),
     lambda p: inside(p, "[all] contains l: p"), [("b", "2")], [("b", "2")]),
    ("contains met by another action", contains("[all]", "false", MAKES_P),
     lambda p: inside(p, "[all] contains p"), [("mk", "1"), ("b", "2")],
     [("mk", "1"), ("b", "2")]),
    ("contains from an offset", contains("[start + 1, end]", "false", MAKES_P),
     lambda p: inside(p, "[(start + 1), end] contains p"), [("mk", "1"), ("b", "2")],
     [("mk", "1"), ("b", "2")]),
    # p holds at the window's lower bound only, before b's own effect there.
    ("contains met as the window opens", contains("[all]", "true").replace(
        "contains p;", "contains p; [start] p := false;"),
     lambda p: inside(p, "[all] contains p"), [("b", "2")], [("b", "2")]),
    ("contains met as a later window opens", contains("[start + 1, end]", "true").replace(
        "contains p;", "contains p; [start + 1] p := false;"),
     lambda p: inside(p, "[(start + 1), end] contains p"), [("b", "2")], [("b", "2")]),
    # b's run puts the window on one instant, or its lower bound on b's start.
    ("contains whose bounds meet", own_p(1, "[start + 1, end]"),
     lambda p: inside(p, "[(start + 1), end] contains p"), [("b", "1")], [("b", "1")]),
    ("contains from an offset of a longer run", own_p(2, "[start + 1, end]"),
     lambda p: inside(p, "[(start + 1), end] contains p"), [("b", "2")], [("b", "2")]),
    ("contains whose bounds meet for a duration read from a fluent",
     own_p("d", "[start + 1, end]", *READ_D),
     lambda p: inside(p, "[(start + 1), end] contains p"), [("b", "1")], [("b", "1")]),
    # The copy of b lasting 1 is not a run of b where d holds 2.
    ("contains from an offset of a longer run read from a fluent",
     own_p("d", "[start + 1, end]", READ_D[0], "d := 2; "),
     lambda p: inside(p, "[(start + 1), end] contains p"), [("b", "2")], [("b", "2")]),
    ("contains from the end back to the start", own_p(1, "[end - 1, end]"),
     lambda p: inside(p, "[(end - 1), end] contains p"), [("b", "1")], [("b", "1")]),
    ("contains from the end back to the start for a duration read from a fluent",
     own_p("d", "[end - 1, end]", *READ_D),
     lambda p: inside(p, "[(end - 1), end] contains p"), [("b", "1")], [("b", "1")]),
    ("contains over a run lasting 0 read from a fluent",
     contains("[all]", "true").replace("duration := 2", "duration := d")
     .replace("q;\n", "q;" + READ_D[0] + "\n", 1).replace("q := false;", "q := false; d := 0;"),
     lambda p: inside(p, "[all] contains p"), [("b", "0")], [("b", "0")]),
    ("contains whose bounds meet on a chosen duration",
     own_p("d", "[start + 1, end]").replace("duration := d", "duration >= 1 and duration <= 2"),
     lambda p: inside(p, "[(start + 1), end] contains p"), [("b", "1")], [("b", "1")]),
    # No duration of b gives the window an instant, or only its longest.
    ("contains whose bounds cross", own_p(1, "[start + 2, end]"),
     lambda p: inside(p, "[(start + 2), end] contains p"), NO_PLAN, NO_PLAN),
    ("contains whose bounds cross below the longest chosen duration",
     own_p("d", "[start + 1, end]").replace("duration := d", "duration >= 1/2 and duration <= 1"),
     lambda p: inside(p, "[(start + 1), end] contains p"), [("b", "1")], [("b", "1")]),
    ("contains whose bounds meet an open end", own_p(1, "(start + 1, end]"),
     lambda p: inside(p, "((start + 1), end] contains p"), NO_PLAN,
     lambda p: "InternalError: Unsupported contains on non-closed intervals"),
    ("contains over an end open on one side", contains("(end, end]", "true"),
     lambda p: inside(p, "(end, end] contains p"), NO_PLAN,
     lambda p: "InternalError: Unsupported contains on non-closed intervals"),
    ("contains never met", contains("[all]", "false"),
     lambda p: inside(p, "[all] contains p"), NO_PLAN, NO_PLAN),
    ("an action contradicting itself beside one that plans", CONTRADICTING,
     [("good", "1")], [("good", "1")], [("good", "1")]),
    ("only an action contradicting itself", ONLY_CONTRADICTING, NO_PLAN, NO_PLAN, NO_PLAN),
    ("two parameters taking one object", two_parameters(["o1"]), NO_PLAN, NO_PLAN, NO_PLAN),
    ("two parameters taking two objects", two_parameters(["o1", "o2"]),
     [("bad", "1")], [("bad", "1")], [("bad", "1")]),
    ("an action overlapping itself", OVERLAP, NO_PLAN, NO_PLAN, [("a", "2"), ("a", "2")]),
    ("an effect over an interval", INTERVAL_EFFECT, over_interval, over_interval, over_interval),
    ("contains over an open window", contains("(all)", "true"),
     lambda p: inside(p, "(all) contains p"), [("b", "2")],
     lambda p: "InternalError: Unsupported contains on non-closed intervals"),
    ("contains with a duration", contains("[all]", "true", label="[1] "), with_duration,
     with_duration, with_duration),
    # The problem's own: its events at the end follow a goal there that
    # changes no value.
    ("the problem's contains over the whole plan", PROBLEM_CONTAINS,
     lambda p: ("InvalidParameterError: " + p + " cannot plan the problem's condition [all] "
                "contains p: the search reads the problem's conditions at the end of the plan "
                "only; the FTP planner (ruvex_do_ftp_planning) plans it"),
     [("mk", "1")], [("mk", "1")]),
    # The empty plan ends at 1, where p must still hold.
    ("the problem's window from an offset, met by the empty plan",
     problem_window("start + 1", "true"), problem_refusal("[(start + 1), end] p"), [], []),
    ("the problem's window from an offset, not met by the empty plan",
     problem_window("start + 1", "false"), problem_refusal("[(start + 1), end] p"), NO_PLAN,
     NO_PLAN),
    # The empty plan ends at 1 and one of mq() at 2: a window from 5 holds no
    # instant of either and asks nothing.
    ("the problem's window opening after the empty plan's end",
     problem_window("start + 5", "false"), problem_refusal("[(start + 5), end] p"), [], []),
    ("the problem's window opening after a short plan's end",
     problem_window("start + 5", "false", q="false"), problem_refusal("[(start + 5), end] p"),
     [("mq", "1")], [("mq", "1")]),
    # A window from 1 opens before the end of mq()'s plan: p must hold there.
    ("the problem's window opening before a short plan's end",
     problem_window("start + 1", "false", q="false"), problem_refusal("[(start + 1), end] p"),
     NO_PLAN, NO_PLAN),
    # A constant is fixed, so the times it gives are numbers.
    ("a duration read from a constant beside inner times", read_from_k("float", 3, "k", 1),
     lambda p: inside(p, "[(start + 1)] (p := true)"), [("b", "3")], [("b", "3")]),
    ("inner times offset by a constant", read_from_k("integer", 1, 3, "k"),
     lambda p: inside(p, "[(start + k)] (p := true)"), [("b", "3")], [("b", "3")]),
    ("the problem's effect at the end", PROBLEM_END_EFFECT, lambda p: TILS, [("mk", "1")],
     [("mk", "1")]),
]


def steps(text):
    """(action, duration) of each line of an exact plan text, sorted."""
    found = []
    for line in text.splitlines():
        if not line.strip():
            continue
        execution, _, duration = line.partition(": ")[2].rpartition(" [")
        found.append((execution.partition("(")[0], duration.rstrip("]")))
    return sorted(found)


@pytest.mark.parametrize("setting", SETTINGS, ids=SETTING_IDS)
@pytest.mark.parametrize("name,text,search,ftp,smt", CASES, ids=[c[0] for c in CASES])
def test_each_planner_plans_exactly_or_says_why(m, env, read_anml, tmp_path, name, text, search,
                                                ftp, smt, setting):
    planner, heuristic, option = setting
    m.ruvex_env_set_boolean_option(env, "rational-precision", True)
    if heuristic:
        m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", [heuristic], 1)
    if option:
        m.ruvex_env_set_boolean_option(env, option, True)
    answer = {"RUzidoz": search, "IW": search, "FTP": ftp, "SMT": smt}[planner]
    problem = read_anml(text)
    if callable(answer):
        with pytest.raises(pyruvex.RuvexError) as raised:
            plan_with(m, problem, planner)
        assert str(raised.value) == answer(planner)
    else:
        plan = plan_with(m, problem, planner)
        assert (plan is None) == (answer is NO_PLAN)
        if plan is not None:
            assert steps(m.ruvex_ttplan_get_string(plan)) == sorted(answer)
            assert m.ruvex_ttplan_validate(problem, plan) == 1
            check_read_back(m, problem, plan, tmp_path)
            m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(problem)


def test_ftp_keeps_a_contradicting_action_only_by_refusing_it_without_pruning(m, env, read_anml):
    m.ruvex_env_set_boolean_option(env, "disable-prune-actions", True)
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", ["hsize"], 1)
    problem = read_anml(two_parameters(["o1", "o2"]))
    with pytest.raises(pyruvex.RuvexError) as raised:
        plan_with(m, problem, "FTP")
    assert str(raised.value) == (
        "InvalidParameterError: Action bad(o1, o1) assigns p(o1) twice at one time, so no plan "
        "can take it; with the option \"disable-prune-actions\" set the FTP planner keeps it: "
        "unset the option to leave it out")
    m.delete_ruvex_problem(problem)


# (name, ANML problem, plan text, the validator's answer): b needs p
# somewhere in its window; mk makes p at its end.
JUDGED = [
    ("p from the start", contains("[all]", "true"), "0: b() [2]\n", 1),
    ("p never", contains("[all]", "false"), "0: b() [2]\n", 0),
    # p comes at 1, and no event follows before the window closes at 5/2.
    ("p after the last event inside the window", contains("[all]", "false", MAKES_P),
     "0: mk() [1]\n1/2: b() [2]\n", 1),
    ("p after the window", contains("[all]", "false", MAKES_P.replace(":= 1", ":= 3")),
     "0: mk() [3]\n1/2: b() [2]\n", 0),
    ("p inside a window from an offset", contains("[start + 1, end]", "false", MAKES_P),
     "0: mk() [1]\n0: b() [2]\n", 1),
    ("p after a window closing early", contains("[start, end - 3/2]", "false", MAKES_P),
     "0: mk() [1]\n0: b() [2]\n", 0),
    # A window of one point, closed: p must hold there, read before the
    # effects of that time.
    ("p at a window of one point", contains("[end, end]", "true"), "0: b() [2]\n", 1),
    ("p at a window of one point from an offset", contains("[start + 2, end]", "true"),
     "0: b() [2]\n", 1),
    ("p never at a window of one point", contains("[end, end]", "false"), "0: b() [2]\n", 0),
    ("p made at the point of a window of one point",
     contains("[start + 2, end]", "false", MAKES_P.replace(":= 1", ":= 2")),
     "0: mk() [2]\n0: b() [2]\n", 0),
    ("p made before the point of a window of one point",
     contains("[start + 2, end]", "false", MAKES_P), "0: mk() [1]\n0: b() [2]\n", 1),
    # Bounds that cross for the step's duration leave no moment to meet.
    ("p at a window whose bounds cross", contains("[start + 3, end]", "true"), "0: b() [2]\n",
     0),
    ("p at a window a chosen duration opens",
     own_p("d", "[start + 1, end]").replace("duration := d", "duration >= 1/2 and duration <= 1"),
     "0: b() [1]\n", 1),
    ("p at a window a chosen duration leaves crossed",
     own_p("d", "[start + 1, end]").replace("duration := d", "duration >= 1/2 and duration <= 1"),
     "0: b() [1/2]\n", 0),
    # The plan's end stands one unit after its last event: 1 for the empty
    # plan, so p is asked for at 1, and nothing is asked from 5.
    ("p at the empty plan's end", problem_window("start + 1", "true"), "", 1),
    ("p never by the empty plan's end", problem_window("start + 1", "false"), "", 0),
    ("p over a window opening after the empty plan's end", problem_window("start + 5", "false"),
     "", 1),
    ("a() overlapping itself", OVERLAP, "0: a() [2]\n1/2: a() [2]\n", 1),
    ("a() again as it ends", OVERLAP, "0: a() [2]\n2: a() [2]\n", 1),
    ("a() again after it ends", OVERLAP, "0: a() [2]\n21/10: a() [2]\n", 0),
]


@pytest.mark.parametrize("name,text,plan_text,expected", JUDGED, ids=[j[0] for j in JUDGED])
def test_hand_plans_are_judged_one_or_zero(m, env, read_anml, tmp_path, name, text, plan_text,
                                           expected):
    problem = read_anml(text)
    path = tmp_path / "plan.txt"
    path.write_text(plan_text)
    plan = m.ruvex_parse_ttplan(problem, str(path))
    assert m.ruvex_ttplan_is_error(plan) == 0
    assert m.ruvex_ttplan_validate(problem, plan) == expected
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(problem)
