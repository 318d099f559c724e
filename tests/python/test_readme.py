"""The README's examples, taken from the README as it stands, run and print
what it says; every code block of the README is checked by a named test; the
files the README's Python section points at exist."""
import os
import re
import subprocess
import sys

from conftest import BUILD, TOP


def readme():
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        return f.read()


def section(title):
    """The README's text from the heading `title` to the next heading of the
    same or a higher level."""
    text = readme()
    level = title.split(" ")[0]
    start = text.index("\n" + title + "\n")
    ends = [text.find("\n" + "#" * n + " ", start + 1) for n in range(1, len(level) + 1)]
    ends = [e for e in ends if e >= 0]
    return text[start:min(ends) if ends else len(text)]


def blocks(text):
    """(language, content) of every fenced block of `text`, indented ones
    included (their indentation taken off)."""
    found = []
    for m in re.finditer(r"^( *)```(\w+)\n(.*?)^\1```$", text, re.S | re.M):
        indent = len(m.group(1))
        content = "".join(line[indent:] for line in m.group(3).splitlines(True))
        found.append((m.group(2), content))
    return found


def run_python(tmp_path, code, name):
    """Runs `code` as a reader would: from the repository's top folder, with
    only the module's build folder on the import path."""
    script = tmp_path / name
    script.write_text(code, encoding="utf-8")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
    return subprocess.run([sys.executable, str(script)], cwd=TOP, env=env,
                          capture_output=True, text=True)


# Every block of the README, in order, by its section, language and first
# line, with the test that runs it or checks what it quotes. A new block
# needs its test and a row here.
CHECKED_BY = [
    ("## Set-up", "sh", "bash scripts/setup.sh demo",
     "examples_demo runs the demo; bench/cold_build.sh runs the test command"),
    ("## Using it from Python", "sh", "PYTHONPATH=build/python python3 plan.py",
     "test_readme_python_example_plans_and_validates"),
    ("## Using it from Python", "python", "import _pyruvex as rx",
     "test_readme_python_example_plans_and_validates"),
    ("## Using it from Python", "python", "import _pyruvex as rx",
     "test_readme_problem_built_in_code_prints_only_its_plans"),
    ("## Using it from Python", "text", "FTP plan, valid",
     "test_readme_problem_built_in_code_prints_only_its_plans"),
    ("## Using the solver from C", "c", "/* decide.c: decides the SMT-LIB v2 script named on",
     "solver_c_readme_example"),
    ("## Using the solver from C", "sh", "cmake --install build --prefix $HOME/opt/ruvex",
     "solver_c_readme_example (the same install and pkg-config flags)"),
    ("## Using the solver from C", "text", "sat", "solver_c_readme_example"),
    ("## Optimising from C", "c", "/* cheapest.c: the cheapest way to buy at least 32 eggs in",
     "solver_c_readme_optimisation_example, solver_c_static_link"),
    ("## Optimising from C", "sh", "cc -std=c99 cheapest.c -o cheapest",
     "solver_c_readme_optimisation_example (the same pkg-config flags)"),
    ("## Optimising from C", "text", "cost = 26", "solver_c_readme_optimisation_example"),
    ("## What it reads", "text", "ParserError: syntax error at line 2",
     "test_anml.py, pddl_grammar_test.cpp"),
    ("## What it reads", "text", "InvalidParameterError: Found an untimed condition",
     "test_refusals.py test_search_planners_refuse_what_they_cannot_plan"),
    ("## What it reads", "text", "InvalidParameterError: RUzidoz cannot plan action bake",
     "test_refusals.py test_search_planners_refuse_what_they_cannot_plan"),
    ("## What it reads", "text", "ParserError: at line 1", "test_refusals.py, ttplan_reader_test.cpp"),
    ("## What it does not do", "text", "InternalError: Increase operator is not supported",
     "test_smt.py test_refused_constructs_are_those_the_readme_lists"),
]


def test_every_readme_block_is_checked_by_a_named_test():
    text = readme()
    headings = [(m.start(), m.group(1)) for m in re.finditer(r"^(## .*)$", text, re.M)]
    found = []
    for m in re.finditer(r"^( *)```(\w+)\n(.*?)^\1```$", text, re.S | re.M):
        heading = [h for at, h in headings if at < m.start()][-1]
        first = m.group(3).splitlines()[0].strip()
        found.append((heading, m.group(2), first))
    expected = [(h, lang, first) for h, lang, first, _ in CHECKED_BY]
    assert [(h, lang) for h, lang, _ in found] == [(h, lang) for h, lang, _ in expected]
    for (h, lang, first), (_, _, prefix) in zip(found, expected):
        assert first.startswith(prefix), (h, lang, first)


def test_readme_python_example_plans_and_validates(tmp_path):
    python = section("## Using it from Python")
    assert "PYTHONPATH=build/python python3 plan.py" in python
    demo = blocks(python)[1]
    assert demo[0] == "python"
    run = run_python(tmp_path, demo[1], "plan.py")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "Steps to execute:"
    assert lines[-1] == "valid"
    # Everything the example made was released.
    assert "leak" not in run.stdout + run.stderr


def test_readme_problem_built_in_code_prints_only_its_plans(tmp_path):
    # The program and the output the README shows after it.
    (lang, code), (out_lang, printed) = blocks(section("## Using it from Python"))[2:4]
    assert (lang, out_lang) == ("python", "text")
    run = run_python(tmp_path, code, "built.py")
    assert run.returncode == 0, run.stderr
    # Its whole output is its own: nothing on standard error, no line from
    # the module on standard output.
    assert (run.stdout, run.stderr) == (printed, "")


def test_readme_python_section_points_at_existing_files():
    python = section("## Using it from Python")
    for link in re.findall(r"\]\(([^)]+)\)", python):
        path = os.path.join(BUILD, link[len("build/"):]) if link.startswith("build/") \
            else os.path.join(TOP, link)
        assert os.path.exists(path), link
    assert "build/doc/planner_options.md" in python
    assert "tests/python/" in python


def test_readme_pddl_refusals_are_the_messages_the_reader_gives():
    import _pyruvex as m
    import pyruvex
    folder = os.path.join(TOP, "tests", "planner", "languages", "data", "pddl", "refused")
    rows = re.findall(r"^\| (.*) \| `(.*)` \|$", section("### PDDL"), re.M)
    assert len(rows) == 9
    env = m.ruvex_env_new()
    try:
        for construct, message in rows:
            # The fixture a row names stands for its path in the message.
            name = re.search(r"([\w-]+\.pddl)", construct + message).group(1)
            domain = os.path.join(folder, name if "problem" not in name else "domain.pddl")
            problem = os.path.join(folder, name if "problem" in name else "problem.pddl")
            try:
                m.delete_ruvex_problem(m.ruvex_parse_pddl(env, domain, problem))
                raise AssertionError("read without an error: " + name)
            except pyruvex.RuvexError as error:
                # A table cell cannot show the missing file's final line break.
                assert str(error).rstrip("\n") == message.replace(name, os.path.join(folder, name))
    finally:
        m.delete_ruvex_env(env)
