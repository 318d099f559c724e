"""The README's examples, taken from the README as it stands, run and print
what it says; every code block of the README is checked by a named test;
every test, bench and file the README names beside a claim exists; the files
the README's Python section points at exist."""
import fnmatch
import glob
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
    ("## What it does not do", "text", "TemporalNetworkIsUnsat: The plan FTP found",
     "build_plan_test.cpp FtpPlanTest.AnOrderWithoutExactScheduleIsRefused and "
     "FtpPlanTest.DurationsOneDoubleCannotTellApartAreRefused"),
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


def cited(text):
    """What `text` names as the test or bench that shows a claim: GoogleTest
    cases `Suite.Case` (or a whole suite, `Suite.*`), pytest cases
    `file.py::test_name` (`::test_name` for another case of the file named
    last), ctest tests written ctest `name` (or ctest `a`, `b` and `c`; `*`
    stands for any text), and files and folders under bench/, tests/,
    examples/, scripts/, fuzz/ and include/."""
    gtest = re.findall(r"`([A-Z]\w*)\.(\*|[A-Z]\w*)`", text)
    pytest_cases, last = [], None
    for m in re.finditer(r"`(\w+\.py)?::(test_\w+)`", text):
        last = m.group(1) or last
        pytest_cases.append((last, m.group(2)))
    ctest = [name for m in re.finditer(r"ctest (`[\w*]+`(?:(?:,\s+|\s+and\s+)`[\w*]+`)*)", text)
             for name in re.findall(r"`([\w*]+)`", m.group(1))]
    paths = re.findall(r"(?<![\w/.])((?:bench|tests|examples|scripts|fuzz|include)/[\w.*/-]*)", text)
    return gtest, pytest_cases, ctest, paths


def ctest_names():
    """The tests ctest runs in the build folder, as `ctest -N` lists them."""
    cmake = os.environ.get("RUVEX_CMAKE")
    ctest = os.path.join(os.path.dirname(cmake), "ctest") if cmake else "ctest"
    # ctest is no instrumented program: the sanitizer preload of a sanitized
    # build's interpreter stays with the interpreter.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    listed = subprocess.run([ctest, "--test-dir", BUILD, "-N"], capture_output=True, text=True,
                            check=True, env=env).stdout
    return set(re.findall(r"^\s*Test\s+#\d+: (\S+)$", listed, re.M))


def missing_citations(text, ctests):
    """The names `cited` finds in `text` that the tree does not hold; `ctests`
    are the names of the ctest tests."""
    gtest, pytest_cases, ctest, paths = cited(text)
    sources = {}
    for folder, _, files in os.walk(os.path.join(TOP, "tests")):
        for f in files:
            if f.endswith((".cpp", ".py")):
                with open(os.path.join(folder, f), encoding="utf-8") as source:
                    sources[os.path.join(folder, f)] = source.read()
    cases = set(re.findall(r"\bTEST(?:_F|_P)?\(\s*(\w+),\s*(\w+)\)", "".join(
        t for p, t in sources.items() if p.endswith(".cpp"))))
    suites = {suite for suite, _ in cases}
    missing = [f"{s}.{c}" for s, c in gtest if (s, c) not in cases and not (c == "*" and s in suites)]
    for file, case in pytest_cases:
        path = os.path.join(TOP, "tests", "python", file or "")
        if not re.search(rf"^def {case}\(", sources.get(path, ""), re.M):
            missing.append(f"{file}::{case}")
    missing += [name for name in ctest if not fnmatch.filter(ctests, name)]
    missing += [p for p in paths if "<" not in p and not glob.glob(os.path.join(TOP, p.rstrip(".")))]
    return missing


def test_every_test_and_bench_the_readme_cites_exists():
    ctests = ctest_names()
    assert "python_module" in ctests
    assert missing_citations(readme(), ctests) == []
    # A name the tree does not hold is found, in each form.
    renamed = ("`CapiLia.NoSuchCase` `Nothing.*` `test_plans.py::test_no_such_case` "
               "`::test_nor_this` ctest `no_such_test` and `nor_*` `bench/no_such_bench.py`")
    assert missing_citations(renamed, ctests) == [
        "CapiLia.NoSuchCase", "Nothing.*", "test_plans.py::test_no_such_case",
        "test_plans.py::test_nor_this", "no_such_test", "nor_*", "bench/no_such_bench.py"]


def test_each_test_program_runs_as_the_readme_says():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        limit = int(re.search(r"^RUVEX_TEST_SHARDS:\w+=(\d+)$", f.read(), re.M).group(1))
    shards = {}
    for name in ctest_names():
        m = re.fullmatch(r"(\w+_tests)\.\d+", name)
        if m:
            shards[m.group(1)] = shards.get(m.group(1), 0) + 1
    folders = glob.glob(os.path.join(TOP, "tests", "*", "*", ""))
    assert len(shards) == sum(bool(glob.glob(os.path.join(f, "*_test.cpp"))) for f in folders)
    for program, count in shards.items():
        side, folder = program[:-len("_tests")].split("_", 1)
        files = len(glob.glob(os.path.join(TOP, "tests", side, folder, "*_test.cpp")))
        assert count == (8 if program == "solver_api_tests" else min(files, limit)), program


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
    assert len(rows) == 17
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
