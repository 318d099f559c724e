#!/usr/bin/env python3
"""Generates the method wrappers of the `_pyruvex` module from its signature table.

Usage: gen_wrappers.py SIGNATURES HEADER BRIDGES OUTPUT

Each wrapper runs the frame of the runtime (runtime.hpp): parse the positional
arguments, convert them in order, clear the last error, call one C function,
raise on a pending error message, convert the result. The table says, per
method, which C function it calls and the kind of every parameter and of the
result; every message text is produced here once and stored whole in the
generated code.

The handle types come from their list in the C header (HEADER, the rows
`X(name, kind, destroy)` of RUVEX_HANDLE_TYPES): every type but the reserved
ones gets the five proxy methods, in the order of the list, ahead of the
table's functions; a proxy's delete method releases the proxy's record, and
the runtime destroys the handle when the record has no other user.

Lifetimes: a wrapper with handle arguments holds their records for the call
and finds the call's environment (the environment argument, else the first
argument's environment); every handle result refers to that environment's
record, and an iterator result also to the record of the first handle
argument, the object it walks. So no proxy outlives what its handle needs.

Every method also gets its documentation here: a text signature (so that
`inspect.signature` reads the parameters) and a text naming the C function it
calls, the kind of every parameter and of the result. Parameter names come
from the table where a parameter carries one ('@NAME'), else from the
prototype of the called function in HEADER or BRIDGES (the error tests, which
the handle list declares through a macro, take the macro's parameter name).

Table lines (blank lines and lines starting with '#' are ignored):

  fn NAME CFUNC RESULT [: PARAM ...]
                             a wrapper NAME calling CFUNC ('=' for NAME)
  hand NAME CFUNC RESULT [: PARAM ...]
                             a method written by hand (bridges.cpp, runtime.cpp)
                             that calls CFUNC: only its documentation is made
                             here, as the macro PYRUVEX_DOC_<NAME>

RESULT: void, int, uint, long, double, btext (borrowed const char*),
otext (owned char*), h:SHORT (a handle), floats (a malloc'ed float array read
as a list as long as the last size parameter says).
PARAM:  h:SHORT (handle by value), text, int, uint, long, size, float, double,
        texts (list of str as const char**), seq:SHORT (sequence of handles),
        out (long* out-parameter), data (void* user data),
        fnptr:heuristic, fnptr:simeffect, fvarr (one function value as an array);
        in hand rows also callable:heuristic, callable:simeffect, callable:any
        (a Python callable), and the result kind instancemethod.
A parameter may end in '=DEFAULT' to make it optional (all later ones too; an
omitted sequence is written '=omitted' and may also be passed as None), an
integer parameter may end in '#' when it counts the array before it ('##'
counts the two arrays before it), and any parameter may end in '@NAME' to
name it.
"""

import keyword
import os
import re
import sys

CALLBACKS = {
    "heuristic": ("pyrt::T_heuristic_callback",
                  "double (*)(ruvex_classical_state,ruvex_interpretation,void *)",
                  "double (*)(ruvex_classical_state, ruvex_interpretation, void *)"),
    "simeffect": ("pyrt::T_simulated_effect_callback",
                  "void (*)(ruvex_classical_state,ruvex_interpretation,ruvex_vector_expr,"
                  "ruvex_vector_expr,void *)",
                  "void (*)(ruvex_classical_state, ruvex_interpretation, ruvex_vector_expr, "
                  "ruvex_vector_expr, void *)"),
}

SCALARS = {
    "int": ("int", "int", "to_int"),
    "uint": ("unsigned int", "unsigned int", "to_uint"),
    "long": ("long", "long", "to_long"),
    "size": ("size_t", "size_t", "to_size"),
    "float": ("float", "float", "to_float"),
    "double": ("double", "double", "to_double"),
}


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def message(method, index, type_text):
    return c_string(f"in method '{method}', argument {index} of type '{type_text}'")


class Param:
    def __init__(self, text):
        self.default = None
        self.name = None
        if "@" in text:
            text, self.name = text.rsplit("@", 1)
        if "=" in text:
            text, self.default = text.split("=", 1)
        self.counts = 0
        while text.endswith("#"):
            self.counts += 1
            text = text[:-1]
        self.kind, _, self.arg = text.partition(":")


def parse_handles(path):
    """The (name, kind, destroy) rows of RUVEX_HANDLE_TYPES, in order."""
    rows, inside = [], False
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if line.startswith("#define RUVEX_HANDLE_TYPES(X)"):
                inside = True
                continue
            if not inside:
                continue
            m = re.match(r"X\(\s*(\w+)\s*,\s*(\w+)\s*,\s*([\w-]+)\s*\)", line)
            if m:
                rows.append(m.groups())
            if not line.endswith("\\"):
                break
    if not rows:
        sys.exit(f"{path}: no handle types found")
    return rows


