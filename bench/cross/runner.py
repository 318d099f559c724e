"""Running a problem's jobs (a planner, the round trips, a plan's
validation), each in a process of its own."""
import json
import os
import select
import signal
import time

from . import optimal
from . import val as val_peer


class HarnessError(Exception):
    """A fault of the harness's own set-up of a run (an option it could not
    set): never a planner's answer, so the run stops instead of judging."""


def setting(setter, env, name, *value):
    """Sets an option through one of the module's setters; a refusal, raised
    or answered by a code other than 0, is a HarnessError: a run without the
    option would be judged as if it had it."""
    try:
        code = setter(env, name, *value)
    except Exception as error:
        raise HarnessError(f"the option {name} could not be set: {error}") from error
    if code != 0:
        raise HarnessError(f"the option {name} could not be set: the setter answered {code}")


# FTP's settings beside the heuristic drawn per problem: (heuristic, Boolean
# option set), run with --ftp-settings all.
FTP_SETTINGS = [(h, None) for h in ["hadd", "hff", "hmax", "hlandmarks", "hsize", "blind"]] + [
    ("hadd", "ftp-deordering"), ("hsize", "ftp-deordering"), ("hadd", "ftp-deordering-plan"),
    ("blind", "ftp-deordering-plan")]


class Saved:
    """A problem saved by --keep, read again from its folder."""

    def __init__(self, folder, constructs):
        self.language = "pddl" if os.path.exists(os.path.join(folder, "domain.pddl")) else "anml"
        self.used = set()
        self.ftp_heuristic = "hadd"
        # The metric and what each action adds to it, as the first run ranked
        # plans by: without them a replay cannot check the optimal mode.
        self.metric = None
        self.ranked = None
        notes = os.path.join(folder, "flags.txt")
        if os.path.exists(notes):
            with open(notes) as f:
                for line in f:
                    if line.startswith("constructs "):
                        self.used = {c.strip() for c in line[len("constructs "):].split(",")}
                    elif line.startswith("ftp-heuristic "):
                        self.ftp_heuristic = line.split()[1]
                    elif line.startswith(optimal.RECORD):
                        self.metric, self.ranked = optimal.read_record(line)
        self.used &= set(constructs)

    def uses(self, construct):
        return construct in self.used


# ---------------------------------------------------------------------------
# Runs


def read(m, env, files):
    if "domain.pddl" in files:
        return m.ruvex_parse_pddl(env, files["domain.pddl"], files["problem.pddl"])
    return m.ruvex_parse_anml(env, files["problem.anml"])


def plan_text(m, plan):
    return m.ruvex_ttplan_get_string(plan)


def run_one(m, files, planner, smt_bound, folder):
    """Runs one job on the problem; returns the answer as a dict. A job is a
    planner's name (FTP's as "FTP/heuristic"), "round-trip", or a plan text
    to validate ("validate:TEXT", or "validate-written:TEXT" against the
    problem's PDDL writing)."""
    env = m.ruvex_env_new()
    try:
        setting(m.ruvex_env_set_boolean_option, env, "rational-precision", 1)
        if planner == "round-trip":
            return round_trip(m, env, files, folder)
        if planner.startswith("validate-written:"):
            files = written_files(folder)
        try:
            problem = read(m, env, files)
        except Exception as error:  # the reader's refusal, the same for every planner
            return {"status": "reader", "message": str(error)}
        if planner.startswith("validate"):
            path = os.path.join(folder, "plan-shifted.txt")
            with open(path, "w") as f:
                f.write(planner.split(":", 1)[1])
            try:
                plan = m.ruvex_parse_ttplan(problem, path)
                return {"status": "checked",
                        "valid": m.ruvex_ttplan_validate(problem, plan) == 1}
            except Exception as error:
                return {"status": "checked", "valid": False, "message": str(error)}
        return plan_and_check(m, env, problem, planner, smt_bound, folder)
    finally:
        m.delete_ruvex_env(env)


