"""Reading temporal PDDL domain and problem files from Python."""
import os
import re

import pytest

import pyruvex

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "planner",
                    "languages", "data", "pddl")


def data(*parts):
    return os.path.join(DATA, *parts)


def test_reads_a_domain_and_its_problem(m, env):
    p = m.ruvex_parse_pddl(env, data("parking", "domain.pddl"), data("parking", "p01.pddl"))
    assert m.ruvex_problem_is_error(p) == 0
    assert m.ruvex_problem_is_flat(p) == 1
    assert m.ruvex_problem_has_temporal_uncertainty(p) == 0
    text = m.ruvex_problem_get_anml(p)
    assert "action_move_curb_to_car" in text
    assert "[start] (behind_car(car_b, car_a) := true);" in text
    # Closed world: what the problem does not say holds starts out false.
    assert "[start] (behind_car(car_a, car_b) := false);" in text
    m.delete_ruvex_problem(p)
    q = m.ruvex_parse_pddl(env, data("floortile", "domain.pddl"), data("floortile", "p02.pddl"))
    assert m.ruvex_problem_has_temporal_uncertainty(q) == 1
    m.delete_ruvex_problem(q)


def test_missing_file_raises_with_its_name(m, env):
    missing = data("parking", "no-such-problem.pddl")
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_parse_pddl(env, data("parking", "domain.pddl"), missing)
    assert str(info.value) == "InvalidParameterError: Input file '" + missing + "' does not exist!\n"


# LINE is a line of the problem file: the domain and the problem are read
# as one text, so the domain's lines come first.
@pytest.mark.parametrize("content,message", [
    ("(define (problem x)\n (:domain parking-lot)\n (:goal (- 5)))\n",
     "ParserError: syntax error at line LINE3"),
    ("; a comment\n(define (problem x) (:init (p) !))",
     "ParserError: Unknown character '!' at lineLINE2"),
    ("(define (problem x) (:objects a - vehicle))", "UnresolvedSymbolError: vehicle: type unknown"),
])
def test_reading_errors_raise_the_planner_error(m, env, tmp_path, content, message):
    path = tmp_path / "bad.pddl"
    path.write_text(content)
    domain = data("parking", "domain.pddl")
    with open(domain, encoding="utf-8") as f:
        domain_lines = f.read().count("\n")
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_parse_pddl(env, domain, str(path))
    expected = re.sub(r"LINE(\d+)", lambda n: str(domain_lines + int(n.group(1))), message)
    assert str(info.value) == expected


# Requirement flags outside the subset, on the domain's second line: the
# scanner refuses most by their colon; the two that start with the keywords
# :duration and :condition end in a syntax error.
@pytest.mark.parametrize("flag,message", [
    (":timed-initial-literals", "ParserError: Unknown character ':' at line2"),
    (":adl", "ParserError: Unknown character ':' at line2"),
    (":duration-inequalities", "ParserError: syntax error at line 2"),
    (":conditional-effects", "ParserError: syntax error at line 2"),
])
def test_requirement_flags_outside_the_subset_are_refused(m, env, tmp_path, flag, message):
    (tmp_path / "d.pddl").write_text(
        "(define (domain d)\n"
        f"  (:requirements :typing :durative-actions {flag})\n"
        "  (:predicates (g))\n"
        "  (:durative-action a :parameters () :duration (= ?duration 1) :condition (and)\n"
        "   :effect (at end (g))))\n")
    (tmp_path / "p.pddl").write_text("(define (problem p) (:domain d) (:goal (and (g))))\n")
    with pytest.raises(pyruvex.RuvexError) as info:
        m.ruvex_parse_pddl(env, str(tmp_path / "d.pddl"), str(tmp_path / "p.pddl"))
    assert str(info.value) == message


def test_argument_conversions(m, env):
    with pytest.raises(TypeError) as info:
        m.ruvex_parse_pddl(env, data("parking", "domain.pddl"), b"p.pddl")
    assert str(info.value) == "in method 'ruvex_parse_pddl', argument 3 of type 'char const *'"
    with pytest.raises(TypeError):
        m.ruvex_parse_pddl(env, data("parking", "domain.pddl"))
