"""Every public function of the module, driven through the states a fallible
caller meets a handle in: None, a proxy of another handle type, a proxy after
its delete method, a state of another simulator, None for a text, and calls
made from inside the Python callbacks (a custom heuristic, a simulated effect). Each state has its promised outcome: the
exception the module's frame raises, with its message, or the answer the same
call gives in a plain world; never a crash.

The functions are the module's public names, and their parameters come from
their documentation, so a new function is driven as soon as it exists. Every
call runs on a fresh world of handles (one of each kind, made in one
environment). The table runs in a process of its own: the registration rows
change how the module wraps results, and a crash must fail the rows, not the
test run; the child registers a class for every handle type, as a wrapping
package does."""
import json
import os
import re
import subprocess
import sys

import pytest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

LIGHT = """fluent boolean ready;
action go() { duration := 1; [start] not ready; [end] ready := true; };
[start] ready := false;
[end] ready;
"""
DOMAIN = """(define (domain light) (:requirements :durative-actions)
 (:predicates (ready))
 (:durative-action go :parameters () :duration (= ?duration 1)
  :condition (at start (not (ready))) :effect (at end (ready))))
"""
PROBLEM = "(define (problem one) (:domain light) (:init) (:goal (ready)))\n"

PROXY_METHOD = re.compile(r"(new_|delete_)?ruvex_(\w+?)(_repr_get|_repr_set|_swigregister)?$")


# --- what the documentation says of each function ---------------------------------

def parameters(m, name):
    """(name, kind, handle type) of each documented parameter, in order."""
    doc = getattr(m, name).__doc__ or ""
    found = []
    for pname, text in re.findall(r"^  (\w+): (.*)$", doc, re.M):
        handle = re.match(r"(ruvex_\w+) handle", text)
        if text.startswith("sequence of "):
            kind, handle = "sequence", re.match(r"sequence of (ruvex_\w+)", text)
        elif handle and "or None for no value" in text:
            kind = "handle or None"
        elif handle:
            kind = "handle"
        elif "how many elements" in text:
            kind = "count"
        elif text.startswith("str"):
            kind = "text"
        elif text.startswith("list of str"):
            kind = "texts"
        elif text.startswith("float"):
            kind = "float"
        elif text.startswith("int"):
            kind = "int"
        elif text.startswith("C function"):
            kind = "function"
        elif text.startswith("user data"):
            kind = "data"
        elif text.startswith("Python callable f(state, interpretation)"):
            kind = "heuristic"
        elif text.startswith("Python callable"):
            kind = "effect"
        else:
            kind = "object"
        optional = "optional" in text
        found.append((pname, kind, handle.group(1) if handle else None, optional))
    return found


def proxy_method(name):
    """(family, handle type) of the five methods of a handle type, or None."""
    found = PROXY_METHOD.match(name)
    if not found or not (found.group(1) or found.group(3)):
        return None
    return (found.group(1) or found.group(3)).strip("_"), "ruvex_" + found.group(2)


# --- the world ----------------------------------------------------------------------

