// Random problems printed as ANML and written as PDDL, each text read back
// through ruvex.h alone, as a program of the library's users would:
//
//   written_round_trips [--seed S] [--count N] [--source api,anml,smt]
//                       [--keep DIR] [--quiet]
//
// A problem is made from its seed alone, by one of two sources:
// - api: built through the C interface: user types with subtypes, members
//   (fluents, constants, actions, nested types) and instances; fluents,
//   constants (with value tables) and parameters of every type (boolean,
//   integer and rational, unbounded, bounded on either side or both, user
//   types); actions with every kind of duration (a number, a range, an
//   expression, none); conditions and effects at every timing (start, end,
//   offsets from either, numbers, intervals of every shape, untimed,
//   contains with a duration and a label); initial values at the start, at
//   time 0 and later; goals at the end, at other times and over intervals;
//   every operator the builders offer, constants of every type (negative
//   numbers, fractions, binary fractions of doubles), expressions shared
//   between several parents, and long chains;
// - anml: an ANML text of the same things plus what only the reader makes
//   (xor, !=, increase and decrease, square roots, sets and their
//   operators, quantifiers, the time anchor, labels of contains, blocks,
//   processes, annotations with metrics and action costs), read by
//   ruvex_parse_anml.
//
// - smt: an SMT-LIB formula made through lintova.h over constants and
//   bound variables named from the solver's reserved names (the reader's
//   words, its functions, the constants every script starts with, names
//   that are no plain symbol, the names of the formula's other symbols),
//   written by zelk_to_smtlib2_ext (and zelk_to_smtlib2 where it has no
//   quantifier) and read back by zelk_from_smtlib2 in a fresh environment:
//   the formula read must be the one written, symbol by symbol, a bound
//   variable standing where its own stood ("smt-read", "smt-differs"). Half
//   the formulas also hold an equality over an uninterpreted sort named
//   like a sort of SMT-LIB, of the solver or of the planner's languages, and
//   half are also written under a label of a drawn name and read back with
//   their label. A declaration the solver refuses is counted by its message;
//   any other refusal is a finding ("smt-refusal").
//
// Each problem is printed as ANML (ruvex_problem_get_anml, and the file
// ruvex_dump_anml writes) and written as PDDL; each text is read back into
// a fresh environment and into the problem's own, and what was read must
// print (write) the same text: ANML with the lines of each block in any
// order (expressions are written in creation order, which another reading
// need not repeat), PDDL as the reader names what it reads ("action_",
// "_param_") and, in the problem's own environment, its lines in any order.
// A writer may refuse a problem instead, with a message that names the
// cause: one of the refusals the writers are known for (kRefusals below).
//
// Every outcome is counted: texts written and read back, refusals by their
// message, and findings by kind: "anml-read", "anml-differs",
// "anml-same-env-read", "anml-same-env-differs", the same four for PDDL,
// "refusal" (a writer's message that is none of the known refusals),
// "dump-differs" (a file another text than the call returns) and "unread"
// (an anml source text the reader refuses: a fault of this generator or of
// the reader). The texts of the first finding of each kind are saved in
// --keep DIR. The exit status is 1 when anything was found.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "lintova.h"
#include "ruvex.h"
#include "tests/planner/capi/pddl_read_names.hpp"

namespace {

namespace fs = std::filesystem;

std::string last_error() {
  const char* m = ruvex_get_last_error_message();
  return m == nullptr ? "" : m;
}

std::string take(char* text) {
  if (text == nullptr) return "";
  std::string out = text;
  std::free(text);
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The ANML text with the lines of each block sorted: a block is a run of
// lines between empty lines, lines that open a body ("... {") and lines that
// close one ("};", "}").
std::string anml_canonical(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  std::string out;
  std::vector<std::string> block;
  // A line met twice in a block (two expressions that print alike, such as
  // an equality and an equivalence of the same operands) is one expression
  // of the problem read back.
  auto flush = [&] {
    std::sort(block.begin(), block.end());
    block.erase(std::unique(block.begin(), block.end()), block.end());
    for (const auto& l : block) out += l + "\n";
    block.clear();
  };
  for (const auto& l : lines) {
    const bool boundary = l.empty() || l.back() == '{' || l.front() == '}';
    if (boundary) {
      flush();
      out += l + "\n";
    } else {
      block.push_back(l);
    }
  }
  flush();
  return out;
}

// The PDDL text without the note on rounded numbers: the text read back
// holds the rounded decimals, which are exact.
std::string without_rounding_note(const std::string& text) {
  std::string out;
  for (const auto& l : lines_of(text))
    if (l.rfind("; Numbers without a finite decimal form", 0) != 0) out += l + "\n";
  return out;
}

// The PDDL text as nested lists, written on one line, with the items of each
// set sorted: the conditions and effects of an action, the initial facts and
// the goals are written in node-identifier order, which another reading need
// not repeat. A condition written as a conjunction of timed conditions (over
// a closed interval: at start, over all and at end) counts as those
// conditions, as the reader reads it, and a condition met twice counts once;
// nested conjunctions and disjunctions count as one list.
class PddlCanonical {
 public:
  explicit PddlCanonical(const std::string& text) : text_(text) {}
  // An empty "(:init)" is no initial fact, as none at all: the reader gives
  // every predicate no fact sets a false initial value, which is not written.
  std::string str() {
    std::string out;
    while (skip_blanks()) out += item(false).text + "\n";
    for (std::size_t at; (at = out.find(" (:init)")) != std::string::npos;) out.erase(at, 8);
    return out;
  }

 private:
  struct Item {
    std::string text;
    std::vector<std::string> items;  // of a list
  };

  bool skip_blanks() {
    while (at_ < text_.size()) {
      if (text_[at_] == ';') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (std::isspace(static_cast<unsigned char>(text_[at_]))) {
        ++at_;
      } else {
        return true;
      }
    }
    return false;
  }

  // One atom or list; `set` sorts the list's items after its head and
  // splices in the items of a conjunction of timed conditions.
  Item item(bool set) {
    if (text_[at_] != '(') {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] != '(' && text_[at_] != ')' &&
             !std::isspace(static_cast<unsigned char>(text_[at_])))
        ++at_;
      return {text_.substr(from, at_ - from), {}};
    }
    ++at_;
    std::vector<std::string> items;
    while (skip_blanks() && text_[at_] != ')') {
      const bool this_set =
          !items.empty() && (items.back() == ":condition" || items.back() == ":effect" ||
                             (items.size() == 1 && items[0] == ":goal"));
      Item x = item(this_set);
      // A conjunction or disjunction as an operand of its own kind reads
      // back as part of it: compared up to how such lists nest.
      if (!items.empty() && (items[0] == "and" || items[0] == "or") && x.items.size() > 1 &&
          x.items[0] == items[0]) {
        items.insert(items.end(), x.items.begin() + 1, x.items.end());
        continue;
      }
      const bool timed_conjunction =
          set && x.items.size() > 1 && x.items[0] == "and" &&
          std::all_of(x.items.begin() + 1, x.items.end(), [](const std::string& i) {
            return i.rfind("(at ", 0) == 0 || i.rfind("(over all ", 0) == 0;
          });
      if (timed_conjunction) {
        items.insert(items.end(), x.items.begin() + 1, x.items.end());
      } else {
        items.push_back(x.text);
      }
    }
    if (at_ < text_.size()) ++at_;
    // An equality with true is written as its left side alone, one with
    // false as its negation: a nested one reads back as that.
    if (items.size() == 3 && items[0] == "=" && items[2] == "true") return {items[1], {}};
    if (items.size() == 3 && items[0] == "=" && items[2] == "false")
      return {"(not " + items[1] + ")", {"not", items[1]}};
    if (!items.empty() && items[0] == ":init") {
      set = true;
      // A false initial value is no fact: the writer leaves it out, as the
      // reader gives every predicate no fact sets that value.
      items.erase(std::remove_if(items.begin() + 1, items.end(),
                                 [](const std::string& i) { return i.rfind("(not ", 0) == 0; }),
                  items.end());
    }
    if (set && items.size() > 2) {
      // A set: a condition written twice (once on its own, once inside a
      // conjunction) is one condition of the problem read back.
      std::sort(items.begin() + 1, items.end());
      items.erase(std::unique(items.begin() + 1, items.end()), items.end());
    }
    // A sum, product, conjunction or disjunction of one operand (the
    // transformations may leave one, and a set may come down to one) reads
    // back as that operand.
    if (items.size() == 2 &&
        (items[0] == "+" || items[0] == "*" || items[0] == "and" || items[0] == "or"))
      return {items[1], {}};
    std::string out = "(";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? " " : "") + items[i];
    return {out + ")", items};
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

std::string pddl_canonical(const std::string& text) { return PddlCanonical(text).str(); }

// The refusals the writers are known for, by the start of their message.
const char* const kRefusals[] = {
    "InvalidParameterError: The problem cannot be written as ANML: ",
    "InvalidParameterError: The problem cannot be written as PDDL: ",
    "InvalidParameterError: The type of a fluent has to be boolean or rational only!",
    "InvalidParameterError: The action '",
    "InternalError: Found a forbidden expression' ",
    "InternalError: Not-start assigns are forbidden!",
    "InternalError: Not-end goals are forbidden!",
    "InvalidParameterError: A contains condition of an action cannot be split at time points",
    "InternalError: The problem contains an expression operator kind that is forbidden!",
    "InternalError: Unknown Node type Encountered in Pddl Expression Printing",
    "InternalError: Intervals with arity greater than 1 must have START and END as bounds!",
    "InternalError: Temporal expression of an effect must has only point interval!",
    "InternalError: Intermediate effects are forbidden!",
    "InternalError: Continuous change is not supported!",
    "InternalError: Processes are not supported!",
    // The PDDL writer's transformations pass their refusals on.
    "InvalidParameterError: An intermediate time point lies outside its action: ",
    // A time point the state fixes (or an end offset of an action without a
    // duration) has no one place to cut the action at.
    "InvalidParameterError: An intermediate time point is not a fixed time of its action: ",
    ("InternalError: The value of the bounds interval of an intermediate condition must be a "
     "constant!"),
    "InvalidParameterError: The intermediate effects compiler does not support metrics",
    "InternalError: Set compiler is not able to handle this expression: ",
    "Cannot convert a non-finite double to a rational.",
    // The flattener's, for a member action reading a member of a subtype's
    // instance.
    "InternalError: Scoping over a fluent that is not a member of a user type: ",
};

// The refusal's class: its known start, cut after the cause; empty when it
// is none of the known ones.
std::string refusal_class(const std::string& message) {
  for (const char* r : kRefusals) {
    if (message.rfind(r, 0) != 0) continue;
    std::string cls = message;
    // Names and numbers vary: keep the words up to the first quote or digit
    // after the known start.
    for (std::size_t i = std::strlen(r); i < cls.size(); ++i) {
      if (cls[i] == '\'' || (cls[i] >= '0' && cls[i] <= '9')) {
        cls.resize(i);
        break;
      }
    }
    return cls.substr(0, 140);
  }
  return "";
}

// ---- outcomes ------------------------------------------------------------------

struct Tally {
  std::map<std::string, int> counts;
  std::map<std::string, int> findings;
  std::map<std::string, std::string> first;  // finding kind -> seed and detail
  bool quiet = false;
  std::string keep;

