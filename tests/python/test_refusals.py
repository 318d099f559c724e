"""Mistakes a user makes through the module are refused with their cause."""
import os
import re

import pytest

import pyruvex

FTP_HEURISTICS = "blind, hadd, hff, hlandmarks, hmax, hsize, rldistance or rlvalue"
RUZIDOZ_HEURISTICS = "blind, hadd, hff, hlandmarks or hmax"


def set_list(m, env, name, values):
    return m._ruvex_env_set_vector_string_option(env, name, list(values), len(values))


# (what is set, the call, the message the module raises)
REFUSALS = [
    ("list option through the string setter",
     lambda m, env: m.ruvex_env_set_string_option(env, "ftp-heuristic", "hadd"),
     "InvalidParameterError: Undefined option ftp-heuristic: it is a list of strings option, "
     "set it with ruvex_env_set_vector_string_option"),
    ("float option through the integer setter",
     lambda m, env: m.ruvex_env_set_integer_option(env, "weight", 1),
     "InvalidParameterError: Undefined option weight: it is a float option, "
     "set it with ruvex_env_set_float_option"),
    ("integer option through the float setter",
     lambda m, env: m.ruvex_env_set_float_option(env, "smt-max-horizon", 3.0),
     "InvalidParameterError: Undefined option smt-max-horizon: it is an integer option, "
     "set it with ruvex_env_set_integer_option"),
    ("string option through the boolean setter",
     lambda m, env: m.ruvex_env_set_boolean_option(env, "algorithm", 1),
     "InvalidParameterError: Undefined option algorithm: it is a string option, "
     "set it with ruvex_env_set_string_option"),
    ("boolean option through the list setter",
     lambda m, env: set_list(m, env, "simultaneity", ["yes"]),
     "InvalidParameterError: Undefined option simultaneity: it is a boolean option, "
     "set it with ruvex_env_set_boolean_option"),
    ("unknown FTP heuristic",
     lambda m, env: set_list(m, env, "ftp-heuristic", ["hfoo"]),
     'InvalidParameterError: Invalid value "hfoo" for option ftp-heuristic, expected '
     + FTP_HEURISTICS),
    ("FTP heuristic names are case-sensitive",
     lambda m, env: set_list(m, env, "ftp-heuristic", ["HADD"]),
     'InvalidParameterError: Invalid value "HADD" for option ftp-heuristic, expected '
     + FTP_HEURISTICS),
    ("empty FTP heuristic list",
     lambda m, env: set_list(m, env, "ftp-heuristic", []),
     "InvalidParameterError: Option ftp-heuristic needs at least one value, from "
     + FTP_HEURISTICS),
    ("unknown RUzidoz heuristic",
     lambda m, env: m.ruvex_env_set_string_option(env, "ruzidoz-heuristic", "hfoo"),
     'InvalidParameterError: Invalid value "hfoo" for option ruzidoz-heuristic, expected '
     + RUZIDOZ_HEURISTICS),
]


