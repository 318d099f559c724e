"""The feature table of a run: what each problem holds and what its planners
were run with, and how often each pair of features met.

A problem's features are read from the text it was written as, never from
what the generator was asked for:

  language        anml or pddl
  construct       each construct the problem was drawn with
  timing          each timing form of a condition or effect: start, end,
                  over-all ([start, end], [all], PDDL's over all), untimed,
                  open-interval (a window open at an end), offset-start
                  ([start + k]), offset-end ([end - k]), offset-interval (a
                  window with an offset at an end), instant (a problem
                  condition at a time, [2]), interval (a problem condition
                  over a window of times, [1, 3], [start, 2])
  duration        each duration form of an action: fixed, interval
                  (uncertain: ANML's :in, PDDL's uncontrollable range),
                  function (read from a PDDL function or an ANML constant
                  of the action's object), fluent (ANML, read from a fluent
                  actions change),
                  none (an ANML action written without a duration)
  metric          none, or the metric the problem states
  tils            present or none: timed initial literals (ANML effects of
                  the problem at a time)
  member-types    yes or no: a user type with members (type t with {...})
  quantifier      none, forall-condition or forall-effect
  ftp-heuristic, ftp-option, ruzidoz-heuristic, smt-bound, smt-optimal
                  the planner options drawn for the problem

A pair is allowed where the generator can make a problem holding both (see
allowed()). An allowed pair no problem met is a gap: a corner of the
problem space the run did not test."""

import re

from .generator import ANML_ONLY, FTP_HEURISTICS, PDDL_ONLY, RUZIDOZ_HEURISTICS
from .metric import ANML_KINDS as METRICS, PDDL_KINDS as PDDL_METRICS

LANGUAGES = ["anml", "pddl"]

FTP_OPTIONS = ["none", "ftp-deordering", "ftp-deordering-plan"]
SMT_BOUNDS = [8, 10, 12]

# The values of each category of the problem's text: for each language
# that can write it, the constructs of which a problem needs one to hold it
# (None: a problem of any constructs may, but for runs left only
# constructs that time everything otherwise, such as untimed-condition and
# untimed-effect alone). PDDL has no offsets, open windows, problem
# conditions in time, actions without a duration, durations read from a
# fluent, member types nor quantifiers, and its reader keeps no metric but
# the makespan. ANML has no "exists": its reader does not read one, so no
# quantifier of that kind is drawn.
BOTH = {"anml": None, "pddl": None}
WRITTEN = {
    "timing": {
        "start": BOTH, "end": BOTH,
        "over-all": {"anml": {"over-all", "contains"},
                     "pddl": {"over-all", "duration-function"}},
        "untimed": {lang: {"untimed-condition", "untimed-effect", "self-contradiction"} |
                    ({"instantaneous"} if lang == "anml" else set()) for lang in LANGUAGES},
        "open-interval": {"anml": {"contains", "offsets", "problem-window"}},
        "offset-start": {"anml": {"intermediate"}},
        "offset-end": {"anml": {"offsets", "end-offset"}},
        "offset-interval": {"anml": {"contains", "offsets", "problem-window"}},
        "instant": {"anml": {"offsets", "problem-window"}},
        "interval": {"anml": {"contains", "offsets", "problem-window"}},
    },
    "duration": {
        "fixed": BOTH,
        "interval": {lang: {"uncertain-duration"} for lang in LANGUAGES},
        "function": {"pddl": {"duration-function"}, "anml": {"duration-constant"}},
        "fluent": {"anml": {"duration-fluent"}},
        "none": {"anml": {"instantaneous"}},
    },
    "metric": {"none": BOTH,
               **{m: {lang: {"metric"} for lang in LANGUAGES if lang == "anml" or
                      m in PDDL_METRICS} for m in METRICS}},
    "tils": {"present": {lang: {"timed-initial-literal", "til-conflict"} for lang in LANGUAGES},
             "none": BOTH},
    "member-types": {"yes": {"anml": {"nesting", "quantifier"}}, "no": BOTH},
    "quantifier": {"none": BOTH, "forall-condition": {"anml": {"quantifier"}},
                   "forall-effect": {"anml": {"quantifier"}}},
}
# Categories a problem has one value of. A problem has at most one
# quantifier (the construct puts one forall in one action), so the
# quantifier is one of them.
SINGLE = {"language", "metric", "tils", "member-types", "quantifier", "ftp-heuristic",
          "ftp-option", "ruzidoz-heuristic", "smt-bound", "smt-optimal"}
