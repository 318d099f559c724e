#!/usr/bin/env python3
"""Keeps each library's folders a strict stack.

  check_includes.py [--root DIR] SIDE [SIDE ...]

Reads every `#include "..."` line of the source files under ROOT/SIDE and
fails (exit 1, one line per offence) on an include that reaches a folder
higher up the side's declared stack, or a folder the stack does not declare.
A stack is the list of the side's folders, bottom first; a folder may include
itself and any folder declared before it, nothing else. Every file counts on
its folder's floor.

The stack alone would let two folders call each other: a header low with the
source that defines its functions higher up (the source includes downwards,
while every floor between that includes the header calls upwards). So a
function is defined in the folder of the header that declares it. The check
sees a source define what a header of another folder declares where

- a line of the source starts the definition `Class::member(` of a class that
  the header declares and no header of the source's own folder does; or
- the source is named after the header (`name.cpp` and `name.hpp`) and a line
  of it starts the definition of a function that the header names, or of a
  member of a class the header declares.

Constructors and destructors are exempt: building an object is its owner's
business, and its owners may sit above its header's floor when its parts
do (the planner's environment, read by every floor, builds the factories
and the type checker above the foundation).
"""
import argparse
import os
import re
import sys

# Bottom first. Adding a theory solver means adding its folder here, below
# the theory manager that reaches it through the theory table.
STACKS = {
    "solver": [
        "base",            # numbers (exact, floating-point, delta-rational), options, logger, hash tables
        "terms",           # terms, sorts, symbols; the literal, equality and solver words; the AIG
        "proofs",          # proof nodes every engine shares, exported proof records
        "simplification",  # construction-time simplifier, normaliser, rewrite stack
        "preprocessing",   # formula preprocessing down to clauses
        "dpll",            # the SAT engine, its clause sink and proof simplifier
        "classifiers",     # interpolation groups and their A/B classifiers
        "objectives",      # objectives and their searches, which the theory solvers feed
        "euf",             # theory solvers, each below the manager
        "la",
        "arrays",
        "bv",
        "fp",
        "na",
        "theory",          # theory manager, theory table, model store
        "refutations",     # unsat cores, interpolants and proof export
        "opt",             # optimising engines
        "smtlib",          # readers, printers, tracers
        "api",             # the environment and the C interface
    ],
    "planner": [
        "foundation",       # environment, configuration, options, log, version, errors
        "expressions",      # the expression DAG and its walkers
        "model",            # problems and their parts; expression and ANML printers
        "semantics",        # type checker, simplifier; the environment's constructor
        "plans",            # plans, search states, temporal networks
        "transformations",  # transformers, which map plans back; the planner base
        "compilers",        # feature and temporal-structure compilers, chains; the validator
        "languages",        # readers and writers (writers run compiler chains)
        "classical",        # classical search and its heuristics
        "temporal",         # forward temporal search and the simulator
        "smt",              # SMT-based planning
        "capi",             # the C functions
    ],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".hpp", ".cpp", ".h", ".c", ".hpp.in", ".y", ".l")
HEADERS = (".hpp", ".h", ".hpp.in")
# A line that starts a definition of `Class::member(`, at the start of the
# line as every definition of the tree is written.
MEMBER_DEFINITION = re.compile(r"^(?:[\w:<>,]+[\w>*&]\s+)*[*&]*(\w+)::(~?\w+)\s*\(")
# A line that starts the definition of a function outside a class: the name
# before its parameter list (an operator with its symbol).
FREE_DEFINITION = re.compile(
    r"^(?!(?:namespace|using|template|class|struct|enum|union|typedef|static_assert|extern)\b)"
    r"[A-Za-z_][^(;]*?\b(operator\s*[^\s(]+|\w+)\s*\(")
CLASS_DECLARATION = re.compile(r"^\s*(?:class|struct)\s+(?:\[\[\w+\]\]\s+)?(\w+)\b[^;]*$", re.M)