@pytest.mark.parametrize("what,call,message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusal_names_its_cause(m, env, what, call, message):
    with pytest.raises(pyruvex.RuvexError) as raised:
        call(m, env)
    assert str(raised.value) == message


def test_refused_heuristics_leave_the_options_as_they_were(m, env):
    for _, call, _ in REFUSALS:
        with pytest.raises(pyruvex.RuvexError):
            call(m, env)
    # Accepted values still go through, so the refusals are not blanket ones.
    assert set_list(m, env, "ftp-heuristic", ["hff", "hmax"]) == 0
    assert m.ruvex_env_set_string_option(env, "ruzidoz-heuristic", "hff") == 0
    assert m.ruvex_env_set_float_option(env, "weight", 0.25) == 0


# A goal no action reaches: the planners answer with an error plan.
UNREACHABLE = """\
fluent boolean lit;
fluent boolean other;
action light() {
  duration := 1;
  [end] lit := true;
};
[start] { lit := false; other := false; };
[end] other;
"""


@pytest.fixture
def unreachable(read_anml):
    return read_anml(UNREACHABLE)


NO_PLAN = ("InternalError: Error-object passed to deref function: an error handle was given for "
           "the parameter 'plan'; no plan was found (this plan handle is the error a planner "
           "returns when it finds none)")


@pytest.mark.parametrize("planner,reader", [
    ("_ruvex_do_ruzidoz_planning", "ruvex_potplan_get_string"),
    ("ruvex_do_iw_planning", "ruvex_potplan_get_size"),
    ("_ruvex_do_ftp_planning", "ruvex_ttplan_get_string"),
])
def test_reading_a_plan_that_was_not_found_says_so(m, env, unreachable, planner, reader):
    m.ruvex_env_set_string_option(env, "ruzidoz-heuristic", "blind")
    plan = getattr(m, planner)(unreachable)
    with pytest.raises(pyruvex.RuvexError) as raised:
        getattr(m, reader)(plan)
    assert str(raised.value) == NO_PLAN


@pytest.mark.parametrize("past", [5, None])
def test_a_step_past_the_last_index_names_the_range(m, env, unreachable, past):
    sim = m.ruvex_new_simulator(env, unreachable, 10)
    state = m.ruvex_get_initial_state(sim)
    # Just past the end, or the largest index an unsigned int holds.
    index = m.ruvex_get_action_number(sim) + past if past is not None else 2**32 - 1
    with pytest.raises(pyruvex.RuvexError) as raised:
        m.ruvex_do_step(sim, state, index, 0)
    found = re.fullmatch(
        r"The step index (\d+) is out of range: "
        r"it must be below (\d+) \((\d+) actions, then (\d+) pending events\)",
        str(raised.value))
    assert found, str(raised.value)
    given, below, actions, pending = map(int, found.groups())
    assert (given, below) == (index, actions + pending)


TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
UNTIMED = """\
fluent boolean lit;
action light() {
  duration := 1;
  [end] lit := true;
};
[start] lit := false;
lit;
"""
UNTIMED_REFUSAL = ("InvalidParameterError: Found an untimed condition in the problem: lit: a "
                   "problem condition needs a time, such as [end] for a goal")


# Reached by every planner, and planned by none of them.
METRIC = UNTIMED.replace("\nlit;\n", "\n[end] lit;\n") + ':: ("metric", "minimize-makespan");\n'
METRIC_REFUSAL = ("InvalidParameterError: The free var params compiler does not support metrics: "
                  "none of the planners RUzidoz, IW and FTP plans a problem that states a metric; "
                  "leave the metric (the ANML \"metric\" annotation) out of the problem")


def inside_duration_refusal(planner):
    return (f"InvalidParameterError: {planner} cannot plan action bake: it has a condition or "
            "effect timed inside its duration ([(start + 2)] (dough_in := true)); the FTP "
            "planner (ruvex_do_ftp_planning) plans it")


# A fluent set again by the problem after the start: a timed initial literal.
TIMED_LITERAL = METRIC.split(":: (")[0].replace("[start] lit := false;",
                                                "[start] lit := false;\n[5] lit := false;")
TIMED_LITERAL_REFUSAL = "InternalError: Search planner does not support TILs!"


@pytest.mark.parametrize("planner,problem,message", [
    ("_ruvex_do_ruzidoz_planning", "til", TIMED_LITERAL_REFUSAL),
    ("ruvex_do_iw_planning", "til", TIMED_LITERAL_REFUSAL),
    ("_ruvex_do_ruzidoz_planning", "oven", inside_duration_refusal("RUzidoz")),
    ("ruvex_do_iw_planning", "oven", inside_duration_refusal("IW")),
    ("_ruvex_do_ruzidoz_planning", "untimed", UNTIMED_REFUSAL),
    ("ruvex_do_iw_planning", "untimed", UNTIMED_REFUSAL),
    ("_ruvex_do_ftp_planning", "untimed", UNTIMED_REFUSAL),
    ("_ruvex_do_ruzidoz_planning", "metric", METRIC_REFUSAL),
    ("ruvex_do_iw_planning", "metric", METRIC_REFUSAL),
    ("_ruvex_do_ftp_planning", "metric", METRIC_REFUSAL),
])
def test_search_planners_refuse_what_they_cannot_plan(m, env, read_anml, planner, problem,
                                                      message):
    if problem == "oven":
        handle = m.ruvex_parse_anml(env, os.path.join(TOP, "examples", "oven.anml"))
    elif problem == "metric":
        handle = read_anml(METRIC)
    elif problem == "til":
        handle = read_anml(TIMED_LITERAL)
    else:
        handle = read_anml(UNTIMED)
    with pytest.raises(pyruvex.RuvexError) as raised:
        getattr(m, planner)(handle)
    assert str(raised.value) == message


# A duration read from a fluent that tune() changes, beside time points
# reckoned from both ends: FTP cuts such an action at its duration's bounds
# before the search, so it refuses it by name; the SMT planner plans it.
STATE_DURATION = """fluent integer [1, 3] spd;
fluent boolean g;
fluent boolean done;
action go() { duration := spd; [start + 1] g := true; [end - 1] g; [end] done := true; };
action tune() { duration := 1; [end] spd := 3; };
[start] { spd := 2; g := false; done := false; };
[end] done;
"""


def test_ftp_refuses_offsets_from_both_ends_beside_a_duration_read_from_the_state(m, env,
                                                                                   read_anml):
    problem = read_anml(STATE_DURATION)
    with pytest.raises(pyruvex.RuvexError) as raised:
        m._ruvex_do_ftp_planning(problem)
    assert str(raised.value) == (
        "InvalidParameterError: FTP cannot plan action go: it has time points both after its "
        "start and before its end, and a duration read from the state (duration := spd); the "
        "SMT planner (ruvex_do_smt_planning) plans it")
    plan = m.ruvex_do_smt_planning(problem, 10)
    assert not m.ruvex_ttplan_is_error(plan)
    assert m.ruvex_ttplan_validate(problem, plan) == 1


# a3 has no duration: it happens at one instant. It takes away p0, which a2
# needs gone at its start.
INSTANT = """type t0;
instance t0 o0;
fluent boolean p0;
fluent boolean r;
action a2(t0 x0) { duration := 2; [start] not p0; [end] r := true; };
action a3(t0 x0, t0 x1) { p0; p0 := false; };
[start] { p0 := true; r := false; };
[end] r;
"""
# The same problem where p0 starts false: a2 alone reaches the goal.
INSTANT_UNUSED = INSTANT.replace("p0 := true; r", "p0 := false; r")
# a3 must take place while a2 runs: a2 sets p0 at its start and reads s at
# its end, which only a3 sets, reading p0.
OVERLAP = """type t0;
instance t0 o0;
fluent boolean p0;
fluent boolean r;
fluent boolean s;
action a2(t0 x0) { duration := 2; [start] p0 := true; [end] s; [end] r := true;
                   [end] p0 := false; };
action a3(t0 x0, t0 x1) { p0; s := true; };
[start] { p0 := false; r := false; s := false; };
[end] r;
"""
# The same with a3 lasting one unit: the overlap, not the instant, is what
# the classical planners miss.
OVERLAP_DURATIVE = OVERLAP.replace("{ p0; s := true; }", "{ duration := 1; [start] p0; "
                                   "[start] s := true; }")
SEARCH = ["_ruvex_do_ruzidoz_planning", "ruvex_do_iw_planning"]
TEMPORAL = ["_ruvex_do_ftp_planning", "smt"]


def plan_of(m, planner, handle):
    """The planner's plan as a time-triggered plan, None for no plan (the
    error handle without a message: no exception); a refusal raises."""
    if planner == "smt":
        plan = m.ruvex_do_smt_planning(handle, 10)
    else:
        plan = getattr(m, planner)(handle)
    if planner in SEARCH:
        if m.ruvex_potplan_is_error(plan):
            return None
        timed = m.ruvex_ttplan_from_potplan(plan)
        m.delete_ruvex_potplan(plan)
        return timed
    return None if m.ruvex_ttplan_is_error(plan) else plan


# (problem, planners, what they answer: a step every plan holds, None for no
# plan, or the refusal)
INSTANT_ROWS = [
    (INSTANT, SEARCH, "a3(o0, o0) [0]"),
    (INSTANT, TEMPORAL, "a3(o0, o0) [0]"),
    (INSTANT_UNUSED, SEARCH + TEMPORAL, "a2(o0) [2]"),
    (OVERLAP, SEARCH, None),
    (OVERLAP, TEMPORAL, "a3(o0, o0) [0]"),
    (OVERLAP_DURATIVE, SEARCH, None),
    (OVERLAP_DURATIVE, TEMPORAL, "a3(o0, o0) [1]"),
]


@pytest.mark.parametrize("problem,planners,answer", INSTANT_ROWS, ids=[
    "instant-search", "instant-temporal", "instant-unused", "overlap-search",
    "overlap-temporal", "overlap-durative-search", "overlap-durative-temporal"])
def test_actions_without_a_duration_and_actions_that_must_overlap(m, env, read_anml, problem,
                                                                   planners, answer):
    handle = read_anml(problem)
    for planner in planners:
        if answer is not None and answer.startswith("InternalError"):
            with pytest.raises(pyruvex.RuvexError) as raised:
                plan_of(m, planner, handle)
            assert str(raised.value) == answer, planner
            continue
        plan = plan_of(m, planner, handle)
        if answer is None:
            assert plan is None, planner
            continue
        text = m.ruvex_ttplan_get_string(plan)
        assert answer in text, (planner, text)
        assert m.ruvex_ttplan_validate(handle, plan) == 1, (planner, text)
        m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(handle)


# A number set to a value computed from numbers of infinite types: the
# landmark heuristic enumerates the values an action may give, and has none
# to enumerate. A bounded integer's sum is finite and guided.
COUNTING = """fluent integer [0, 6] level;
fluent boolean done;
action add() { duration := 1; [start] level <= 5; [end] level := level + 1; };
action finish() { duration := 1; [start] level >= 2; [end] done := true; };
[start] { level := 0; done := false; };
[end] done;
"""
AMOUNT = COUNTING.replace("fluent integer [0, 6] level;", "fluent float level;").replace(
    "level := 0;", "level := 0.0;").replace("level + 1", "level + 1.0")


# (problem, the refusal; None where a plan is found)
LANDMARK_ROWS = [
    ("robots.anml", "InternalError: float [-10, 90] is not a finite domain type: heuristic value "
     "can not be computed!"),
    (AMOUNT, "InternalError: float is not a finite domain type: heuristic value can not be "
     "computed!"),
    (COUNTING, None),
]


@pytest.mark.parametrize("planner,option", [("_ruvex_do_ftp_planning", "ftp-heuristic"),
                                            ("_ruvex_do_ruzidoz_planning", "ruzidoz-heuristic")])
@pytest.mark.parametrize("problem,message", LANDMARK_ROWS,
                         ids=["robots", "float", "bounded-integer"])
def test_landmarks_cannot_guide_numbers_of_infinite_types(m, env, read_anml, planner, option,
                                                          problem, message):
    if problem.endswith(".anml"):
        handle = m.ruvex_parse_anml(env, os.path.join(TOP, "examples", problem))
    else:
        handle = read_anml(problem)
    if option == "ftp-heuristic":
        set_list(m, env, option, ["hlandmarks"])
    else:
        m.ruvex_env_set_string_option(env, option, "hlandmarks")
    if message is None:
        plan = plan_of(m, planner, handle)
        assert plan is not None and m.ruvex_ttplan_validate(handle, plan) == 1
        m.delete_ruvex_ttplan(plan)
    else:
        with pytest.raises(pyruvex.RuvexError) as raised:
            getattr(m, planner)(handle)
        assert str(raised.value) == message
    m.delete_ruvex_problem(handle)


@pytest.mark.parametrize("example,action", [("oven.anml", "bake"), ("robots.anml", "drop")])
def test_the_bundled_temporal_examples_are_planned_by_ftp(m, env, example, action):
    handle = m.ruvex_parse_anml(env, os.path.join(TOP, "examples", example))
    plan = m._ruvex_do_ftp_planning(handle)
    assert action in m.ruvex_ttplan_get_string(plan)
    assert m.ruvex_ttplan_validate(handle, plan) == 1


@pytest.mark.parametrize("heuristics,model", [
    (["rlvalue"], ""),
    (["rldistance"], ""),
    (["rlvalue"], "/nonexistent/model.json"),
])
def test_ftp_leaves_the_learned_heuristics_to_the_simulator(m, env, heuristics, model):
    # They guide the simulator only: FTP plans as with "blind", by path cost.
    handle = m.ruvex_parse_anml(env, os.path.join(TOP, "examples", "oven.anml"))
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", ["blind"], 1)
    blind = m._ruvex_do_ftp_planning(handle)
    m._ruvex_env_set_vector_string_option(env, "ftp-heuristic", heuristics, len(heuristics))
    m.ruvex_env_set_string_option(env, "rlftp-model", model)
    plan = m._ruvex_do_ftp_planning(handle)
    assert m.ruvex_ttplan_validate(handle, plan) == 1
    assert m.ruvex_ttplan_get_string(plan) == m.ruvex_ttplan_get_string(blind)
    for made in (plan, blind):
        m.delete_ruvex_ttplan(made)
    m.delete_ruvex_problem(handle)


# An increase: every planner refuses it by name (the SMT planner in its own
# words, test_smt.py).
COUNTER = """fluent integer [0, 5] count;
action bump() { duration := 1; [end] count :+= 1; };
[start] count := 0;
[end] count == 2;
"""


@pytest.mark.parametrize("planner", ["_ruvex_do_ruzidoz_planning", "ruvex_do_iw_planning",
                                     "_ruvex_do_ftp_planning"])
@pytest.mark.parametrize("effect", [":+= 1", ":-= 1"])
def test_search_planners_refuse_increase_and_decrease_by_name(m, env, read_anml, planner, effect):
    handle = read_anml(COUNTER.replace(":+= 1", effect))
    with pytest.raises(pyruvex.RuvexError) as raised:
        getattr(m, planner)(handle)
    assert str(raised.value) == "InternalError: Increase and decrease effects are not supported!"
    m.delete_ruvex_problem(handle)


REFUSED = os.path.join(TOP, "tests", "planner", "languages", "data", "pddl", "refused")


def refused(name):
    return os.path.join(REFUSED, name)


# (what the text holds, domain file, problem file, the message; DOMAIN
# stands for the path). Each file differs from the delivery domain and
# problem that read in one construct the reader does not take. The two files
# are read as one text: a line of the problem counts on after the domain's 13.
PDDL_REFUSALS = [
    (":adl requirement", "adl-domain.pddl", "problem.pddl",
     "ParserError: Unknown character ':' at line3"),
    (":numeric-fluents requirement", "numeric-fluents-domain.pddl", "problem.pddl",
     "ParserError: Unknown character ':' at line3"),
    (":constants section", "constants-domain.pddl", "problem.pddl",
     "ParserError: Unknown character ':' at line5"),
    ("function typed - number", "number-domain.pddl", "problem.pddl",
     "ParserError: function value types are not read ('load' is given '- number'): a function "
     "is written without one at line 5"),
    ("argument of a subtype of the parameter's type", "subtype-domain.pddl", "problem.pddl",
     "TypeCheckingError: Found a fluent reference having non-compatible children: "
     "at(_param_t, _param_from) type of parameter 1 is truck while it should be vehicle: truck "
     "is a subtype of vehicle, and an argument must have exactly its parameter's type"),
    ("one object declared with two types", "domain.pddl", "two-types-problem.pddl",
     "RedefinitionError: Instance 'shop' already defined"),
    ("a problem ended early", "domain.pddl", "unclosed-problem.pddl",
     "ParserError: syntax error at line 19"),
    ("missing domain file", "no-such-domain.pddl", "problem.pddl",
     "InvalidParameterError: Input file 'DOMAIN' does not exist!\n"),
    ("a problem file that defines nothing", "domain.pddl", "empty-problem.pddl",
     "ParserError: File 'PROBLEM' defines nothing: it holds no (define ...) of a domain or a "
     "problem"),
]


@pytest.mark.parametrize("what,domain,problem,message", PDDL_REFUSALS,
                         ids=[r[0] for r in PDDL_REFUSALS])
def test_pddl_refusal_gives_the_readers_message(m, env, what, domain, problem, message):
    domain, problem = refused(domain), refused(problem)
    with pytest.raises(pyruvex.RuvexError) as raised:
        m.ruvex_parse_pddl(env, domain, problem)
    assert str(raised.value) == message.replace("DOMAIN", domain).replace("PROBLEM", problem)


def test_the_refused_fixtures_differ_from_a_text_that_reads(m, env):
    problem = m.ruvex_parse_pddl(env, refused("domain.pddl"), refused("problem.pddl"))
    plan = m._ruvex_do_ftp_planning(problem)
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    assert "action_drive(t1, depot, shop)" in m.ruvex_ttplan_get_string(plan)
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(problem)


# A plan of the delivery problem as a user may write it, and what the plan
# reader says.
PLAN_REFUSALS = [
    ("a step in the PDDL form", "0.000: (drive t1 depot shop) [2.000]\n",
     "ParserError: at line 1"),
    ("an action by its PDDL name", "; from a PDDL planner\n0: drive(t1, depot, shop) [2]\n",
     "ParserError: Action not found at line 2"),
    ("an action nowhere", "0: fly(t1) [2]\n",
     "ParserError: Action not found at line 1"),
]


@pytest.mark.parametrize("what,text,message", PLAN_REFUSALS, ids=[r[0] for r in PLAN_REFUSALS])
def test_plan_reader_refusal_gives_the_line(m, env, tmp_path, what, text, message):
    problem = m.ruvex_parse_pddl(env, refused("domain.pddl"), refused("problem.pddl"))
    path = tmp_path / "plan.txt"
    path.write_text(text)
    with pytest.raises(pyruvex.RuvexError) as raised:
        m.ruvex_parse_ttplan(problem, str(path))
    assert str(raised.value) == message
    path.write_text("0: action_drive(t1, depot, shop) [2]\n")
    plan = m.ruvex_parse_ttplan(problem, str(path))
    assert m.ruvex_ttplan_validate(problem, plan) == 1
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(problem)


def test_validating_a_plan_of_another_problem_names_what_it_lacks(m, env, tmp_path):
    delivery = m.ruvex_parse_pddl(env, refused("domain.pddl"), refused("problem.pddl"))
    plan = m._ruvex_do_ftp_planning(delivery)
    assert m.ruvex_ttplan_validate(delivery, plan) == 1
    # Another problem of the same domain, with other objects.
    other = tmp_path / "other-problem.pddl"
    other.write_text("(define (problem other) (:domain delivery)\n"
                     "  (:objects t2 - truck depot mall - place)\n"
                     "  (:init (at t2 depot))\n  (:goal (visited mall)))\n")
    # The same objects under a domain whose action has another name.
    with open(refused("domain.pddl"), encoding="utf-8") as f:
        renamed = tmp_path / "renamed-domain.pddl"
        renamed.write_text(f.read().replace("durative-action drive", "durative-action ride"))
    cases = [
        (m.ruvex_parse_pddl(env, refused("domain.pddl"), str(other)),
         "InvalidParameterError: The plan names the object 't1', which the problem does not have, "
         "in the step action_drive(t1, depot, shop)"),
        (m.ruvex_parse_pddl(env, str(renamed), refused("problem.pddl")),
         "InvalidParameterError: The plan names the action 'action_drive', which the problem does "
         "not have, in the step action_drive(t1, depot, shop)"),
    ]
    for problem, message in cases:
        with pytest.raises(pyruvex.RuvexError) as raised:
            m.ruvex_ttplan_validate(problem, plan)
        assert str(raised.value) == message
        m.delete_ruvex_problem(problem)
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(delivery)