def parse(path):
    fns = []
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            if words[0] in ("fn", "hand"):
                name, cfunc, result = words[1], words[2], words[3]
                params = []
                if len(words) > 4:
                    if words[4] != ":":
                        sys.exit(f"{path}:{lineno}: expected ':'")
                    params = [Param(w) for w in words[5:]]
                fns.append((words[0], name, name if cfunc == "=" else cfunc, result, params))
            else:
                sys.exit(f"{path}:{lineno}: unknown entry {words[0]}")
    return fns


# --- documentation ------------------------------------------------------------

PARAM_TEXT = {
    "text": "str",
    "int": "int (C int)",
    "uint": "int (C unsigned int)",
    "long": "int (C long)",
    "size": "int (C size_t)",
    "float": "float (C float)",
    "double": "float (C double)",
    "texts": "list of str",
    "data": "user data handed to the callback: a proxy object or None",
    "fvarr": "ruvex_function_value handle, or None for no value",
    "fnptr:heuristic": "C function of type ruvex_heuristic_callback (a proxy), or None",
    "fnptr:simeffect": "C function of type ruvex_simulated_effect_callback (a proxy), or None",
    "callable:heuristic": "Python callable f(state, interpretation) returning the state's "
                          "heuristic value as a float",
    "callable:simeffect": "Python callable f(state, interpretation, inputs, values) that "
                          "appends one value expression per fluent to values",
    "callable:any": "any Python callable",
}

RESULT_TEXT = {
    "void": "None",
    "int": "int",
    "uint": "int",
    "long": "int",
    "double": "float",
    "btext": "str, or None for a null text",
    "otext": "str, or None for a null text",
    "instancemethod": "an instance method that calls the callable",
}


def parse_prototypes(paths):
    """The parameter names of every function the headers declare, and the
    header's file name, by function name."""
    protos = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        header = os.path.basename(path)
        # A function pointer typedef never matches: its name is followed by ')'.
        for m in re.finditer(r"(\w+)\s*\(([^()]*)\)\s*;", text):
            params = [p.strip() for p in m.group(2).split(",")]
            names = [] if params in (["void"], [""]) else [re.findall(r"\w+", p)[-1]
                                                          for p in params]
            protos.setdefault(m.group(1), (names, header))
    return protos


def param_names(name, cfunc, params, protos):
    """The name of every parameter, by the table or by the C prototype."""
    proto = protos.get(cfunc)
    if proto is None and cfunc.endswith("_is_error"):
        # The handle list declares its error tests through one macro, whose
        # prototype reads ruvex_##name##_is_error(...).
        proto = protos.get("_is_error")
    names = []
    for i, p in enumerate(params):
        if p.name is not None:
            names.append(p.name)
        elif proto is not None and len(proto[0]) == len(params):
            names.append(proto[0][i])
        else:
            sys.exit(f"{name}: no prototype of {cfunc} with {len(params)} parameters "
                     "names its parameters; name them in the table")
    for i, n in enumerate(names):
        if keyword.iskeyword(n):
            names[i] = n + "_"
    if len(set(names)) != len(names):
        sys.exit(f"{name}: two parameters named alike: {names}")
    return names, (proto[1] if proto is not None else None)


def kind_text(p):
    if p.kind == "h":
        return f"ruvex_{p.arg} handle"
    if p.kind == "seq":
        return f"sequence of ruvex_{p.arg} handles"
    key = f"{p.kind}:{p.arg}" if p.arg else p.kind
    if key not in PARAM_TEXT:
        sys.exit(f"no description of the parameter kind {key}")
    return PARAM_TEXT[key]