def stem_of(name):
    for ext in SOURCES:
        if name.endswith(ext):
            return name[: -len(ext)]
    return name


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def folder_of(side, path):
    """The folder of an include target `side/folder/file`, or None when the
    target is outside the side."""
    parts = path.split("/")
    if len(parts) < 3 or parts[0] != side:
        return None
    return parts[1]


class Tree:
    """The side's headers, read once: the classes each declares."""

    def __init__(self, root, side):
        self.root = root
        self.side = side
        self.classes = {}
        self.folders = {}

    def declared(self, include):
        if include not in self.classes:
            path = os.path.join(self.root, include)
            text = read(path) if os.path.isfile(path) else ""
            self.classes[include] = set(CLASS_DECLARATION.findall(text))
        return self.classes[include]

    def folder_classes(self, folder):
        if folder not in self.folders:
            where = os.path.join(self.root, self.side, folder)
            names = set()
            for name in os.listdir(where):
                if name.endswith(HEADERS):
                    names |= self.declared(f"{self.side}/{folder}/{name}")
            self.folders[folder] = names
        return self.folders[folder]


def split_definitions(tree, folder, name, text, includes):
    """Offences of a source that defines what a header of another folder
    declares."""
    side = tree.side
    if not name.endswith(SOURCES) or name.endswith(HEADERS):
        return []
    stem = stem_of(name)
    own = tree.folder_classes(folder)
    lines = text.splitlines()
    members = [m.groups() for m in map(MEMBER_DEFINITION.match, lines) if m]
    free = [m.group(1) for line in lines if not MEMBER_DEFINITION.match(line)
            for m in [FREE_DEFINITION.match(line)] if m]
    offences = []
    for include in includes:
        target = folder_of(side, include)
        if target is None or target == folder or not include.endswith(HEADERS):
            continue
        classes = tree.declared(include)
        paired = stem == stem_of(include.split("/")[-1])
        # Building the header's objects (constructors and destructors) is
        # no call back up; every other definition is.
        up = [f"{c}::{m}" for c, m in members
              if c in classes and (paired or c not in own) and m not in (c, "~" + c)]
        path = os.path.join(tree.root, include)
        if paired and os.path.isfile(path):
            header = read(path)
            up += [f for f in free if re.search(r"(?<!\w)" + re.escape(f) + r"\s*\(", header)]
        if up:
            offences.append(f"{side}/{folder}/{name}: defines what {include} declares "
                            f"({', '.join(sorted(set(up)))}): a function is defined in its "
                            f"header's folder '{target}'")
    return offences


def check(root, side):
    floors = STACKS[side]
    rank = {name: i for i, name in enumerate(floors)}
    tree = Tree(root, side)
    offences = []
    base = os.path.join(root, side)
    for folder in sorted(os.listdir(base)):
        where = os.path.join(base, folder)
        if not os.path.isdir(where):
            continue
        if folder not in rank:
            for name in sorted(os.listdir(where)):
                if name.endswith(SOURCES):
                    offences.append(f"{side}/{folder}/{name}: folder '{folder}' is not on the {side} stack")
            continue
        for name in sorted(os.listdir(where)):
            if not name.endswith(SOURCES):
                continue
            text = read(os.path.join(where, name))
            includes = []
            for number, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                includes.append(m.group(1))
                target = folder_of(side, m.group(1))
                if target is None or target == folder:
                    continue
                if target not in rank:
                    offences.append(f"{side}/{folder}/{name}:{number}: includes {m.group(1)}, "
                                    f"whose folder is not on the {side} stack")
                elif rank[target] > rank[folder]:
                    offences.append(f"{side}/{folder}/{name}:{number}: includes {m.group(1)}: "
                                    f"'{target}' sits above '{folder}'")
            offences += split_definitions(tree, folder, name, text, includes)
    return offences


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("sides", nargs="+", choices=sorted(STACKS))
    args = parser.parse_args()
    offences = []
    for side in args.sides:
        offences += check(args.root, side)
    for line in offences:
        print(line)
    if offences:
        print(f"{len(offences)} offence(s) against the declared stack")
        return 1
    print("includes follow the declared stack: " + ", ".join(args.sides))
    return 0


if __name__ == "__main__":
    sys.exit(main())
