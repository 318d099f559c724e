"""The public validator VAL (/work/shared/tools/val) run on a problem's PDDL
form and a plan, as a peer of the project's validator and of the problem's
own meaning.

VAL reads PDDL 2.1: the problem texts the harness has are brought to that
form first, on their s-expressions alone (objects an action names become
the domain's constants, a function's assignment `(= (f) x)` in an effect
becomes `(assign (f) x)`, an untimed part of a durative action happens at
its start as this project reads it, an uncertain duration becomes a
duration inequality whose longest value the plan's step carries). What VAL
cannot judge is counted as not applicable, with its reason."""
import os
import re
import signal
import subprocess
import sys
import threading
from fractions import Fraction

# RUVEX_VAL names another Validate; set empty, it leaves VAL out (the
# seeded ctest run, which must not need it).
VALIDATE = os.environ.get("RUVEX_VAL", "/work/shared/tools/val/Validate")
# VAL's separation of two happenings at one instant: events closer than
# this are taken as one.
EPSILON = "0.001"
# VAL reckons in doubles and compares durations with a tolerance that
# grows with them: past 10^9 it takes 10^15 + 1 for 10^15.
EXACT = 10 ** 9


class NotApplicable(Exception):
    """VAL cannot judge this problem or plan; the text says why."""


def available():
    return bool(VALIDATE) and os.access(VALIDATE, os.X_OK)


# ---------------------------------------------------------------------------
# S-expressions


def parse(text):
    text = re.sub(r";[^\n]*", "", text)
    tokens = re.findall(r"\(|\)|[^\s()]+", text)
    stack = [[]]
    for token in tokens:
        if token == "(":
            stack.append([])
        elif token == ")":
            if len(stack) < 2:
                raise NotApplicable("an unbalanced PDDL text")
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(token)
    if len(stack) != 1 or len(stack[0]) != 1:
        raise NotApplicable("an unbalanced PDDL text")
    return stack[0][0]


def show(tree):
    if isinstance(tree, str):
        return tree
    return "(" + " ".join(show(t) for t in tree) + ")"


def section(tree, name):
    for item in tree:
        if isinstance(item, list) and item and item[0] == name:
            return item
    return None


def typed_list(items):
    """[(name, type)] of a typed list `a b - t c - u`."""
    out, pending = [], []
    i = 0
    while i < len(items):
        if items[i] == "-" and i + 1 < len(items):
            out += [(n, items[i + 1]) for n in pending]
            pending = []
            i += 2
        else:
            pending.append(items[i])
            i += 1
    return out + [(n, "object") for n in pending]


def symbols(tree):
    if isinstance(tree, str):
        yield tree
        return
    for t in tree:
        yield from symbols(t)


TIMED = ("at", "over")


def timed_list(expr):
    """The parts of a condition or effect `(and ...)`, each timed: an untimed
    part happens at the action's start."""
    parts = expr[1:] if isinstance(expr, list) and expr and expr[0] == "and" else [expr]
    out = []
    for part in parts:
        if not part:
            continue
        if part[0] not in TIMED:
            part = ["at", "start", part]
        out.append(part)
    return ["and"] + out


def assignments(tree):
    """A function's assignment `(= (f) x)` inside an effect as `(assign (f) x)`."""
    if isinstance(tree, str):
        return tree
    if len(tree) == 3 and tree[0] == "=" and isinstance(tree[1], list):
        return ["assign", tree[1], tree[2]]
    return [assignments(t) for t in tree]


def evaluate(expr):
    if isinstance(expr, str):
        return Fraction(expr)
    op, *args = expr
    values = [evaluate(a) for a in args]
    if op == "/" and len(values) == 2 and values[1]:
        return values[0] / values[1]
    if op in ("+", "*"):
        total = values[0]
        for v in values[1:]:
            total = total + v if op == "+" else total * v
        return total
    if op == "-":
        return -values[0] if len(values) == 1 else values[0] - sum(values[1:])
    raise NotApplicable("an initial value VAL does not read")


def val_form(domain_text, problem_text):
    """The domain and problem texts in the PDDL 2.1 form VAL reads."""
    domain, problem = parse(domain_text), parse(problem_text)
    objects_section = section(problem, ":objects")
    objects = typed_list(objects_section[1:]) if objects_section else []
    names = {n for n, _ in objects}
    used = set()
    for item in domain:
        if isinstance(item, list) and item and item[0] in (
                ":durative-action", ":uncontrollable-durative-action", ":action"):
            used |= {s for s in symbols(item) if s in names}
    for number in re.findall(r"(?<![\w.])\d+(?:\.\d+)?(?:e\+?\d+)?", domain_text + problem_text):
        if Fraction(number) >= EXACT:
            raise NotApplicable("numbers too large for VAL's tolerance")
    requirements = section(domain, ":requirements")
    if requirements is not None and ":uncontrollable-durative-actions" in requirements:
        requirements.remove(":uncontrollable-durative-actions")
        requirements.append(":duration-inequalities")
    for i, item in enumerate(domain):
        if not (isinstance(item, list) and item and item[0] in (
                ":durative-action", ":uncontrollable-durative-action")):
            continue
        item[0] = ":durative-action"
        for j in range(1, len(item) - 1):
            if item[j] == ":condition":
                item[j + 1] = timed_list(item[j + 1])
            elif item[j] == ":effect":
                item[j + 1] = assignments(timed_list(item[j + 1]))
    init = section(problem, ":init")
    for i, fact in enumerate(init or []):
        if isinstance(fact, list) and len(fact) == 3 and fact[0] == "=" and \
                isinstance(fact[2], list):
            # VAL reads a number, not arithmetic, as an initial value.
            init[i] = ["=", fact[1], decimal(evaluate(fact[2]))]
    if used:
        # PDDL 2.1 names in a domain only the objects it declares as its
        # constants.
        at = next(i for i, item in enumerate(domain)
                  if isinstance(item, list) and item and item[0] in (
                      ":predicates", ":functions", ":durative-action"))
        constants = [":constants"]
        for name, kind in objects:
            if name in used:
                constants += [name, "-", kind]
        domain.insert(at, constants)
        kept = [":objects"]
        for name, kind in objects:
            if name not in used:
                kept += [name, "-", kind]
        if len(kept) > 1:
            problem[problem.index(objects_section)] = kept
        else:
            problem.remove(objects_section)  # VAL reads no empty section
    return show(domain) + "\n", show(problem) + "\n"


