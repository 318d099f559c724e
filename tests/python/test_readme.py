"""The README's Python example, taken from the README as it stands, runs and
plans, and the files the README's Python section points at exist."""
import os
import re
import subprocess
import sys

from conftest import BUILD, TOP


def python_section():
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## Using it from Python\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def test_readme_python_example_plans_and_validates(tmp_path):
    blocks = re.findall(r"^```python\n(.*?)^```$", python_section(), re.S | re.M)
    assert len(blocks) == 1
    script = tmp_path / "example.py"
    script.write_text(blocks[0], encoding="utf-8")
    # Run as a reader would: from the repository's top folder, with only the
    # module's build folder on the import path.
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
    run = subprocess.run([sys.executable, str(script)], cwd=TOP, env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "Steps to execute:"
    assert lines[-1] == "valid"
    # Everything the example made was released.
    assert "leak" not in run.stdout + run.stderr


def test_readme_python_section_points_at_existing_files():
    section = python_section()
    for link in re.findall(r"\]\(([^)]+)\)", section):
        path = os.path.join(BUILD, link[len("build/"):]) if link.startswith("build/") \
            else os.path.join(TOP, link)
        assert os.path.exists(path), link
    assert "build/doc/planner_options.md" in section
    assert "tests/python/" in section


def section(title):
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n" + title + "\n")
    end = text.find("\n#", start + 1)
    return text[start:end if end >= 0 else len(text)]


def test_readme_pddl_refusals_are_the_messages_the_reader_gives():
    import _pyruvex as m
    import pyruvex
    folder = os.path.join(TOP, "tests", "planner", "languages", "data", "pddl", "refused")
    rows = re.findall(r"^\| (.*) \| `(.*)` \|$", section("### PDDL"), re.M)
    assert len(rows) == 8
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