  void count(const std::string& what) { ++counts[what]; }
  void find(const std::string& kind, unsigned seed, const std::string& detail,
            const std::vector<std::pair<std::string, std::string>>& texts) {
    if (findings[kind]++ == 0) first[kind] = "seed " + std::to_string(seed) + ": " + detail.substr(0, 600);
    // The texts of the first finding of each kind and message (numbers and
    // names aside).
    if (!keep.empty() && saved.insert(kind + ": " + shape(detail)).second) {
      fs::create_directories(keep);
      for (const auto& [name, text] : texts)
        std::ofstream(fs::path(keep) / (kind + "-seed" + std::to_string(seed) + "-" + name),
                      std::ios::binary)
            << text;
    }
    if (!quiet) std::printf("seed %u: %s: %s\n", seed, kind.c_str(), detail.substr(0, 300).c_str());
  }

  // The message with every number and quoted name as N, cut short.
  static std::string shape(const std::string& detail) {
    std::string out;
    bool quoted = false;
    for (char c : detail.substr(0, 80)) {
      if (c == '\'') quoted = !quoted;
      const bool skip = quoted || (c >= '0' && c <= '9');
      if (skip && (out.empty() || out.back() != 'N')) out += 'N';
      if (!skip) out += c;
    }
    return out;
  }
  std::set<std::string> saved;
};

// A folder of scratch files for the run, removed with it.
class Scratch {
 public:
  Scratch() {
    dir_ = fs::temp_directory_path() / ("written-round-trips-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

// Where the line texts of two versions first differ, for a message.
std::string first_difference(const std::string& a, const std::string& b) {
  const auto la = lines_of(a), lb = lines_of(b);
  for (std::size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const std::string x = i < la.size() ? la[i] : "<none>";
    const std::string y = i < lb.size() ? lb[i] : "<none>";
    if (x != y) return "line " + std::to_string(i + 1) + ": '" + x + "' became '" + y + "'";
  }
  return "same lines";
}

// What a text does not show of a problem: what each name in an expression
// stands for. For each top-level action (by name) and for the problem, the
// references of each expression in writing order, each as its kind and what
// it names: a parameter by its place in the action's list ("$0"), an
// instance, fluent or constant by its name ("@o", "F:f", "C:c"); the lists
// sorted. A name the reader binds to another object than the one written
// (a parameter p beside an instance p) changes this and not the text.
std::string reference_shape(ruvex_env env, ruvex_problem p) {
  auto expression = [&](ruvex_expr root, const std::vector<ruvex_param>& params) {
    std::string out;
    std::vector<ruvex_expr> todo{root};
    for (int walked = 0; !todo.empty(); ++walked) {
      if (walked > 200000) return out + " ...";
      ruvex_expr e = todo.back();
      todo.pop_back();
      if (ruvex_expr_is_parameter_reference(env, e) == 1) {
        ruvex_param q = ruvex_expr_get_parameter(env, e);
        std::string tag = "$?";
        for (std::size_t i = 0; i < params.size(); ++i)
          if (ruvex_param_equality(q, params[i]) == 1) tag = "$" + std::to_string(i);
        ruvex_parameter_destroy(q);
        out += tag + " ";
      } else if (ruvex_expr_is_instance_reference(env, e) == 1) {
        ruvex_instance i = ruvex_expr_get_instance(env, e);
        out += std::string("@") + ruvex_instance_get_name(i) + " ";
        ruvex_instance_destroy(i);
      } else if (ruvex_expr_is_fluent_reference(env, e) == 1) {
        ruvex_fluent f = ruvex_expr_get_fluent(env, e);
        out += std::string("F:") + ruvex_fluent_get_name(f) + " ";
        ruvex_fluent_destroy(f);
      } else if (ruvex_expr_is_constant_reference(env, e) == 1) {
        ruvex_constant c = ruvex_expr_get_constant(env, e);
        out += std::string("C:") + ruvex_constant_get_name(c) + " ";
        ruvex_constant_destroy(c);
      }
      for (int i = ruvex_expr_get_arity(e); i-- > 0;)
        todo.push_back(ruvex_expr_get_child(e, static_cast<unsigned>(i)));
    }
    return out;
  };
  auto expressions = [&](ruvex_expr_iter it, const std::vector<ruvex_param>& params) {
    std::vector<std::string> lines;
    for (ruvex_expr e; (e = ruvex_expr_iter_next(it)).repr != nullptr;)
      lines.push_back(expression(e, params));
    ruvex_expr_iter_destroy(it);
    // Expressions that print alike read back as one, as in anml_canonical.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string out;
    for (const auto& l : lines) out += "  " + l + "\n";
    return out;
  };
  std::string out;
  ruvex_action_iter actions = ruvex_problem_get_actions(p);
  for (ruvex_action a; (a = ruvex_action_iter_next(actions)).repr != nullptr;) {
    std::vector<ruvex_param> params;
    ruvex_param_iter pi = ruvex_action_get_parameters(a);
    for (ruvex_param q; (q = ruvex_param_iter_next(pi)).repr != nullptr;) params.push_back(q);
    ruvex_param_iter_destroy(pi);
    out += std::string("action ") + ruvex_action_get_name(a) + "/" +
           std::to_string(params.size()) + "\n" +
           expressions(ruvex_action_get_expressions(a), params);
    for (ruvex_param q : params) ruvex_parameter_destroy(q);
    ruvex_action_destroy(a);
  }
  ruvex_action_iter_destroy(actions);
  return out + "problem\n" + expressions(ruvex_problem_get_expressions(p), {});
}

// The checks of one problem `p` made in `env`.
// Returns the ANML text, when written.
std::string check_anml(ruvex_env env, ruvex_problem p, unsigned seed, const Scratch& scratch,
                       Tally& tally) {
  ruvex_reset_error_message();
  char* raw = ruvex_problem_get_anml(p);
  const std::string file = scratch.path("written.anml");
  std::error_code ignored;
  fs::remove(file, ignored);
  if (raw == nullptr) {
    const std::string message = last_error();
    const std::string cls = refusal_class(message);
    if (cls.empty()) {
      tally.find("refusal", seed, "ANML: " + message, {});
    } else {
      tally.count("anml refused: " + cls);
    }
    if (ruvex_dump_anml(p, file.c_str()) != -1 || last_error() != message || fs::exists(file))
      tally.find("dump-differs", seed, "ANML refused by the text call, not so by the dump", {});
    return "";
  }
  const std::string text = take(raw);
  // The file holds the text and a line break.
  if (ruvex_dump_anml(p, file.c_str()) != 0 || slurp(file) != text + "\n") {
    tally.find("dump-differs", seed, "ANML dump: " + last_error(),
               {{"text.anml", text}, {"dumped.anml", slurp(file)}});
    return text;
  }
  tally.count("anml written");
  const std::string canonical = anml_canonical(text);
  const std::string shape = reference_shape(env, p);
  for (bool same : {false, true}) {
    const std::string where = same ? "anml-same-env" : "anml";
    ruvex_env reader_env = same ? env : ruvex_env_new();
    ruvex_reset_error_message();
    ruvex_problem copy = ruvex_parse_anml(reader_env, file.c_str());
    if (copy.repr == nullptr) {
      tally.find(where + "-read", seed, last_error(), {{"text.anml", text}});
    } else {
      const std::string again = take(ruvex_problem_get_anml(copy));
      const std::string copy_shape = reference_shape(reader_env, copy);
      if (anml_canonical(again) != canonical) {
        tally.find(where + "-differs", seed,
                   first_difference(canonical, anml_canonical(again)) + " " + last_error(),
                   {{"text.anml", text}, {"again.anml", again}});
      } else if (copy_shape != shape) {
        // The same text, read as other objects.
        tally.find(where + "-binds-otherwise", seed, first_difference(shape, copy_shape),
                   {{"text.anml", text}, {"shape", shape}, {"copy-shape", copy_shape}});
      } else {
        tally.count(where + " read back");
      }
      ruvex_problem_destroy(copy);
    }
    if (!same) ruvex_env_destroy(reader_env);
  }
  return text;
}

// `anml` is the problem's ANML text (or ""), kept with a finding.
void check_pddl(ruvex_env env, ruvex_problem p, unsigned seed, const Scratch& scratch,
                Tally& tally, const std::string& anml) {
  ruvex_reset_error_message();
  char* raw = ruvex_problem_get_pddl(p);
  const std::string domain = scratch.path("domain.pddl");
  const std::string problem = scratch.path("problem.pddl");
  std::error_code ignored;
  fs::remove(domain, ignored);
  fs::remove(problem, ignored);
  if (raw == nullptr) {
    const std::string message = last_error();
    const std::string cls = refusal_class(message);
    if (cls.empty()) {
      tally.find("refusal", seed, "PDDL: " + message, {{"problem.anml", anml}});
    } else {
      tally.count("pddl refused: " + cls);
    }
    if (ruvex_dump_pddl(p, domain.c_str(), problem.c_str()) != -1 || last_error() != message ||
        fs::exists(domain) || fs::exists(problem))
      tally.find("dump-differs", seed, "PDDL refused by the text call, not so by the dump", {});
    return;
  }
  const std::string text = take(raw);
  // Each call transforms the problem anew, and the new nodes of one call
  // may be ordered otherwise among older ones than those of the last: the
  // files hold the text up to the order of its sets.
  if (ruvex_dump_pddl(p, domain.c_str(), problem.c_str()) != 0 ||
      pddl_canonical(slurp(domain) + slurp(problem)) !=
          pddl_canonical(text.substr(8, text.find("\nProblem:\n") - 8) +
                         text.substr(text.find("\nProblem:\n") + 10))) {
    tally.find("dump-differs", seed, "PDDL dump: " + last_error(), {{"problem.anml", anml}, {"text.pddl", text}});
    return;
  }
  tally.count("pddl written");
  const std::string expected = without_rounding_note(written_texts::as_read_from_pddl(text));
  for (bool same : {false, true}) {
    const std::string where = same ? "pddl-same-env" : "pddl";
    ruvex_env reader_env = same ? env : ruvex_env_new();
    ruvex_reset_error_message();
    ruvex_problem copy = ruvex_parse_pddl(reader_env, domain.c_str(), problem.c_str());
    if (copy.repr == nullptr) {
      tally.find(where + "-read", seed, last_error(), {{"problem.anml", anml}, {"text.pddl", text}});
    } else {
      ruvex_reset_error_message();
      const std::string again = without_rounding_note(take(ruvex_problem_get_pddl(copy)));
      const bool alike = pddl_canonical(again) == pddl_canonical(expected);
      if (!alike) {
        tally.find(where + "-differs", seed,
                   first_difference(pddl_canonical(expected), pddl_canonical(again)) + " " +
                       last_error(),
                   {{"problem.anml", anml}, {"text.pddl", text}, {"again.pddl", again}});
      } else {
        tally.count(where + " read back");
      }
      ruvex_problem_destroy(copy);
    }
    if (!same) ruvex_env_destroy(reader_env);
  }
}

// ---- problems built through the C interface ---------------------------------------

// What the generator knows of a type.
struct Ty {
  enum Kind { kBool, kInt, kRat, kUser } kind;
  ruvex_type handle;
  int user;  // index into the user types, for kUser
};

struct Fl {
  ruvex_fluent handle;
  Ty type;
  std::vector<Ty> params;
  int owner;  // the user type it is a member of, -1 for none
};

struct Co {
  ruvex_constant handle;
  Ty type;
  std::vector<Ty> params;
};

struct Par {
  ruvex_param handle;
  Ty type;
};

struct User {
  ruvex_type handle;
  std::string name;
  std::vector<ruvex_instance> instances;
};

// The random draws of a generator, from its seed alone.
class Draws {
 protected:
  explicit Draws(unsigned seed) : rng_(seed) {}
  int pick(int n) {
    if (n <= 0) {
      std::fprintf(stderr, "generator fault: a pick among %d\n", n);
      std::abort();
    }
    return std::uniform_int_distribution<int>(0, n - 1)(rng_);
  }
  bool chance(int percent) { return pick(100) < percent; }
  std::mt19937 rng_;
};

class ApiProblem : Draws {
 public:
  explicit ApiProblem(unsigned seed) : Draws(seed) {
    env_ = ruvex_env_new();
    pddl_ = chance(50);
    build();
  }
  ~ApiProblem() {
    ruvex_problem_destroy(problem_);
    for (const auto& f : fluents_) ruvex_fluent_destroy(f.handle);
    for (const auto& f : member_fluents_) ruvex_fluent_destroy(f.handle);
    for (const auto& c : constants_) ruvex_constant_destroy(c.handle);
    for (ruvex_constant c : member_constants_) ruvex_constant_destroy(c);
    for (ruvex_action a : actions_) ruvex_action_destroy(a);
    for (ruvex_param p : params_) ruvex_parameter_destroy(p);
    for (ruvex_function_value v : values_) ruvex_function_value_destroy(v);
    for (const auto& u : users_)
      for (ruvex_instance i : u.instances) ruvex_instance_destroy(i);
    for (ruvex_type t : types_) ruvex_type_destroy(t);
    ruvex_env_destroy(env_);
  }
  ApiProblem(const ApiProblem&) = delete;
  ApiProblem& operator=(const ApiProblem&) = delete;

  ruvex_env env() const { return env_; }
  ruvex_problem problem() const { return problem_; }
  const std::string& failure() const { return failure_; }

 private:

  ruvex_type keep(ruvex_type t) {
    if (t.repr == nullptr) failure_ += "type: " + last_error() + "; ";
    types_.push_back(t);
    return t;
  }

  // A name of its own for each object, now and then one of the odd names
  // the makers take (PDDL keywords among them), a word of either reader, or
  // the name of another object of the problem (an instance, parameter,
  // fluent, constant, action or type), as it is or in the form the PDDL
  // reader gives a parameter or an action ("_param_x", "action_x").
  std::string name(const char* prefix) {
    static const char* const odd[] = {"Start", "_", "x9", "action_go", "rational", "either",
                                      "ends",  "At", "domain"};
    // The words the readers keep or refuse (the ANML ones are refused when
    // an object is made).
    static const char* const words[] = {
        "when",     "imply",  "increase", "decrease", "assign",   "scale_up", "scale_down",
        "exists",   "forall", "at",       "over",     "all",      "define",   "domain",
        "problem",  "either", "minimize", "total_time", "duration", "start",  "end",
        "action",   "fluent", "type",     "instance", "constant", "in",       "sqrt",
        "boolean",  "integer", "float",   "set",      "and",      "or",       "not",
        "true",     "false",  "metric",   "cost",     "with",     "goal",     "contains"};
    std::string n = prefix + std::to_string(serial_++);
    if (chance(4)) n = std::string(odd[pick(static_cast<int>(std::size(odd)))]) + "_" + n;
    if (chance(2)) n = odd[pick(static_cast<int>(std::size(odd)))];
    if (chance(3)) n = words[pick(static_cast<int>(std::size(words)))];
    if (!names_made_.empty() && chance(8)) {
      // Another object's name: kept even when taken, that is the point.
      const std::string& other = names_made_[pick(static_cast<int>(names_made_.size()))];
      // A parameter takes the name itself more often: the problem refuses
      // two of its own objects of one name, an action does not refuse a
      // parameter named like one of them.
      const int form = std::string(prefix) == "x" ? pick(4) : 1 + pick(5);
      n = form < 2 ? other : (form % 2 == 0 ? "_param_" : "action_") + other;
      used_names_.insert(n);
      names_made_.push_back(n);
      return n;
    }
    if (!used_names_.insert(n).second) n = prefix + std::to_string(serial_++);
    used_names_.insert(n);
    names_made_.push_back(n);
    return n;
  }

  Ty boolean() { return {Ty::kBool, boolean_, -1}; }

  // A value type: boolean, integer or rational, bounded or not (in a problem
  // shaped for PDDL, boolean or rational).
  Ty value_type() {
    if (pddl_ && chance(50)) return boolean();
    switch (pddl_ ? 5 + pick(4) : pick(9)) {
      case 0:
      case 1: return boolean();
      case 2: return {Ty::kInt, keep(ruvex_integer_type(env_)), -1};
      // Bounds wide enough for the numbers drawn (-20 to 40), so that the
      // type checker takes most values.
      case 3:
        return {Ty::kInt, keep(ruvex_integer_type_lub(env_, -30 - pick(5), 40 + pick(20))), -1};
      case 4:
        return {Ty::kInt,
                keep(chance(50) ? ruvex_integer_type_lb(env_, -30 - pick(5))
                                : ruvex_integer_type_ub(env_, 40 + pick(50))),
                -1};
      case 5: return {Ty::kRat, keep(ruvex_rational_type(env_)), -1};
      case 6: {
        const float lb = -30.5f - static_cast<float>(pick(5));
        return {Ty::kRat, keep(ruvex_rational_type_lub(env_, lb, 45.25f + static_cast<float>(pick(40)))), -1};
      }
      case 7:
        return {Ty::kRat,
                keep(chance(50) ? ruvex_rational_type_lb(env_, -31.5f)
                                : ruvex_rational_type_ub(env_, 100.75f)),
                -1};
      default: return {Ty::kRat, keep(ruvex_rational_type(env_)), -1};
    }
  }

  // Any type: a value type, or a user type that has instances.
  Ty any_type() {
    if (!users_.empty() && chance(35) && !pddl_) {
      const int u = pick(static_cast<int>(users_.size()));
      if (!users_[u].instances.empty()) return {Ty::kUser, users_[u].handle, u};
    }
    return value_type();
  }

  std::vector<Ty> parameters(std::vector<ruvex_param>& out, std::vector<Par>* scope, int most) {
    std::vector<Ty> types;
    const int n = pick(most + 1);
    for (int i = 0; i < n; ++i) {
      Ty t = any_type();
      if (pddl_) {
        // PDDL parameters are objects (of a type that has some).
        const int u = users_.empty() ? -1 : pick(static_cast<int>(users_.size()));
        if (u < 0 || users_[u].instances.empty()) break;
        t = {Ty::kUser, users_[u].handle, u};
      }
      ruvex_param p = ruvex_parameter_new(name("x").c_str(), t.handle);
      if (p.repr == nullptr) {
        failure_ += "parameter: " + last_error() + "; ";
        continue;
      }
      params_.push_back(p);
      out.push_back(p);
      types.push_back(t);
      if (scope != nullptr) scope->push_back({p, t});
    }
    return types;
  }

  void build() {
    boolean_ = keep(ruvex_boolean_type(env_));
    // User types, some the subtype of an earlier one, each with instances.
    const int n_users = pick(4);
    for (int i = 0; i < n_users; ++i) {
      User u;
      u.name = name("T");
      u.handle = keep(ruvex_user_type_new(env_, u.name.c_str()));
      if (u.handle.repr == nullptr) continue;
      if (!users_.empty() && chance(45)) {
        const int base = pick(static_cast<int>(users_.size()));
        if (ruvex_user_type_add_base_type(u.handle, users_[base].handle) != 0)
          failure_ += "base: " + last_error() + "; ";
      }
      users_.push_back(u);
    }
    for (auto& u : users_) {
      const int n = pick(4);
      for (int k = 0; k < n; ++k) {
        ruvex_instance inst = ruvex_instance_new(env_, name("o").c_str(), u.handle);
        if (inst.repr == nullptr) {
          failure_ += "instance: " + last_error() + "; ";
          continue;
        }
        u.instances.push_back(inst);
      }
    }
    // Members of user types: fluents (read as instance.member), now and then
    // a constant, an action or a nested type.
    for (int u = 0; u < static_cast<int>(users_.size()); ++u) {
      if (!chance(30)) continue;
      Ty t = chance(50) ? boolean() : value_type();
      // A member's path names the type it belongs to, as the ANML reader
      // makes it.
      const char* path[] = {users_[u].name.c_str()};
      ruvex_fluent f = ruvex_fluent_new(env_, name("m").c_str(), t.handle, path, 1, nullptr, 0);
      if (f.repr == nullptr || ruvex_user_type_add_fluent(users_[u].handle, f) != 0) {
        failure_ += "member: " + last_error() + "; ";
        continue;
      }
      member_fluents_.push_back({f, t, {}, u});
      if (chance(25)) {
        // A member constant has one table per instance of its type.
        Ty ct = t.kind == Ty::kBool ? Ty{Ty::kInt, keep(ruvex_integer_type(env_)), -1} : t;
        std::vector<ruvex_function_value> tables;
        for (std::size_t k = 0; k < users_[u].instances.size(); ++k) {
          tables.push_back(ruvex_function_value_new_default_value(value(ct)));
          values_.push_back(tables.back());
        }
        ruvex_constant c = ruvex_constant_field_new(
            env_, name("k").c_str(), ct.handle, path, 1, nullptr, 0, users_[u].instances.data(),
            tables.data(), static_cast<int>(tables.size()));
        if (c.repr == nullptr || ruvex_user_type_add_constant(users_[u].handle, c) != 0)
          failure_ += "member constant: " + last_error() + "; ";
        member_constants_.push_back(c);
      }
      if (chance(20)) {
        ruvex_type nested = keep(ruvex_user_type_new(env_, name("N").c_str()));
        if (ruvex_user_type_add_user_type(users_[u].handle, nested) != 0)
          failure_ += "nested: " + last_error() + "; ";
      }
    }
    // Fluents and constants of every type, with parameters of every type.
    const int n_fluents = 1 + pick(5);
    for (int i = 0; i < n_fluents; ++i) {
      std::vector<ruvex_param> ps;
      Ty t = any_type();
      std::vector<Ty> pt = parameters(ps, nullptr, chance(60) ? 0 : 2);
      ruvex_fluent f = ruvex_fluent_new(env_, name("f").c_str(), t.handle, nullptr, 0, ps.data(),
                                        static_cast<int>(ps.size()));
      if (f.repr == nullptr) {
        failure_ += "fluent: " + last_error() + "; ";
        continue;
      }
      fluents_.push_back({f, t, pt, -1});
    }
    const int n_constants = pddl_ ? 0 : pick(3);
    for (int i = 0; i < n_constants; ++i) {
      std::vector<ruvex_param> ps;
      Ty t = any_type();
      std::vector<Ty> pt = parameters(ps, nullptr, chance(50) ? 0 : 1);
      ruvex_function_value table = ruvex_function_value_new();
      values_.push_back(table);
      // A default and some entries, or (a caller's slip now and then) no
      // value at all.
      if (pt.empty() || chance(70)) ruvex_function_value_set_default_value(table, value(t));
      if (!pt.empty()) {
        for (int k = pick(3); k > 0; --k) {
          std::vector<ruvex_expr> args;
          for (const Ty& a : pt) args.push_back(value(a));
          ruvex_function_value_add_assignment(table, args.data(), static_cast<int>(args.size()),
                                              value(t));
        }
      }
      ruvex_constant c = ruvex_constant_new(env_, name("c").c_str(), t.handle, nullptr, 0,
                                            ps.data(), static_cast<int>(ps.size()), table);
      if (c.repr == nullptr) {
        failure_ += "constant: " + last_error() + "; ";
        continue;
      }
      constants_.push_back({c, t, pt});
    }
    // Actions.
    const int n_actions = pick(4);
    for (int i = 0; i < n_actions; ++i) {
      Ctx ctx;
      ctx.in_action = true;
      std::vector<ruvex_param> ps;
      parameters(ps, &ctx.params, chance(50) ? 0 : 2);
      std::vector<ruvex_expr> body;
      duration(body, ctx);
      for (int k = pick(4); k > 0; --k) add(body, condition(ctx, false));
      for (int k = pick(4); k > 0; --k) add(body, effect(ctx, false));
      const bool member = !users_.empty() && chance(10);
      ruvex_action a = ruvex_action_new(env_, name("a").c_str(), nullptr, 0, ps.data(),
                                        static_cast<int>(ps.size()), body.data(),
                                        static_cast<int>(body.size()), nullptr, 0);
      if (a.repr == nullptr) {
        failure_ += "action: " + last_error() + "; ";
        continue;
      }
      if (member) {
        if (ruvex_user_type_add_action(users_[pick(static_cast<int>(users_.size()))].handle, a) != 0)
          failure_ += "member action: " + last_error() + "; ";
        member_actions_.push_back(a);
      } else {
        actions_.push_back(a);
      }
    }
    // Initial values and goals.
    Ctx top;
    std::vector<ruvex_expr> facts;
    for (const auto& f : fluents_) {
      if (!f.params.empty() || chance(20)) continue;
      add(facts, initial(f, top));
    }
    for (int k = pick(3); k > 0; --k) add(facts, effect(top, true));
    for (int k = 1 + pick(3); k > 0; --k) add(facts, condition(top, true));
    std::vector<ruvex_fluent> fl;
    for (const auto& f : fluents_) fl.push_back(f.handle);
    std::vector<ruvex_constant> cs;
    for (const auto& c : constants_) cs.push_back(c.handle);
    std::vector<ruvex_instance> is;
    for (const auto& u : users_) is.insert(is.end(), u.instances.begin(), u.instances.end());
    std::vector<ruvex_type> us;
    for (const auto& u : users_) us.push_back(u.handle);
    problem_ = ruvex_problem_new(env_, actions_.data(), static_cast<int>(actions_.size()),
                                 fl.data(), static_cast<int>(fl.size()), cs.data(),
                                 static_cast<int>(cs.size()), is.data(), static_cast<int>(is.size()),
                                 us.data(), static_cast<int>(us.size()), facts.data(),
                                 static_cast<int>(facts.size()));
    if (problem_.repr == nullptr) failure_ += "problem: " + last_error() + "; ";
  }

  void add(std::vector<ruvex_expr>& list, ruvex_expr e) {
    if (e.repr != nullptr) list.push_back(e);
  }

  struct Ctx {
    std::vector<Par> params;
    bool in_action = false;
  };

  // ---- leaves -----------------------------------------------------------------

  ruvex_expr number(bool integer) {
    if (integer || chance(30)) return ruvex_expr_make_integer_constant(env_, pick(41) - 10);
    switch (pick(3)) {
      case 0: return ruvex_expr_make_rational_constant(env_, pick(41) - 20, 1 + pick(12));
      case 1: return ruvex_expr_make_rational_constant_from_float(env_, (pick(2001) - 1000) / 7.0);
      default: return ruvex_expr_make_rational_constant(env_, pick(9) - 4, 1);
    }
  }

  // A value of a constant's table: a constant of the type, an instance of
  // exactly the user type.
  ruvex_expr value(const Ty& t) {
    switch (t.kind) {
      case Ty::kBool: return chance(50) ? ruvex_expr_make_true(env_) : ruvex_expr_make_false(env_);
      case Ty::kInt: return number(true);
      case Ty::kRat: return number(false);
      case Ty::kUser: {
        const auto& is = users_[t.user].instances;
        return ruvex_expr_make_instance_reference(env_, is[pick(static_cast<int>(is.size()))]);
      }
    }
    return {nullptr};
  }

  // The arguments of a reference, one per parameter type; empty handles
  // when one cannot be made.
  bool arguments(const std::vector<Ty>& types, Ctx& ctx, int depth, std::vector<ruvex_expr>& out) {
    for (const Ty& t : types) {
      ruvex_expr a = depth > 0 && chance(30) ? expr(t, ctx, depth - 1) : leaf(t, ctx);
      if (a.repr == nullptr) return false;
      out.push_back(a);
    }
    return true;
  }

  // A reference to a fluent or constant of type `t` (exactly that kind, and
  // for user types that type), or an empty handle.
  ruvex_expr reference(const Ty& t, Ctx& ctx, int depth) {
    std::vector<int> candidates;
    for (int i = 0; i < static_cast<int>(fluents_.size() + constants_.size()); ++i) {
      const Ty& ft = i < static_cast<int>(fluents_.size()) ? fluents_[i].type
                                                           : constants_[i - fluents_.size()].type;
      if (ft.kind == t.kind && (t.kind != Ty::kUser || ft.user == t.user) &&
          (t.kind != Ty::kInt || ft.handle.repr == t.handle.repr || chance(50)))
        candidates.push_back(i);
    }
    if (candidates.empty()) return {nullptr};
    const int i = candidates[pick(static_cast<int>(candidates.size()))];
    std::vector<ruvex_expr> args;
    if (i < static_cast<int>(fluents_.size())) {
      if (!arguments(fluents_[i].params, ctx, depth, args)) return {nullptr};
      return ruvex_expr_make_fluent_reference(env_, fluents_[i].handle, args.data(),
                                              static_cast<unsigned>(args.size()));
    }
    const Co& c = constants_[i - fluents_.size()];
    if (!arguments(c.params, ctx, depth, args)) return {nullptr};
    return ruvex_expr_make_constant_reference(env_, c.handle, args.data(),
                                              static_cast<unsigned>(args.size()));
  }

  ruvex_expr parameter(const Ty& t, Ctx& ctx) {
    std::vector<ruvex_param> ok;
    for (const Par& p : ctx.params)
      if (p.type.kind == t.kind && (t.kind != Ty::kUser || p.type.user == t.user)) ok.push_back(p.handle);
    if (ok.empty()) return {nullptr};
    return ruvex_expr_make_parameter_reference(env_, ok[pick(static_cast<int>(ok.size()))]);
  }

  // An instance.member read of a member fluent of kind `t`.
  ruvex_expr member(const Ty& t) {
    std::vector<const Fl*> ok;
    for (const Fl& f : member_fluents_)
      if (f.type.kind == t.kind && t.kind != Ty::kUser && !users_[f.owner].instances.empty())
        ok.push_back(&f);
    if (ok.empty()) return {nullptr};
    const Fl& f = *ok[pick(static_cast<int>(ok.size()))];
    const auto& is = users_[f.owner].instances;
    return ruvex_expr_make_scoping(
        env_, ruvex_expr_make_instance_reference(env_, is[pick(static_cast<int>(is.size()))]),
        ruvex_expr_make_fluent_reference(env_, f.handle, nullptr, 0));
  }

  ruvex_expr leaf(const Ty& t, Ctx& ctx) {
    ruvex_expr e{nullptr};
    switch (pick(4)) {
      case 0: e = reference(t, ctx, 0); break;
      case 1: e = parameter(t, ctx); break;
      case 2: e = chance(20) ? member(t) : ruvex_expr{nullptr}; break;
      default: break;
    }
    if (e.repr != nullptr) return e;
    switch (t.kind) {
      case Ty::kBool: return chance(50) ? ruvex_expr_make_true(env_) : ruvex_expr_make_false(env_);
      case Ty::kInt: return number(true);
      case Ty::kRat:
        if (ctx.in_action && chance(10)) return ruvex_expr_make_duration_anchor(env_);
        return number(false);
      case Ty::kUser: {
        const auto& is = users_[t.user].instances;
        if (!is.empty() && chance(70))
          return ruvex_expr_make_instance_reference(env_, is[pick(static_cast<int>(is.size()))]);
        e = parameter(t, ctx);
        if (e.repr == nullptr) e = reference(t, ctx, 0);
        if (e.repr == nullptr && !is.empty())
          e = ruvex_expr_make_instance_reference(env_, is[pick(static_cast<int>(is.size()))]);
        return e;
      }
    }
    return e;
  }

  // ---- expressions -------------------------------------------------------------

  ruvex_expr fallback(ruvex_expr e, const Ty& t, Ctx& ctx) {
    if (e.repr != nullptr) return e;
    ruvex_reset_error_message();
    return leaf(t, ctx);
  }

  // An expression of type `t`; shared subexpressions come back now and then.
  ruvex_expr expr(const Ty& t, Ctx& ctx, int depth) {
    if (depth <= 0 || chance(25)) return leaf(t, ctx);
    auto& pool = shared_[t.kind == Ty::kUser ? 3 + t.user : t.kind];
    if (!pool.empty() && chance(15)) return pool[pick(static_cast<int>(pool.size()))];
    ruvex_expr e{nullptr};
    switch (t.kind) {
      case Ty::kBool: e = boolean_expr(ctx, depth); break;
      case Ty::kInt:
      case Ty::kRat: e = numeric_expr(t, ctx, depth); break;
      case Ty::kUser: e = leaf(t, ctx); break;
    }
    e = fallback(e, t, ctx);
    if (e.repr != nullptr && !ctx.in_action) pool.push_back(e);
    return e;
  }

  Ty numeric() { return chance(50) ? Ty{Ty::kInt, ruvex_type{nullptr}, -1} : Ty{Ty::kRat, ruvex_type{nullptr}, -1}; }

  ruvex_expr boolean_expr(Ctx& ctx, int depth) {
    const Ty b = boolean();
    auto sub = [&] { return expr(b, ctx, depth - 1); };
    switch (pick(14)) {
      case 0: return ruvex_expr_make_not(env_, sub());
      case 1: return ruvex_expr_make_and(env_, sub(), sub());
      case 2: return ruvex_expr_make_or(env_, sub(), sub());
      case 3: return ruvex_expr_make_imply(env_, sub(), sub());
      case 4: return ruvex_expr_make_iff(env_, sub(), sub());
      case 5: {
        // Equality of two values of one type.
        Ty t = any_type();
        return ruvex_expr_make_equals(env_, expr(t, ctx, depth - 1), expr(t, ctx, depth - 1));
      }
      case 6:
      case 7: {
        Ty n = numeric();
        ruvex_expr a = expr(n, ctx, depth - 1), c = expr(n, ctx, depth - 1);
        switch (pick(4)) {
          case 0: return ruvex_expr_make_lt(env_, a, c);
          case 1: return ruvex_expr_make_le(env_, a, c);
          case 2: return ruvex_expr_make_gt(env_, a, c);
          default: return ruvex_expr_make_ge(env_, a, c);
        }
      }
      case 8: {
        // xor as the ANML reader builds it: (a or b) and not (a and b).
        ruvex_expr a = sub(), c = sub();
        return ruvex_expr_make_and(env_, ruvex_expr_make_or(env_, a, c),
                                   ruvex_expr_make_not(env_, ruvex_expr_make_and(env_, a, c)));
      }
      case 9: {
        // A chain, folded either way.
        ruvex_expr e = sub();
        const int n = chance(90) ? 2 + pick(6) : 40 + pick(60);
        const int op = pick(3);
        for (int i = 0; i < n; ++i) {
          ruvex_expr x = chance(50) ? leaf(b, ctx) : e;
          ruvex_expr y = x.repr == e.repr ? leaf(b, ctx) : e;
          e = op == 0 ? ruvex_expr_make_and(env_, x, y)
              : op == 1 ? ruvex_expr_make_or(env_, x, y)
                        : ruvex_expr_make_imply(env_, y, x);
        }
        return e;
      }
      case 10: return member(b);
      default: return leaf(b, ctx);
    }
  }

  ruvex_expr numeric_expr(const Ty& t, Ctx& ctx, int depth) {
    const bool integer = t.kind == Ty::kInt;
    const Ty n = integer ? Ty{Ty::kInt, t.handle, -1} : numeric();
    auto sub = [&] { return expr(chance(50) ? t : n, ctx, depth - 1); };
    switch (pick(integer ? 4 : 6)) {
      case 0: return ruvex_expr_make_plus(env_, sub(), sub());
      case 1: return ruvex_expr_make_minus(env_, sub(), sub());
      case 2: return ruvex_expr_make_times(env_, sub(), sub());
      // The type checker refuses a divisor that is the constant 0.
      case 4: return ruvex_expr_make_div(env_, sub(), ruvex_expr_make_integer_constant(env_, 1 + pick(9)));
      default: return leaf(t, ctx);
    }
  }

  // ---- timing --------------------------------------------------------------------

  // A time point of an action: start, end, an offset from either, a number.
  ruvex_expr time_point(Ctx& ctx, bool lower) {
    ruvex_expr start = ruvex_expr_make_start_anchor(env_);
    ruvex_expr end = ruvex_expr_make_end_anchor(env_);
    if (!ctx.in_action) return chance(60) ? (lower ? start : end) : number(chance(50));
    if (pddl_) return lower ? start : end;
    switch (pick(8)) {
      case 0: return ruvex_expr_make_plus(env_, start, number(chance(50)));
      case 1: return ruvex_expr_make_minus(env_, end, number(chance(50)));
      case 2: return number(chance(50));
      case 3: return lower ? end : start;
      default: return lower ? start : end;
    }
  }

  ruvex_expr interval(Ctx& ctx, bool point_only) {
    if (pddl_) {
      // The timings PDDL 2.1 writes: at start, at end, over all.
      ruvex_expr start = ruvex_expr_make_start_anchor(env_), end = ruvex_expr_make_end_anchor(env_);
      if (point_only || chance(50)) return ruvex_expr_make_point_interval(env_, chance(50) ? start : end);
      switch (pick(4)) {
        case 0: return ruvex_expr_make_closed_interval(env_, start, end);
        case 1: return ruvex_expr_make_open_interval(env_, start, end);
        case 2: return ruvex_expr_make_left_open_interval(env_, start, end);
        default: return ruvex_expr_make_right_open_interval(env_, start, end);
      }
    }
    if (point_only || chance(45))
      return ruvex_expr_make_point_interval(env_, time_point(ctx, chance(50)));
    ruvex_expr lo = time_point(ctx, true), hi = time_point(ctx, false);
    switch (pick(4)) {
      case 0: return ruvex_expr_make_closed_interval(env_, lo, hi);
      case 1: return ruvex_expr_make_open_interval(env_, lo, hi);
      case 2: return ruvex_expr_make_left_open_interval(env_, lo, hi);
      default: return ruvex_expr_make_right_open_interval(env_, lo, hi);
    }
  }

  // A condition of an action (or a goal): timed, now and then untimed or
  // over a contains.
  ruvex_expr condition(Ctx& ctx, bool goal) {
    ruvex_expr c = expr(boolean(), ctx, 1 + pick(4));
    if (c.repr == nullptr) return c;
    if (chance(6) && !pddl_) return c;
    ruvex_expr i{nullptr};
    if (goal && (pddl_ || chance(70))) {
      i = ruvex_expr_make_point_interval(env_, ruvex_expr_make_end_anchor(env_));
    } else {
      i = interval(ctx, false);
    }
    if (ctx.in_action && chance(10) && !pddl_) {
      switch (pick(3)) {
        case 0: i = ruvex_expr_make_contains(env_, i); break;
        case 1: i = ruvex_expr_make_contains_with_label(env_, i, name("l").c_str()); break;
        default: i = ruvex_expr_make_contains_with_duration(env_, i, number(chance(50))); break;
      }
    }
    return ruvex_expr_make_temporal_expression(env_, i, c);
  }

  // An assignment to a fluent, timed (an effect or an initial value).
  ruvex_expr effect(Ctx& ctx, bool initial_value) {
    if (fluents_.empty() && member_fluents_.empty()) return {nullptr};
    ruvex_expr target{nullptr};
    Ty t = boolean();
    if (!member_fluents_.empty() && chance(15)) {
      const Fl& f = member_fluents_[pick(static_cast<int>(member_fluents_.size()))];
      const auto& is = users_[f.owner].instances;
      if (is.empty()) return {nullptr};
      target = ruvex_expr_make_scoping(
          env_, ruvex_expr_make_instance_reference(env_, is[pick(static_cast<int>(is.size()))]),
          ruvex_expr_make_fluent_reference(env_, f.handle, nullptr, 0));
      t = f.type;
    } else {
      if (fluents_.empty()) return {nullptr};
      const Fl& f = fluents_[pick(static_cast<int>(fluents_.size()))];
      std::vector<ruvex_expr> args;
      if (!arguments(f.params, ctx, 1, args)) return {nullptr};
      target = ruvex_expr_make_fluent_reference(env_, f.handle, args.data(),
                                                static_cast<unsigned>(args.size()));
      t = f.type;
    }
    ruvex_expr value = chance(50) ? leaf(t, ctx) : expr(t, ctx, 2);
    ruvex_expr a = ruvex_expr_make_assign(env_, target, value);
    if (a.repr == nullptr) {
      ruvex_reset_error_message();
      return {nullptr};
    }
    if (chance(5) && !pddl_) return a;
    ruvex_expr i{nullptr};
    if (initial_value) {
      i = ruvex_expr_make_point_interval(
          env_, chance(70) || pddl_ ? ruvex_expr_make_start_anchor(env_)
                : chance(50) ? ruvex_expr_make_integer_constant(env_, 0)
                             : number(chance(50)));
    } else {
      i = interval(ctx, pddl_ || !chance(8));
    }
    return ruvex_expr_make_temporal_expression(env_, i, a);
  }

  ruvex_expr initial(const Fl& f, Ctx& ctx) {
    ruvex_expr ref = ruvex_expr_make_fluent_reference(env_, f.handle, nullptr, 0);
    ruvex_expr a = ruvex_expr_make_assign(env_, ref, leaf(f.type, ctx));
    if (a.repr == nullptr) {
      ruvex_reset_error_message();
      return a;
    }
    return ruvex_expr_make_temporal_expression(
        env_, ruvex_expr_make_point_interval(env_, ruvex_expr_make_start_anchor(env_)), a);
  }

  // The duration of an action: a number, a range of any shape, an
  // expression, or none.
  void duration(std::vector<ruvex_expr>& body, Ctx& ctx) {
    ruvex_expr d = ruvex_expr_make_duration_anchor(env_);
    switch (pddl_ ? 9 : pick(10)) {
      case 0: return;
      case 1:
      case 2: {
        ruvex_expr lo = ruvex_expr_make_integer_constant(env_, 1 + pick(3));
        ruvex_expr hi = ruvex_expr_make_rational_constant(env_, 9 + pick(20), 2);
        ruvex_expr range = pick(4) == 0   ? ruvex_expr_make_open_interval(env_, lo, hi)
                           : pick(3) == 0 ? ruvex_expr_make_left_open_interval(env_, lo, hi)
                                          : ruvex_expr_make_closed_interval(env_, lo, hi);
        add(body, ruvex_expr_make_in_assign(env_, d, range));
        return;
      }
      case 3: {
        Ty r{Ty::kRat, ruvex_type{nullptr}, -1};
        Ctx none;
        add(body, ruvex_expr_make_assign(env_, d, expr(r, none, 2)));
        ruvex_reset_error_message();
        return;
      }
      default:
        add(body, ruvex_expr_make_assign(env_, d, chance(60) ? ruvex_expr_make_integer_constant(env_, 1 + pick(9))
                                                             : ruvex_expr_make_rational_constant(env_, 1 + pick(30), 1 + pick(7))));
        (void)ctx;
        return;
    }
  }

  ruvex_env env_{nullptr};
  ruvex_type boolean_{nullptr};
  std::vector<ruvex_type> types_;
  std::vector<User> users_;
  std::vector<Fl> fluents_;
  std::vector<Fl> member_fluents_;
  std::vector<Co> constants_;
  std::vector<ruvex_constant> member_constants_;
  std::vector<ruvex_action> actions_;
  std::vector<ruvex_action> member_actions_;
  std::vector<ruvex_param> params_;
  std::vector<ruvex_function_value> values_;
  std::map<int, std::vector<ruvex_expr>> shared_;
  std::set<std::string> used_names_;
  std::vector<std::string> names_made_;  // in the order made, repeats kept
  int serial_ = 0;
  ruvex_problem problem_{nullptr};
  std::string failure_;
  bool pddl_ = false;  // shaped for PDDL: what PDDL 2.1 can write, mostly
};

// ---- problems read from ANML text ------------------------------------------------

// A random ANML text. Expressions are generated by type, so that the reader
// takes the text; what only the reader makes (xor, !=, increase and
// decrease, square roots, sets, quantifiers, the time anchor, blocks,
// processes, labels, annotations) is written as ANML writes it.
class AnmlText : Draws {
 public:
  explicit AnmlText(unsigned seed) : Draws(seed) {
    pddl_ = chance(40);
    build();
  }
  const std::string& text() const { return text_; }

 private:
  // A type: boolean, integer, float, a user type or a set of one.
  struct T {
    enum Kind { kBool, kInt, kRat, kUser, kSet } kind;
    int user;          // for kUser and kSet
    std::string text;  // as declared
  };
  struct Named {
    std::string name;
    T type;
    std::vector<T> params;
  };
  struct Scope {
    std::vector<std::pair<std::string, T>> params;
    bool action = false;
    bool process = false;
  };

  template <typename V>
  const V& one(const std::vector<V>& v) { return v[pick(static_cast<int>(v.size()))]; }

  T boolean() { return {T::kBool, -1, "boolean"}; }
  T value_type() {
    if (pddl_) return chance(50) ? boolean() : chance(50) ? T{T::kRat, -1, "float"} : T{T::kRat, -1, "float [-31.5, 80.25]"};
    switch (pick(8)) {
      case 0:
      case 1: return boolean();
      case 2: return {T::kInt, -1, "integer"};
      // Bounds wide enough for the numbers drawn (-20 to 40).
      case 3:
        return {T::kInt, -1, "integer [" + std::to_string(-30 - pick(5)) + ", " + std::to_string(40 + pick(20)) + "]"};
      case 4: return {T::kRat, -1, "float"};
      case 5: return {T::kRat, -1, "float [-31.5, " + std::to_string(45 + pick(50)) + ".25]"};
      case 6: return {T::kRat, -1, "float [-30, infinity]"};
      default: return {T::kInt, -1, "integer [-infinity, 60]"};
    }
  }
  T user_type(int u) { return {T::kUser, u, users_[u]}; }
  T any_type(bool sets) {
    if (!users_.empty() && chance(35) && !pddl_) {
      const int u = pick(static_cast<int>(users_.size()));
      if (!instances_[u].empty()) {
        if (sets && chance(25)) return {T::kSet, u, "set(" + users_[u] + ")"};
        return user_type(u);
      }
    }
    return value_type();
  }

  std::string name(const char* prefix) { return prefix + std::to_string(serial_++); }

  std::string params_text(const std::vector<std::pair<std::string, T>>& ps) {
    std::string out = "(";
    for (std::size_t i = 0; i < ps.size(); ++i)
      out += (i > 0 ? ", " : "") + ps[i].second.text + " " + ps[i].first;
    return out + ")";
  }

  std::vector<std::pair<std::string, T>> parameters(int most) {
    std::vector<std::pair<std::string, T>> ps;
    for (int n = pick(most + 1); n > 0; --n) {
      if (pddl_) {
        // PDDL parameters are objects (of a type that has some).
        const int u = users_.empty() ? -1 : pick(static_cast<int>(users_.size()));
        if (u < 0 || instances_[u].empty()) break;
        ps.push_back({name("x"), user_type(u)});
      } else {
        ps.push_back({name("x"), any_type(false)});
      }
    }
    return ps;
  }

  // ---- expressions ----

  std::string number(bool integer) {
    const int v = pick(41) - 10;
    if (integer || chance(30)) return std::to_string(v);
    switch (pick(3)) {
      case 0: return std::to_string(v) + "." + std::to_string(pick(100));
      case 1: return std::to_string(v < 0 ? -v : v) + "/" + std::to_string(1 + pick(9));
      default: return std::to_string(v) + ".0";
    }
  }

  // The instances of user type u and of its subtypes are its values; an
  // argument takes an instance of exactly the parameter's type.
  std::string instance(int u) { return one(instances_[u]); }

  // A reference of type `t` to a fluent, constant or parameter, or "".
  std::string reference(const T& t, Scope& sc, int depth) {
    std::vector<std::string> out;
    for (const auto& [n, pt] : sc.params)
      if (same(pt, t)) out.push_back(n);
    for (const auto* list : {&fluents_, &constants_}) {
      for (const Named& f : *list) {
        if (!same(f.type, t)) continue;
        std::string r = f.name;
        if (!f.params.empty()) {
          r += "(";
          for (std::size_t i = 0; i < f.params.size(); ++i)
            r += (i > 0 ? ", " : "") + argument(f.params[i], sc, depth);
          r += ")";
        }
        out.push_back(r);
      }
    }
    for (const Named& m : members_) {
      if (!same(m.type, t) || instances_[m.params[0].user].empty()) continue;
      out.push_back(instance(m.params[0].user) + "." + m.name);
    }
    return out.empty() ? "" : one(out);
  }

  static bool same(const T& a, const T& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == T::kUser || a.kind == T::kSet) return a.user == b.user;
    return true;
  }

  // An argument: an instance of exactly the type, a parameter, a value or
  // (with depth left) an expression.
  std::string argument(const T& t, Scope& sc, int depth) {
    for (const auto& [n, pt] : sc.params)
      if (same(pt, t) && chance(40)) return n;
    if (depth > 0 && chance(20)) return expr(t, sc, depth - 1);
    return value(t);
  }

  // A value: a constant of the type, an instance of exactly the user type.
  std::string value(const T& t) {
    switch (t.kind) {
      case T::kBool: return chance(50) ? "true" : "false";
      case T::kInt: return number(true);
      case T::kRat: return number(false);
      case T::kUser: return instance(t.user);
      case T::kSet: return "{" + instance(t.user) + "}";
    }
    return "true";
  }

  std::string leaf(const T& t, Scope& sc) {
    if (chance(50)) {
      std::string r = reference(t, sc, 0);
      if (!r.empty()) return r;
    }
    switch (t.kind) {
      case T::kBool: return chance(50) ? "true" : "false";
      case T::kInt: return number(true);
      case T::kRat:
        if (sc.action && chance(10)) return "duration";
        return number(false);
      case T::kUser: return instance(t.user);
      case T::kSet: {
        std::string out = "{";
        const int n = pick(3);
        for (int i = 0; i < n; ++i) out += (i > 0 ? ", " : "") + instance(t.user);
        return out + "}";
      }
    }
    return "true";
  }

  std::string expr(const T& t, Scope& sc, int depth) {
    if (depth <= 0 || chance(25)) return leaf(t, sc);
    auto sub = [&](const T& u) { return expr(u, sc, depth - 1); };
    switch (t.kind) {
      case T::kBool: {
        const T b = boolean();
        switch (pick(16)) {
          case 0: return "(not " + sub(b) + ")";
          case 1: return "(" + sub(b) + " and " + sub(b) + ")";
          case 2: return "(" + sub(b) + " or " + sub(b) + ")";
          case 3: return pddl_ ? leaf(b, sc) : "(" + sub(b) + " xor " + sub(b) + ")";
          case 4: return "(" + sub(b) + " implies " + sub(b) + ")";
          case 5: {
            const T u = any_type(true);
            return "(" + sub(u) + (chance(50) ? " == " : " != ") + sub(u) + ")";
          }
          case 6:
          case 7: {
            static const char* const ops[] = {" < ", " <= ", " > ", " >= "};
            const T n = chance(50) ? T{T::kInt, -1, "integer"} : T{T::kRat, -1, "float"};
            return "(" + sub(n) + ops[pick(4)] + sub(n) + ")";
          }
          case 8: {
            if (users_.empty()) return leaf(b, sc);
            const int u = pick(static_cast<int>(users_.size()));
            if (instances_[u].empty()) return leaf(b, sc);
            const T set{T::kSet, u, "set(" + users_[u] + ")"};
            return chance(50) ? "(" + sub(user_type(u)) + " in " + sub(set) + ")"
                              : "(" + sub(set) + " subset " + sub(set) + ")";
          }
          case 9: {
            // A chain the reader groups itself.
            static const char* const ops[] = {" and ", " or ", " implies ", " xor "};
            const char* op = ops[pick(chance(95) ? 3 : 4)];
            std::string out = "(" + sub(b);
            for (int n = chance(90) ? 1 + pick(5) : 30 + pick(60); n > 0; --n) out += op + leaf(b, sc);
            return out + ")";
          }
          default: return leaf(b, sc);
        }
      }
      case T::kInt:
      case T::kRat: {
        const T n = t.kind == T::kInt || chance(50) ? t : T{T::kInt, -1, "integer"};
        switch (pick(t.kind == T::kInt ? 5 : 9)) {
          case 0: return "(" + sub(t) + " + " + sub(n) + ")";
          case 1: return "(" + sub(t) + " - " + sub(n) + ")";
          case 2: return "(" + sub(t) + " * " + sub(n) + ")";
          case 3: {
            // An unparenthesised chain of sums and differences.
            std::string out = "(" + sub(t);
            for (int k = 1 + pick(4); k > 0; --k) out += (chance(50) ? " + " : " - ") + leaf(n, sc);
            return out + ")";
          }
          // The type checker refuses a divisor that is the constant 0.
          case 5: return "(" + sub(t) + " / " + std::to_string(1 + pick(9)) + ")";
          case 6:
            if (pddl_) return leaf(t, sc);
            return "sqrt(" + sub(T{T::kRat, -1, "float"}) + ", " + std::to_string(1 + pick(4)) + ")";
          case 7: {
            // The negation of a fluent.
            std::string r = reference(t, sc, 0);
            if (r.empty() || r.find('(') != std::string::npos || r.find('.') != std::string::npos ||
                !std::isalpha(static_cast<unsigned char>(r[0])) || sc.params.end() != std::find_if(sc.params.begin(), sc.params.end(), [&](const auto& p) { return p.first == r; }))
              return leaf(t, sc);
            return "-" + r;
          }
          case 8: return sc.action || pddl_ ? leaf(t, sc) : "#t";
          default: return leaf(t, sc);
        }
      }
      case T::kUser: return leaf(t, sc);
      case T::kSet: {
        static const char* const ops[] = {" union ", " intersection ", " \\ "};
        if (chance(40)) return "(" + sub(t) + ops[pick(3)] + sub(t) + ")";
        return leaf(t, sc);
      }
    }
    return leaf(t, sc);
  }

  // ---- timing ----

  std::string point(Scope& sc) {
    if (!sc.action) return chance(60) ? "start" : number(chance(50));
    switch (pick(7)) {
      case 0: return "start + " + std::to_string(pick(4));
      case 1: return "end - " + std::to_string(pick(4));
      case 2: return "start + duration / 2";
      case 3: return "end";
      default: return "start";
    }
  }

  std::string interval(Scope& sc) {
    if (pddl_) {
      static const char* const pddl[] = {"[start]", "[end]", "[all]", "(all)", "[all)", "(all]"};
      return pddl[pick(sc.action ? 6 : 2)];
    }
    switch (pick(sc.action ? 12 : 6)) {
      case 0: return "[start]";
      case 1: return "[end]";
      case 2: return "[" + point(sc) + "]";
      case 3: return "[all]";
      case 4: return "(all)";
      case 5: return "[" + point(sc) + ", " + (sc.action ? "end" : "end") + "]";
      case 6: return "[all)";
      case 7: return "(all]";
      case 8: return "(" + point(sc) + ", end - 1)";
      case 9: return "[start, " + point(sc) + ")";
      case 10: return "(start + 1, end]";
      default: return "[start + 1, end - 1]";
    }
  }

  std::string target(Scope& sc, T& type) {
    std::vector<std::string> out;
    std::vector<T> types;
    for (const Named& f : fluents_) {
      std::string r = f.name;
      if (!f.params.empty()) {
        r += "(";
        for (std::size_t i = 0; i < f.params.size(); ++i)
          r += (i > 0 ? ", " : "") + argument(f.params[i], sc, 0);
        r += ")";
      }
      out.push_back(r);
      types.push_back(f.type);
    }
    for (const Named& m : members_) {
      if (instances_[m.params[0].user].empty()) continue;
      out.push_back(instance(m.params[0].user) + "." + m.name);
      types.push_back(m.type);
    }
    if (out.empty()) return "";
    const int i = pick(static_cast<int>(out.size()));
    type = types[i];
    return out[i];
  }

  std::string assignment(Scope& sc) {
    T t = boolean();
    const std::string f = target(sc, t);
    if (f.empty()) return "";
    if ((t.kind == T::kInt || t.kind == T::kRat) && chance(20) && !pddl_)
      return f + (chance(50) ? " :+= " : " :-= ") + leaf(t, sc);
    // A bounded fluent gets a value the type checker can tell in its bounds.
    const bool bounded = t.text.find('[') != std::string::npos;
    return f + " := " + (bounded || chance(50) ? leaf(t, sc) : expr(t, sc, 2));
  }

  std::string condition(Scope& sc) { return expr(boolean(), sc, 1 + pick(3)); }

  // The statements of an action body (or of the problem, with `sc.action`
  // false).
  std::string body_item(Scope& sc, bool goal) {
    if (pddl_) {
      std::string a = assignment(sc);
      if (a.empty() || chance(40)) return (sc.action ? interval(sc) : "[end]") + " " + condition(sc) + ";";
      return std::string(sc.action && chance(50) ? "[end] " : "[start] ") + a + ";";
    }
    switch (pick(goal ? 7 : 10)) {
      case 0: {
        // A contains, with a duration and a label now and then; the label
        // orderings name the labels of the problem's own expressions.
        const std::string label = chance(50) ? name("l") : "";
        if (!label.empty() && !sc.action) labels_.push_back(label);
        return interval(sc) + " contains " +
               (chance(50) ? "[" + std::to_string(1 + pick(3)) + "] " : "") +
               (label.empty() ? "" : label + ": ") + condition(sc) + ";";
      }
      case 1: return interval(sc) + " { " + condition(sc) + "; " + condition(sc) + "; };";
      case 2: return condition(sc) + ";";
      case 3:
        if (!users_.empty() && chance(60)) {
          const int u = pick(static_cast<int>(users_.size()));
          return "forall(" + users_[u] + " q) { " + interval(sc) + " " + condition(sc) + "; };";
        }
        return interval(sc) + " " + condition(sc) + ";";
      case 4:
      case 5:
      case 6: return (goal ? "[end] " : interval(sc) + " ") + condition(sc) + ";";
      default: {
        std::string a = assignment(sc);
        if (a.empty()) return interval(sc) + " " + condition(sc) + ";";
        if (chance(8)) return a + ";";
        return (sc.action ? (chance(80) ? std::string(chance(50) ? "[start]" : "[end]")
                                        : "[start + " + std::to_string(1 + pick(2)) + "]")
                          : (chance(80) ? std::string("[start]") : "[" + std::to_string(pick(9)) + "]")) +
               " " + a + ";";
      }
    }
  }

  void build() {
    std::ostringstream out;
    // User types, some subtypes of an earlier one, some with members.
    for (int n = pick(4), i = 0; i < n; ++i) {
      users_.push_back(name("T"));
      instances_.emplace_back();
    }
    for (std::size_t u = 0; u < users_.size(); ++u)
      for (int n = pick(4); n > 0; --n) instances_[u].push_back(name("o"));
    for (std::size_t u = 0; u < users_.size(); ++u) {
      out << "type " << users_[u];
      if (u > 0 && chance(40)) out << " < " << users_[pick(static_cast<int>(u))];
      if (chance(30)) {
        T mt = chance(50) ? boolean() : value_type();
        Named m{name("m"), mt, {user_type(static_cast<int>(u))}};
        out << " with { fluent " << mt.text << " " << m.name << ";";
        members_.push_back(m);
        if (chance(30) && !instances_[u].empty()) {
          const std::string k = name("k");
          out << " constant integer " << k << ";";
          for (const auto& o : instances_[u]) member_values_ += o + "." + k + " := " + number(true) + ";\n";
        }
        if (chance(20)) out << " type " << name("N") << ";";
        out << " }";
      }
      out << ";\n";
    }
    for (std::size_t u = 0; u < users_.size(); ++u) {
      if (instances_[u].empty()) continue;
      out << "instance " << users_[u] << " ";
      for (std::size_t i = 0; i < instances_[u].size(); ++i) out << (i > 0 ? ", " : "") << instances_[u][i];
      out << ";\n";
    }
    // Fluents, some with an initial value in the declaration.
    for (int n = 1 + pick(5); n > 0; --n) {
      Named f{name("f"), any_type(true), {}};
      std::vector<std::pair<std::string, T>> ps = parameters(chance(60) ? 0 : 2);
      for (const auto& p : ps) f.params.push_back(p.second);
      out << "fluent " << f.type.text << " " << f.name;
      if (!ps.empty()) out << params_text(ps);
      Scope none;
      if (ps.empty() && chance(30)) out << " := " << value(f.type);
      out << ";\n";
      fluents_.push_back(f);
    }
    // Constants with values: defaults, entries, "*" and declared values.
    for (int n = pddl_ ? 0 : pick(3); n > 0; --n) {
      T t = any_type(false);
      Named c{name("c"), t, {}};
      std::vector<std::pair<std::string, T>> ps = parameters(chance(50) ? 0 : 2);
      for (const auto& p : ps) c.params.push_back(p.second);
      Scope none;
      out << "constant " << t.text << " " << c.name;
      if (!ps.empty()) {
        out << params_text(ps) << ";\n";
        out << c.name << "(*) := " << value(t) << ";\n";
        std::set<std::string> keys;
        for (int k = pick(3); k > 0; --k) {
          std::string key;
          for (std::size_t i = 0; i < ps.size(); ++i) key += (i > 0 ? ", " : "") + value(ps[i].second);
          if (keys.insert(key).second) out << c.name << "(" << key << ") := " << value(t) << ";\n";
        }
      } else if (chance(50)) {
        out << " := " << value(t) << ";\n";
      } else {
        out << ";\n" << c.name << " := " << value(t) << ";\n";
      }
      constants_.push_back(c);
    }
    out << member_values_;
    // Actions and processes, some with a cost.
    const bool costs = chance(15) && !pddl_;
    if (costs) out << ":: (\"metric\", \"minimize-action-cost\", 1);\n";
    for (int n = pick(4); n > 0; --n) {
      Scope sc;
      sc.action = true;
      sc.params = parameters(chance(50) ? 0 : 2);
      sc.process = chance(6) && !pddl_;
      out << (sc.process ? "process " : "action ") << name("a") << params_text(sc.params);
      // Only an action carries a cost.
      if (costs && !sc.process && chance(60)) out << " :: (\"cost\", " << std::to_string(1 + pick(9)) << ")";
      out << " {\n";
      switch (pddl_ ? 7 : pick(8)) {
        case 0: break;
        case 1: out << "duration :in [" << 1 + pick(3) << ", " << 5 + pick(5) << "];\n"; break;
        case 2: {
          Scope none;
          out << "duration := " << expr(T{T::kRat, -1, "float"}, none, 2) << ";\n";
          break;
        }
        default: out << "duration := " << number(chance(50)) << ";\n"; break;
      }
      for (int k = pick(5); k > 0; --k) out << body_item(sc, false) << "\n";
      out << "};\n";
    }
    // Initial values, conditions and goals.
    Scope top;
    for (int k = pick(5); k > 0; --k) out << body_item(top, false) << "\n";
    for (int k = 1 + pick(2); k > 0; --k) {
      switch (pick(pddl_ ? 1 : 4)) {
        case 0: out << "goal [end] " << condition(top) << ";\n"; break;
        case 1: out << "goal { [end] " << condition(top) << "; [all] " << condition(top) << "; };\n"; break;
        default: out << "[end] " << condition(top) << ";\n"; break;
      }
    }
    if (labels_.size() >= 2 && chance(50))
      out << "start(" << labels_[0] << ") < start(" << labels_[1] << ");\n";
    switch (pddl_ ? 7 : pick(8)) {
      case 0: out << ":: (\"metric\", \"minimize-makespan\");\n"; break;
      case 1:
        if (!fluents_.empty()) out << ":: (\"metric\", \"minimize\", " << leaf(T{T::kRat, -1, "float"}, top) << ");\n";
        break;
      case 2: out << ":: (\"metric\", \"maximize\", 1 + 2);\n"; break;
      default: break;
    }
    text_ = out.str();
  }

  std::vector<std::string> users_;
  std::vector<std::vector<std::string>> instances_;
  std::vector<Named> fluents_;
  std::vector<Named> constants_;
  std::vector<Named> members_;  // params[0]: the owner type
  std::vector<std::string> labels_;
  std::string member_values_;
  int serial_ = 0;
  std::string text_;
  bool pddl_ = false;  // shaped for PDDL: what PDDL 2.1 can write, mostly
};

// ---- the run ----------------------------------------------------------------------

// ---- SMT-LIB formulas over reserved names ---------------------------------------------

class SmtNames : Draws {
 public:
  explicit SmtNames(unsigned seed) : Draws(seed), seed_(seed) {
    zelk_config cfg = zelk_create_config();
    env_ = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~SmtNames() { zelk_destroy_env(env_); }
  SmtNames(const SmtNames&) = delete;
  SmtNames& operator=(const SmtNames&) = delete;

  void run(Tally& tally) {
    tally_ = &tally;
    zelk_type I = zelk_get_integer_type(env_);
    for (int k = 1 + pick(3); k > 0; --k) {
      const std::string n = name();
      const bool boolean = chance(25);
      zelk_decl d = zelk_declare_function(env_, n.c_str(), boolean ? zelk_get_bool_type(env_) : I);
      if (ZELK_ERROR_DECL(d)) {
        refused(tally, "declaration", n);
        continue;
      }
      (boolean ? booleans_ : ints_).push_back(zelk_make_constant(env_, d));
      names_.push_back(n);
    }
    if (ints_.empty()) ints_.push_back(zelk_make_int_number(env_, 3));
    bool quantified = false;
    zelk_term f = formula(2 + pick(2), quantified);
    if (ZELK_ERROR_TERM(f)) {
      tally.find("smt-refusal", seed_, std::string("making: ") + message(), {});
      return;
    }
    if (chance(50)) f = with_sorted_atom(f);
    tally.count("smt formulas");
    check(tally, "script", take_zelk(zelk_to_smtlib2_ext(env_, f, nullptr, 1)), f);
    if (!quantified) check(tally, "plain script", take_zelk(zelk_to_smtlib2(env_, f)), f);
    if (chance(50)) check_label(tally, f);
  }

 private:
  static std::string take_zelk(char* text) {
    if (text == nullptr) return std::string("\x01");
    std::string out = text;
    zelk_free(text);
    return out;
  }
  std::string message() const {
    const char* m = zelk_last_error_message(env_);
    return m == nullptr ? "" : m;
  }

  // `f` and an equality (or its negation) over an uninterpreted sort named
  // like a sort of SMT-LIB, of the solver or of the planner's languages.
  zelk_term with_sorted_atom(zelk_term f) {
    static const char* const sorts[] = {
        "Int",   "Real",    "Bool",     "RoundingMode", "Float16",  "Float32", "Float64",
        "Float128", "int",  "rat",      "FP",           "FPRounding", "BitVec", "Array",
        "String", "FloatingPoint", "8", "a_b",         "|s|",      "integer", "rational",
        "boolean", "object", "number",  "U"};
    const std::string n = sorts[pick(static_cast<int>(std::size(sorts)))];
    zelk_type s = zelk_get_simple_type(env_, n.c_str());
    if (ZELK_ERROR_TYPE(s)) {
      refused(*tally_, "sort", n);
      return f;
    }
    const std::string a = "a" + std::to_string(serial_++), b = "b" + std::to_string(serial_++);
    zelk_term x = zelk_make_constant(env_, zelk_declare_function(env_, a.c_str(), s));
    zelk_term y = zelk_make_constant(env_, zelk_declare_function(env_, b.c_str(), s));
    zelk_term eq = zelk_make_equal(env_, x, y);
    if (ZELK_ERROR_TERM(eq)) {
      tally_->find("smt-refusal", seed_, "equality over sort '" + n + "': " + message(), {});
      return f;
    }
    tally_->count("smt sorts named " + n);
    return zelk_make_and(env_, f, chance(50) ? eq : zelk_make_not(env_, eq));
  }

  // `f` written under a label of a drawn name and read back: the label must
  // read as given, or the writer refuse it with a known message.
  void check_label(Tally& tally, zelk_term f) {
    const std::string n = name();
    char* label = const_cast<char*>(n.c_str());
    const std::string text = take_zelk(zelk_named_list_to_smtlib2(env_, 1, &label, &f));
    if (text == "\x01") {
      refused(tally, "label", n);
      return;
    }
    zelk_config cfg = zelk_create_config();
    zelk_env back = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    size_t count = 0;
    char** names = nullptr;
    zelk_term* terms = nullptr;
    if (zelk_named_list_from_smtlib2(back, text.c_str(), &count, &names, &terms) != 0) {
      tally.find("smt-read", seed_, "label '" + n + "': " + zelk_last_error_message(back),
                 {{"labelled.smt2", text}});
    } else {
      if (count != 1 || n != names[0]) {
        tally.find("smt-differs", seed_, "label '" + n + "' read as another", {{"labelled.smt2", text}});
      } else {
        tally.count("smt label read back");
      }
      for (size_t i = 0; i < count; ++i) zelk_free(names[i]);
      zelk_free(names);
      zelk_free(terms);
    }
    zelk_destroy_env(back);
  }

  // A name from the solver's reserved names, an odd one, another symbol's,
  // or a plain one.
  std::string name() {
    static const char* const reserved[] = {
        "!", "_", "as", "let", "forall", "exists", "assert", "check-sat", "push", "pop",
        "declare-fun", "define-fun", "set-logic", "minimize", "maximize", "get-value",
        "and", "or", "not", "=>", "xor", "=", "distinct", "ite", "+", "-", "*", "<=", "<", "div",
        "mod", "abs", "to_real", "to_int", "select", "store", "bvadd", "fp", "to_fp", "true",
        "false", "pi", "RNE", "RTP", "RTN", "RTZ", "roundNearestTiesToEven", "roundTowardPositive",
        "roundTowardNegative", "roundTowardZero", "RNA", "roundNearestTiesToAway", "bit0", "bit1",
        "fp.fma", "fp.rem", "a b", "x.1", "ab|c", "", "1x", "|", "x!1", "'x", "@u", ".def_1",
        "NaN", "+oo", "BitVec", "Int", "Real", "Bool", "Array", "|a|"};
    const int r = pick(100);
    if (r < 55) return reserved[pick(static_cast<int>(std::size(reserved)))];
    if (r < 75 && !names_.empty()) return names_[pick(static_cast<int>(names_.size()))];
    return "s" + std::to_string(serial_++);
  }

  void refused(Tally& tally, const char* what, const std::string& n) {
    const std::string m = message();
    // The reader's own names, names the term manager keeps for its own
    // symbols (a first "'" or "."), no name, and a name declared again with
    // another sort.
    static const char* const known[] = {"it names a built-in function of SMT-LIB",
                                        "it names a built-in constant of SMT-LIB",
                                        "it names a built-in sort of SMT-LIB",
                                        "is the name of a built-in constant of SMT-LIB",
                                        "is the name of a symbol: a label needs",
                                        "begins like the names the writer gives its definitions",
                                        "Variable names can't start with a number",
                                        "it ends with a backslash",
                                        "Symbols can't start with the",
                                        "Empty name for symbol",
                                        "already exists, with type"};
    for (const char* k : known) {
      if (m.find(k) != std::string::npos) {
        tally.count(std::string("smt ") + what + " refused: " + k);
        return;
      }
    }
    tally.find("smt-refusal", seed_, std::string(what) + " '" + n + "': " + m, {});
  }

  zelk_term int_leaf(const std::vector<zelk_term>& vars) {
    const int r = pick(10);
    if (r < 4 && !vars.empty()) return vars[pick(static_cast<int>(vars.size()))];
    if (r < 8) return ints_[pick(static_cast<int>(ints_.size()))];
    return zelk_make_int_number(env_, pick(11) - 5);
  }

  zelk_term atom(const std::vector<zelk_term>& vars) {
    if (!booleans_.empty() && chance(20)) return booleans_[pick(static_cast<int>(booleans_.size()))];
    // No sums: the term manager brings a sum to a normal form that depends
    // on the order its terms were made in, which a reading need not repeat.
    zelk_term a = int_leaf(vars), b = int_leaf(vars);
    return chance(70) ? zelk_make_leq(env_, a, b) : zelk_make_equal(env_, a, b);
  }

  // Nested quantifiers over Int variables, each body a disjunction of
  // atoms over the variables in scope and the constants.
  zelk_term formula(int depth, bool& quantified) {
    zelk_term f = atom(vars_);
    if (depth > 0 && chance(75)) {
      const std::string n = name();
      zelk_term v = zelk_make_variable(env_, n.c_str(), zelk_get_integer_type(env_));
      if (ZELK_ERROR_TERM(v)) {
        refused(*tally_, "variable", n);
      } else {
        vars_.push_back(v);
        zelk_term body = zelk_make_or(env_, formula(depth - 1, quantified), atom(vars_));
        vars_.pop_back();
        if (chance(30)) body = zelk_make_and(env_, body, atom(vars_));
        f = chance(50) ? zelk_make_forall(env_, v, body) : zelk_make_exists(env_, v, body);
        quantified = true;
      }
    }
    if (chance(40)) f = zelk_make_and(env_, f, depth > 0 ? formula(depth - 1, quantified) : atom(vars_));
    if (chance(15)) f = zelk_make_not(env_, f);
    return f;
  }

  // The formula `t` of `env` as text that names no bound variable: each
  // stands as its depth in the binders around it ("v0" the outermost), and
  // the arguments of the operators whose order the term manager chooses
  // (and, or, equalities, sums, products) are sorted. Two formulas with the
  // same text are the same formula.
  static std::string canonical(zelk_env env, zelk_term t, std::vector<void*>& bound,
                               int& budget) {
    if (--budget < 0) return "...";
    const std::string type = take_zelk(zelk_type_repr(zelk_term_get_type(t)));
    if (zelk_term_is_variable(env, t) == 1) {
      for (std::size_t i = bound.size(); i-- > 0;)
        if (bound[i] == t.impl) return "v" + std::to_string(i);
      return "free-variable";
    }
    const bool forall = zelk_term_is_forall(env, t) == 1;
    if (forall || zelk_term_is_exists(env, t) == 1) {
      zelk_term v = zelk_term_get_arg(t, 0);
      const std::string v_type = take_zelk(zelk_type_repr(zelk_term_get_type(v)));
      bound.push_back(v.impl);
      std::string body = canonical(env, zelk_term_get_arg(t, 1), bound, budget);
      bound.pop_back();
      return std::string(forall ? "(forall " : "(exists ") + v_type + " " + body + ")";
    }
    std::string name = take_zelk(zelk_decl_get_name(zelk_term_get_decl(t)));
    // Built-in operators are named between backquotes ("`and`").
    if (name.size() > 2 && name.front() == '`' && name.back() == '`')
      name = name.substr(1, name.size() - 2);
    const size_t n = zelk_term_arity(t);
    if (n == 0) return name + ":" + type;
    std::vector<std::string> args;
    for (size_t i = 0; i < n; ++i) args.push_back(canonical(env, zelk_term_get_arg(t, i), bound, budget));
    const bool unordered = name == "and" || name == "or" || name == "iff" ||
                           (name.rfind("=", 0) == 0 && name.rfind("=>", 0) != 0) ||
                           name.rfind("+", 0) == 0 || name.rfind("*", 0) == 0;
    if (unordered) std::sort(args.begin(), args.end());
    std::string out = "(" + name;
    for (const auto& a : args) out += " " + a;
    return out + ")";
  }

  void check(Tally& tally, const char* what, const std::string& text, zelk_term f) {
    if (text == "\x01") {
      tally.find("smt-refusal", seed_, std::string(what) + " not written: " + message(), {});
      return;
    }
    tally.count(std::string("smt ") + what + " written");
    zelk_config cfg = zelk_create_config();
    zelk_env back = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_term read = zelk_from_smtlib2(back, text.c_str());
    if (ZELK_ERROR_TERM(read)) {
      const char* m = zelk_last_error_message(back);
      tally.find("smt-read", seed_, std::string(what) + ": " + (m == nullptr ? "" : m),
                 {{"written.smt2", text}});
    } else {
      std::vector<void*> bound;
      int budget = 200000;
      const std::string written = canonical(env_, f, bound, budget);
      budget = 200000;
      if (canonical(back, read, bound, budget) != written) {
        tally.find("smt-differs", seed_, std::string(what) + " read as another formula",
                   {{"written.smt2", text},
                    {"canonical.txt", written + "\n" + canonical(back, read, bound, budget)},
                    {"read.txt", take_zelk(zelk_term_repr(read))},
                    {"original.txt", take_zelk(zelk_term_repr(f))}});
      } else {
        tally.count(std::string("smt ") + what + " read back");
      }
    }
    zelk_destroy_env(back);
  }

  unsigned seed_;
  Tally* tally_ = nullptr;
  zelk_env env_;
  std::vector<zelk_term> ints_;
  std::vector<zelk_term> booleans_;
  std::vector<zelk_term> vars_;
  std::vector<std::string> names_;
  int serial_ = 0;
};

struct Options {
  unsigned seed = 1;
  unsigned count = 100;
  std::set<std::string> sources = {"api", "anml", "smt"};
  std::string keep;
  bool quiet = false;
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seed") {
      o.seed = static_cast<unsigned>(std::stoul(value()));
    } else if (a == "--count") {
      o.count = static_cast<unsigned>(std::stoul(value()));
    } else if (a == "--source") {
      o.sources.clear();
      std::istringstream in(value());
      for (std::string s; std::getline(in, s, ',');) o.sources.insert(s);
    } else if (a == "--keep") {
      o.keep = value();
    } else if (a == "--quiet") {
      o.quiet = true;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) return 2;
  Tally tally;
  tally.quiet = o.quiet;
  tally.keep = o.keep;
  Scratch scratch;
  for (unsigned seed = o.seed; seed < o.seed + o.count; ++seed) {
    if (o.sources.count("api") != 0) {
      ApiProblem p(seed);
      if (p.problem().repr == nullptr) {
        tally.count("api: not built");
        if (!o.quiet) std::printf("seed %u: not built: %s\n", seed, p.failure().c_str());
      } else {
        tally.count("api problems");
        const std::string anml = check_anml(p.env(), p.problem(), seed, scratch, tally);
        check_pddl(p.env(), p.problem(), seed, scratch, tally, anml);
      }
    }
    if (o.sources.count("smt") != 0) {
      SmtNames smt(seed);
      smt.run(tally);
    }
    if (o.sources.count("anml") != 0) {
      AnmlText source(seed);
      const std::string file = scratch.path("source.anml");
      std::ofstream(file, std::ios::binary) << source.text();
      ruvex_env env = ruvex_env_new();
      ruvex_reset_error_message();
      ruvex_problem p = ruvex_parse_anml(env, file.c_str());
      if (p.repr == nullptr) {
        tally.find("unread", seed, last_error(), {{"source.anml", source.text()}});
      } else {
        tally.count("anml problems");
        const std::string anml = check_anml(env, p, seed, scratch, tally);
        check_pddl(env, p, seed, scratch, tally, anml.empty() ? source.text() : anml);
        ruvex_problem_destroy(p);
      }
      ruvex_env_destroy(env);
    }
  }
  std::printf("seeds %u..%u\n", o.seed, o.seed + o.count - 1);
  for (const auto& [what, n] : tally.counts) std::printf("  %6d  %s\n", n, what.c_str());
  int found = 0;
  for (const auto& [kind, n] : tally.findings) {
    std::printf("  FOUND %d %s (first: %s)\n", n, kind.c_str(), tally.first[kind].c_str());
    found += n;
  }
  return found > 0 ? 1 : 0;
}
