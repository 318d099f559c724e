"""Reading and writing ANML problem files from Python."""
import os

import pytest

import pyruvex

EXAMPLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "examples", "robots.anml")


def test_read_print_dump_and_read_back(m, env, tmp_path):
    p = m.ruvex_parse_anml(env, EXAMPLE)
    assert m.ruvex_problem_is_error(p) == 0
    text = m.ruvex_problem_get_anml(p)
    assert "action move(robot r, location from, location to) {" in text
    assert "distance(depot, kitchen) := 4;" in text
    target = str(tmp_path / "out.anml")
    assert m.ruvex_dump_anml(p, target) == 0
    with open(target) as f:
        assert f.read() == text + "\n"
    assert os.listdir(tmp_path) == ["out.anml"]
    other = m.ruvex_env_new()
    again = m.ruvex_parse_anml(other, target)
    assert sorted(m.ruvex_problem_get_anml(again).splitlines()) == sorted(text.splitlines())
    m.delete_ruvex_problem(again)
    m.delete_ruvex_problem(p)
    m.delete_ruvex_env(other)


@pytest.mark.parametrize("content,message", [
    ("fluent boolean f;\n)", "ParserError: syntax error at line 2"),
    ("fluent boolean f;\n  $", "ParserError: Unknown character '$' at line2"),
    ("fluent robot f;", "UnresolvedSymbolError: robot: type unknown"),
])
def test_reading_errors_raise_the_planner_error(m, env, tmp_path, content, message):
    path = tmp_path / "bad.anml"
    path.write_text(content)
    with pytest.raises(pyruvex.RuvexError) as e:
        m.ruvex_parse_anml(env, str(path))
    assert str(e.value) == message


def test_error_quoting_a_byte_that_is_not_utf8_keeps_its_text(m, env, tmp_path):
    path = tmp_path / "bad.anml"
    path.write_bytes(b"fluent boolean \xffx;")
    with pytest.raises(pyruvex.RuvexError) as e:
        m.ruvex_parse_anml(env, str(path))
    assert str(e.value) == "ParserError: Unknown character '\\xff' at line1"


def test_second_read_neither_changes_nor_inherits_a_user_type(m, env, tmp_path):
    first = tmp_path / "first.anml"
    first.write_text("type robot with { fluent boolean ready; };\ninstance robot r1;\n")
    second = tmp_path / "second.anml"
    second.write_text("type robot with { fluent integer charge; };\ninstance robot r2;\n")
    p = m.ruvex_parse_anml(env, str(first))
    before = m.ruvex_problem_get_anml(p)
    with pytest.raises(pyruvex.RuvexError) as e:
        m.ruvex_parse_anml(env, str(second))
    assert str(e.value) == ("RedefinitionError: The user type robot exists in the environment "
                            "with other members")
    assert m.ruvex_problem_get_anml(p) == before
    # The same declaration again shares the type unchanged, and its print reads back.
    again = m.ruvex_parse_anml(env, str(first))
    assert m.ruvex_problem_get_anml(again) == before
    m.delete_ruvex_problem(again)
    m.delete_ruvex_problem(p)


def test_missing_files_and_unwritable_targets(m, env, tmp_path):
    missing = str(tmp_path / "missing.anml")
    with pytest.raises(pyruvex.RuvexError) as e:
        m.ruvex_parse_anml(env, missing)
    assert str(e.value) == "File '" + missing + "' does not exist!"
    p = m.ruvex_parse_anml(env, EXAMPLE)
    target = str(tmp_path / "no_folder" / "x.anml")
    with pytest.raises(pyruvex.RuvexError) as e:
        m.ruvex_dump_anml(p, target)
    assert str(e.value) == "Unable to open file '" + target + "' for writing!"
    m.delete_ruvex_problem(p)


def test_file_names_must_be_text(m, env):
    with pytest.raises(TypeError) as e:
        m.ruvex_parse_anml(env, EXAMPLE.encode())
    assert str(e.value) == "in method 'ruvex_parse_anml', argument 2 of type 'char const *'"
    with pytest.raises(TypeError):
        m.ruvex_parse_anml(env)