def plan_and_check(m, env, problem, planner, smt_bound, folder):
    try:
        if planner.startswith("RUzidoz"):
            if "/" in planner:
                setting(m.ruvex_env_set_string_option, env, "ruzidoz-heuristic",
                        planner.split("/", 1)[1])
            pot = m._ruvex_do_ruzidoz_planning(problem)
            plan = None if m.ruvex_potplan_is_error(pot) else m.ruvex_ttplan_from_potplan(pot)
        elif planner == "IW":
            pot = m.ruvex_do_iw_planning(problem)
            plan = None if m.ruvex_potplan_is_error(pot) else m.ruvex_ttplan_from_potplan(pot)
        elif planner.startswith("FTP"):
            # FTP/heuristic, or FTP/heuristic/option with a Boolean option set.
            parts = planner.split("/")
            heuristic = parts[1] if len(parts) > 1 else "hadd"
            setting(m._ruvex_env_set_vector_string_option, env, "ftp-heuristic", [heuristic], 1)
            for option in parts[2:]:
                setting(m.ruvex_env_set_boolean_option, env, option, 1)
            plan = m._ruvex_do_ftp_planning(problem)
            plan = None if m.ruvex_ttplan_is_error(plan) else plan
        else:
            # SMT, or SMT/optimal with the option "smt-optimal" set.
            if planner == "SMT/optimal":
                setting(m.ruvex_env_set_boolean_option, env, "smt-optimal", 1)
            plan = m.ruvex_do_smt_planning(problem, smt_bound)
            plan = None if m.ruvex_ttplan_is_error(plan) else plan
    except HarnessError:
        raise
    except Exception as error:
        return {"status": "refused", "message": str(error)}
    if plan is None:
        return {"status": "no-plan"}
    answer = {"status": "plan", "steps": m.ruvex_ttplan_get_size(plan)}
    try:
        answer["valid"] = m.ruvex_ttplan_validate(problem, plan) == 1
        answer["ill_typed"] = ill_typed_steps(m, env, plan)
        text = plan_text(m, plan)
        answer["text"] = text
        path = os.path.join(folder, f"plan-{planner.split('/')[0]}.txt")
        with open(path, "w") as f:
            f.write(text)
        again = m.ruvex_parse_ttplan(problem, path)
        answer["read_back"] = plan_text(m, again) == text
        # The default text rounds times to two decimals: it reads back as the
        # rounded plan.
        setting(m.ruvex_env_set_boolean_option, env, "rational-precision", 0)
        rounded = plan_text(m, plan)
        with open(path, "w") as f:
            f.write(rounded)
        answer["read_back"] = answer["read_back"] and plan_text(
            m, m.ruvex_parse_ttplan(problem, path)) == rounded
    except HarnessError:
        raise
    except Exception as error:
        answer.setdefault("valid", False)
        answer["read_back"] = False
        answer["error"] = str(error)
    return answer


def drain(m, iterator, next_name, is_error_name):
    items = []
    while True:
        item = getattr(m, next_name)(iterator)
        if getattr(m, is_error_name)(item):
            return items
        items.append(item)


def ill_typed_steps(m, env, plan):
    """The steps with an argument whose object is not exactly of its
    parameter's type (an object of a subtype does not stand for its base),
    as texts naming the step, the argument and the type."""
    found = []
    for step in drain(m, m._ruvex_ttplan_get_steps(plan), "ruvex_ttplan_step_iter_next",
                      "ruvex_ttplan_step_is_error"):
        action = m.ruvex_ttplan_step_get_action(step)
        params = drain(m, m._ruvex_action_get_parameters(action), "ruvex_param_iter_next",
                       "ruvex_param_is_error")
        count = m.ruvex_ttplan_step_get_num_parameters(step)
        name = m.ruvex_action_get_name(action)
        if count != len(params):
            found.append(f"{name}: {count} arguments for {len(params)} parameters")
            continue
        for i, param in enumerate(params):
            kind = m.ruvex_param_get_type(param)
            if not m.ruvex_type_is_user(kind):
                continue  # a number: any value the planner gives is checked by the validator
            wanted = m.ruvex_type_get_name(kind)
            argument = m.ruvex_ttplan_step_get_parameter(step, i)
            try:
                instance = m.ruvex_expr_get_instance(env, argument)
            except Exception:
                instance = None
            if instance is None or m.ruvex_instance_is_error(instance):
                found.append(f"{name}: argument {i + 1} is no object, its parameter is a "
                             f"{wanted}")
                continue
            given = m.ruvex_type_get_name(m.ruvex_instance_get_type(instance))
            if given != wanted:
                found.append(f"{name}: argument {m.ruvex_instance_get_name(instance)} is a "
                             f"{given}, its parameter a {wanted}")
    return found


# What the PDDL writer refuses by design, each listed in the README's "What
# it does not do"; any other refusal is flagged.
WRITER_REFUSALS = (
    "InvalidParameterError: The type of a fluent has to be boolean or rational only!",
    "InternalError: Found a forbidden expression' ",
    "InternalError: Not-start assigns are forbidden!",
    "InternalError: The problem contains an expression operator kind that is forbidden!",
    "InvalidParameterError: The action '",
    "InvalidParameterError: A contains condition of an action cannot be split at time points",
    "InternalError: Not-end goals are forbidden!",
    # An action whose duration is shorter than one of its offsets (a
    # fractional duration beside [start + 1]): PDDL 2.1 pieces of negative
    # length.
    "InvalidParameterError: An intermediate time point lies outside its action: ",
    # A time point counted from the end of an action whose duration is read
    # from a fluent: no fixed place to cut it.
    "InternalError: The value of the point interval of an intermediate effect must be a "
    "constant!",
    "InternalError: The value of the bounds interval of an intermediate condition must be a "
    "constant!",
    # An ANML quantifier of an action.
    "InvalidParameterError: The problem cannot be written as PDDL: the writer has no PDDL text "
    "for the forall expression",
    "InvalidParameterError: The problem cannot be written as PDDL: it has sets and a universal "
    "quantifier (forall)",
    # A time point read from the state (duration := spd beside [end - 1]).
    "InvalidParameterError: An intermediate time point is not a fixed time of its action: ",
    # A metric beside a time point inside an action.
    "InvalidParameterError: The intermediate effects compiler does not support metrics",
)