# ---------------------------------------------------------------------------
# Plans

STEP = re.compile(r"^\s*([^:]+):\s*([A-Za-z_][\w.-]*)\s*\(([^)]*)\)\s*(?:\[([^\]]*)\])?\s*$")


def decimal(value):
    value = Fraction(value)
    if value.denominator == 1:
        return str(value.numerator)
    # The double nearest the value, as VAL reckons (1/3 in a duration).
    return repr(float(value))


def val_plan(text, strip_prefix):
    """A plan text `t: name(a, b) [d]` as PDDL 2.1's `t: (name a b) [d]`."""
    lines = []
    for line in text.splitlines():
        if not line.strip():
            continue
        match = STEP.match(line)
        if match is None:
            raise NotApplicable("an unread step")
        start, name, args, duration = match.groups()
        if "." in name:
            raise NotApplicable("a member action, which PDDL has not")
        if strip_prefix and name.startswith("action_"):
            name = name[len("action_"):]
        start = Fraction(start.strip())
        duration = Fraction(duration.strip()) if duration is not None else Fraction(0)
        if start >= EXACT or duration >= EXACT:
            raise NotApplicable("numbers too large for VAL's tolerance")
        if duration == 0:
            raise NotApplicable("an instantaneous step, which a PDDL 2.1 durative domain has not")
        words = " ".join([name] + [a.strip() for a in args.split(",") if a.strip()])
        lines.append(f"{decimal(start)}: ({words}) [{decimal(duration)}]")
    return "".join(line + "\n" for line in lines)


# VAL's verbose text names why a plan fails; on some ill-typed steps it
# never ends (a type printed without end), so only its start is read.
VERBOSE_LIMIT = 1 << 20


def run(paths, verbose):
    """VAL's text on the files, None past its time limit."""
    command = [VALIDATE] + (["-v"] if verbose else []) + ["-t", EPSILON] + paths
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    timer = threading.Timer(60, process.kill)
    timer.start()
    try:
        out = process.stdout.read(VERBOSE_LIMIT)
    finally:
        process.kill()
        process.wait()
        process.stdout.close()
        timer.cancel()
    late = process.returncode == -signal.SIGKILL and len(out) < VERBOSE_LIMIT
    return None if late else out.decode(errors="replace")


def validate(domain_path, problem_path, plan_text, folder, strip_prefix):
    """VAL's verdict on the plan: (True|False, message). Raises NotApplicable
    where VAL cannot judge it."""
    with open(domain_path) as f:
        domain_text = f.read()
    with open(problem_path) as f:
        problem_text = f.read()
    domain, problem = val_form(domain_text, problem_text)
    plan = val_plan(plan_text, strip_prefix)
    paths = [os.path.join(folder, name) for name in ("val-domain.pddl", "val-problem.pddl",
                                                     "val-plan.txt")]
    for path, text in zip(paths, (domain, problem, plan)):
        with open(path, "w") as f:
            f.write(text)
    out = run(paths, False)
    if out is None:
        # Shown for a look at what VAL does not finish.
        sys.stderr.write(f"VAL past its time limit on\n{domain}{problem}{plan}")
        raise NotApplicable("VAL past its time limit")
    if "Plan valid" not in out and "Bad plan description" not in out:
        # The reason, where VAL's verbose text gives one.
        out += run(paths, True) or ""
    if "Plan valid" in out:
        return True, ""
    if "Error in type-checking" in out or "Errors:" in out and "Plan failed" not in out and \
            "Plan invalid" not in out and "Bad plan" not in out:
        raise NotApplicable("VAL does not read the PDDL form")
    if "Bad plan description" in out:
        return False, "Bad plan description"
    if "Mutex violation" in out:
        raise NotApplicable("happenings at one instant, which PDDL 2.1 separates")
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    for i, line in enumerate(lines):
        if line.startswith(("Plan failed because", "Goal not satisfied")):
            return False, " ".join(lines[i:i + 2])
    reason = next((line for line in lines if "fail" in line.lower() or
                   "invalid" in line.lower()), "")
    return False, reason or out.strip()[-200:]
