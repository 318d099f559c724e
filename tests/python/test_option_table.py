"""The option table written at build time lists every option of the planner,
and the setter it names for each option is the one the planner accepts."""
import os
import re

import pytest

import pyruvex
from conftest import BUILD, TOP

SETTERS = ("boolean", "integer", "float", "string", "vector_string")


def read_table():
    path = os.path.join(BUILD, "doc", "planner_options.md")
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\| `([\w-]+)` \| `ruvex_env_set_(\w+)_option` \(([^)]*)\) \| "
                         r"([^|]*) \| ([^|]*) \| (.*) \|$", line.rstrip("\n"))
            if m:
                name, setter, _, default, allowed, meaning = m.groups()
                assert name not in rows
                rows[name] = (setter, default, allowed, meaning)
    return rows


def option_fields():
    # Every option has a field of the same name (with '_' for '-') in the
    # record of option values.
    with open(os.path.join(TOP, "planner", "foundation", "planner_options.hpp"), encoding="utf-8") as f:
        record = re.search(r"struct PlannerOptions \{(.*?)\};", f.read(), re.S).group(1)
    return {m.group(1).replace("_", "-")
            for m in re.finditer(r"^\s*[\w:<>]+\s+(\w+)(?: = [^;]*)?;", record, re.M)}


def set_option(m, env, setter, name, value):
    if setter == "vector_string":
        return m._ruvex_env_set_vector_string_option(env, name, value, len(value))
    return getattr(m, f"ruvex_env_set_{setter}_option")(env, name, value)


def some_value(setter):
    return {"boolean": 1, "integer": 1, "float": 0.5, "string": "x",
            "vector_string": ["x"]}[setter]


def test_table_lists_every_option():
    rows = read_table()
    assert set(rows) == option_fields()
    assert rows["ftp-heuristic"][0] == "vector_string"
    assert rows["ftp-heuristic"][1] == '`["hadd"]`'
    assert "`hadd`" in rows["ftp-heuristic"][2]
    assert rows["weight"][:3] == ("float", "`0.5`", "0 to 1")
    assert rows["ruzidoz-heuristic"][:2] == ("string", '`"hmax"`')


def test_each_option_takes_its_default_through_the_named_setter_only(m, env):
    for name, (setter, default, allowed, _) in read_table().items():
        assert setter in SETTERS, name
        value = {"empty": "", "`[]`": []}.get(default)
        if value is None:
            text = default.strip("`")
            value = {"boolean": int, "integer": int, "float": float,
                     "string": lambda t: t.strip('"'),
                     "vector_string": lambda t: re.findall(r'"([^"]*)"', t)}[setter](text)
        if value != []:
            assert set_option(m, env, setter, name, value) == 0, name
        for other in SETTERS:
            if other != setter:
                with pytest.raises(pyruvex.RuvexError):
                    set_option(m, env, other, name, some_value(other))
        for choice in re.findall(r"`([\w-]+)`", allowed):
            if setter in ("string", "vector_string"):
                choice_value = [choice] if setter == "vector_string" else choice
                assert set_option(m, env, setter, name, choice_value) == 0, (name, choice)


def test_float_ranges_in_the_table_are_enforced(m, env):
    ranges = [(name, allowed) for name, (setter, _, allowed, _) in read_table().items()
              if setter == "float"]
    assert ranges
    for name, allowed in ranges:
        low, high = (float(x) for x in allowed.split(" to "))
        assert m.ruvex_env_set_float_option(env, name, low) == 0
        assert m.ruvex_env_set_float_option(env, name, high) == 0
        with pytest.raises(pyruvex.RuvexError):
            m.ruvex_env_set_float_option(env, name, high + 1)
        with pytest.raises(pyruvex.RuvexError):
            m.ruvex_env_set_float_option(env, name, low - 1)


def test_every_option_with_allowed_values_refuses_others(m, env):
    restricted = {name: setter for name, (setter, _, allowed, _) in read_table().items()
                  if setter in ("string", "vector_string") and "`" in allowed}
    assert set(restricted) == {"transformer", "target", "input-format", "algorithm",
                               "ruzidoz-heuristic", "ftp-heuristic"}
    for name, setter in restricted.items():
        value = ["astar"] if setter == "vector_string" else "astar"
        with pytest.raises(pyruvex.RuvexError,
                           match=f'Invalid value "astar" for option {name}, expected '):
            set_option(m, env, setter, name, value)