def val_checker(files, folder, trip):
    """A function running VAL on a plan text against the problem's PDDL form:
    its own files, or for an ANML problem the PDDL writer's. It returns
    (valid, reason) or raises val_peer.NotApplicable; None where VAL is not
    installed."""
    if not val_peer.available():
        return None
    if "domain.pddl" in files:
        paths, own = (files["domain.pddl"], files["problem.pddl"]), True
    elif trip.get("written"):
        written = written_files(folder)
        paths, own = (written["domain.pddl"], written["problem.pddl"]), False
    else:
        paths, own = None, False

    def check(text):
        if paths is None:
            raise val_peer.NotApplicable("the PDDL writer refuses the problem")
        valid, reason = val_peer.validate(paths[0], paths[1], text, folder, own)
        if not own and not valid and reason == "Bad plan description":
            # The writing renames or splits actions (a member action
            # flattened, intermediate points compiled).
            raise val_peer.NotApplicable("a step the written problem names otherwise")
        return valid, "" if valid else reason

    check.written = paths is not None and not own
    return check


def written_files(folder):
    return {"domain.pddl": os.path.join(folder, "written-domain.pddl"),
            "problem.pddl": os.path.join(folder, "written-problem.pddl")}


def sorted_lines(text):
    return sorted(text.splitlines())


def round_trip(m, env, files, folder):
    """The problem read twice into one environment, printed as ANML and read
    back (into that environment and a fresh one), and written as PDDL and
    read back. Each failure is a text in "faults"; "written" tells whether
    the PDDL writing was made (and refused how, when not)."""
    answer = {"status": "round-trip", "faults": [], "written": False}
    faults = answer["faults"]
    try:
        first = read(m, env, files)
    except Exception as error:
        return {"status": "reader", "message": str(error)}
    text = m.ruvex_problem_get_anml(first)
    try:
        again = read(m, env, files)
        if sorted_lines(m.ruvex_problem_get_anml(again)) != sorted_lines(text):
            faults.append("second-read: the problem read again prints otherwise")
    except Exception as error:
        faults.append(f"second-read: {error}")
    printed = os.path.join(folder, "printed.anml")
    with open(printed, "w") as f:
        f.write(text)
    fresh = m.ruvex_env_new()
    try:
        for where, target in (("same", env), ("fresh", fresh)):
            try:
                back = m.ruvex_parse_anml(target, printed)
                if sorted_lines(m.ruvex_problem_get_anml(back)) != sorted_lines(text):
                    faults.append(f"print ({where} environment): the printed problem reads "
                                  "back as another")
            except Exception as error:
                faults.append(f"print ({where} environment): {error}")
    finally:
        m.delete_ruvex_env(fresh)
    paths = written_files(folder)
    try:
        m.ruvex_dump_pddl(first, paths["domain.pddl"], paths["problem.pddl"])
    except Exception as error:
        message = str(error)
        if not message.startswith(WRITER_REFUSALS):
            faults.append(f"write: {message}")
        answer["refused"] = message
        return answer
    fresh = m.ruvex_env_new()
    try:
        read(m, fresh, paths)
        answer["written"] = True
    except Exception as error:
        faults.append(f"write: the written problem does not read back: {error}")
    finally:
        m.delete_ruvex_env(fresh)
    return answer


def run_in_child(m, files, planner, smt_bound, limit, folder):
    """One run in a forked process, stopped after `limit` seconds."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        # The module's notes on handles left to the process end are noise here.
        quiet = os.open(os.devnull, os.O_WRONLY)
        os.dup2(quiet, 1)
        os.dup2(quiet, 2)
        code = 0
        try:
            try:
                answer = run_one(m, files, planner, smt_bound, folder)
            except HarnessError as error:
                answer = {"status": "harness-error", "message": str(error)}
            data = json.dumps(answer).encode()
            view = memoryview(data)
            while view:
                written = os.write(writer, view)
                view = view[written:]
        except BaseException:
            code = 1
        finally:
            os.close(writer)
            os._exit(code)
    os.close(writer)
    chunks = []
    deadline = time.monotonic() + limit
    timed_out = False
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            timed_out = True
            break
        ready, _, _ = select.select([reader], [], [], left)
        if not ready:
            continue
        chunk = os.read(reader, 65536)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(reader)
    if timed_out:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        return {"status": "timeout"}
    _, status = os.waitpid(pid, 0)
    if not chunks:
        return {"status": "crash", "message": f"wait status {status}"}
    answer = json.loads(b"".join(chunks))
    if answer["status"] == "harness-error":
        raise HarnessError(f"{planner.split(':', 1)[0]}: {answer['message']}")
    return answer