class World:
    """One handle of each kind, all made in one environment: a problem with a
    simulated effect (`problem`) and one without (`bare`), a constant with
    its value table, plans of one step, a simulator and its initial state.
    The effect runs the job it is given, once, inside its call."""

    def __init__(self, m, files):
        self.m, self.files = m, files
        self.job = None
        self.kind = None
        self.lent = {}
        env = self.env = m.ruvex_env_new()
        self.boolean = m.ruvex_boolean_type(env)
        self.bounded = m.ruvex_integer_type_lub(env, 0, 5)
        self.ratio = m.ruvex_rational_type_lub(env, 0.5, 2.0)
        self.robot = m.ruvex_user_type_new(env, "robot")
        self.crate = m.ruvex_user_type_new(env, "crate")
        self.param = m.ruvex_parameter_new("r", self.robot)
        self.ready = m._ruvex_fluent_new(env, "ready", self.boolean, [], 0, [], 0)
        self.done = m._ruvex_fluent_new(env, "done", self.boolean, [], 0, [], 0)
        self.pos = m._ruvex_fluent_new(env, "pos", self.bounded, [], 0, [self.param], 1)
        self.r1 = m.ruvex_instance_new(env, "r1", self.robot)
        self.t = m.ruvex_expr_make_true(env)
        f = m.ruvex_expr_make_false(env)
        one = m.ruvex_expr_make_integer_constant(env, 1)
        self.three = m.ruvex_expr_make_integer_constant(env, 3)
        self.ready_ref = m._ruvex_expr_make_fluent_reference(env, self.ready, [], 0)
        done_ref = m._ruvex_expr_make_fluent_reference(env, self.done, [], 0)
        self.r1_ref = m.ruvex_expr_make_instance_reference(env, self.r1)
        at_start = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_start_anchor(env))
        self.at_end = m.ruvex_expr_make_point_interval(env, m.ruvex_expr_make_end_anchor(env))
        self.table = m.ruvex_function_value_new_default_value(one)
        self.speed = m._ruvex_constant_new(env, "speed", self.bounded, [], 0, [self.param], 1,
                                           self.table)
        self.effect = m.py_ruvex_simulated_effect_new(self.at_end, [done_ref], 1, self.in_effect)
        body = [m.ruvex_expr_make_assign(env, m.ruvex_expr_make_duration_anchor(env), one),
                m.ruvex_expr_make_temporal_expression(
                    env, at_start, m.ruvex_expr_make_not(env, self.ready_ref)),
                m.ruvex_expr_make_temporal_expression(
                    env, self.at_end, m.ruvex_expr_make_assign(env, self.ready_ref, self.t))]
        self.go = m._ruvex_action_new(env, "go", [], 0, [], 0, body, 3, [self.effect], 1)
        still = m._ruvex_action_new(env, "go", [], 0, [], 0, body, 3, [], 0)
        start_false = m.ruvex_expr_make_temporal_expression(
            env, at_start, m.ruvex_expr_make_assign(env, self.ready_ref, f))
        goal = m.ruvex_expr_make_temporal_expression(env, self.at_end, self.ready_ref)
        facts = [start_false, goal,
                 m.ruvex_expr_make_temporal_expression(
                     env, at_start, m.ruvex_expr_make_assign(env, done_ref, f))]
        self.problem = m._ruvex_problem_new(env, [self.go], 1, [self.ready, self.done, self.pos],
                                            3, [self.speed], 1, [self.r1], 1, [self.robot], 1,
                                            facts, 3)
        self.bare = m._ruvex_problem_new(env, [still], 1, [self.ready], 1, [], 0, [], 0, [], 0,
                                         [start_false, goal], 2)
        self.ttplan = m.ruvex_ttplan_new(env)
        self.ttstep = m._ruvex_ttplan_step_new("0", self.go, [], 0, "1", self.t)
        m.ruvex_ttplan_add_step(self.ttplan, self.ttstep)
        self.potplan = m.ruvex_potplan_new(env)
        self.potstep = m._ruvex_potplan_add_step(self.potplan, "0", self.go, [], 0, "1", self.t)
        self.sim = m.ruvex_new_simulator(env, self.problem, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10)
        self.state = m.ruvex_get_initial_state(self.sim)
        # A warning: an equality of incompatible bounds.
        m.ruvex_expr_make_equals(env, m._ruvex_expr_make_fluent_reference(
            env, self.pos, [self.r1_ref], 1), m.ruvex_expr_make_integer_constant(env, 9))

    def other_simulators_state(self):
        """The initial state of a second simulator of the same environment,
        over the problem without the simulated effect."""
        self.other_sim = self.m.ruvex_new_simulator(self.env, self.bare, 10, 1, 1, 1, 1, 1, 1, 1,
                                                    1, 1, 1, 10)
        return self.m.ruvex_get_initial_state(self.other_sim)

    # Handles by type; iterators are made afresh.
    def handle(self, htype, pname=None):
        m = self.m
        fresh = {
            "ruvex_action_iter": lambda: m._ruvex_problem_get_actions(self.problem),
            "ruvex_fluent_iter": lambda: m._ruvex_problem_get_fluents(self.problem),
            "ruvex_constant_iter": lambda: m._ruvex_problem_get_constants(self.problem),
            "ruvex_instance_iter": lambda: m._ruvex_problem_get_instances(self.problem),
            "ruvex_param_iter": lambda: m._ruvex_fluent_get_parameters(self.pos),
            "ruvex_expr_iter": lambda: m._ruvex_problem_get_expressions(self.problem),
            "ruvex_ttplan_step_iter": lambda: m._ruvex_ttplan_get_steps(self.ttplan),
            "ruvex_potplan_step_iter": lambda: m.ruvex_potplan_get_steps(self.potplan),
        }
        if htype in fresh:
            return fresh[htype]()
        if htype in ("ruvex_classical_state", "ruvex_interpretation", "ruvex_vector_expr"):
            key = {"ruvex_classical_state": "state", "ruvex_interpretation": "interpretation",
                   "ruvex_vector_expr": "inputs" if pname == "inputs" else "values"}[htype]
            # Outside a callback: an empty record of the type.
            return self.lent.get(key) or getattr(m, "new_" + htype)()
        if htype == "ruvex_type":
            return {"user_type": self.robot, "nested": self.crate, "base": self.robot,
                    "type": self.robot}.get(pname, self.bounded)
        if htype == "ruvex_expr":
            return {"timing": self.at_end, "value": self.three, "default_value": self.three,
                    "duration": self.three}.get(pname, self.ready_ref)
        return {"ruvex_env": self.env, "ruvex_action": self.go, "ruvex_problem": self.problem,
                "ruvex_fluent": self.pos, "ruvex_constant": self.speed,
                "ruvex_function_value": self.table, "ruvex_param": self.param,
                "ruvex_instance": self.r1, "ruvex_simulated_effect": self.effect,
                "ruvex_ttplan": self.ttplan, "ruvex_ttplan_step": self.ttstep,
                "ruvex_potplan": self.potplan, "ruvex_potplan_step": self.potstep,
                "ruvex_simulator": self.sim, "ruvex_state": self.state}[htype]

    def in_effect(self, state, interpretation, inputs, values):
        # The effect's one value (`done` becomes true), first: a job reads it.
        self.m.ruvex_vector_add_expr(values, self.t)
        if self.job is not None and self.kind == "effect":
            job, self.job = self.job, None
            self.lent = dict(state=state, interpretation=interpretation, inputs=inputs,
                             values=values)
            job()
            self.lent = {}

    def in_heuristic(self, state, interpretation):
        if self.job is not None and self.kind == "heuristic":
            job, self.job = self.job, None
            self.lent = dict(state=state, interpretation=interpretation)
            job()
            self.lent = {}
        return 0.0

    def run_in(self, kind, job):
        """Runs `job` once inside a callback of that kind, during a RUzidoz
        search of the world's problem: whether it ran, and how the search
        ended (a failure inside the job is the job's, not the search's)."""
        ran = []
        self.job, self.kind = (lambda: (ran.append(1), job())), kind
        if kind == "heuristic":
            plan = self.m.py_ruvex_do_ruzidoz_planning_with_custom_heuristic
            ended = outcome(self.m, lambda: plan(self.problem, self.in_heuristic))
        else:
            ended = outcome(self.m, lambda: self.m._ruvex_do_ruzidoz_planning(self.problem))
        self.job = None
        return bool(ran), ended


