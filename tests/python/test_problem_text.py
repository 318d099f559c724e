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
])
def test_pddl_writer_refusals(m, env, tmp_path, anml, message):
    source = tmp_path / "w.anml"
    source.write_text(anml)
    p = m.ruvex_parse_anml(env, str(source))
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
