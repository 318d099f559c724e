"""The feature table of a run: each problem's language, the constructs it
used and the FTP heuristic drawn for it, and how often each pair of them met.

A pair is allowed where the generator can make a problem holding both: two
constructs (or a construct and a language) one language can write, and any
of them beside any heuristic. An allowed pair no problem met is a gap: a
corner of the problem space the run did not test."""

from .generator import ANML_ONLY, FTP_HEURISTICS, PDDL_ONLY

LANGUAGES = ["anml", "pddl"]


def category(feature):
    return feature.split("=", 1)[0]


def writable(construct, language):
    if language == "anml":
        return construct not in PDDL_ONLY
    return construct not in ANML_ONLY


def problem_features(problem, language):
    features = {f"language={language}", f"ftp-heuristic={problem.ftp_heuristic}"}
    features |= {f"construct={c}" for c in problem.used}
    return sorted(features)


class FeatureTable:
    def __init__(self, constructs, languages):
        self.constructs = list(constructs)
        self.languages = list(languages)
        self.single = {}
        self.pairs = {}

    def add(self, problem, language):
        features = problem_features(problem, language)
        for f in features:
            self.single[f] = self.single.get(f, 0) + 1
        for i, a in enumerate(features):
            for b in features[i + 1:]:
                if category(a) != category(b) or category(a) == "construct":
                    self.pairs[(a, b)] = self.pairs.get((a, b), 0) + 1

    def allowed(self):
        """Every pair of features the run's constructs and languages allow,
        each as a sorted tuple."""
        features = ([f"language={lang}" for lang in self.languages]
                    + [f"ftp-heuristic={h}" for h in FTP_HEURISTICS]
                    + [f"construct={c}" for c in self.constructs])
        features.sort()

        def together(a, b):
            ca, cb = category(a), category(b)
            if ca == cb and ca != "construct":
                return False
            constructs = [x.split("=", 1)[1] for x in (a, b) if category(x) == "construct"]
            languages = ([a.split("=", 1)[1]] if ca == "language" else
                         [b.split("=", 1)[1]] if cb == "language" else self.languages)
            return any(all(writable(c, lang) for c in constructs) for lang in languages)

        return [(a, b) for i, a in enumerate(features) for b in features[i + 1:] if together(a, b)]

    def summary(self):
        allowed = self.allowed()
        gaps = [p for p in allowed if p not in self.pairs]
        return len(allowed), len(allowed) - len(gaps), gaps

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