# What a construct always brings into its problem: the values of a category
# its problems can have.
BRINGS = {
    "timed-initial-literal": {"tils": {"present"}},
    "til-conflict": {"tils": {"present"}},
    "metric": {"metric": set(METRICS)},
    "quantifier": {"quantifier": {"forall-condition", "forall-effect"}},
    "nesting": {"member-types": {"yes"}},
}


def category(feature):
    return feature.split("=", 1)[0]


def value(feature):
    return feature.split("=", 1)[1]


def writable(construct, language):
    if language == "anml":
        return construct not in PDDL_ONLY
    return construct not in ANML_ONLY


# ---------------------------------------------------------------------------
# Reading the forms from the problem's text

WINDOW = re.compile(r"^([\[(])\s*([^\[\]()]*?)\s*([\])])\s*(.*)$", re.S)


def window_kind(opening, content, closing):
    closed = opening == "[" and closing == "]"
    parts = [p.strip() for p in content.split(",")]
    offset = any(("start" in p or "end" in p) and p not in ("start", "end") for p in parts)
    if len(parts) == 1:
        p = parts[0]
        if p == "all":
            return "over-all" if closed else "open-interval"
        if p in ("start", "end"):
            return p
        if "start" in p:
            return "offset-start"
        if "end" in p:
            return "offset-end"
        return "instant"
    if not closed:
        return "open-interval"
    if parts == ["start", "end"]:
        return "over-all"
    if offset:
        return "offset-interval"
    if any(p in ("start", "end") for p in parts):
        return "interval"  # [start, 3]: from the start up to a time
    return "interval"


def split_statements(body):
    """The statements of a body, split at the semicolons outside braces."""
    out, depth, current = [], 0, []
    for ch in body:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        if ch == ";" and depth == 0:
            out.append("".join(current).strip())
            current = []
        else:
            current.append(ch)
    if "".join(current).strip():
        out.append("".join(current).strip())
    return [s for s in out if s]


def braced(text, start):
    """The text inside the braces opening at text[start]."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[start + 1:i]
    return text[start + 1:]


def action_bodies(text):
    bodies = []
    for match in re.finditer(r"\baction\s+\w+\s*\([^)]*\)[^{]*\{", text):
        bodies.append(braced(text, match.end() - 1))
    return bodies


def anml_statement(statement, found, constants=()):
    """Adds the forms of one action statement to `found`; `constants` names
    the problem's constants."""
    if statement.startswith("duration"):
        rest = statement[len("duration"):].strip()
        read = re.match(r":=\s*(\w+)", rest)
        if rest.startswith(":in"):
            found.add("duration=interval")
        elif re.fullmatch(r":=\s*[\d./ ]+", rest):
            found.add("duration=fixed")
        elif read and read.group(1) in constants:
            found.add("duration=function")
        else:
            found.add("duration=fluent")
        return
    match = WINDOW.match(statement)
    timing = window_kind(*match.groups()[:3]) if match else "untimed"
    rest = match.group(4) if match else statement
    quantified = re.match(r"forall\s*\([^)]*\)\s*\{(.*)\}\s*$", rest, re.S)
    if quantified:
        inner = split_statements(quantified.group(1))
        kind = "effect" if any(":=" in s for s in inner) else "condition"
        found.add(f"quantifier=forall-{kind}")
        if match:
            # Timed outside, the statements inside take its time.
            found.add(f"timing={timing}")
            inner = [s for s in inner if WINDOW.match(s) or s.startswith("duration")]
        for s in inner:
            anml_statement(s, found, constants)
        return
    found.add(f"timing={timing}")