# Arguments other than handles, by function and parameter name.
TEXTS = {
    ("ruvex_env_set_boolean_option", "name"): "simultaneity",
    ("ruvex_env_set_integer_option", "name"): "ftp-diamond",
    ("ruvex_env_set_float_option", "name"): "weight",
    ("ruvex_env_set_string_option", "name"): "plan-epsilon",
    ("ruvex_env_set_string_option", "value"): "0.5",
    ("_ruvex_env_set_vector_string_option", "name"): "ftp-heuristic",
    ("ruvex_simulator_get_goal_index", "name"): "ready",
    ("ruvex_simulator_get_constant_index", "name"): "speed(r1)",
}
NUMBERS = {
    ("ruvex_env_set_boolean_option", "value"): 1,
    ("ruvex_do_smt_planning", "bound"): 5,
    ("ruvex_new_simulator", "max_plan_size"): 10,
    ("ruvex_get_state_values", "count"): 4,
    ("ruvex_simulator_get_memory_from_a_ftp_run", "expansions"): 20,
    ("ruvex_simulator_get_memory_from_a_ftp_run", "goal_expansions"): 1,
    ("ruvex_do_step", "evaluate"): 1,
}
FILES = {"filename": "anml", "file_name": "plan", "domain_filename": "domain",
         "problem_filename": "problem"}