def make_doc(kind, name, cfunc, result, params, protos):
    """The docstring: the text signature CPython reads, then the C function
    called, the parameters and the result."""
    names, header = param_names(name, cfunc, params, protos)
    shown, lines, outs, arrays = [], [], [], []
    for p, n in zip(params, names):
        if p.kind == "out":
            outs.append(n)
            continue
        text = kind_text(p)
        if p.counts:
            counted = " and ".join(arrays[-p.counts:])
            text = f"{text}: how many elements of {counted} to pass (at most their length)"
        if p.kind in ("texts", "seq", "fvarr"):
            arrays.append(n)
        if p.default is not None:
            default = "None" if p.default == "omitted" else p.default
            shown.append(f"{n}={default}")
            text += f"; optional, default {default}"
        else:
            shown.append(n)
        lines.append(f"  {n}: {text}")
    signature = ", ".join(shown + ["/"] if shown else [])
    c_args = ", ".join(("&" + n) if p.kind == "out" else n for p, n in zip(params, names))
    where = f" of {header}" if header else ""
    doc = [f"{name}({signature})", "--", "",
           f"Calls {cfunc}({c_args}){where}."]
    if lines:
        doc += ["", "Parameters:"] + lines
    if result.startswith("h:"):
        returns = f"ruvex_{result[2:]} handle"
    elif result == "floats":
        sizes = [n for p, n in zip(params, names) if p.kind == "size"]
        returns = f"list of float, as long as {sizes[-1]} says"
    elif result in RESULT_TEXT:
        returns = RESULT_TEXT[result]
    else:
        sys.exit(f"no description of the result kind {result} in {name}")
    if outs:
        returns = (f"list [result, {', '.join(outs)}]: the C result ({returns}), then what "
                   f"the C function stored in {', '.join(outs)}")
    doc += ["", f"Returns {returns}."]
    if result != "instancemethod":
        doc.append("An error the planner reports raises pyruvex.RuvexError with its message.")
    return "\n".join(doc)


def proxy_docs(short):
    """The docstrings of the five proxy methods of one handle type."""
    t = f"ruvex_{short}"
    return {
        f"{t}_repr_set": f"{t}_repr_set(handle, address, /)\n--\n\n"
                         f"Stores address (a proxy object, or None) as the repr field of the "
                         f"{t} handle record.\n\nReturns None.",
        f"{t}_repr_get": f"{t}_repr_get(handle, /)\n--\n\n"
                         f"The repr field of the {t} handle record.\n\nReturns an untyped "
                         "proxy object, or None for a null handle.",
        f"new_{t}": f"new_{t}()\n--\n\nA new {t} handle record whose repr is null (an error "
                    "handle).\n\nReturns a proxy object.",
        f"delete_{t}": f"delete_{t}(handle, /)\n--\n\nReleases this proxy's hold on a {t} "
                       "handle: the handle is destroyed when nothing else holds it, and the "
                       "proxy is refused afterwards.\n\nReturns None.",
        f"{t}_swigregister": f"{t}_swigregister(cls, /)\n--\n\nRegisters the Python class "
                             f"whose instances wrap {t} handles: a class whose instances can "
                             "hold the attribute 'this' and whose __swig_destroy__ is "
                             f"delete_{t}. Anything else raises TypeError."
                             "\n\nReturns None.",
    }


def gen_proxy(short, out):
    t = f"ruvex_{short}"
    idx = f"pyrt::T_{short}"
    out.append(f"""static PyObject *w_{t}_repr_set(PyObject *, PyObject *args) {{
  return pyrt::proxy_repr_set(args, {idx}, "OO:{t}_repr_set", {message(t + '_repr_set', 1, t + ' *')}, {message(t + '_repr_set', 2, 'void *')});
}}
static PyObject *w_{t}_repr_get(PyObject *, PyObject *args) {{
  return pyrt::proxy_repr_get(args, {idx}, "O:{t}_repr_get", {message(t + '_repr_get', 1, t + ' *')});
}}
static PyObject *w_new_{t}(PyObject *, PyObject *args) {{
  if (!PyArg_ParseTuple(args, ":new_{t}")) return nullptr;
  return pyrt::proxy_new({idx});
}}
static PyObject *w_delete_{t}(PyObject *, PyObject *args) {{
  return pyrt::proxy_delete(args, {idx}, "O:delete_{t}", {message('delete_' + t, 1, t + ' *')});
}}
static PyObject *w_{t}_swigregister(PyObject *, PyObject *args) {{
  return pyrt::proxy_register(args, {idx}, "{t}_swigregister", w_delete_{t});
}}""")
    return [f"{t}_repr_set", f"{t}_repr_get", f"new_{t}", f"delete_{t}", f"{t}_swigregister"]