def anml_forms(text):
    found = set()
    if re.search(r"^type\s+\w+[^;{]*\bwith\s*\{", text, re.M):
        found.add("member-types=yes")
    constants = set(re.findall(r"^constant\s+\w+(?:\s*\[[^\]]*\])?(?:\s*\([^)]*\))?\s+(\w+)",
                               text, re.M))
    for body in action_bodies(text):
        statements = split_statements(body)
        if not any(s.startswith("duration") for s in statements):
            found.add("duration=none")
        for s in statements:
            anml_statement(s, found, constants)
    metric = re.search(r'^::\s*\(\s*"metric"\s*,\s*"([\w-]+)"', text, re.M)
    found.add(f"metric={metric.group(1) if metric else 'none'}")
    for line in text.splitlines():
        line = line.strip()
        if line.startswith(("action ", "type ", "::", "fluent ", "instance ", "constant ")):
            continue
        match = WINDOW.match(line)
        if not match or line.startswith(("[start] {", "[end] {")):
            continue
        kind = window_kind(*match.groups()[:3])
        rest = match.group(4)
        if ":=" in rest and kind in ("instant", "start"):
            if kind == "instant":
                found.add("tils=present")  # an effect of the problem at a time
            continue
        if kind in ("start", "end"):
            continue  # the initial state and the goals
        found.add(f"timing={kind}")
    return found


def sexprs(text):
    """The text's s-expressions as nested lists of tokens (comments left
    out)."""
    tokens = re.findall(r"\(|\)|[^\s()]+", re.sub(r";[^\n]*", "", text))
    stack = [[]]
    for token in tokens:
        if token == "(":
            stack.append([])
        elif token == ")":
            if len(stack) > 1:
                done = stack.pop()
                stack[-1].append(done)
        else:
            stack[-1].append(token)
    return stack[0]


def conjuncts(expression):
    if isinstance(expression, list) and expression and expression[0] == "and":
        return [c for part in expression[1:] for c in conjuncts(part)]
    return [expression] if expression else []


def pddl_timing(expression):
    if isinstance(expression, list) and len(expression) >= 2:
        if expression[:2] == ["at", "start"]:
            return "start"
        if expression[:2] == ["at", "end"]:
            return "end"
        if expression[:2] == ["over", "all"]:
            return "over-all"
    return "untimed"


def pddl_forms(domain, problem):
    found = {"member-types=no", "quantifier=none"}
    for define in sexprs(domain):
        for part in define if isinstance(define, list) else []:
            if not (isinstance(part, list) and part and part[0] in (
                    ":durative-action", ":uncontrollable-durative-action")):
                continue
            keyed = {part[i]: part[i + 1] for i in range(len(part) - 1)
                     if isinstance(part[i], str) and part[i].startswith(":")}
            duration = keyed.get(":duration")
            if part[0] == ":uncontrollable-durative-action" or (
                    isinstance(duration, list) and duration and duration[0] == "and"):
                found.add("duration=interval")
            elif isinstance(duration, list) and len(duration) == 3 and \
                    isinstance(duration[2], list) and duration[2] and \
                    duration[2][0] not in ("/", "+", "-", "*"):
                found.add("duration=function")
            else:
                found.add("duration=fixed")
            for key in (":condition", ":effect"):
                for c in conjuncts(keyed.get(key, [])):
                    found.add(f"timing={pddl_timing(c)}")
    found.add("tils=none")
    metric = "none"
    for define in sexprs(problem):
        for part in define if isinstance(define, list) else []:
            if isinstance(part, list) and part and part[0] == ":init":
                if any(isinstance(x, list) and x and x[0] == "at" for x in part[1:]):
                    found.discard("tils=none")
                    found.add("tils=present")
            if isinstance(part, list) and part and part[0] == ":metric":
                metric = "minimize-makespan"
    found.add(f"metric={metric}")
    return found


def problem_features(problem, language, files, options):
    """The features of one problem: its language, constructs, the forms its
    written text holds, and the planner options drawn for it (a dict of
    category to value)."""
    features = {f"language={language}"}
    features |= {f"construct={c}" for c in problem.used}
    if "problem.anml" in files:
        with open(files["problem.anml"]) as f:
            found = anml_forms(f.read())
        if not any(category(x) == "quantifier" for x in found):
            found.add("quantifier=none")
        found.add("member-types=yes" if "member-types=yes" in found else "member-types=no")
        if "tils=present" not in found:
            found.add("tils=none")
    else:
        with open(files["domain.pddl"]) as d, open(files["problem.pddl"]) as p:
            found = pddl_forms(d.read(), p.read())
    features |= found
    features |= {f"{k}={v}" for k, v in options.items()}
    return sorted(features)