# Writers write to files of their own.
WRITES = {"ruvex_dump_anml": {"filename": "dump.anml"},
          "ruvex_dump_pddl": {"domain_filename": "dump-domain.pddl",
                              "problem_filename": "dump-problem.pddl"}}


def arguments(w, name):
    """The arguments of a plain call of `name` on the world."""
    args = []
    for pname, kind, htype, optional in parameters(w.m, name):
        if optional:
            break
        if kind in ("handle", "handle or None"):
            args.append(w.handle(htype, pname))
        elif kind == "sequence":
            args.append([w.handle(htype, pname)])
        elif kind == "count":
            args.append(1 if name != "_ruvex_constant_field_new" or pname != "path_count"
                        else 0)
        elif kind == "text":
            if name in WRITES and pname in WRITES[name]:
                args.append(os.path.join(w.files["dir"], WRITES[name][pname]))
            elif pname in FILES and name not in WRITES:
                args.append(w.files[FILES[pname]])
            else:
                args.append(TEXTS.get((name, pname), {"start": "1/2", "delay": "2"}.get(
                    pname, "1" if pname == "duration" else "x")))
        elif kind == "texts":
            args.append(["hff"] if "option" in name else ["a"])
        elif kind == "float":
            args.append(0.25)
        elif kind == "int":
            args.append(NUMBERS.get((name, pname), 0))
        elif kind in ("function", "data"):
            args.append(None)
        elif kind == "heuristic":
            args.append(lambda state, interpretation: 0.0)
        elif kind == "effect":
            args.append(lambda state, interpretation, inputs, values: None)
        else:
            args.append(lambda *a: a)
    # A path list is read by its count: pass none.
    if name in ("_ruvex_fluent_new", "_ruvex_constant_new", "_ruvex_action_new",
                "_ruvex_constant_field_new"):
        names = [p[0] for p in parameters(w.m, name)]
        args[names.index("path")] = []
        args[names.index("path_count")] = 0
    return args


def show(m, value):
    """A result as text: handles by type and error test (expressions by text)."""
    if value is None or isinstance(value, (bool, int, float, str)):
        return repr(value)
    if isinstance(value, list):
        return "[" + ", ".join(show(m, v) for v in value) + "]"
    proxy = getattr(value, "this", value)
    found = re.search(r"type '(\w+) \*'", repr(proxy))
    htype = found.group(1) if found else type(value).__name__
    is_error = getattr(m, htype + "_is_error", None)
    if htype == "ruvex_expr":
        return "expr " + ("error" if m.ruvex_expr_is_error(value) else m.ruvex_expr_get_anml(value))
    if is_error is not None:
        return f"{htype} {'error' if is_error(value) else 'handle'}"
    return htype


def outcome(m, call, hashed=False):
    try:
        value = call()
        # A hash is the object's address, which differs from world to world.
        return ["ok", "hash" if hashed else show(m, value)]
    except Exception as error:  # noqa: BLE001 - every outcome is compared
        return [type(error).__name__, str(error)]


def other_type(htype):
    return "ruvex_type" if htype != "ruvex_type" else "ruvex_env"


LENT = ("ruvex_classical_state", "ruvex_interpretation", "ruvex_vector_expr")


