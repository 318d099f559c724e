"""Writing problems as PDDL 2.1 and as SMV models with an LTL property."""
import os
import re

import pytest

import pyruvex
from shared_data import HINT, shared_folder

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "examples")


def crew_files():
    folder = shared_folder("pddl", "crew-planning-temporal")
    domain, problem = os.path.join(folder, "domain.pddl"), os.path.join(folder, "instance-1.pddl")
    if not (os.path.exists(domain) and os.path.exists(problem)):
        pytest.skip(f"crew-planning instance 1 not found in {folder}: {HINT}")
    return domain, problem


def normalised(text):
    """The text without the reader's name prefixes, lines sorted within each block."""
    text = text.replace("action_", "").replace("_param_", "")
    return [sorted(block.split("\n")) for block in text.split("\n\n")]


@pytest.mark.shared_data
def test_written_pddl_reads_back(m, env, tmp_path):
    domain, problem = crew_files()
    first = m.ruvex_parse_pddl(env, domain, problem)
    out_domain, out_problem = str(tmp_path / "domain.pddl"), str(tmp_path / "problem.pddl")
    assert m.ruvex_dump_pddl(first, out_domain, out_problem) == 0
    text = m.ruvex_problem_get_pddl(first)
    with open(out_domain) as d, open(out_problem) as p:
        assert text == "Domain:\n" + d.read() + "\nProblem:\n" + p.read() + "\n"
    second = m.ruvex_parse_pddl(env, out_domain, out_problem)
    assert normalised(m.ruvex_problem_get_pddl(second)) == normalised(text)
    m.delete_ruvex_problem(second)
    m.delete_ruvex_problem(first)


def test_refused_problems_raise_and_leave_files(m, env, tmp_path):
    source = tmp_path / "n.anml"
    source.write_text("fluent integer n := 0;\n")
    p = m.ruvex_parse_anml(env, str(source))
    old = tmp_path / "old.pddl"
    old.write_text("old")
    message = ("InvalidParameterError: The type of a fluent has to be boolean or rational only! "
               "Fluent 'n' is of type integer")
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_dump_pddl(p, str(old), str(tmp_path / "p.pddl"))
    assert str(info.value) == message
    assert old.read_text() == "old"
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_problem_get_pddl(p)
    assert str(info.value) == message
    m.delete_ruvex_problem(p)


# Problems the PDDL 2.1 writer has no form for, through the text function.
@pytest.mark.parametrize("anml,message", [
    ("fluent boolean f;\naction a() { duration := 5; [start, end] f := true; };\n",
     "InternalError: Temporal expression of an effect must has only point interval!"),
    ("fluent boolean f;\n[start + 1, end] f;\n",
     "InternalError: Not-end goals are forbidden!"),
    ("fluent boolean f;\naction a() { [start] f := true; };\n",
     "InvalidParameterError: The action 'a' has no duration: a PDDL 2.1 durative action needs "
     "one, so the problem cannot be written as PDDL"),
    ("fluent boolean f;\naction a() { duration := 5; [all] contains f; };\n",
     "InvalidParameterError: A contains condition of an action cannot be split at time points: "
     "in action a: [all] contains f"),
    ("fluent boolean f;\naction a() { duration := 4/3; [start + 2] f := true; };\n",
     "InvalidParameterError: An intermediate time point lies outside its action: (start + 2) in "
     "action a, which lasts 4/3"),
    ("fluent boolean f;\nfluent float spd;\n"
     "action a() { duration := spd; [end - 1] f := true; };\n[start] spd := 2.0;\n",
     "InternalError: The value of the point interval of an intermediate effect must be a "
     "constant!"),
    ("fluent boolean f;\nfluent float spd;\n"
     "action a() { duration := spd; [end - 1, end] f; };\n[start] spd := 2.0;\n",
     "InternalError: The value of the bounds interval of an intermediate condition must be a "
     "constant!"),
    ("type box; instance box b0, b1; fluent boolean ready(box x);\n"
     "action a() { duration := 2; forall (box y) { [start] ready(y); }; };\n",
     "InternalError: Found a forbidden expression' forall (box y ) {[start] ready(y);}'"),
    ("fluent boolean f;\naction a() { duration := 4; [start + 2] f := true; };\n"
     ":: (\"metric\", \"minimize-makespan\");\n",
     "InvalidParameterError: The intermediate effects compiler does not support metrics: leave "
     "the metric (the ANML \"metric\" annotation) out of the problem"),
])
def test_pddl_writer_refusals(m, env, tmp_path, anml, message):
    source = tmp_path / "w.anml"
    source.write_text(anml)
    p = m.ruvex_parse_anml(env, str(source))
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_problem_get_pddl(p)
    assert str(info.value) == message
    m.delete_ruvex_problem(p)


