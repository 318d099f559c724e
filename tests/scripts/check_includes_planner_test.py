#!/usr/bin/env python3
"""The planner's declared stack catches an include that points up it.

Builds small trees beside each other in a temporary root and runs the
include check on them: the foundation may be included from every floor,
while an include of the C functions from below them, or of a higher folder,
fails; the environment's constructor, which builds the factories, sits above
the model.
"""
import tempfile

from include_tree import run_check, write


def run(files):
    """`files` maps a path to its includes, or to its includes and the text
    that follows them."""
    with tempfile.TemporaryDirectory() as root:
        for path, content in files.items():
            includes, body = content if isinstance(content, tuple) else (content, "")
            write(root, path, "".join(f'#include "{target}"\n' for target in includes) + body)
        done = run_check(root, "planner")
        return done.returncode, done.stdout


def expect(files, code, lines=()):
    got_code, out = run(files)
    assert got_code == code, (files, out)
    for line in lines:
        assert line in out, (line, out)


def main():
    # Every floor may include the foundation; the environment's constructor
    # builds the model factory and the type checker, the C functions include
    # anything.
    expect({
        "planner/foundation/environment.hpp": (["planner/foundation/configuration.hpp"],
                                               "class Environment {\n  Environment();\n};\n"),
        "planner/semantics/environment.cpp": (["planner/foundation/environment.hpp",
                                               "planner/model/model_factory.hpp",
                                               "planner/semantics/type_checker.hpp"],
                                              "Environment::Environment() {}\n"),
        "planner/capi/capi_problems.cpp": ["planner/temporal/ftp_planner.hpp"],
        "planner/expressions/node.hpp": ["planner/foundation/environment.hpp",
                                         "planner/foundation/errors.hpp"],
        "planner/temporal/ftp_planner.hpp": ["planner/classical/hadd.hpp"],
    }, 0)
    # The C functions, a higher folder, and the model or the type checker from
    # the foundation or the expressions.
    expect({
        "planner/expressions/node.hpp": ["planner/capi/capi_internal.hpp"],
        "planner/classical/hadd.hpp": ["planner/temporal/ftp_planner.hpp"],
        "planner/foundation/environment.cpp": ["planner/model/model_factory.hpp"],
        "planner/expressions/expression_factory.cpp": ["planner/model/expression_printer.hpp",
                                                       "planner/semantics/type_checker.hpp"],
        # Plans sit below the transformations that map them: nothing in the
        # folder holds a chain or runs the compilers' steps.
        "planner/plans/planner.hpp": ["planner/transformations/transformation_chain.hpp"],
        "planner/plans/validator.cpp": ["planner/compilers/chain_steps.hpp"],
    }, 1, [
        "planner/expressions/node.hpp:1: includes planner/capi/capi_internal.hpp: "
        "'capi' sits above 'expressions'",
        "planner/classical/hadd.hpp:1: includes planner/temporal/ftp_planner.hpp: "
        "'temporal' sits above 'classical'",
        "planner/foundation/environment.cpp:1: includes planner/model/model_factory.hpp: "
        "'model' sits above 'foundation'",
        "planner/expressions/expression_factory.cpp:1: includes "
        "planner/model/expression_printer.hpp: 'model' sits above 'expressions'",
        "planner/expressions/expression_factory.cpp:2: includes "
        "planner/semantics/type_checker.hpp: 'semantics' sits above 'expressions'",
        "planner/plans/planner.hpp:1: includes planner/transformations/transformation_chain.hpp: "
        "'transformations' sits above 'plans'",
        "planner/plans/validator.cpp:1: includes planner/compilers/chain_steps.hpp: "
        "'compilers' sits above 'plans'",
        "7 offence(s) against the declared stack",
    ])
    print("the planner's stack check holds")


if __name__ == "__main__":
    main()