def check(m, files, name):
    """The failures of `name` through every state, as texts (empty: none)."""
    failures = []
    family = proxy_method(name)
    plist = [] if family else parameters(m, name)
    takes_lent = any(p[2] in LENT for p in plist)

    def result(call):
        return outcome(m, call, name.endswith("_get_hash"))

    def plain_call(w, args):
        if takes_lent:
            got = []
            w.run_in("effect", lambda: got.append(result(lambda: getattr(m, name)(
                *[w.handle(p[2], p[0]) if p[2] in LENT else a for p, a in zip(plist, args)]))))
            return got[0] if got else ["not run"]
        return result(lambda: getattr(m, name)(*args))

    def fresh_args(w):
        if family:
            what, htype = family
            return {"new": [], "delete": [w.handle(htype)], "repr_get": [w.handle(htype)],
                    "repr_set": [w.handle(htype), None],
                    "swigregister": [type(htype[len("ruvex_"):], (), {
                        "__swig_destroy__": getattr(m, "delete_" + htype)})]}[what]
        if name == "SWIG_PyInstanceMethod_New":
            return [lambda *a: a]
        return arguments(w, name)

    def expect(state, got, want):
        if got != want:
            failures.append(f"{state}: got {got}, expected {want}")

    w = World(m, files)
    plain = plain_call(w, fresh_args(w))
    if plain[0] in ("ValueError", "TypeError", "OverflowError", "not run"):
        failures.append(f"plain call refused by the module: {plain}")

    # Each handle argument in turn: None, a proxy of another type, a deleted proxy.
    positions = []
    if family and family[0] in ("delete", "repr_get", "repr_set"):
        positions = [(0, "by address", family[1])]
    for i, (pname, kind, htype, optional) in enumerate(plist):
        if kind in ("handle", "sequence") and not optional:
            positions.append((i, kind, htype))
    for i, kind, htype in positions:
        if htype in LENT and not family:
            continue  # lent handles are checked below
        n = i + 1
        signature = f"in method '{name}', argument {n} of type '{htype}'"
        for state in ("None", "another type", "deleted"):
            w = World(m, files)
            args = fresh_args(w)
            if state == "None":
                bad = None
            elif state == "another type":
                bad = w.handle(other_type(htype))
            else:
                # A proxy of its own (the world may pass one object twice).
                bad = World(m, files).handle(htype, plist[i][0] if plist else None)
                getattr(m, "delete_" + htype)(bad)
            args[i] = [bad] if kind == "sequence" else bad
            got = result(lambda: getattr(m, name)(*args))
            if kind == "sequence":
                want = ["TypeError", f"Invalid type for argument, {htype} object expected"]
            elif kind == "by address":
                by_address = f"in method '{name}', argument 1 of type '{htype} *'"
                want = {"None": ["ok", "None"],
                        "another type": ["TypeError", by_address],
                        "deleted": (["ValueError", "handle already deleted " + by_address]
                                    if family[0] == "delete" else ["ok", "None"])}[state]
            elif state == "another type":
                want = ["TypeError", signature]
            else:
                want = ["ValueError", "invalid null reference " + signature]
            expect(f"{state} as argument {n}", got, want)
        if kind == "sequence":
            w = World(m, files)
            args = fresh_args(w)
            args[i] = None
            expect(f"None for the sequence {n}", result(lambda: getattr(m, name)(*args)),
                   ["TypeError", "Sequence object required"])

    # None for a text: no C function takes a null text, so the module refuses
    # it, naming the parameter.
    for i, (pname, kind, htype, optional) in enumerate(plist):
        if kind != "text":
            continue
        w = World(m, files)
        args = fresh_args(w)
        args[i] = None
        expect(f"None for the text {pname}", result(lambda: getattr(m, name)(*args)),
               ["ValueError", f"None given for the text '{pname}' in method '{name}', "
                              f"argument {i + 1} of type 'char const *'"])

    # A state that another simulator of the same environment made, in every
    # call that takes a simulator and a state.
    htypes = [p[2] for p in plist]
    if "ruvex_simulator" in htypes and "ruvex_state" in htypes:
        w = World(m, files)
        args = fresh_args(w)
        foreign = w.other_simulators_state()
        args = [foreign if p[2] == "ruvex_state" else a for p, a in zip(plist, args)]
        expect("another simulator's state", result(lambda: getattr(m, name)(*args)),
               ["RuvexError", "InvalidParameterError: The ruvex_state handle holds a state of "
                              "another simulator than the call's ruvex_simulator"])

    # A lent handle kept past its callback.
    if takes_lent:
        w = World(m, files)
        kept = {}
        w.run_in("effect", lambda: kept.update(w.lent))
        slot = {"ruvex_classical_state": "state", "ruvex_interpretation": "interpretation",
                "ruvex_vector_expr": "values"}
        args = [kept[slot[p[2]]] if p[2] in LENT else a for p, a in zip(plist, fresh_args(w))]
        got = result(lambda: getattr(m, name)(*args))
        if got[0] != "RuvexError" or "no longer valid outside its callback" not in got[1]:
            failures.append(f"lent handle after its callback: got {got}")

    # A proxy lent to a callback is the planner's: its delete method refuses it.
    if family and family[0] == "delete" and family[1] in LENT:
        w = World(m, files)
        got = []
        key = {"ruvex_classical_state": "state", "ruvex_interpretation": "interpretation",
               "ruvex_vector_expr": "inputs"}[family[1]]
        w.run_in("effect", lambda: got.append(result(lambda: getattr(m, name)(w.lent[key]))))
        expect("a lent proxy deleted", got[0] if got else None,
               ["ValueError", f"handle not owned by the module in method '{name}', argument 1 "
                              f"of type '{family[1]} *'"])

    if name.endswith("_swigregister"):
        expect("None registered", result(lambda: getattr(m, name)(None)),
               ["TypeError", f"in method '{name}', argument 1: a class whose instances can hold "
                             "the attribute 'this' was expected, got an instance of 'NoneType'"])

    # From inside the callbacks.
    for kind in ("heuristic", "effect"):
        if takes_lent and kind == "heuristic" and any(p[2] == "ruvex_vector_expr" for p in plist):
            continue
        w = World(m, files)
        args = fresh_args(w)
        got = []
        ran, ended = w.run_in(kind, lambda: got.append(result(lambda: getattr(m, name)(*[
            w.handle(p[2], p[0]) if p[2] in LENT else a for p, a in zip(plist, args)]
            if plist else args))))
        if ended != ["ok", "ruvex_potplan handle"]:
            failures.append(f"the search that ran the {kind} ended with {ended}")
        if not ran:
            failures.append(f"the {kind} callback never ran")
        elif takes_lent:
            if got[0][0] != "ok":
                failures.append(f"inside the {kind}: got {got[0]}")
        elif got[0] != plain:
            failures.append(f"inside the {kind}: got {got[0]}, plain {plain}")
    return failures