@pytest.mark.parametrize("value", ["v" * 10**8, "1e-400", "-1", "0.01.5", "1/0", "", "-"],
                         ids=["huge", "exponent", "negative", "two points", "zero denominator",
                              "empty", "sign only"])
def test_plan_epsilon_refuses_what_cannot_be_read(m, env, value):
    with pytest.raises(pyruvex.RuvexError, match="for option plan-epsilon, expected a decimal "
                                                 "number of at least 0, such as 0.01$"):
        m.ruvex_env_set_string_option(env, "plan-epsilon", value)


def readme_inert_options():
    """The planner options that the README says are read by nothing."""
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## What it does not do\n")
    bullet = text.index("These planner options are accepted and stored but read by nothing", start)
    return re.findall(r'"([\w-]+)"', text[bullet:text.index("\n\n", bullet)])


def planner_outputs(m, env, folder):
    """The texts the planners and writers give on the bundled examples."""
    examples = os.path.join(TOP, "examples")
    oven = m.ruvex_parse_anml(env, os.path.join(examples, "oven.anml"))
    depots = m.ruvex_parse_anml(env, os.path.join(examples, "depots.anml"))
    m.ruvex_dump_pddl(oven, os.path.join(folder, "domain.pddl"), os.path.join(folder, "problem.pddl"))
    return [m.ruvex_ttplan_get_string(m._ruvex_do_ftp_planning(oven)),
            m.ruvex_ttplan_get_string(m.ruvex_do_smt_planning(oven, 6)),
            m.ruvex_potplan_get_string(m._ruvex_do_ruzidoz_planning(depots)),
            m.ruvex_problem_get_anml(oven), m.ruvex_problem_get_pddl(oven),
            m.ruvex_problem_get_ltl(depots), sorted(os.listdir(folder))]


def test_options_the_readme_calls_inert_change_nothing(m, tmp_path, monkeypatch, capfd):
    inert = readme_inert_options()
    rows = read_table()
    assert set(inert) <= set(rows) and "target" in inert and "input-format" in inert
    monkeypatch.chdir(tmp_path)
    outputs = []
    for changed in (False, True):
        env = m.ruvex_env_new()
        folder = tmp_path / ("changed" if changed else "default")
        folder.mkdir()
        for name in inert if changed else []:
            setter, _, allowed, _ = rows[name]
            choices = re.findall(r"`([\w-]+)`", allowed)
            value = {"boolean": 1, "integer": 7, "float": 0.5,
                     "string": choices[0] if choices else str(tmp_path / name),
                     "vector_string": choices[:1]}[setter]
            assert set_option(m, env, setter, name, value) == 0, name
        outputs.append(planner_outputs(m, env, str(folder)))
        m.delete_ruvex_env(env)
    assert outputs[1] == outputs[0]
    # No file named by an option was written, and no log line appeared.
    assert sorted(os.listdir(tmp_path)) == ["changed", "default"]
    assert capfd.readouterr().err == ""


def test_values_the_readme_gives_an_option_are_values_it_takes():
    # In each README paragraph that names an option with a closed list of
    # values, every other quoted word that is no option name must be one of
    # those values (a heuristic listed under a name the setter refuses would
    # send a reader to an error).
    rows = read_table()
    closed = {name: set(re.findall(r"`([^`]+)`", allowed))
              for name, (_, _, allowed, _) in rows.items()
              if (allowed.startswith("`") or allowed.startswith("each of `"))
              and not allowed.startswith("`0` (false)")}
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        # Code blocks set options from their own values, run by other tests.
        text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
    paragraphs = re.split(r"\n\s*\n|\n- ", text)
    named = {name: set() for name in closed}
    for paragraph in paragraphs:
        quoted = set(re.findall(r'"([\w.-]+)"', paragraph))
        for name in quoted & closed.keys():
            words = {w for w in quoted if w not in rows}
            if not words & closed[name]:
                continue
            assert words <= set().union(*closed.values()), (name, words - closed[name])
            named[name] |= words & closed[name]
    # The planners' heuristics are listed whole where the README offers them.
    for name in ("ruzidoz-heuristic", "ftp-heuristic"):
        assert named[name] == closed[name], (name, closed[name] - named[name])