def gen_fn(name, cfunc, result, params, pnames, kinds, out):
    body = []
    pyargs = [p for p in params if p.kind != "out"]
    required = [p for p in pyargs if p.default is None]
    fmt = "O" * len(required)
    if len(required) < len(pyargs):
        fmt += "|" + "O" * (len(pyargs) - len(required))
    fmt += ":" + name
    names = [f"a{i}" for i in range(len(pyargs))]
    if names:
        body.append("  PyObject " + ", ".join(
            f"*{n} = nullptr" for n in names) + ";")
    refs = "".join(f", &{n}" for n in names)
    body.append(f'  if (!PyArg_ParseTuple(args, "{fmt}"{refs})) return nullptr;')

    call_args, outs = [], []
    array_lengths = []  # expressions giving the lengths of the arrays seen so far
    handles = [p for p in params if p.kind in ("h", "fvarr")]
    walked = None  # the record an iterator result walks: the first handle argument's
    has_call = bool(handles) or any(p.kind == "seq" for p in params)
    if has_call:
        body.append("  pyrt::Call call;")
    if len(handles) > 0:
        body.append(f"  static_assert({len(handles)} <= pyrt::Call::kMaxHandles);")
    n = 0
    for i, p in enumerate(params):
        if p.kind == "out":
            v = f"o{i}"
            body.append(f"  long {v} = 0;")
            call_args.append(f"&{v}")
            outs.append(v)
            continue
        a = names[n]
        n += 1
        v = f"c{i}"
        optional = p.default is not None
        if p.kind == "h":
            t = f"ruvex_{p.arg}"
            k = f"k{i}"
            is_env = "true" if kinds[p.arg] == "ENVIRONMENT" else "false"
            body.append(f"  pyrt::Record *{k} = nullptr;")
            body.append(f"  if (!pyrt::to_handle({a}, pyrt::T_{p.arg}, &{k}, "
                        f"{message(name, n, t)})) return nullptr;")
            body.append(f"  call.take({k}, {is_env});")
            body.append(f"  {t} {v}{{{k}->repr}};")
            call_args.append(v)
            if walked is None:
                walked = k
        elif p.kind == "text":
            # Every text parameter of the C interface needs a text: None is
            # refused here, naming the parameter.
            none = c_string(f"None given for the text '{pnames[i]}' in method '{name}', "
                            f"argument {n} of type 'char const *'")
            body.append(f"  pyrt::Text {v};")
            body.append(f"  if (!pyrt::to_text({a}, {v}, {message(name, n, 'char const *')}, "
                        f"{none})) return nullptr;")
            call_args.append(f"{v}.ptr")
        elif p.kind in SCALARS:
            ctype, type_text, conv = SCALARS[p.kind]
            init = p.default if optional else "0"
            body.append(f"  {ctype} {v} = {init};")
            guard = f"{a} != nullptr && " if optional else ""
            body.append(f"  if ({guard}!pyrt::{conv}({a}, &{v}, {message(name, n, type_text)})) "
                        "return nullptr;")
            for k in range(p.counts):
                length = array_lengths[-1 - k]
                body.append(f"  if (!pyrt::check_count({v}, {length}, \"{name}\", {n})) "
                            "return nullptr;")
            call_args.append(v)
        elif p.kind == "texts":
            body.append(f"  pyrt::TextList {v};")
            body.append(f"  if (!pyrt::to_text_list({a}, {v})) return nullptr;")
            call_args.append(f"{v}.ptrs.data()")
            array_lengths.append(f"{v}.texts.size()")
        elif p.kind == "seq":
            t = f"ruvex_{p.arg}"
            elem = c_string(f"Invalid type for argument, {t} object expected")
            body.append(f"  pyrt::HandleSeq s{i};")
            body.append(f"  std::vector<{t}> {v};")
            if optional:
                # The signature shows an omitted sequence as None.
                body.append(f"  if ({a} == Py_None) {a} = nullptr;")
            guard = f"{a} != nullptr && " if optional else ""
            body.append(f"  if ({guard}!pyrt::to_handle_seq({a}, pyrt::T_{p.arg}, s{i}, {elem})) "
                        "return nullptr;")
            body.append(f"  for (void *r : s{i}.reprs) {v}.push_back({t}{{r}});")
            body.append(f"  call.take_env(s{i}.env);")
            if optional:
                call_args.append(f"({a} != nullptr ? {v}.data() : nullptr)")
            else:
                call_args.append(f"{v}.data()")
            array_lengths.append(f"{v}.size()")
        elif p.kind == "fvarr":
            t = "ruvex_function_value"
            k = f"k{i}"
            body.append(f"  pyrt::Record *{k} = nullptr;")
            body.append(f"  if (!pyrt::to_handle_array({a}, pyrt::T_function_value, &{k}, "
                        f"{message(name, n, 'ruvex_function_value []')})) return nullptr;")
            body.append(f"  if ({k} != nullptr) call.take({k}, false);")
            body.append(f"  {t} {v}_one{{{k} != nullptr ? {k}->repr : nullptr}};")
            body.append(f"  {t} *{v} = {k} != nullptr ? &{v}_one : nullptr;")
            call_args.append(v)
            array_lengths.append(f"({v} != nullptr ? 1u : 0u)")
        elif p.kind == "data":
            body.append(f"  void *{v} = nullptr;")
            body.append(f"  if (!pyrt::to_voidp({a}, &{v}, {message(name, n, 'void *')})) "
                        "return nullptr;")
            call_args.append(v)
        elif p.kind == "fnptr":
            index, type_text, ctype = CALLBACKS[p.arg]
            body.append(f"  void *{v} = nullptr;")
            body.append(f"  if (!pyrt::to_function({a}, {index}, &{v}, "
                        f"{message(name, n, type_text)})) return nullptr;")
            call_args.append(f"reinterpret_cast<{ctype}>({v})")
        else:
            sys.exit(f"unknown parameter kind {p.kind} in {name}")

    if has_call:
        body.append("  call.enter();")
    body.append("  pyrt::reset_error();")
    call = f"{cfunc}({', '.join(call_args)})"
    if result == "void":
        body.append(f"  {call};")
    else:
        body.append(f"  auto r = {call};")
    body.append("  if (pyrt::error_pending()) {")
    if result in ("otext", "floats"):
        body.append("    std::free(r);")
    body.append("    return nullptr;")
    body.append("  }")
    if outs:
        items = ["pyrt::from_int(r)"] + [f"pyrt::from_int({o})" for o in outs]
        body.append(f"  return pyrt::make_list({{{', '.join(items)}}});")
    elif result == "void":
        body.append("  return pyrt::none();")
    elif result in ("int", "long"):
        body.append("  return pyrt::from_int(r);")
    elif result == "uint":
        body.append("  return pyrt::from_uint(r);")
    elif result == "double":
        body.append("  return pyrt::from_double(r);")
    elif result == "btext":
        body.append("  return pyrt::from_borrowed_text(r);")
    elif result == "otext":
        body.append("  return pyrt::from_owned_text(r);")
    elif result.startswith("h:"):
        short = result[2:]
        env = "call.env()" if has_call else "nullptr"
        extra = ""
        if kinds[short] == "ITERATOR":
            if walked is None:
                sys.exit(f"{name}: an iterator result needs the handle it walks")
            extra = f", {walked}"
        body.append(f"  return pyrt::from_handle(r.repr, pyrt::T_{short}, {env}{extra});")
    elif result == "floats":
        sizes = [f"c{i}" for i, p in enumerate(params) if p.kind == "size"]
        if not sizes:
            sys.exit(f"{name}: a float array result needs a size parameter")
        body.append(f"  return pyrt::from_float_array(r, {sizes[-1]});")
    else:
        sys.exit(f"unknown result kind {result} in {name}")
    out.append(f"static PyObject *w_{name}(PyObject *, PyObject *args) {{\n"
               + "\n".join(body) + "\n}")
    return name


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    fns = parse(sys.argv[1])
    handles = parse_handles(sys.argv[2])
    protos = parse_prototypes([sys.argv[2], sys.argv[3]])
    out = ["// Generated by gen_wrappers.py from the signature table and the handle list.",
           "// Do not edit.", ""]
    known = {short for short, _, _ in handles}
    for _, name, _, result, params in fns:
        used = [p.arg for p in params if p.kind in ("h", "seq")]
        if result.startswith("h:"):
            used.append(result[2:])
        for short in used:
            if short not in known:
                sys.exit(f"unknown handle type {short} in {name}")
    kinds = {short: kind for short, kind, _ in handles}
    entries = []
    for short, kind, _ in handles:
        if kind != "RESERVED":
            docs = proxy_docs(short)
            entries.extend((e, docs[e]) for e in gen_proxy(short, out))
    hand_docs = []
    for kind, name, cfunc, result, params in fns:
        doc = make_doc(kind, name, cfunc, result, params, protos)
        if kind == "fn":
            pnames, _ = param_names(name, cfunc, params, protos)
            entries.append((gen_fn(name, cfunc, result, params, pnames, kinds, out), doc))
        else:
            hand_docs.append(f"#define PYRUVEX_DOC_{name} {c_string(doc)}")
    out.append("")
    out.extend(hand_docs)
    out.append("")
    out.append("#define PYRUVEX_METHOD_ENTRIES \\")
    for e, doc in entries:
        out.append(f'  {{"{e}", w_{e}, METH_VARARGS, {c_string(doc)}}}, \\')
    out.append("")
    with open(sys.argv[4], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