def public_names(m):
    return sorted(n for n in dir(m) if not n.startswith("__"))


def child(report):
    import _pyruvex as m
    from test_lifetimes import register_classes
    register_classes(m)
    directory = os.path.dirname(report)
    files = {"dir": directory}
    for key, file_name, text in (("anml", "light.anml", LIGHT), ("domain", "domain.pddl", DOMAIN),
                                 ("problem", "problem.pddl", PROBLEM),
                                 ("plan", "plan.txt", "0: go() [1]\n")):
        files[key] = os.path.join(directory, file_name)
        with open(files[key], "w", encoding="utf-8") as f:
            f.write(text)
    results = {}
    for name in public_names(m):
        print(name, file=sys.stderr, flush=True)
        results[name] = check(m, files, name)
    with open(report, "w", encoding="utf-8") as f:
        json.dump(results, f)


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    report = str(tmp_path_factory.mktemp("handle_states") / "report.json")
    env = dict(os.environ, MALLOC_PERTURB_="165", PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, os.path.abspath(__file__), report], env=env,
                         capture_output=True, text=True, timeout=600)
    last = run.stderr.strip().splitlines()[-1:] if run.stderr.strip() else ["nothing"]
    results = {}
    if os.path.exists(report):
        with open(report, encoding="utf-8") as f:
            results = json.load(f)
    return results, run.returncode, last


def test_the_table_covers_every_public_function(m, table):
    results, returncode, last = table
    assert returncode == 0, f"the table's process ended with {returncode} at {last}"
    assert sorted(results) == public_names(m)
    assert len(results) == 430


@pytest.mark.parametrize("name", public_names(__import__("_pyruvex")))
def test_every_state_gives_its_promised_outcome(table, name):
    results, returncode, last = table
    assert name in results, f"not reached: the table's process ended at {last}"
    assert results[name] == []


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    child(sys.argv[1])