class FeatureTable:
    def __init__(self, constructs, languages, options):
        """`options` maps each option category drawn to its values."""
        self.constructs = list(constructs)
        self.languages = list(languages)
        self.options = dict(options)
        self.single = {}
        self.pairs = {}

    def add(self, problem, language, files, options):
        features = problem_features(problem, language, files, options)
        for f in features:
            self.single[f] = self.single.get(f, 0) + 1
        for i, a in enumerate(features):
            for b in features[i + 1:]:
                self.pairs[(a, b)] = self.pairs.get((a, b), 0) + 1
        return features

    def languages_of(self, feature):
        """The languages of the run that can write a feature."""
        kind, v = category(feature), value(feature)
        if kind == "language":
            return [v] if v in self.languages else []
        if kind == "construct":
            return [lang for lang in self.languages if writable(v, lang)]
        if kind in WRITTEN:
            return [lang for lang, needed in WRITTEN[kind].get(v, {}).items()
                    if lang in self.languages and
                    (needed is None or needed & set(self.constructs))]
        return list(self.languages)  # a planner option: any problem

    def features(self):
        every = [f"language={lang}" for lang in self.languages]
        every += [f"construct={c}" for c in self.constructs]
        for kind, values in WRITTEN.items():
            every += [f"{kind}={v}" for v in values]
        for kind, values in self.options.items():
            every += [f"{kind}={v}" for v in values]
        return sorted(f for f in every if self.languages_of(f))

    def together(self, a, b):
        ca, cb = category(a), category(b)
        if ca == cb and ca in SINGLE:
            return False
        for x, y in ((a, b), (b, a)):
            if category(x) == "construct" and value(x) in BRINGS:
                brought = BRINGS[value(x)].get(category(y))
                if brought is not None and value(y) not in brought:
                    return False
        return bool(set(self.languages_of(a)) & set(self.languages_of(b)))

    def allowed(self):
        """Every pair of features the run's constructs, languages and
        options allow, each as a sorted tuple."""
        features = self.features()
        return [(a, b) for i, a in enumerate(features) for b in features[i + 1:]
                if self.together(a, b)]

    def summary(self):
        allowed = self.allowed()
        gaps = [p for p in allowed if p not in self.pairs]
        return len(allowed), len(allowed) - len(gaps), gaps

    def outside(self):
        """The pairs met that the table does not allow: each a fault of the
        table's rule (or of the generator)."""
        allowed = set(self.allowed())
        return sorted(p for p in self.pairs if p not in allowed)

    def lines(self):
        """One line per category but the constructs (counted apart): each
        value with the problems that held it."""
        by_category = {}
        for f in self.features():
            if category(f) != "construct":
                by_category.setdefault(category(f), []).append(
                    f"{value(f)} {self.single.get(f, 0)}")
        return [f"{kind}: " + ", ".join(values) for kind, values in sorted(by_category.items())]

    def write(self, path, gaps):
        with open(path, "w") as f:
            f.write("# feature problems\n")
            for k in sorted(self.single):
                f.write(f"{k} {self.single[k]}\n")
            f.write("# pair problems\n")
            for (a, b) in sorted(self.pairs):
                f.write(f"{a} {b} {self.pairs[(a, b)]}\n")
            f.write("# gaps: pairs allowed and never met\n")
            for a, b in gaps:
                f.write(f"{a} {b}\n")


def option_values(ftp_settings, smt_bound):
    """The values each drawn planner option may take in a run."""
    values = {"ftp-heuristic": FTP_HEURISTICS, "ruzidoz-heuristic": RUZIDOZ_HEURISTICS,
              "smt-optimal": ["yes", "no"],
              "smt-bound": [str(b) for b in ([smt_bound] if smt_bound else SMT_BOUNDS)]}
    if ftp_settings == "one":
        values["ftp-option"] = FTP_OPTIONS
    return values


def draw_options(rng, problem, ftp_settings, smt_bound):
    """The planner options of one problem, drawn from `rng` (a generator of
    their own, so that the problems stay those of their seed)."""
    options = {"ftp-heuristic": problem.ftp_heuristic,
               "ruzidoz-heuristic": rng.choice(RUZIDOZ_HEURISTICS),
               "smt-optimal": rng.choice(["yes", "no"]),
               "smt-bound": str(smt_bound if smt_bound else rng.choice(SMT_BOUNDS))}
    if ftp_settings == "one":
        options["ftp-option"] = rng.choice(FTP_OPTIONS)
    return options
