#!/usr/bin/env python3
"""Writes the planner's option table as a Markdown file.

Usage: gen_option_table.py OPTIONS_CPP OPTIONS_HPP OUTPUT

OPTIONS_CPP holds the table of options (the rows of kOptions: name, field,
integer default, float default, text default, short letter, group, allowed
values, help text, and for a float option its range); OPTIONS_HPP holds the
record of typed fields, whose type fixes each option's type and so the setter
that accepts it. Both are read as text: the rows are brace lists of literals.
"""

import re
import sys

TOKEN = re.compile(r'''
    (?P<space>\s+|//[^\n]*)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<char>'(?:[^'\\]|\\.)*')
  | (?P<field>&O::\w+)
  | (?P<number>-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?)
  | (?P<word>\w+)
  | (?P<punct>[{},])
''', re.VERBOSE)

# Type of the field -> (the C setter that takes the option, what its value is).
SETTERS = {
    "bool": ("ruvex_env_set_boolean_option", "boolean"),
    "std::int64_t": ("ruvex_env_set_integer_option", "integer"),
    "double": ("ruvex_env_set_float_option", "float"),
    "std::string": ("ruvex_env_set_string_option", "string"),
    "std::vector<std::string>": ("ruvex_env_set_vector_string_option", "list of strings"),
}

ESCAPES = {"n": "\n", "t": "\t", '"': '"', "'": "'", "\\": "\\", "0": "\0"}


def unquote(literal):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), literal[1:-1])


def tokens(text, path):
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if m is None:
            sys.exit(f"{path}: cannot read the option table near {text[pos:pos + 40]!r}")
        pos = m.end()
        if m.lastgroup != "space":
            yield m.lastgroup, m.group()


def parse_list(toks, path):
    """One brace list (the opening brace already read): its items, with
    adjacent string literals joined as the compiler joins them."""
    items = []
    joins = False  # whether a string literal now continues the last item
    for kind, text in toks:
        if kind == "punct" and text == "}":
            return items
        if kind == "string" and joins:
            items[-1] += unquote(text)
            continue
        joins = kind == "string"
        if kind == "punct" and text == ",":
            continue
        if kind == "punct" and text == "{":
            items.append(parse_list(toks, path))
        elif kind == "string":
            items.append(unquote(text))
        elif kind == "char":
            items.append(unquote(text))
        elif kind == "field":
            items.append(("field", text[len("&O::"):]))
        elif kind == "number":
            items.append(float(text) if re.search(r"[.eE]", text) else int(text))
        elif kind == "word":
            items.append(None if text == "nullptr" else ("word", text))
    sys.exit(f"{path}: the option table ends inside a brace list")


def read_rows(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"kOptions\[\]\s*=\s*\{", text)
    if m is None:
        sys.exit(f"{path}: no kOptions table")
    rows = parse_list(tokens(text[m.end():], path), path)
    if not rows or not all(isinstance(r, list) for r in rows):
        sys.exit(f"{path}: the option table holds no rows")
    return rows


def read_field_types(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"struct PlannerOptions\s*\{(.*?)\};", text, re.S)
    if m is None:
        sys.exit(f"{path}: no PlannerOptions record")
    types = {}
    for line in m.group(1).splitlines():
        f = re.match(r"\s*(bool|std::int64_t|double|std::string|std::vector<std::string>)\s+(\w+)",
                     line)
        if f:
            types[f.group(2)] = f.group(1)
    return types


def number(x):
    if isinstance(x, float):
        if x == float("inf"):
            return "inf"
        return repr(x).rstrip("0").rstrip(".") if "." in repr(x) else repr(x)
    return str(x)


def cell(text):
    return text.replace("|", "\\|").replace("\n", " ")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    rows = read_rows(sys.argv[1])
    types = read_field_types(sys.argv[2])
    lines = [
        "# Planner options",
        "",
        "Generated at build time from the planner's option table; do not edit.",
        "",
        "Every option belongs to an environment and is set on it by name with the",
        "setter of the option's type. The Python module `_pyruvex` offers the setters",
        "under the same names, but the list setter as",
        "`_ruvex_env_set_vector_string_option(env, name, values, len(values))`.",
        "The planner understands no value of a string or list option outside its",
        "allowed values.",
        "",
        "| Option | Setter (type) | Default | Allowed values | Meaning |",
        "| --- | --- | --- | --- | --- |",
    ]
    seen = set()
    for row in rows:
        if len(row) not in (9, 11):
            sys.exit(f"{sys.argv[1]}: a row of {len(row)} items: {row}")
        name, field, int_default, float_default, text_default, _, _, allowed, help_text = row[:9]
        if not isinstance(field, tuple) or field[1] not in types:
            sys.exit(f"{sys.argv[1]}: option {name} names no field of PlannerOptions")
        if name in seen:
            sys.exit(f"{sys.argv[1]}: option {name} twice")
        seen.add(name)
        ftype = types[field[1]]
        setter, what = SETTERS[ftype]
        allowed_text = ", ".join(f"`{a}`" for a in allowed)
        if ftype == "bool":
            default = "`0`"
            allowed_text = "`0`, `1`"
        elif ftype == "std::int64_t":
            default = f"`{int_default}`"
            allowed_text = "any integer"
        elif ftype == "double":
            default = f"`{number(float_default)}`"
            if len(row) == 11:
                allowed_text = f"{number(row[9])} to {number(row[10])}"
        elif ftype == "std::string":
            default = f'`"{text_default}"`' if text_default else "empty"
        else:
            default = f'`["{text_default}"]`' if text_default is not None else "`[]`"
        if ftype == "std::vector<std::string>" and allowed:
            allowed_text = "each of " + allowed_text
        lines.append(f"| `{name}` | `{setter}` ({what}) | {cell(default)} | "
                     f"{cell(allowed_text) or 'any'} | {cell(help_text)} |")
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