# A domain whose function is set by an effect, in the form the reader reads
# and the writer writes: an equality inside the effect's time.
SETTING = """(define (domain d)
  (:requirements :typing :durative-actions :fluents :uncontrollable-durative-actions)
  (:predicates (p) (q))
  (:functions (f))
  (:durative-action go
    :parameters ()
    :duration (= ?duration 2)
    :condition (and (at start (p)))
    :effect (and (at end (q)) (at end (= (f) 1)))))
"""
SETTING_PROBLEM = """(define (problem w) (:domain d)
  (:init (p) (= (f) 0))
  (:goal (and (q) (= (f) 1))))
"""


def read_pddl(m, env, tmp_path, domain, problem):
    (tmp_path / "d.pddl").write_text(domain)
    (tmp_path / "p.pddl").write_text(problem)
    return m.ruvex_parse_pddl(env, str(tmp_path / "d.pddl"), str(tmp_path / "p.pddl"))


def test_a_function_is_set_by_an_equality_written_and_read_back(m, env, tmp_path):
    first = read_pddl(m, env, tmp_path, SETTING, SETTING_PROBLEM)
    text = m.ruvex_problem_get_pddl(first)
    assert "            (at end (= (f) 1))\n" in text
    assert "        (= (f) 0)\n" in text
    domain, problem = text[len("Domain:\n"):].split("\nProblem:\n")
    second = read_pddl(m, env, tmp_path, domain, problem)
    assert normalised(m.ruvex_problem_get_pddl(second)) == normalised(text)
    plan = m._ruvex_do_ftp_planning(second)
    assert m.ruvex_ttplan_get_size(plan) == 1
    assert m.ruvex_ttplan_validate(second, plan) == 1
    m.delete_ruvex_ttplan(plan)
    m.delete_ruvex_problem(second)
    m.delete_ruvex_problem(first)


# What the PDDL reader reads and the writer has no PDDL 2.1 form for: the
# change to the delivery of SETTING, and the writer's message.
@pytest.mark.parametrize("what,old,new,message", [
    ("untimed condition", "(at start (p))", "(p)",
     "InternalError: Found a forbidden expression' p'"),
    ("untimed effect", "(at end (q))", "(q)",
     "InternalError: Found a forbidden expression' (q := true)'"),
    ("timed initial literal", "(:init (p)", "(:init (p) (at 5 (not (p)))",
     "InternalError: Not-start assigns are forbidden!"),
    ("uncertain duration", "(:durative-action go\n    :parameters ()\n"
     "    :duration (= ?duration 2)", "(:uncontrollable-durative-action go\n"
     "    :parameters ()\n    :duration (and (>= ?duration 1) (<= ?duration 3))",
     "InternalError: The problem contains an expression operator kind that is forbidden!"),
])
def test_read_pddl_the_writer_has_no_form_for(m, env, tmp_path, what, old, new, message):
    domain, problem = SETTING, SETTING_PROBLEM
    assert old in domain + problem
    domain, problem = domain.replace(old, new), problem.replace(old, new)
    p = read_pddl(m, env, tmp_path, domain, problem)
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_problem_get_pddl(p)
    assert str(info.value) == message
    m.delete_ruvex_problem(p)


def test_smv_model_declares_what_its_property_names(m, env):
    p = m.ruvex_parse_anml(env, os.path.join(EXAMPLES, "depots.anml"))
    text = m.ruvex_problem_get_ltl(p)
    assert text == m.ruvex_problem_get_ltl(p)
    head, prop = text.split("LTLSPEC\n")
    lines = head.split("\n")
    assert lines[:2] == ["MODULE main", "VAR"]
    declared = {re.match(r"  (\w+) : (real|boolean|integer);$", line).group(1)
                for line in lines[2:] if line}
    prop = re.sub(r"f'-?\d+/\d+", "", prop)
    named = set(re.findall(r"[A-Za-z_]\w*", prop)) - {"G", "X", "F", "U", "next", "TRUE", "FALSE"}
    assert named and named <= declared
    assert prop.startswith("!((") and prop.endswith(";\n")
    m.delete_ruvex_problem(p)


def test_smv_refusal_raises(m, env, tmp_path):
    source = tmp_path / "c.anml"
    source.write_text("fluent float x := 0.0;\naction a() { duration := 1.0; [end] x :+= 1.0; };\n")
    p = m.ruvex_parse_anml(env, str(source))
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_problem_get_ltl(p)
    assert str(info.value) == "InternalError: "
    m.delete_ruvex_problem(p)
