#!/usr/bin/env python3
"""Keeps each library's folders a strict stack.

  check_includes.py [--root DIR] SIDE [SIDE ...]

Reads every `#include "..."` line of the source files under ROOT/SIDE and
fails (exit 1, one line per offence) on an include that reaches a folder
higher up the side's declared stack, or a folder the stack does not declare.
A folder may include itself and any folder declared before it; nothing else.

A stack lists folders from the bottom up (a floor may also be a name that no
folder has, holding placed files only). A few files sit on another floor than
their folder: they are declared on their own, by path without the extension
(header and source together) or with it (that file alone, which wins over
the path without the extension), and count as that floor wherever they are
included from.
"""
import argparse
import os
import re
import sys

# Bottom first. Adding a theory solver means adding its folder here, below
# the theory manager that reaches it through the theory table.
STACKS = {
    "solver": {
        "floors": [
            "base",            # numbers, options, logger, exceptions, hash tables, pools
            "terms",           # terms, sorts, symbols; the literal, equality and solver words
            "proofs",          # proof nodes every engine shares
            "simplification",  # construction-time simplifier, normaliser, rewrite stack
            "preprocessing",   # formula preprocessing down to clauses
            "dpll",            # the SAT engine
            "euf",             # theory solvers, each below the manager
            "la",
            "arrays",
            "bv",
            "fp",
            "na",
            "theory",          # theory manager, theory table, model store
            "opt",             # objective search and optimising engines
            "smtlib",          # readers, printers, tracers
            "api",             # the environment and the C interface
        ],
        # The and-inverter graph manager needs only the hash table; the
        # AIG-based Boolean simplification of preprocessing builds on it.
        "placed": {
            "bv/aig_manager": "terms",
            # The proof export reads the SAT engine's clauses and atoms and
            # asks the theory manager for justifications; its header stays
            # low so that every theory solver can build records.
            "proofs/externalproof.cpp": "theory",
            # The SAT literal is a word that proof rewriting shares with the
            # engine; the proof simplifier reads the engine's proof nodes and
            # the engine runs it before handing its refutation out.
            "dpll/literals": "terms",
            "proofs/proof_simplifier": "dpll",
            # The unsat-core store reads the SAT engine's clauses, proofs and
            # final conflict, and is fed by the environment.
            "proofs/unsatcore": "dpll",
            "proofs/classifier": "dpll",
            "proofs/tclassifier": "dpll",
            "proofs/classifier_sink": "dpll",
            "proofs/interpolator": "theory",
            "proofs/eqitpmap": "dpll",
            "proofs/ielocalproofbuilder": "dpll",
            "proofs/eqsubstinterpolator": "euf",
            # The integer road of bit-vector interpolation runs whole
            # solvers over its encoding and for its bit-level check.
            "bv/bv_lia_interpolator.cpp": "api",
            # The simplex and the integer solver improve the active objective
            # themselves: the search interfaces they call, and the records
            # those interfaces hold, sit on the arithmetic floor; the searches'
            # implementations stay with the optimising engines.
            "opt/objective": "la",
            "opt/opt_search_stats": "la",
            "opt/opt_search.hpp": "la",
            "opt/la_opt_search.hpp": "la",
            # The bit-vector solvers steer their branching for this search.
            "opt/bv_opt_search.hpp": "bv",
        },
    },
    "planner": {
        "floors": [
            "foundation",       # environment, configuration, options, log, version, errors
            "expressions",      # the expression DAG, walkers, printer
            "model",            # problems and their parts
            "plans",            # plans, search states, temporal networks
            "transformations",  # transformers, which map plans back; the planner base
            "compilers",        # feature and temporal-structure compilers, chains; the validator
            "languages",        # readers and writers (writers run compiler chains)
            "classical",        # classical search and its heuristics
            "temporal",         # forward temporal search and the simulator
            "smt",              # SMT-based planning
            "capi",             # the C functions
        ],
        "placed": {
            # The planner's foundation lives in capi beside the C functions
            # but sits below everything. The environment's source makes the
            # factories it owns, so it sits on the model floor.
            "capi/configuration": "foundation",
            "capi/env_object": "foundation",
            "capi/environment": "foundation",
            "capi/environment.cpp": "model",
            "capi/log": "foundation",
            "capi/planner_options": "foundation",
            "capi/version": "foundation",
            # The planner's errors are thrown from every floor.
            "expressions/errors": "foundation",
            # Printing, simplifying and typing an expression read the model
            # objects that its payloads name.
            "expressions/expression_printer.cpp": "model",
            "expressions/simplifier.cpp": "model",
            "expressions/type_checker": "model",
        },
    },
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".hpp", ".cpp", ".h", ".c", ".hpp.in", ".y", ".l")


def floor_of(side, stack, path):
    """The floor of an include target `side/folder/file`, or None when the
    target is outside the side."""
    parts = path.split("/")
    if len(parts) < 3 or parts[0] != side:
        return None
    name = "/".join(parts[1:])
    if name in stack["placed"]:
        return stack["placed"][name]
    stem = name
    for ext in SOURCES:
        if stem.endswith(ext):
            stem = stem[: -len(ext)]
            break
    return stack["placed"].get(stem, parts[1])


def check(root, side):
    stack = STACKS[side]
    rank = {name: i for i, name in enumerate(stack["floors"])}
    offences = []
    base = os.path.join(root, side)
    for folder in sorted(os.listdir(base)):
        where = os.path.join(base, folder)
        if not os.path.isdir(where):
            continue
        for name in sorted(os.listdir(where)):
            if not name.endswith(SOURCES):
                continue
            own = floor_of(side, stack, f"{side}/{folder}/{name}")
            if own not in rank:
                offences.append(f"{side}/{folder}/{name}: folder '{folder}' is not on the {side} stack")
                continue
            with open(os.path.join(where, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = floor_of(side, stack, m.group(1))
                    if target is None or target == own:
                        continue
                    if target not in rank:
                        offences.append(f"{side}/{folder}/{name}:{number}: includes {m.group(1)}, "
                                        f"whose folder is not on the {side} stack")
                    elif rank[target] > rank[own]:
                        offences.append(f"{side}/{folder}/{name}:{number}: includes {m.group(1)}: "
                                        f"'{target}' sits above '{own}'")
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
        print(f"{len(offences)} include(s) point up the declared stack")
        return 1
    print("includes follow the declared stack: " + ", ".join(args.sides))
    return 0


if __name__ == "__main__":
    sys.exit(main())
