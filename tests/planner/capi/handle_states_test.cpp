// Every function of ruvex.h that takes a handle, driven through the states a
// fallible caller meets a handle in: the error handle, a handle of another
// environment, a handle whose environment's handle was destroyed, a handle
// after its own destroy (for a lent handle: after its callback returned), and
// calls made from inside a custom heuristic and inside a simulated effect.
// Each state has its promised outcome: the error value with a message naming
// the mistake, or the answer the same call gives in a plain world.
//
// The functions come from the header itself: a handle-taking function without
// a row fails the table. Each row calls its function on a world of handles
// (one of each kind, all made in one environment) and renders the result to
// text, so that two states can be compared; every state starts from a fresh
// world.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "ruvex.h"

namespace handle_states {
namespace {

namespace fs = std::filesystem;

// ---- the header --------------------------------------------------------------

struct Declared {
  // The functions generated from the handle list get int here; for a prototype it is the return
  // type with its whitespace squeezed. error_value compares this text literally, so the spelling
  // in the header matters.
  std::string result;                           // the result type as written
  // An empty set means that the function takes no handle, and the table test then asks for no row.
  // The set holds types and not parameters, so a function of two expressions has one entry here.
  std::set<std::string> handles;                // the handle types among the parameters
  // The order counts: the null pointer test uses the index in this list to choose which argument
  // it replaces.
  std::vector<std::string> result_places = {};  // the out-parameters, in order
  // The texts and arrays it reads (pointers but result places and user data).
  std::vector<std::string> pointer_inputs = {};
  // The arrays of handles it reads, by handle type: the parameter names.
  std::map<std::string, std::set<std::string>> handle_arrays = {};
  // The single handles it takes, by handle type: the parameter names.
  std::map<std::string, std::set<std::string>> handle_params = {};
};

// Both maps are ordered by name, so loops over them visit the functions in the same order in each
// run. The function map holds the written prototypes as well as the names derived from the handle
// list.
struct Header {
  std::map<std::string, std::string> kinds;  // handle type -> its kind in the list
  std::map<std::string, Declared> functions;
};

// Turns each run of whitespace into one space and drops it at both ends, so a result type broken
// over two lines still compares equal to "unsigned int". Leading space is dropped because nothing
// is appended while the output is empty.
std::string squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      // A space is added above only after a non-space character, so two can never stand side by
      // side and one pop at the end would do; the loop form also covers an empty text.
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Reads include/ruvex.h: the handle list, the functions it generates (error
// tests and destroys, by kind) and every declared prototype.
const Header& header() {
  // The header is read and parsed once, at the first call, and the result lives for the rest of
  // the process. The references and iterators that the tests take into it therefore stay valid.
  static const Header parsed = [] {
    Header h;
    // The path starts from this source file, so __FILE__ must resolve from the working directory
    // of the test. If the header cannot be opened, the text and both maps stay empty and the fixed
    // function count in the table test fails.
    std::ifstream in(fs::path(__FILE__).parent_path() / "../../../include/ruvex.h");
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Comments go first, so that a function or a list row mentioned in one is not taken for a
    // declaration. The match is lazy, to stop at the first end mark, and leaves a space so that
    // the words around a comment do not join.
    std::string text = std::regex_replace(buffer.str(), std::regex(R"(/\*[\s\S]*?\*/)"), " ");
    // Matches one row of the handle list: the name without its prefix, the kind, and the destroy
    // function or a dash. A row X(param, OWNED, ruvex_parameter_destroy) would give the type
    // ruvex_param, whose destroy name cannot be derived from the type name.
    const std::regex row(R"(X\((\w+),\s*(\w+),\s*([\w-]+)\))");
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
      const std::string name = "ruvex_" + (*it)[1].str(), kind = (*it)[2], destroy = (*it)[3];
      h.kinds[name] = kind;
      // A LENT type matches none of these kinds, so it gets neither an error test nor a destroy.
      // STORED gets the error test alone, since the two lines below leave it out.
      if (kind == "ENVIRONMENT" || kind == "OWNED" || kind == "ITERATOR" || kind == "STORED")
        h.functions[name + "_is_error"] = Declared{"int", {name}};
      if (kind == "ENVIRONMENT" || kind == "OWNED") h.functions[destroy] = Declared{"int", {name}};
      // For an iterator the destroy name is built from the type name, as in
      // ruvex_expr_iter_destroy, and the third field of the row is not used.
      if (kind == "ITERATOR") h.functions[name + "_destroy"] = Declared{"int", {name}};
    }
    // Prototypes outside the macro definitions.
    std::string plain;
    // True while the previous line was part of a macro definition and ended in a backslash. Macro
    // bodies have to go before the prototype search, because a prototype inside one is written
    // with macro parameters and not with real names.
    bool in_macro = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const bool starts = line.rfind("#define", 0) == 0;
      if (starts || in_macro) {
        // A definition goes on as long as its lines end in a backslash. A #define of one line sets
        // this to false at once, so the line after it is kept.
        in_macro = !line.empty() && line.back() == '\\';
        continue;
      }
      plain += line + "\n";
    }
    // Captures the result type, the ruvex_ name and the parameter list up to the closing
    // semicolon. The list may hold no parentheses, so a prototype with a function pointer spelled
    // out among its parameters does not match; callbacks have to be passed through a named type.
    const std::regex prototype(R"(([A-Za-z_][\w \*]*?)\b(ruvex_\w+)\s*\(([^;{()]*)\)\s*;)");
    for (std::sregex_iterator it(plain.begin(), plain.end(), prototype), end; it != end; ++it) {
      const std::string result = squeeze((*it)[1]);
      // A typedef of a function type has the same shape as a prototype, so it is told apart by the
      // word in front of its result.
      if (result.find("typedef") != std::string::npos) continue;
      Declared d{result, {}};
      const std::string params = (*it)[3];
      for (const auto& [type, kind] : h.kinds) {
        // The word boundaries keep ruvex_action from being found inside ruvex_action_iter, since
        // an underscore counts as a word character. A type is recorded whether it is passed alone
        // or as an array.
        if (std::regex_search(params, std::regex("\\b" + type + "\\b"))) d.handles.insert(type);
      }
      // A pointer to long is how the header marks a place for a result, so the type alone decides
      // it. Such parameters are left out of the pointer inputs below.
      const std::regex place(R"(\blong\s*\*\s*(\w+))");
      for (std::sregex_iterator p(params.begin(), params.end(), place), e; p != e; ++p)
        d.result_places.push_back((*p)[1]);
      // Takes the last word before the stars and the parameter name after them: "const char *name"
      // gives char and name. Searching from any position lets qualifiers in front pass.
      const std::regex input(R"((\w+)\s*\*+\s*(\w+)\s*$)");
      // Must match the whole parameter, so an array of handles, with its star, is not taken for a
      // single handle.
      const std::regex single(R"(^\s*(ruvex_\w+)\s+(\w+)\s*$)");
      std::istringstream each(params);
      for (std::string param; std::getline(each, param, ',');) {
        std::smatch m;
        // The lookup among the kinds keeps out parameters whose type starts with ruvex_ but is no
        // handle, such as a callback type.
        if (std::regex_match(param, m, single) && h.kinds.count(m[1]))
          d.handle_params[m[1]].insert(m[2]);
        // Pointers to long are results and pointers to void are user data that may be null, so
        // neither counts as an input. What is left must be refused when it is null, and an array
        // of handles is also recorded under its handle type.
        if (std::regex_search(param, m, input) && m[1] != "long" && m[1] != "void") {
          d.pointer_inputs.push_back(m[2]);
          if (h.kinds.count(m[1])) d.handle_arrays[m[1]].insert(m[2]);
        }
      }
      // A prototype written out in the header replaces an entry of the same name that was
      // generated from the list.
      h.functions[(*it)[2]] = d;
    }
    return h;
  }();
  return parsed;
}

// Throws std::out_of_range for a type that the handle list does not name, so a misspelled type
// shows up at once.
bool is_lent(const std::string& type) { return header().kinds.at(type) == "LENT"; }

// The error value of a function, as the rows render it.
std::string error_value(const std::string& name) {
  // The exceptions by name come before the rules by type, because the type alone would give them
  // another value. The length test guards the subtraction: a name shorter than the nine characters
  // of "_equality" would wrap around.
  const std::string& result = header().functions.at(name).result;
  if (name == "ruvex_function_value_add_assignment" ||
      name == "ruvex_function_value_set_default_value")
    return "1";
  // An identity test answers "not the same" for what it cannot compare.
  if (name.size() > 9 && name.compare(name.size() - 9, 9, "_equality") == 0) return "0";
  // These are the texts that the answer overloads produce for a failed call: -1 for signed
  // numbers, 0 for a hash, and null for handles and strings. A change there has to be made here
  // too, or each refusal would look wrong.
  if (result == "int" || result == "long" || result == "double") return "-1";
  if (result == "unsigned int") return "0";
  return "null";
}

// ---- answers -----------------------------------------------------------------

// What a call gave: its result (as the error value is written, or "handle"),
// what the result shows when read, and the pending message.
struct Answer {
  // Numbers are written as text, hashes are reduced to 0 or hash, and pointers and handles become
  // null or a word for what they are. Addresses never appear, so answers from two worlds can be
  // compared.
  std::string result;
  std::string shown;
  std::string message;
  // The message takes part in the comparison, so a call that returns the right value but leaves an
  // error message behind still differs from the plain answer.
  bool operator==(const Answer& o) const {
    return result == o.result && shown == o.shown && message == o.message;
  }
};

// GoogleTest uses this operator to print both sides of a failed comparison and the trace of the
// plain answer.
std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "{" << a.result << " | " << a.shown << " | " << a.message << "}";
}

// Having no message is rendered as the empty text, so a test can compare with "" and needs no null
// check. Reading does not clear the message; the tests reset it themselves before a call they
// judge.
std::string pending() {
  const char* m = ruvex_get_last_error_message();
  return m == nullptr ? "" : m;
}

// The quotes keep a null pointer apart from a string that reads null: the first gives null, the
// second 'null'.
std::string text_of(const char* t) { return t == nullptr ? "null" : "'" + std::string(t) + "'"; }

// Takes ownership of a string that the library allocated: it is copied first and then freed. A
// null pointer is fine, since free ignores it.
std::string owned_text(char* t) {
  std::string s = text_of(t);
  std::free(t);
  return s;
}

// The error handle is not passed on to the reader, because that call would fail and replace the
// pending message with one of its own.
std::string shown(ruvex_expr e) {
  return e.repr == nullptr ? "" : owned_text(ruvex_expr_get_anml(e));
}

// Each `answer` reads the message first: reading the result runs more calls.
Answer answer(int v) { return {std::to_string(v), "", pending()}; }
Answer answer(long v) { return {std::to_string(v), "", pending()}; }
// Any hash but 0 is rendered as the same word, so the comparison of two worlds does not ask for
// equal hash values. 0 keeps its own text because it is the error value.
Answer answer(unsigned v) { return {v == 0 ? "0" : "hash", "", pending()}; }
// std::to_string(-1.0) would give -1.000000, which does not match the error value -1, so that one
// value is written by hand.
Answer answer(double v) { return {v == -1.0 ? "-1" : std::to_string(v), "", pending()}; }
// The string stays the property of the object it was read from and is not freed. The overload for
// a plain char pointer below is for strings that the caller owns, so constness decides who frees.
Answer answer(const char* t) { return {t == nullptr ? "null" : "text", text_of(t), pending()}; }
Answer answer(char* t) {
  Answer a{t == nullptr ? "null" : "text", "", pending()};
  a.shown = owned_text(t);
  return a;
}
// The expression is shown but not released, because this handle type has no destroy function.
Answer answer(ruvex_expr e) {
  Answer a{e.repr == nullptr ? "null" : "handle", "", pending()};
  a.shown = shown(e);
  return a;
}

// A handle result: shown through `show`, then released.
template <typename H, typename Show, typename Release>
Answer handle_answer(H h, Show show, Release release) {
  // The pending message is read while the answer is built, before show runs further calls that may
  // set another. The error handle is neither shown nor released. Since the result is released
  // here, a row leaks nothing and its caller gets no live handle back.
  Answer a{h.repr == nullptr ? "null" : "handle", "", pending()};
  if (h.repr != nullptr) {
    a.shown = show(h);
    release(h);
  }
  return a;
}

Answer answer(ruvex_type t) {
  return handle_answer(
      t, [](ruvex_type x) { return text_of(ruvex_type_get_name(x)); }, ruvex_type_destroy);
}
Answer answer(ruvex_param p) {
  return handle_answer(
      p, [](ruvex_param x) { return text_of(ruvex_param_get_name(x)); }, ruvex_parameter_destroy);
}
Answer answer(ruvex_fluent f) {
  return handle_answer(
      f, [](ruvex_fluent x) { return owned_text(ruvex_fluent_get_anml(x)); }, ruvex_fluent_destroy);
}
Answer answer(ruvex_constant c) {
  return handle_answer(
      c, [](ruvex_constant x) { return owned_text(ruvex_constant_get_anml(x)); },
      ruvex_constant_destroy);
}
Answer answer(ruvex_instance i) {
  return handle_answer(
      i, [](ruvex_instance x) { return text_of(ruvex_instance_get_name(x)); },
      ruvex_instance_destroy);
}
Answer answer(ruvex_action a) {
  return handle_answer(
      a, [](ruvex_action x) { return text_of(ruvex_action_get_name(x)); }, ruvex_action_destroy);
}
Answer answer(ruvex_function_value f) {
  // Only the default value is shown, so two tables that differ in an assignment alone give the
  // same answer.
  return handle_answer(
      f, [](ruvex_function_value x) { return shown(ruvex_function_value_get_default_value(x)); },
      ruvex_function_value_destroy);
}
Answer answer(ruvex_simulated_effect e) {
  // Nothing of an effect is read here, so the text is fixed and the comparison rests on the handle
  // not being null and on the message.
  return handle_answer(
      e, [](ruvex_simulated_effect) { return std::string("effect"); },
      ruvex_simulated_effect_destroy);
}
Answer answer(ruvex_problem p) {
  return handle_answer(
      p, [](ruvex_problem x) { return owned_text(ruvex_problem_get_anml(x)); },
      ruvex_problem_destroy);
}
Answer answer(ruvex_ttplan p) {
  return handle_answer(
      p, [](ruvex_ttplan x) { return owned_text(ruvex_ttplan_get_string(x)); },
      ruvex_ttplan_destroy);
}
Answer answer(ruvex_potplan p) {
  return handle_answer(
      p, [](ruvex_potplan x) { return owned_text(ruvex_potplan_get_string(x)); },
      ruvex_potplan_destroy);
}
Answer answer(ruvex_ttplan_step s) {
  return handle_answer(
      s, [](ruvex_ttplan_step x) { return owned_text(ruvex_ttplan_step_get_start_time(x)); },
      ruvex_ttplan_step_destroy);
}
Answer answer(ruvex_potplan_step s) {
  return handle_answer(
      s, [](ruvex_potplan_step x) { return owned_text(ruvex_potplan_step_get_delay_time(x)); },
      ruvex_potplan_step_destroy);
}
Answer answer(ruvex_simulator s) {
  return handle_answer(
      s, [](ruvex_simulator x) { return std::to_string(ruvex_get_state_size(x)); },
      ruvex_simulator_destroy);
}
Answer answer(ruvex_state s) {
  return handle_answer(
      s, [](ruvex_state x) { return std::to_string(ruvex_state_goal_eval(x)); },
      ruvex_state_destroy);
}

// An iterator result shows the elements it walks.
template <typename It, typename Next, typename Show, typename Release, typename ReleaseIt>
Answer iterator_answer(It it, Next next, Show show, Release release, ReleaseIt release_it) {
  // Leaves the null check, the message and the final destroy of the iterator to handle_answer, and
  // supplies the walk as its show step.
  return handle_answer(
      it,
      [&](It x) {
        std::string all;
        // A null handle ends the walk. Each element is shown and released before the next one is
        // fetched, so elements named a and b read a;b; and none is left alive.
        for (auto e = next(x); e.repr != nullptr; e = next(x)) {
          all += std::string(show(e)) + ";";
          release(e);
        }
        return all;
      },
      release_it);
}
// Stands in for a release function, because iterator_answer calls one for each element and
// expressions have none.
int keep_expr(ruvex_expr) { return 0; }
Answer answer(ruvex_action_iter it) {
  return iterator_answer(it, ruvex_action_iter_next, ruvex_action_get_name, ruvex_action_destroy,
                         ruvex_action_iter_destroy);
}
Answer answer(ruvex_fluent_iter it) {
  return iterator_answer(it, ruvex_fluent_iter_next, ruvex_fluent_get_name, ruvex_fluent_destroy,
                         ruvex_fluent_iter_destroy);
}
Answer answer(ruvex_constant_iter it) {
  return iterator_answer(it, ruvex_constant_iter_next, ruvex_constant_get_name,
                         ruvex_constant_destroy, ruvex_constant_iter_destroy);
}
Answer answer(ruvex_instance_iter it) {
  return iterator_answer(it, ruvex_instance_iter_next, ruvex_instance_get_name,
                         ruvex_instance_destroy, ruvex_instance_iter_destroy);
}
Answer answer(ruvex_param_iter it) {
  return iterator_answer(it, ruvex_param_iter_next, ruvex_param_get_name, ruvex_parameter_destroy,
                         ruvex_param_iter_destroy);
}
Answer answer(ruvex_expr_iter it) {
  // Expressions are shown by their text through the null-checking helper, which also frees the
  // string; the iterators over named objects above use the borrowed name instead.
  return iterator_answer(it, ruvex_expr_iter_next, shown, keep_expr, ruvex_expr_iter_destroy);
}
Answer answer(ruvex_ttplan_step_iter it) {
  return iterator_answer(
      it, ruvex_ttplan_step_iter_next,
      [](ruvex_ttplan_step s) { return owned_text(ruvex_ttplan_step_get_start_time(s)); },
      ruvex_ttplan_step_destroy, ruvex_ttplan_step_iter_destroy);
}
Answer answer(ruvex_potplan_step_iter it) {
  return iterator_answer(
      it, ruvex_potplan_step_iter_next,
      [](ruvex_potplan_step s) { return std::to_string(ruvex_potplan_step_get_id(s)); },
      ruvex_potplan_step_destroy, ruvex_potplan_step_iter_destroy);
}

// A call with out-parameters: its result, the written values shown.
Answer with_outputs(int result, std::initializer_list<long> outputs) {
  // The rows preset their out-parameters to -99, so an unwritten place shows as such. Reading the
  // constant 1/2 shows 1;2; while a call that wrote nothing shows -99;-99;.
  Answer a = answer(result);
  for (long v : outputs) a.shown += std::to_string(v) + ";";
  return a;
}

Answer with_values(ruvex_simulator sim, ruvex_state state, size_t count) {
  // The library hands over an array that the caller frees. The message is taken before the values
  // are read, and exactly as many values are shown as were asked for.
  float* values = ruvex_get_state_values(sim, state, count);
  Answer a{values == nullptr ? "null" : "floats", "", pending()};
  if (values != nullptr) {
    for (size_t i = 0; i < count; ++i) a.shown += std::to_string(values[i]) + ";";
    std::free(values);
  }
  return a;
}

// ---- files the readers and writers use -----------------------------------------

struct Files {
  // The first four paths name files that exist once files() returned. The dump paths are only
  // names, for the writers to create.
  fs::path dir;
  std::string anml, domain, problem, plan, dump, dump_domain, dump_problem;
};

// The process's folder of files (made at the first use of `files`).
fs::path files_folder() {
  // The process number is part of the name, so test processes running at the same time do not
  // write over or remove the files of one another.
  return fs::temp_directory_path() /
         ("ruvex-handle-states-" + std::to_string(static_cast<long>(::getpid())));
}

const Files& files() {
  // Runs once per process. The strings live as long as the process, so a row may pass their
  // c_str() to a call without keeping a copy.
  static const Files f = [] {
    Files x;
    x.dir = files_folder();
    fs::create_directories(x.dir);
    auto write = [&](const char* name, const char* text) {
      // The stream is a temporary that ends with this statement, which flushes and closes the file
      // before its path is handed out.
      std::ofstream((x.dir / name).string()) << text;
      return (x.dir / name).string();
    };
    // The ANML text and the PDDL pair below describe the same small task: one action go that lasts
    // 1, needs ready to be false at its start and makes it true at its end.
    x.anml = write("light.anml",
                   "fluent boolean ready;\n"
                   "action go() { duration := 1; [start] not ready; [end] ready := true; };\n"
                   "[start] ready := false;\n[end] ready;\n");
    x.domain = write("domain.pddl",
                     "(define (domain light) (:requirements :durative-actions)\n"
                     " (:predicates (ready))\n"
                     " (:durative-action go :parameters () :duration (= ?duration 1)\n"
                     "  :condition (at start (not (ready))) :effect (at end (ready))))\n");
    x.problem =
        write("problem.pddl", "(define (problem one) (:domain light) (:init) (:goal (ready)))\n");
    // One step: go starts at time 0 and lasts 1. The action name has to be one of the problem that
    // the plan is read for.
    x.plan = write("plan.txt", "0: go() [1]\n");
    x.dump = (x.dir / "dump.anml").string();
    x.dump_domain = (x.dir / "dump-domain.pddl").string();
    x.dump_problem = (x.dir / "dump-problem.pddl").string();
    return x;
  }();
  return f;
}

// Removes the files' folder once the cases ran.
class RemoveFiles : public ::testing::Environment {
 public:
  // Asks for the folder name and not for files(), which would create the folder just to remove it.
  // The error code overload keeps a folder that was never made from raising an exception.
  // GoogleTest owns the registered object and calls this after the last test.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(files_folder(), ignored);
  }
};
::testing::Environment* const kRemoveFiles = ::testing::AddGlobalTestEnvironment(new RemoveFiles);

// ---- the world -------------------------------------------------------------------

// One handle of each kind (several of some), all made in one environment:
// a problem with one fluent to make true, an action whose simulated effect
// sets a second fluent, a constant with a value table, plans of one step, a
// simulator with its initial state. Accessors give each handle as the
// world's state says: the error handle, another world's, or the world's own
// (which may have been destroyed). Iterators are made afresh at each access.
class World {
 public:
  // The constructor does not throw when a handle cannot be made; it records the first failure, and
  // a test should look at broken() before it trusts the world.
  World() { build(); }
  ~World() { release(); }
  // A copy would destroy the same handles a second time. The effect also holds the address of this
  // object as its user data, so the world must stay where it was built.
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The states. Only one handle type is affected at a time.
  void make_null(const std::string& type) { null_ = type; }
  // The other world is borrowed and must live until the last accessor call on this one.
  void make_foreign(const std::string& type, World* other) {
    foreign_type_ = type;
    foreign_ = other;
  }
  // The handle keeps its old value, so env() goes on handing out the destroyed handle, which is
  // what the tests want. The flag stops release from destroying it again.
  void destroy_environment() {
    ruvex_env_destroy(env_);
    env_destroyed_ = true;
  }
  // From now on the state handle is one of a second simulator of the same
  // environment, over the problem without the simulated effect.
  void use_other_simulators_state();
  // Destroys the handles of that type that the world holds, and does so once however often it is
  // called. The members keep their values, so the accessors then give stale handles.
  void destroy(const std::string& type);

  // Runs `job` inside the next call of a custom heuristic or of the world's
  // simulated effect (during a RUzidoz search of the world's problem).
  // False when the callback never ran.
  bool run_in_heuristic(const std::function<void()>& job);
  bool run_in_effect(const std::function<void()>& job);
  // The same, the effect run by a step of the world's simulator.
  bool run_in_simulated_effect(const std::function<void()>& job);
  // The same, run by the named call of `runners()`: "plan", "state" or
  // "valid" when that call ended as it does without a job.
  bool run_in(const std::string& runner, const std::function<void()>& job);
  static const std::vector<std::string>& runners();
  // Keeps the handles lent to one simulated-effect call, which end with it.
  void keep_stale_lends();
  // How the last search or step that ran a job ended: "plan" (or "state"),
  // else what it gave. A failure inside the job is the job's alone.
  const std::string& search_ended() const { return search_ended_; }

  // Each accessor passes its own member pointer to pick, so that a foreign handle is fetched
  // through the same accessor of the other world. Library calls inside World use the members
  // directly and are not affected by the chosen state.
  ruvex_env env() { return pick("ruvex_env", env_, &World::env); }
  ruvex_type boolean() { return pick("ruvex_type", boolean_, &World::boolean); }
  ruvex_type bounded() { return pick("ruvex_type", bounded_, &World::bounded); }
  ruvex_type ratio() { return pick("ruvex_type", ratio_, &World::ratio); }
  ruvex_type robot() { return pick("ruvex_type", robot_, &World::robot); }
  ruvex_type crate() { return pick("ruvex_type", crate_, &World::crate); }
  ruvex_param param() { return pick("ruvex_param", param_, &World::param); }
  ruvex_fluent ready() { return pick("ruvex_fluent", ready_, &World::ready); }
  ruvex_fluent pos() { return pick("ruvex_fluent", pos_, &World::pos); }
  ruvex_constant speed() { return pick("ruvex_constant", speed_, &World::speed); }
  ruvex_function_value table() { return pick("ruvex_function_value", table_, &World::table); }
  ruvex_instance r1() { return pick("ruvex_instance", r1_, &World::r1); }
  ruvex_simulated_effect effect() {
    return pick("ruvex_simulated_effect", effect_, &World::effect);
  }
  ruvex_action go() { return pick("ruvex_action", go_, &World::go); }
  ruvex_problem problem() { return pick("ruvex_problem", problem_, &World::problem); }
  // The same problem without the simulated effect, which most transformations
  // and writers refuse.
  ruvex_problem bare() { return pick("ruvex_problem", bare_, &World::bare); }
  ruvex_ttplan ttplan() { return pick("ruvex_ttplan", ttplan_, &World::ttplan); }
  ruvex_ttplan_step ttstep() { return pick("ruvex_ttplan_step", ttstep_, &World::ttstep); }
  ruvex_potplan potplan() { return pick("ruvex_potplan", potplan_, &World::potplan); }
  ruvex_potplan_step potstep() { return pick("ruvex_potplan_step", potstep_, &World::potstep); }
  ruvex_simulator sim() { return pick("ruvex_simulator", sim_, &World::sim); }
  ruvex_state state() { return pick("ruvex_state", state_, &World::state); }

// Makes an accessor for the member of the same name with an underscore added. They all answer to
// the type ruvex_expr, so making that type null or foreign changes every expression argument of a
// row at once.
#define WORLD_EXPR(name) \
  ruvex_expr name() { return pick("ruvex_expr", name##_, &World::name); }
  WORLD_EXPR(t)
  WORLD_EXPR(f)
  WORLD_EXPR(one)
  WORLD_EXPR(two)
  WORLD_EXPR(three)
  WORLD_EXPR(half)
  WORLD_EXPR(ready_ref)
  WORLD_EXPR(done_ref)
  WORLD_EXPR(pos_ref)
  WORLD_EXPR(speed_ref)
  WORLD_EXPR(param_ref)
  WORLD_EXPR(r1_ref)
  WORLD_EXPR(start)
  WORLD_EXPR(end)
  WORLD_EXPR(dur)
  WORLD_EXPR(at_start)
  WORLD_EXPR(at_end)
  WORLD_EXPR(both)
  WORLD_EXPR(span)
#undef WORLD_EXPR

  ruvex_action_iter action_iter() {
    // The iterator is made from the member and not through problem(), so a state set on the
    // problem type does not reach it. The other iterator accessors do the same with the object
    // they walk.
    return fresh(
        "ruvex_action_iter", &World::action_iter,
        [&] { return ruvex_problem_get_actions(problem_); }, ruvex_action_iter_destroy);
  }
  ruvex_fluent_iter fluent_iter() {
    return fresh(
        "ruvex_fluent_iter", &World::fluent_iter,
        [&] { return ruvex_problem_get_fluents(problem_); }, ruvex_fluent_iter_destroy);
  }
  ruvex_constant_iter constant_iter() {
    return fresh(
        "ruvex_constant_iter", &World::constant_iter,
        [&] { return ruvex_problem_get_constants(problem_); }, ruvex_constant_iter_destroy);
  }
  ruvex_instance_iter instance_iter() {
    return fresh(
        "ruvex_instance_iter", &World::instance_iter,
        [&] { return ruvex_problem_get_instances(problem_); }, ruvex_instance_iter_destroy);
  }
  ruvex_param_iter param_iter() {
    // Walks the parameters of pos, which has exactly one, so the first step gives a handle and the
    // second gives the end.
    return fresh(
        "ruvex_param_iter", &World::param_iter, [&] { return ruvex_fluent_get_parameters(pos_); },
        ruvex_param_iter_destroy);
  }
  ruvex_expr_iter expr_iter() {
    return fresh(
        "ruvex_expr_iter", &World::expr_iter,
        [&] { return ruvex_problem_get_expressions(problem_); }, ruvex_expr_iter_destroy);
  }
  ruvex_ttplan_step_iter ttstep_iter() {
    return fresh(
        "ruvex_ttplan_step_iter", &World::ttstep_iter,
        [&] { return ruvex_ttplan_get_steps(ttplan_); }, ruvex_ttplan_step_iter_destroy);
  }
  ruvex_potplan_step_iter potstep_iter() {
    return fresh(
        "ruvex_potplan_step_iter", &World::potstep_iter,
        [&] { return ruvex_potplan_get_steps(potplan_); }, ruvex_potplan_step_iter_destroy);
  }

  // The handles lent to the callback running now (or, once kept, to one that
  // returned); the error handles outside callbacks.
  ruvex_classical_state cstate() {
    // A lent handle is either the error handle or what the callback was given; there is no foreign
    // case. Outside a callback the lends are null handles unless keep_stale_lends has kept a set.
    return null_ == "ruvex_classical_state" ? ruvex_classical_state{nullptr} : lent_.state;
  }
  ruvex_interpretation interp() {
    return null_ == "ruvex_interpretation" ? ruvex_interpretation{nullptr} : lent_.interpretation;
  }
  ruvex_vector_expr inputs() {
    return null_ == "ruvex_vector_expr" ? ruvex_vector_expr{nullptr} : lent_.inputs;
  }
  ruvex_vector_expr values() {
    return null_ == "ruvex_vector_expr" ? ruvex_vector_expr{nullptr} : lent_.values;
  }

  // Why the world could not be built, or "".
  const std::string& broken() const { return broken_; }

 private:
  // A custom heuristic is lent a state and an interpretation but no expression lists, so during
  // one the last two stay null.
  struct Lends {
    ruvex_classical_state state{nullptr};
    ruvex_interpretation interpretation{nullptr};
    ruvex_vector_expr inputs{nullptr};
    ruvex_vector_expr values{nullptr};
  };

  template <typename H>
  H pick(const char* type, H own, H (World::*get)()) {
    // Null is tested before foreign. The foreign call goes through the other world's accessor,
    // which then applies that world's own states.
    if (null_ == type) return H{nullptr};
    if (foreign_ != nullptr && foreign_type_ == type) return (foreign_->*get)();
    return own;
  }

  template <typename H, typename Make, typename Release>
  H fresh(const char* type, H (World::*get)(), Make make, Release release) {
    if (null_ == type) return H{nullptr};
    if (foreign_ != nullptr && foreign_type_ == type) return (foreign_->*get)();
    H it = make();
    // For an iterator, being destroyed means that it is released as soon as it is made, so the row
    // gets a stale handle. Otherwise its release is queued for the end of the world, with the
    // handle copied into the closure.
    if (destroyed_.count(type)) {
      release(it);
    } else {
      iterators_.push_back([it, release] { release(it); });
    }
    return it;
  }

  template <typename H>
  H check(H h, const char* what) {
    // Keeps the first failure alone, since later ones often follow from it. The handle is returned
    // unchanged, null or not, so building goes on.
    if (h.repr == nullptr && broken_.empty()) broken_ = std::string(what) + ": " + pending();
    return h;
  }

  static void effect_callback(ruvex_classical_state s, ruvex_interpretation i,
                              ruvex_vector_expr inputs, ruvex_vector_expr values, void* data);
  static double heuristic_callback(ruvex_classical_state s, ruvex_interpretation i, void* data);

  void build();
  void release();

  // The handles start as error handles. Destroying one of those answers 0 without a message, so
  // release can run over a world that was only partly built.
  ruvex_env env_{nullptr};
  ruvex_type boolean_{nullptr}, bounded_{nullptr}, ratio_{nullptr}, robot_{nullptr},
      crate_{nullptr};
  ruvex_param param_{nullptr};
  ruvex_fluent ready_{nullptr}, done_{nullptr}, pos_{nullptr};
  ruvex_instance r1_{nullptr};
  ruvex_function_value table_{nullptr};
  ruvex_constant speed_{nullptr};
  ruvex_simulated_effect effect_{nullptr};
  ruvex_action go_{nullptr};
  ruvex_problem problem_{nullptr}, bare_{nullptr};
  // The action of the bare problem: the same body as go_ and the same name, but without the
  // simulated effect.
  ruvex_action still_{nullptr};
  ruvex_ttplan ttplan_{nullptr};
  ruvex_ttplan_step ttstep_{nullptr};
  ruvex_potplan potplan_{nullptr};
  ruvex_potplan_step potstep_{nullptr};
  ruvex_simulator sim_{nullptr};
  ruvex_state state_{nullptr};
  // The second simulator and its state stay null until use_other_simulators_state is called for
  // the first time.
  ruvex_simulator other_sim_{nullptr};
  ruvex_state other_state_{nullptr};
  ruvex_expr t_{nullptr}, f_{nullptr}, one_{nullptr}, two_{nullptr}, three_{nullptr},
      half_{nullptr}, ready_ref_{nullptr}, done_ref_{nullptr}, pos_ref_{nullptr},
      speed_ref_{nullptr}, param_ref_{nullptr}, r1_ref_{nullptr}, start_{nullptr}, end_{nullptr},
      dur_{nullptr}, at_start_{nullptr}, at_end_{nullptr}, both_{nullptr}, span_{nullptr};

  std::vector<std::function<void()>> iterators_;
  std::string null_, foreign_type_;
  // The types destroyed through destroy(). The iterator accessors and release both consult it.
  std::set<std::string> destroyed_;
  World* foreign_ = nullptr;
  bool env_destroyed_ = false;
  std::string broken_;

  // The job of the next callback, the kind it waits for, and the lends of
  // the callback running now.
  std::function<void()> job_;
  // Tells the two callbacks apart, since both look at the same job: each one leaves a job alone
  // that waits for the other.
  bool job_in_effect_ = false;
  bool keep_lends_ = false;
  Lends lent_;
  std::string search_ended_;
};

// The order follows what each object is made from: types, then parameters and fluents, expressions
// over them, the action, the problem, and last the plans and the simulator. A step moved up would
// be given an error handle.
void World::build() {
  env_ = ruvex_env_new();
  boolean_ = check(ruvex_boolean_type(env_), "boolean");
  // An integer from 0 to 5. The rows on integer bounds read these two numbers back, and pos and
  // speed take their values in this range.
  bounded_ = check(ruvex_integer_type_lub(env_, 0, 5), "bounded");
  // Both bounds are exact in binary, so the rows that read them as a numerator and a denominator
  // meet no rounding: 0.5 is 1/2.
  ratio_ = check(ruvex_rational_type_lub(env_, 0.5f, 2.0f), "ratio");
  robot_ = check(ruvex_user_type_new(env_, "robot"), "robot");
  crate_ = check(ruvex_user_type_new(env_, "crate"), "crate");
  param_ = check(ruvex_parameter_new("r", robot_), "param");
  ready_ = check(ruvex_fluent_new(env_, "ready", boolean_, nullptr, 0, nullptr, 0), "ready");
  done_ = check(ruvex_fluent_new(env_, "done", boolean_, nullptr, 0, nullptr, 0), "done");
  pos_ = check(ruvex_fluent_new(env_, "pos", bounded_, nullptr, 0, &param_, 1), "pos");
  r1_ = check(ruvex_instance_new(env_, "r1", robot_), "r1");
  t_ = ruvex_expr_make_true(env_);
  f_ = ruvex_expr_make_false(env_);
  one_ = ruvex_expr_make_integer_constant(env_, 1);
  two_ = ruvex_expr_make_integer_constant(env_, 2);
  three_ = ruvex_expr_make_integer_constant(env_, 3);
  half_ = ruvex_expr_make_rational_constant(env_, 1, 2);
  ready_ref_ = ruvex_expr_make_fluent_reference(env_, ready_, nullptr, 0);
  done_ref_ = ruvex_expr_make_fluent_reference(env_, done_, nullptr, 0);
  r1_ref_ = ruvex_expr_make_instance_reference(env_, r1_);
  // pos has one parameter, so its reference needs one argument, here r1. That reference therefore
  // has to be made on the line before.
  pos_ref_ = ruvex_expr_make_fluent_reference(env_, pos_, &r1_ref_, 1);
  param_ref_ = ruvex_expr_make_parameter_reference(env_, param_);
  start_ = ruvex_expr_make_start_anchor(env_);
  end_ = ruvex_expr_make_end_anchor(env_);
  dur_ = ruvex_expr_make_duration_anchor(env_);
  at_start_ = ruvex_expr_make_point_interval(env_, start_);
  at_end_ = ruvex_expr_make_point_interval(env_, end_);
  both_ = ruvex_expr_make_and(env_, ready_ref_, t_);
  span_ = ruvex_expr_make_closed_interval(env_, one_, two_);
  // The table gives 1 for any argument that has no entry of its own; the next line adds 2 for r1,
  // so speed(r1) is 2.
  table_ = check(ruvex_function_value_new_default_value(one_), "table");
  ruvex_function_value_add_assignment(table_, &r1_ref_, 1, two_);
  speed_ =
      check(ruvex_constant_new(env_, "speed", bounded_, nullptr, 0, &param_, 1, table_), "speed");
  speed_ref_ = ruvex_expr_make_constant_reference(env_, speed_, &r1_ref_, 1);
  // The world passes itself as user data, which is how the static callback finds the job to run.
  // The effect applies at the end of the action and sets done.
  effect_ = check(ruvex_simulated_effect_new(end_, &done_ref_, 1, effect_callback, this), "effect");
  // go lasts 1, needs ready to be false at its start and makes it true at its end. The simulated
  // effect sets done at that same end.
  ruvex_expr body[] = {
      ruvex_expr_make_assign(env_, dur_, one_),
      ruvex_expr_make_temporal_expression(env_, at_start_, ruvex_expr_make_not(env_, ready_ref_)),
      ruvex_expr_make_temporal_expression(env_, at_end_,
                                          ruvex_expr_make_assign(env_, ready_ref_, t_)),
  };
  go_ = check(ruvex_action_new(env_, "go", nullptr, 0, nullptr, 0, body, 3, &effect_, 1), "go");
  ruvex_fluent fluents[] = {ready_, done_, pos_};
  // The first three facts set the start: ready and done false, pos(r1) at 1. The last one is the
  // goal, ready at the end, which a single go reaches.
  ruvex_expr facts[] = {
      ruvex_expr_make_temporal_expression(env_, at_start_,
                                          ruvex_expr_make_assign(env_, ready_ref_, f_)),
      ruvex_expr_make_temporal_expression(env_, at_start_,
                                          ruvex_expr_make_assign(env_, done_ref_, f_)),
      ruvex_expr_make_temporal_expression(env_, at_start_,
                                          ruvex_expr_make_assign(env_, pos_ref_, one_)),
      ruvex_expr_make_temporal_expression(env_, at_end_, ready_ref_),
  };
  problem_ =
      check(ruvex_problem_new(env_, &go_, 1, fluents, 3, &speed_, 1, &r1_, 1, &robot_, 1, facts, 4),
            "problem");
  still_ =
      check(ruvex_action_new(env_, "go", nullptr, 0, nullptr, 0, body, 3, nullptr, 0), "still");
  // Picks the facts on ready alone, its start value and the goal, because the bare problem
  // declares no other fluent.
  ruvex_expr bare_facts[] = {facts[0], facts[3]};
  bare_ = check(ruvex_problem_new(env_, &still_, 1, &ready_, 1, nullptr, 0, nullptr, 0, nullptr, 0,
                                  bare_facts, 2),
                "bare");
  // An equality of incompatible bounds leaves a warning on the environment.
  check(ruvex_expr_make_equals(env_, pos_ref_, ruvex_expr_make_integer_constant(env_, 9)),
        "warning");
  // The two plans are filled differently: a time-triggered step is made first and then added,
  // while adding to a partial-order plan makes the step and returns its handle.
  ttplan_ = check(ruvex_ttplan_new(env_), "ttplan");
  ttstep_ = check(ruvex_ttplan_step_new("0", go_, nullptr, 0, "1", t_), "ttstep");
  ruvex_ttplan_add_step(ttplan_, ttstep_);
  potplan_ = check(ruvex_potplan_new(env_), "potplan");
  potstep_ = check(ruvex_potplan_add_step(potplan_, "0", go_, nullptr, 0, "1", t_), "potstep");
  sim_ = check(ruvex_new_simulator(env_, problem_, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10), "sim");
  state_ = check(ruvex_get_initial_state(sim_), "state");
  // Leaves the message of the first failure in broken_, and skips the expression check, whose
  // findings would only follow from it.
  if (!broken_.empty()) return;
  // The expression makers above were not checked one by one, so a failed one is found here, before
  // the world is handed to a test.
  for (ruvex_expr e :
       {t_, f_, one_, two_, three_, half_, ready_ref_, done_ref_, pos_ref_, speed_ref_, param_ref_,
        r1_ref_, start_, end_, dur_, at_start_, at_end_, both_, span_})
    check(e, "an expression");
  // A warning or a leftover message from building must not be taken for the outcome of the first
  // call.
  ruvex_reset_error_message();
}

void World::destroy(const std::string& type) {
  // insert reports whether the type is new, so a second request does nothing and no handle is
  // destroyed twice.
  if (!destroyed_.insert(type).second) return;
  if (type == "ruvex_env") return destroy_environment();
  // The map is built on each call, but only the entry looked up runs. The closures refer to the
  // members of this world and do not outlive the call.
  const std::map<std::string, std::function<void()>> releases = {
      {"ruvex_type",
       [&] {
         for (ruvex_type t : {boolean_, bounded_, ratio_, robot_, crate_}) ruvex_type_destroy(t);
       }},
      {"ruvex_param", [&] { ruvex_parameter_destroy(param_); }},
      {"ruvex_fluent",
       [&] {
         for (ruvex_fluent x : {ready_, done_, pos_}) ruvex_fluent_destroy(x);
       }},
      {"ruvex_instance", [&] { ruvex_instance_destroy(r1_); }},
      {"ruvex_function_value", [&] { ruvex_function_value_destroy(table_); }},
      {"ruvex_constant", [&] { ruvex_constant_destroy(speed_); }},
      {"ruvex_simulated_effect", [&] { ruvex_simulated_effect_destroy(effect_); }},
      {"ruvex_action",
       [&] {
         for (ruvex_action a : {go_, still_}) ruvex_action_destroy(a);
       }},
      {"ruvex_problem",
       [&] {
         for (ruvex_problem p : {problem_, bare_}) ruvex_problem_destroy(p);
       }},
      {"ruvex_ttplan", [&] { ruvex_ttplan_destroy(ttplan_); }},
      {"ruvex_ttplan_step", [&] { ruvex_ttplan_step_destroy(ttstep_); }},
      {"ruvex_potplan", [&] { ruvex_potplan_destroy(potplan_); }},
      {"ruvex_potplan_step", [&] { ruvex_potplan_step_destroy(potstep_); }},
      {"ruvex_simulator", [&] { ruvex_simulator_destroy(sim_); }},
      {"ruvex_state", [&] { ruvex_state_destroy(state_); }},
  };
  // A type without an entry, which is an iterator or a lent type, is merely recorded in the set
  // above; the iterator accessors act on that record.
  if (auto it = releases.find(type); it != releases.end()) it->second();
  // Iterators are destroyed as they are made; lent handles end with their call.
}

void World::use_other_simulators_state() {
  // Made at the first call and kept, so further calls only swap.
  if (other_sim_.repr == nullptr) {
    other_sim_ = check(ruvex_new_simulator(env_, bare_, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10),
                       "other simulator");
    other_state_ = check(ruvex_get_initial_state(other_sim_), "other simulator's state");
  }
  // After the swap state() gives the second simulator's state while sim() still gives the first
  // simulator, which is the mismatch the tests need. Both states stay owned by this world, so
  // release finds them whichever way round they are, and a second call swaps them back.
  std::swap(state_, other_state_);
}

void World::release() {
  // Releases what depends on other objects before those objects: iterators first, then states,
  // simulators, plans and the problem, down to the types and last the environment.
  for (auto& destroy_iterator : iterators_) destroy_iterator();
  ruvex_state_destroy(other_state_);
  ruvex_simulator_destroy(other_sim_);
  // Skips the types destroyed on request. A row that destroyed a handle itself is not known here,
  // so that handle is destroyed once more, which the library refuses with a message.
  auto unless = [&](const char* type, auto destroy) {
    if (!destroyed_.count(type)) destroy();
  };
  unless("ruvex_state", [&] { ruvex_state_destroy(state_); });
  unless("ruvex_simulator", [&] { ruvex_simulator_destroy(sim_); });
  unless("ruvex_potplan_step", [&] { ruvex_potplan_step_destroy(potstep_); });
  unless("ruvex_potplan", [&] { ruvex_potplan_destroy(potplan_); });
  unless("ruvex_ttplan_step", [&] { ruvex_ttplan_step_destroy(ttstep_); });
  unless("ruvex_ttplan", [&] { ruvex_ttplan_destroy(ttplan_); });
  unless("ruvex_problem", [&] {
    for (ruvex_problem p : {problem_, bare_}) ruvex_problem_destroy(p);
  });
  unless("ruvex_action", [&] {
    for (ruvex_action a : {go_, still_}) ruvex_action_destroy(a);
  });
  unless("ruvex_simulated_effect", [&] { ruvex_simulated_effect_destroy(effect_); });
  unless("ruvex_constant", [&] { ruvex_constant_destroy(speed_); });
  unless("ruvex_function_value", [&] { ruvex_function_value_destroy(table_); });
  unless("ruvex_instance", [&] { ruvex_instance_destroy(r1_); });
  unless("ruvex_fluent", [&] {
    for (ruvex_fluent x : {ready_, done_, pos_}) ruvex_fluent_destroy(x);
  });
  unless("ruvex_param", [&] { ruvex_parameter_destroy(param_); });
  unless("ruvex_type", [&] {
    for (ruvex_type t : {boolean_, bounded_, ratio_, robot_, crate_}) ruvex_type_destroy(t);
  });
  if (!env_destroyed_) ruvex_env_destroy(env_);
  // Clears the messages that such repeated destroys leave, so that the next world or test starts
  // without one.
  ruvex_reset_error_message();
}

void World::effect_callback(ruvex_classical_state s, ruvex_interpretation i,
                            ruvex_vector_expr inputs, ruvex_vector_expr values, void* data) {
  // The user data is the world that made the effect. Without a job for an effect, the callback
  // does nothing but deliver its one value.
  auto* w = static_cast<World*>(data);
  if (w->job_ && w->job_in_effect_) {
    // The lends of an enclosing callback are saved, because a job may start another search whose
    // callback has its own. They are put back once the job is done.
    const Lends outer = w->lent_;
    w->lent_ = Lends{s, i, inputs, values};
    // The job is taken out and cleared before it runs. A row may plan the same problem from inside
    // the job, which calls this function again; with the job still in place it would start itself
    // over and over.
    auto job = std::move(w->job_);
    w->job_ = nullptr;
    job();
    // With keep_lends_ set, the handles stay in place after the callback returned, which is how
    // the tests get lent handles that have expired.
    if (!w->keep_lends_) w->lent_ = outer;
  }
  // The effect's one value: `done` becomes true.
  ruvex_vector_add_expr(values, w->t_);
}

double World::heuristic_callback(ruvex_classical_state s, ruvex_interpretation i, void* data) {
  auto* w = static_cast<World*>(data);
  // A job that waits for an effect is left for effect_callback, even if the search calls a
  // heuristic first.
  if (w->job_ && !w->job_in_effect_) {
    const Lends outer = w->lent_;
    // A heuristic gets no expression lists, so inputs() and values() give error handles while the
    // job runs.
    w->lent_ = Lends{s, i, {nullptr}, {nullptr}};
    auto job = std::move(w->job_);
    w->job_ = nullptr;
    job();
    w->lent_ = outer;
  }
  // The same estimate for every state: the heuristic gives the search no guidance, which this
  // small problem does not need.
  return 0.0;
}

bool World::run_in_heuristic(const std::function<void()>& job) {
  bool ran = false;
  // The wrapper notes that the callback came, so the caller can tell a job that never ran from one
  // that ran and changed nothing.
  job_ = [&] {
    ran = true;
    job();
  };
  job_in_effect_ = false;
  ruvex_reset_error_message();
  ruvex_potplan plan =
      ruvex_do_ruzidoz_planning_with_custom_heuristic(problem_, heuristic_callback, this);
  // Both are asked for: a plan and no pending message. A message left by the job itself would
  // count here, unless the library keeps the two apart, which is what the tests on search_ended
  // check.
  search_ended_ = plan.repr != nullptr && pending().empty() ? "plan" : "failed: " + pending();
  ruvex_potplan_destroy(plan);
  // The wrapper refers to local variables of this function, so it must not stay behind if no
  // callback took it.
  job_ = nullptr;
  return ran;
}

bool World::run_in_effect(const std::function<void()>& job) {
  bool ran = false;
  job_ = [&] {
    ran = true;
    job();
  };
  job_in_effect_ = true;
  ruvex_reset_error_message();
  // Plans the member problem_ directly, so a null or foreign state set on the problem type cannot
  // stop the search that carries the job.
  ruvex_potplan plan = ruvex_do_ruzidoz_planning(problem_);
  search_ended_ = plan.repr != nullptr && pending().empty() ? "plan" : "failed: " + pending();
  ruvex_potplan_destroy(plan);
  job_ = nullptr;
  return ran;
}

bool World::run_in_simulated_effect(const std::function<void()>& job) {
  bool ran = false;
  job_ = [&] {
    ran = true;
    job();
  };
  job_in_effect_ = true;
  // Start `go`, then apply the pending events until its end (and effect) comes.
  ruvex_state started = ruvex_do_step(sim_, state_, 0, 0);
  // Tries the event indexes 1 to 3 on the state after the start, each from the same started state,
  // and stops once the effect has run the job. The text in search_ended_ is then about the step
  // that ran it.
  for (unsigned index = 1; !ran && index < 4; ++index) {
    // An index that does not apply may leave a message, which must not be counted against the next
    // try.
    ruvex_reset_error_message();
    ruvex_state next = ruvex_do_step(sim_, started, index, 0);
    search_ended_ = next.repr != nullptr && pending().empty() ? "state" : "failed: " + pending();
    ruvex_state_destroy(next);
  }
  ruvex_state_destroy(started);
  job_ = nullptr;
  return ran;
}

const std::vector<std::string>& World::runners() {
  // The names serve as keys: run_in compares them literally, and the tests print them. A new
  // runner needs a name here and a branch there.
  static const std::vector<std::string> all = {
      "heuristic of RUzidoz", "heuristic of FTP",          "effect in RUzidoz",
      "effect in FTP",        "effect in plan validation", "effect in a simulator step"};
  return all;
}

bool World::run_in(const std::string& runner, const std::function<void()>& job) {
  // Three runners have functions of their own; the two FTP searches and the plan validation are
  // handled below with the same wrapper around the job.
  if (runner == "heuristic of RUzidoz") return run_in_heuristic(job);
  if (runner == "effect in RUzidoz") return run_in_effect(job);
  if (runner == "effect in a simulator step") return run_in_simulated_effect(job);
  bool ran = false;
  job_ = [&] {
    ran = true;
    job();
  };
  // Of the runners that reach this point only the FTP heuristic waits for a heuristic call; the
  // others wait for the effect.
  job_in_effect_ = runner != "heuristic of FTP";
  ruvex_reset_error_message();
  if (runner == "effect in plan validation") {
    // Validation replays the plan and so runs the effect too. The answer 1 becomes valid, and any
    // other number is kept as text so that a failure shows it.
    const int valid = ruvex_ttplan_validate(problem_, ttplan_);
    search_ended_ =
        pending().empty() ? (valid == 1 ? "valid" : std::to_string(valid)) : "failed: " + pending();
  } else {
    ruvex_ttplan plan = runner == "effect in FTP" ? ruvex_do_ftp_planning(problem_)
                                                  : ruvex_do_ftp_planning_with_custom_heuristic(
                                                        problem_, heuristic_callback, this);
    search_ended_ = plan.repr != nullptr && pending().empty() ? "plan" : "failed: " + pending();
    ruvex_ttplan_destroy(plan);
  }
  job_ = nullptr;
  return ran;
}

void World::keep_stale_lends() {
  keep_lends_ = true;
  // The job is empty but counts as a job, so the callback stores its lends; with keep_lends_ set
  // it does not take them back.
  run_in_effect([] {});
  keep_lends_ = false;
}

// ---- the rows --------------------------------------------------------------------

struct Row {
  // Must be the exact name in the header, since the tests look up the declaration by it.
  std::string name;
  // Runs one call on the given world and renders the outcome. It neither resets the message nor
  // enters a callback; the function call() below does both where they are needed.
  std::function<Answer(World&)> call;
  // Handle types the function may be given as the error handle: it takes
  // that argument as absent (a step without post-condition).
  std::set<std::string> optional = {};
};

// Needs no user data, so the planner rows pass a null pointer for it.
double zero_heuristic(ruvex_classical_state, ruvex_interpretation, void*) { return 0.0; }
// Adds no value to its list. It serves the rows that only make an effect and never run it.
void no_effect(ruvex_classical_state, ruvex_interpretation, ruvex_vector_expr, ruvex_vector_expr,
               void*) {}

// The name is turned into text and also called, so the two cannot drift apart. The arguments may
// use w, the world of the call, and the return type of the function picks the answer overload, so
// a new result type needs an overload first.
#define ROW(function, ...)                                             \
  Row {                                                                \
#function, [](World & w) { return answer(function(__VA_ARGS__)); } \
  }

// Rows whose call is one expression of the world's handles.
std::vector<Row> rows() {
  // The arguments are evaluated inside each lambda, at call time, so one table serves worlds in
  // any state. A row does not say what the right answer is; the tests compare it with the answer
  // of the plain world.
  std::vector<Row> r = {
      // Environment and options.
      ROW(ruvex_env_get_warnings_num, w.env()),
      ROW(ruvex_env_get_warning, w.env(), 0),
      ROW(ruvex_env_set_boolean_option, w.env(), "simultaneity", 1),
      ROW(ruvex_env_set_integer_option, w.env(), "ftp-diamond", 2),
      ROW(ruvex_env_set_float_option, w.env(), "weight", 0.25f),
      ROW(ruvex_env_set_string_option, w.env(), "plan-epsilon", "0.5"),
      Row{"ruvex_env_set_vector_string_option",
          [](World& w) {
            const char* names[] = {"hff"};
            return answer(ruvex_env_set_vector_string_option(w.env(), "ftp-heuristic", names, 1));
          }},

      // Expression builders.
      ROW(ruvex_expr_make_or, w.env(), w.ready_ref(), w.t()),
      ROW(ruvex_expr_make_and, w.env(), w.ready_ref(), w.t()),
      ROW(ruvex_expr_make_not, w.env(), w.ready_ref()),
      ROW(ruvex_expr_make_imply, w.env(), w.ready_ref(), w.t()),
      ROW(ruvex_expr_make_iff, w.env(), w.ready_ref(), w.t()),
      ROW(ruvex_expr_make_equals, w.env(), w.pos_ref(), w.three()),
      ROW(ruvex_expr_make_lt, w.env(), w.pos_ref(), w.three()),
      ROW(ruvex_expr_make_le, w.env(), w.pos_ref(), w.three()),
      ROW(ruvex_expr_make_gt, w.env(), w.pos_ref(), w.three()),
      ROW(ruvex_expr_make_ge, w.env(), w.pos_ref(), w.three()),
      ROW(ruvex_expr_make_times, w.env(), w.two(), w.three()),
      ROW(ruvex_expr_make_plus, w.env(), w.two(), w.three()),
      ROW(ruvex_expr_make_div, w.env(), w.two(), w.three()),
      ROW(ruvex_expr_make_minus, w.env(), w.two(), w.three()),
      ROW(ruvex_expr_make_assign, w.env(), w.ready_ref(), w.t()),
      ROW(ruvex_expr_make_in_assign, w.env(), w.dur(), w.span()),
      ROW(ruvex_expr_make_open_interval, w.env(), w.start(), w.end()),
      ROW(ruvex_expr_make_closed_interval, w.env(), w.start(), w.end()),
      ROW(ruvex_expr_make_left_open_interval, w.env(), w.start(), w.end()),
      ROW(ruvex_expr_make_right_open_interval, w.env(), w.start(), w.end()),
      ROW(ruvex_expr_make_point_interval, w.env(), w.end()),
      ROW(ruvex_expr_make_temporal_expression, w.env(), w.at_start(), w.ready_ref()),
      ROW(ruvex_expr_make_scoping, w.env(), w.r1_ref(), w.ready_ref()),
      ROW(ruvex_expr_make_start_anchor, w.env()),
      ROW(ruvex_expr_make_end_anchor, w.env()),
      ROW(ruvex_expr_make_duration_anchor, w.env()),
      ROW(ruvex_expr_make_true, w.env()),
      ROW(ruvex_expr_make_false, w.env()),
      ROW(ruvex_expr_make_integer_constant, w.env(), 7),
      ROW(ruvex_expr_make_rational_constant, w.env(), 3, 4),
      ROW(ruvex_expr_make_rational_constant_from_float, w.env(), 0.25),
      Row{"ruvex_expr_make_fluent_reference",
          [](World& w) {
            // The arrays of a row have one element, so an error handle inside one is reported as
            // handle 0, which is the index that kErrorElement expects.
            ruvex_expr args[] = {w.r1_ref()};
            return answer(ruvex_expr_make_fluent_reference(w.env(), w.pos(), args, 1));
          }},
      Row{"ruvex_expr_make_constant_reference",
          [](World& w) {
            ruvex_expr args[] = {w.r1_ref()};
            return answer(ruvex_expr_make_constant_reference(w.env(), w.speed(), args, 1));
          }},
      ROW(ruvex_expr_make_parameter_reference, w.env(), w.param()),
      ROW(ruvex_expr_make_instance_reference, w.env(), w.r1()),
      ROW(ruvex_expr_make_contains, w.env(), w.span()),
      ROW(ruvex_expr_make_contains_with_label, w.env(), w.span(), "seen"),
      ROW(ruvex_expr_make_contains_with_duration, w.env(), w.span(), w.three()),

      // Expression kind tests, each on an expression of its kind.
      ROW(ruvex_expr_is_or, w.env(), w.both()),
      ROW(ruvex_expr_is_and, w.env(), w.both()),
      ROW(ruvex_expr_is_not, w.env(), w.both()),
      ROW(ruvex_expr_is_imply, w.env(), w.both()),
      ROW(ruvex_expr_is_iff, w.env(), w.both()),
      ROW(ruvex_expr_is_equals, w.env(), w.both()),
      ROW(ruvex_expr_is_lt, w.env(), w.both()),
      ROW(ruvex_expr_is_le, w.env(), w.both()),
      ROW(ruvex_expr_is_gt, w.env(), w.both()),
      ROW(ruvex_expr_is_ge, w.env(), w.both()),
      ROW(ruvex_expr_is_times, w.env(), w.both()),
      ROW(ruvex_expr_is_plus, w.env(), w.both()),
      ROW(ruvex_expr_is_div, w.env(), w.both()),
      ROW(ruvex_expr_is_minus, w.env(), w.both()),
      ROW(ruvex_expr_is_assign, w.env(), w.both()),
      ROW(ruvex_expr_is_in_assign, w.env(), w.both()),
      ROW(ruvex_expr_is_open_interval, w.env(), w.span()),
      ROW(ruvex_expr_is_closed_interval, w.env(), w.span()),
      ROW(ruvex_expr_is_left_open_interval, w.env(), w.span()),
      ROW(ruvex_expr_is_right_open_interval, w.env(), w.span()),
      ROW(ruvex_expr_is_point_interval, w.env(), w.at_start()),
      ROW(ruvex_expr_is_temporal_expression, w.env(), w.at_start()),
      ROW(ruvex_expr_is_start_anchor, w.env(), w.start()),
      ROW(ruvex_expr_is_end_anchor, w.env(), w.start()),
      ROW(ruvex_expr_is_duration_anchor, w.env(), w.dur()),
      ROW(ruvex_expr_is_boolean_constant, w.env(), w.t()),
      ROW(ruvex_expr_is_rational_constant, w.env(), w.half()),
      ROW(ruvex_expr_is_integer_constant, w.env(), w.half()),
      ROW(ruvex_expr_is_fluent_reference, w.env(), w.pos_ref()),
      ROW(ruvex_expr_is_constant_reference, w.env(), w.speed_ref()),
      ROW(ruvex_expr_is_parameter_reference, w.env(), w.param_ref()),
      ROW(ruvex_expr_is_instance_reference, w.env(), w.r1_ref()),
      ROW(ruvex_expr_is_contains, w.env(), w.r1_ref()),

      // Expression getters.
      ROW(ruvex_expr_get_boolean_constant, w.env(), w.t()),
      Row{"ruvex_expr_get_integer_constant",
          [](World& w) {
            // -99 is a value the constant 3 cannot be mistaken for, so an unwritten result is
            // visible in the answer. The other rows with out-parameters do the same.
            long v = -99;
            const int r = ruvex_expr_get_integer_constant(w.env(), w.three(), &v);
            return with_outputs(r, {v});
          }},
      Row{"ruvex_expr_get_rational_constant",
          [](World& w) {
            long n = -99, d = -99;
            const int r = ruvex_expr_get_rational_constant(w.env(), w.half(), &n, &d);
            return with_outputs(r, {n, d});
          }},
      ROW(ruvex_expr_get_fluent, w.env(), w.pos_ref()),
      ROW(ruvex_expr_get_constant, w.env(), w.speed_ref()),
      ROW(ruvex_expr_get_parameter, w.env(), w.param_ref()),
      ROW(ruvex_expr_get_instance, w.env(), w.r1_ref()),
      ROW(ruvex_expr_get_anml, w.pos_ref()),
      ROW(ruvex_expr_get_hash, w.pos_ref()),
      ROW(ruvex_expr_equality, w.pos_ref(), w.pos_ref()),
      ROW(ruvex_expr_get_arity, w.both()),
      ROW(ruvex_expr_get_child, w.both(), 1),
      ROW(ruvex_expr_iter_next, w.expr_iter()),

      // Lent to simulated effects and heuristics.
      ROW(ruvex_vector_add_expr, w.values(), w.f()),
      Row{"ruvex_vector_get_expr",
          [](World& w) {
            // The callback adds its own value only after the job, so the row adds an element
            // itself before it reads index 0.
            ruvex_vector_add_expr(w.values(), w.f());
            return answer(ruvex_vector_get_expr(w.values(), 0));
          }},
      ROW(ruvex_state_get_value, w.cstate(), w.interp(), w.ready_ref()),

      // Types.
      ROW(ruvex_boolean_type, w.env()),
      ROW(ruvex_integer_type, w.env()),
      ROW(ruvex_integer_type_lb, w.env(), 1),
      ROW(ruvex_integer_type_ub, w.env(), 1),
      ROW(ruvex_integer_type_lub, w.env(), 1, 2),
      ROW(ruvex_rational_type, w.env()),
      ROW(ruvex_rational_type_lb, w.env(), 0.5f),
      ROW(ruvex_rational_type_ub, w.env(), 0.5f),
      ROW(ruvex_rational_type_lub, w.env(), 0.5f, 1.5f),
      ROW(ruvex_user_type_new, w.env(), "truck"),
      ROW(ruvex_user_type_add_action, w.robot(), w.go()),
      ROW(ruvex_user_type_add_fluent, w.robot(), w.ready()),
      ROW(ruvex_user_type_add_constant, w.robot(), w.speed()),
      ROW(ruvex_user_type_add_user_type, w.robot(), w.crate()),
      ROW(ruvex_user_type_add_base_type, w.crate(), w.robot()),
      ROW(ruvex_type_get_name, w.bounded()),
      ROW(ruvex_type_get_hash, w.bounded()),
      ROW(ruvex_type_equality, w.bounded(), w.bounded()),
      ROW(ruvex_type_is_boolean, w.boolean()),
      ROW(ruvex_type_is_integer, w.bounded()),
      ROW(ruvex_type_is_rational, w.ratio()),
      ROW(ruvex_type_is_user, w.robot()),
      ROW(ruvex_type_is_finite_domain, w.bounded()),
      ROW(ruvex_type_has_lower_bound, w.bounded()),
      ROW(ruvex_type_has_upper_bound, w.ratio()),
      Row{"ruvex_type_get_integer_lower_bound",
          [](World& w) {
            long v = -99;
            const int r = ruvex_type_get_integer_lower_bound(w.bounded(), &v);
            return with_outputs(r, {v});
          }},
      Row{"ruvex_type_get_integer_upper_bound",
          [](World& w) {
            long v = -99;
            const int r = ruvex_type_get_integer_upper_bound(w.bounded(), &v);
            return with_outputs(r, {v});
          }},
      Row{"ruvex_type_get_rational_lower_bound",
          [](World& w) {
            // The lower bound 0.5 comes back as two numbers, the numerator in n and the
            // denominator in d.
            long n = -99, d = -99;
            const int r = ruvex_type_get_rational_lower_bound(w.ratio(), &n, &d);
            return with_outputs(r, {n, d});
          }},
      Row{"ruvex_type_get_rational_upper_bound",
          [](World& w) {
            long n = -99, d = -99;
            const int r = ruvex_type_get_rational_upper_bound(w.ratio(), &n, &d);
            return with_outputs(r, {n, d});
          }},

      // Function values and simulated effects.
      ROW(ruvex_function_value_new_default_value, w.two()),
      Row{"ruvex_function_value_add_assignment",
          [](World& w) {
            ruvex_expr args[] = {w.r1_ref()};
            return answer(ruvex_function_value_add_assignment(w.table(), args, 1, w.three()));
          }},
      ROW(ruvex_function_value_set_default_value, w.table(), w.three()),
      ROW(ruvex_function_value_get_default_value, w.table()),
      Row{"ruvex_function_value_get_assignment",
          [](World& w) {
            ruvex_expr args[] = {w.r1_ref()};
            return answer(ruvex_function_value_get_assignment(w.table(), args, 1));
          }},
      ROW(ruvex_function_value_get_jth_param_of_ith_assignment, w.table(), 0, 0),
      Row{"ruvex_simulated_effect_new",
          [](World& w) {
            ruvex_expr fluents[] = {w.done_ref()};
            return answer(ruvex_simulated_effect_new(w.end(), fluents, 1, no_effect, nullptr));
          }},

      // Model objects.
      ROW(ruvex_parameter_new, "q", w.robot()),
      Row{"ruvex_fluent_new",
          [](World& w) {
            ruvex_param params[] = {w.param()};
            return answer(ruvex_fluent_new(w.env(), "near", w.boolean(), nullptr, 0, params, 1));
          }},
      Row{"ruvex_constant_new",
          [](World& w) {
            ruvex_param params[] = {w.param()};
            return answer(ruvex_constant_new(w.env(), "limit", w.bounded(), nullptr, 0, params, 1,
                                             w.table()));
          }},
      Row{"ruvex_constant_field_new",
          [](World& w) {
            ruvex_param params[] = {w.param()};
            // Owners and tables are parallel arrays with one shared count: the table at an index
            // belongs to the instance at that index.
            ruvex_instance owners[] = {w.r1()};
            ruvex_function_value tables[] = {w.table()};
            return answer(ruvex_constant_field_new(w.env(), "limit", w.bounded(), nullptr, 0,
                                                   params, 1, owners, tables, 1));
          }},
      ROW(ruvex_instance_new, w.env(), "r2", w.robot()),
      Row{"ruvex_action_new",
          [](World& w) {
            ruvex_param params[] = {w.param()};
            ruvex_expr body[] = {w.both()};
            ruvex_simulated_effect effects[] = {w.effect()};
            return answer(ruvex_action_new(w.env(), "wait", nullptr, 0, params, 1, body, 1,
                                           effects, 1));
          }},
      ROW(ruvex_param_get_name, w.param()),
      ROW(ruvex_fluent_get_name, w.pos()),
      ROW(ruvex_constant_get_name, w.speed()),
      ROW(ruvex_instance_get_name, w.r1()),
      ROW(ruvex_action_get_name, w.go()),
      ROW(ruvex_param_get_type, w.param()),
      ROW(ruvex_fluent_get_type, w.pos()),
      ROW(ruvex_constant_get_type, w.speed()),
      ROW(ruvex_instance_get_type, w.r1()),
      ROW(ruvex_fluent_get_arity, w.pos()),
      ROW(ruvex_constant_get_arity, w.speed()),
      ROW(ruvex_fluent_get_parameters, w.pos()),
      ROW(ruvex_constant_get_parameters, w.speed()),
      ROW(ruvex_action_get_parameters, w.go()),
      ROW(ruvex_action_get_expressions, w.go()),
      ROW(ruvex_constant_get_value, w.speed()),
      ROW(ruvex_fluent_get_anml, w.pos()),
      ROW(ruvex_constant_get_anml, w.speed()),
      ROW(ruvex_action_is_temporally_uncertain, w.go()),
      ROW(ruvex_param_get_hash, w.param()),
      ROW(ruvex_fluent_get_hash, w.pos()),
      ROW(ruvex_constant_get_hash, w.speed()),
      ROW(ruvex_instance_get_hash, w.r1()),
      ROW(ruvex_action_get_hash, w.go()),
      ROW(ruvex_param_equality, w.param(), w.param()),
      ROW(ruvex_fluent_equality, w.pos(), w.pos()),
      ROW(ruvex_constant_equality, w.speed(), w.speed()),
      ROW(ruvex_instance_equality, w.r1(), w.r1()),
      ROW(ruvex_action_equality, w.go(), w.go()),
      ROW(ruvex_param_iter_next, w.param_iter()),
      ROW(ruvex_action_iter_next, w.action_iter()),
      ROW(ruvex_fluent_iter_next, w.fluent_iter()),
      ROW(ruvex_constant_iter_next, w.constant_iter()),
      ROW(ruvex_instance_iter_next, w.instance_iter()),

      // Problems, transformations and problem text.
      Row{"ruvex_problem_new",
          [](World& w) {
            // One array of one element for each handle type, so the test can spoil any type on its
            // own and see the refusal for that very parameter.
            ruvex_action actions[] = {w.go()};
            ruvex_fluent fluents[] = {w.ready()};
            ruvex_constant constants[] = {w.speed()};
            ruvex_instance instances[] = {w.r1()};
            ruvex_type types[] = {w.robot()};
            ruvex_expr facts[] = {w.both()};
            return answer(ruvex_problem_new(w.env(), actions, 1, fluents, 1, constants, 1,
                                            instances, 1, types, 1, facts, 1));
          }},
      ROW(ruvex_problem_is_flat, w.problem()),
      ROW(ruvex_problem_has_temporal_uncertainty, w.problem()),
      ROW(ruvex_problem_get_actions, w.problem()),
      ROW(ruvex_problem_get_fluents, w.problem()),
      ROW(ruvex_problem_get_constants, w.problem()),
      ROW(ruvex_problem_get_instances, w.problem()),
      ROW(ruvex_problem_get_user_type_instances, w.problem(), w.robot()),
      ROW(ruvex_problem_get_expressions, w.problem()),
      ROW(ruvex_problem_get_anml, w.problem()),
      ROW(ruvex_problem_ground, w.bare(), 1, 1),
      ROW(ruvex_problem_flatten, w.bare()),
      ROW(ruvex_problem_bound, w.bare(), w.bare()),
      ROW(ruvex_parse_anml, w.env(), files().anml.c_str()),
      ROW(ruvex_dump_anml, w.problem(), files().dump.c_str()),
      ROW(ruvex_parse_pddl, w.env(), files().domain.c_str(), files().problem.c_str()),
      ROW(ruvex_dump_pddl, w.bare(), files().dump_domain.c_str(), files().dump_problem.c_str()),
      ROW(ruvex_problem_get_pddl, w.bare()),
      ROW(ruvex_problem_get_ltl, w.bare()),

      // Plans.
      ROW(ruvex_parse_ttplan, w.problem(), files().plan.c_str()),
      ROW(ruvex_ttplan_new, w.env()),
      Row{"ruvex_ttplan_step_new",
          [](World& w) {
            // The start time is given as a fraction in text. The last argument is the
            // post-condition, which may be absent; hence the optional set that follows, under
            // which an error expression has to give the plain answer.
            return answer(ruvex_ttplan_step_new("1/2", w.go(), nullptr, 0, "1", w.t()));
          },
          {"ruvex_expr"}},
      Row{"ruvex_ttplan_step_new_object_action",
          [](World& w) {
            return answer(ruvex_ttplan_step_new_object_action("1/2", w.go(), nullptr, 0, "1",
                                                              w.t(), w.r1()));
          },
          {"ruvex_expr"}},
      ROW(ruvex_ttplan_add_step, w.ttplan(), w.ttstep()),
      ROW(ruvex_ttplan_get_size, w.ttplan()),
      ROW(ruvex_ttplan_get_string, w.ttplan()),
      ROW(ruvex_ttplan_get_steps, w.ttplan()),
      ROW(ruvex_ttplan_step_iter_next, w.ttstep_iter()),
      ROW(ruvex_ttplan_step_get_start_time, w.ttstep()),
      ROW(ruvex_ttplan_step_get_duration, w.ttstep()),
      ROW(ruvex_ttplan_step_get_action, w.ttstep()),
      ROW(ruvex_ttplan_step_get_num_parameters, w.ttstep()),
      ROW(ruvex_ttplan_step_get_parameter, w.ttstep(), 0),
      ROW(ruvex_ttplan_step_get_post_condition, w.ttstep()),
      ROW(ruvex_ttplan_step_get_instance, w.ttstep()),
      ROW(ruvex_potplan_new, w.env()),
      Row{"ruvex_potplan_add_step",
          [](World& w) {
            return answer(ruvex_potplan_add_step(w.potplan(), "2", w.go(), nullptr, 0, "1", w.t()));
          },
          {"ruvex_expr"}},
      Row{"ruvex_potplan_add_step_object_action",
          [](World& w) {
            return answer(ruvex_potplan_add_step_object_action(w.potplan(), "2", w.go(), nullptr,
                                                               0, "1", w.t(), w.r1()));
          },
          {"ruvex_expr"}},
      ROW(ruvex_potplan_get_size, w.potplan()),
      ROW(ruvex_potplan_get_string, w.potplan()),
      ROW(ruvex_potplan_get_steps, w.potplan()),
      ROW(ruvex_potplan_get_predecessors, w.potplan(), w.potstep()),
      ROW(ruvex_potplan_step_iter_next, w.potstep_iter()),
      ROW(ruvex_potplan_step_get_delay_time, w.potstep()),
      ROW(ruvex_potplan_step_get_duration, w.potstep()),
      ROW(ruvex_potplan_step_get_action, w.potstep()),
      ROW(ruvex_potplan_step_get_num_parameters, w.potstep()),
      ROW(ruvex_potplan_step_get_parameter, w.potstep(), 0),
      ROW(ruvex_potplan_step_get_post_condition, w.potstep()),
      ROW(ruvex_potplan_step_get_instance, w.potstep()),
      ROW(ruvex_potplan_step_get_id, w.potstep()),
      ROW(ruvex_potplan_from_ttplan, w.ttplan()),
      ROW(ruvex_ttplan_from_potplan, w.potplan()),
      ROW(ruvex_problem_temporal_uncertainty_compiler, w.bare()),
      ROW(ruvex_problem_intermediate_effects_compiler, w.bare()),
      ROW(ruvex_problem_usertype_fluents_compiler, w.bare()),
      ROW(ruvex_ttplan_validate, w.problem(), w.ttplan()),

      // Planners.
      ROW(ruvex_do_smt_planning, w.bare(), 5),
      ROW(ruvex_do_ruzidoz_planning, w.problem()),
      ROW(ruvex_do_ruzidoz_planning_with_custom_heuristic, w.problem(), zero_heuristic, nullptr),
      ROW(ruvex_do_iw_planning, w.problem()),
      ROW(ruvex_do_ftp_planning, w.problem()),
      ROW(ruvex_do_ftp_planning_with_custom_heuristic, w.problem(), zero_heuristic, nullptr),

      // The simulator.
      ROW(ruvex_new_simulator, w.env(), w.problem(), 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10),
      ROW(ruvex_get_initial_state, w.sim()),
      ROW(ruvex_do_step, w.sim(), w.state(), 0, 1),
      ROW(ruvex_simulation_done, w.sim(), w.state()),
      ROW(ruvex_state_goal_eval, w.state()),
      ROW(ruvex_simulation_reward, w.sim(), w.state(), w.state()),
      ROW(ruvex_get_heuristic_value, w.sim(), w.state()),
      ROW(ruvex_simulation_is_action_applicable, w.sim(), w.state(), 0),
      ROW(ruvex_simulation_is_action_running, w.sim(), w.state(), 1),
      ROW(ruvex_simulation_is_action_never_applicable, w.sim(), 0),
      ROW(ruvex_simulator_reset, w.sim()),
      ROW(ruvex_simulator_get_goal_index, w.sim(), "ready"),
      ROW(ruvex_simulator_get_constant_index, w.sim(), "speed(r1)"),
      Row{"ruvex_get_state_values",
          [](World& w) { return with_values(w.sim(), w.state(), 4); }},
      ROW(ruvex_get_state_size, w.sim()),
      ROW(ruvex_get_fluent_number, w.sim()),
      ROW(ruvex_get_action_number, w.sim()),
      ROW(ruvex_get_is_applicable_number, w.sim()),
      ROW(ruvex_get_was_applied_number, w.sim()),
      ROW(ruvex_get_will_be_applicable_number, w.sim()),
      ROW(ruvex_get_constant_number, w.sim()),
      ROW(ruvex_get_goal_number, w.sim()),
      ROW(ruvex_get_tn_vec_size, w.sim()),
      ROW(ruvex_simulator_get_memory_from_a_ftp_run, w.sim(), 20, 1),
  };

  // The error tests and destroys of every handle type.
  r.push_back(ROW(ruvex_env_is_error, w.env()));
  // Written out by hand because expressions have an error test but no destroy, and the macro below
  // adds both.
  r.push_back(ROW(ruvex_expr_is_error, w.both()));
  r.push_back(ROW(ruvex_env_destroy, w.env()));
// Adds two rows for a handle type. The destroy function is a separate argument because its name
// does not always follow the type: for param it is ruvex_parameter_destroy.
#define IS_ERROR_AND_DESTROY(name, accessor, destroy)      \
  r.push_back(ROW(ruvex_##name##_is_error, w.accessor())); \
  r.push_back(ROW(destroy, w.accessor()));
  IS_ERROR_AND_DESTROY(action, go, ruvex_action_destroy)
  IS_ERROR_AND_DESTROY(type, robot, ruvex_type_destroy)
  IS_ERROR_AND_DESTROY(problem, problem, ruvex_problem_destroy)
  IS_ERROR_AND_DESTROY(fluent, pos, ruvex_fluent_destroy)
  IS_ERROR_AND_DESTROY(constant, speed, ruvex_constant_destroy)
  IS_ERROR_AND_DESTROY(function_value, table, ruvex_function_value_destroy)
  IS_ERROR_AND_DESTROY(param, param, ruvex_parameter_destroy)
  IS_ERROR_AND_DESTROY(instance, r1, ruvex_instance_destroy)
  IS_ERROR_AND_DESTROY(simulated_effect, effect, ruvex_simulated_effect_destroy)
  IS_ERROR_AND_DESTROY(ttplan, ttplan, ruvex_ttplan_destroy)
  IS_ERROR_AND_DESTROY(ttplan_step, ttstep, ruvex_ttplan_step_destroy)
  IS_ERROR_AND_DESTROY(potplan, potplan, ruvex_potplan_destroy)
  IS_ERROR_AND_DESTROY(potplan_step, potstep, ruvex_potplan_step_destroy)
  IS_ERROR_AND_DESTROY(simulator, sim, ruvex_simulator_destroy)
  IS_ERROR_AND_DESTROY(state, state, ruvex_state_destroy)
  IS_ERROR_AND_DESTROY(action_iter, action_iter, ruvex_action_iter_destroy)
  IS_ERROR_AND_DESTROY(fluent_iter, fluent_iter, ruvex_fluent_iter_destroy)
  IS_ERROR_AND_DESTROY(constant_iter, constant_iter, ruvex_constant_iter_destroy)
  IS_ERROR_AND_DESTROY(param_iter, param_iter, ruvex_param_iter_destroy)
  IS_ERROR_AND_DESTROY(instance_iter, instance_iter, ruvex_instance_iter_destroy)
  IS_ERROR_AND_DESTROY(expr_iter, expr_iter, ruvex_expr_iter_destroy)
  IS_ERROR_AND_DESTROY(ttplan_step_iter, ttstep_iter, ruvex_ttplan_step_iter_destroy)
  IS_ERROR_AND_DESTROY(potplan_step_iter, potstep_iter, ruvex_potplan_step_iter_destroy)
#undef IS_ERROR_AND_DESTROY
  return r;
}
#undef ROW

// ---- the states -----------------------------------------------------------------

const std::vector<Row>& table() {
  // Built once and never changed afterwards, so the references and pointers to rows that other
  // functions hand out stay valid.
  static const std::vector<Row> all = rows();
  return all;
}

const Row& row_named(const std::string& name) {
  for (const Row& r : table())
    if (r.name == name) return r;
  // Names reach this from the table itself, so a miss means a mistake in the tests and not in the
  // library.
  throw std::logic_error("no row " + name);
}

std::vector<std::string> row_names() {
  // These names become test names as well, so they must be unique and made of letters, digits and
  // underscores, which function names are.
  std::vector<std::string> names;
  for (const Row& r : table()) names.push_back(r.name);
  return names;
}

// The first group is the name of the refused parameter, which the test looks up in the
// declaration. The optional end covers the hint that readers of a plan add when a planner found
// none.
const std::regex kErrorParameter(
    "InternalError: Error-object passed to deref function: an error handle was given for the "
    "parameter '(\\w+)'(; no plan was found .*)?");
const std::regex kErrorElement(
    "InvalidParameterError: An error handle was given for the handle 0 of the parameter '(\\w+)'");

std::string destroyed(const std::string& type) {
  return "InvalidParameterError: The " + type + " handle was already destroyed";
}

// Leaves the type open, since with several handles in a call either side of the mismatch may be
// the one that is named.
const std::regex kOtherEnvironment(
    "InvalidParameterError: The ruvex_\\w+ handle belongs to another environment than the "
    "call's other handles");
const char* const kOtherSimulator =
    "InvalidParameterError: The ruvex_state handle holds a state of another simulator than the "
    "call's ruvex_simulator";
const std::regex kExpiredLend(
    "InvalidParameterError: The (state|interpretation|expression list) is no longer valid "
    "outside its callback");

bool takes_lent(const Declared& d) {
  for (const std::string& type : d.handles)
    if (is_lent(type)) return true;
  return false;
}

// A call of the row on the world; a function of lent handles runs inside the
// world's simulated effect, where they are lent.
Answer call(const Row& row, World& w) {
  // If the callback never comes, this text stays as the result and cannot be taken for an answer
  // or an error value.
  Answer got{"not run", "", ""};
  if (takes_lent(header().functions.at(row.name))) {
    w.run_in_effect([&] {
      // Reset inside the callback, directly before the call, so the message in the answer stems
      // from the row and not from the search around it.
      ruvex_reset_error_message();
      got = row.call(w);
    });
  } else {
    ruvex_reset_error_message();
    got = row.call(w);
  }
  // The answer has already copied the message, so clearing it here loses nothing and the next call
  // starts clean.
  ruvex_reset_error_message();
  return got;
}

bool is_error_test(const std::string& name) {
  // The suffix has nine characters; the length test keeps the subtraction from wrapping around for
  // shorter names.
  return name.size() > 9 && name.compare(name.size() - 9, 9, "_is_error") == 0;
}
bool is_destroy(const std::string& name, const Declared& d) {
  // The single handle type is part of the test, so a function that merely has the word in its name
  // but takes several types is not treated as a destroy.
  return d.handles.size() == 1 && (name.find("_destroy") != std::string::npos);
}

class HandleStatesTest : public ::testing::TestWithParam<std::string> {};

TEST(HandleStatesTable, EveryHandleTakingFunctionOfTheHeaderHasARow) {
  std::set<std::string> with_rows;
  for (const Row& r : table()) {
    EXPECT_TRUE(header().functions.count(r.name)) << r.name << " is not declared in ruvex.h";
    // insert reports a name that is already there, so the same set serves to find double rows and,
    // further down, functions without a row.
    EXPECT_TRUE(with_rows.insert(r.name).second) << r.name << " has two rows";
  }
  int handle_taking = 0;
  for (const auto& [name, declared] : header().functions) {
    if (declared.handles.empty()) continue;
    ++handle_taking;
    EXPECT_TRUE(with_rows.count(name)) << name << " takes a handle and has no row";
  }
  // The header as it stands: 312 functions, of which these take a handle.
  EXPECT_EQ(header().functions.size(), 312u);
  // The fixed counts catch a parser that stops recognising some prototypes, which would otherwise
  // just shrink the coverage. When a function is added to the header, both numbers have to be
  // raised along with the new row.
  EXPECT_EQ(handle_taking, 306);
}

TEST_P(HandleStatesTest, EachStateGivesItsPromisedOutcome) {
  const Row& row = row_named(GetParam());
  const Declared& declared = header().functions.at(row.name);
  const std::string error = error_value(row.name);
  // The error tests look at the handle for null alone, so their outcomes differ from those of the
  // other functions in the null and the destroyed state.
  const bool unguarded_error_test = is_error_test(row.name);
  const bool destroy_function = is_destroy(row.name, declared);

  // The answer in a world where nothing was changed. The states that must not matter are compared
  // with it as a whole: result, shown text and message.
  Answer plain;
  {
    World w;
    ASSERT_EQ(w.broken(), "");
    plain = call(row, w);
  }
  SCOPED_TRACE("plain: " + ::testing::PrintToString(plain));
  EXPECT_NE(plain.result, "not run");

  // One type is spoiled at a time and the others stay good, so the message can be tied to that
  // type. A type that occurs twice in a call is spoiled in both places.
  for (const std::string& type : declared.handles) {
    SCOPED_TRACE(type);
    // The error handle.
    {
      World w;
      w.make_null(type);
      const Answer got = call(row, w);
      // Comes before the other cases, since for these rows the error handle is a valid argument
      // and not a mistake.
      if (row.optional.count(type)) {
        EXPECT_EQ(got, plain) << "error handle taken as absent";
      } else if (unguarded_error_test) {
        EXPECT_EQ(got, (Answer{"1", "", ""}));
      } else if (destroy_function) {
        // Destroying the error handle is allowed and does nothing, in the way free accepts a null
        // pointer.
        EXPECT_EQ(got, (Answer{"0", "", ""}));
      } else if (row.name == "ruvex_potplan_step_get_id") {
        // Here the error value comes without a message, so the row has a case of its own.
        EXPECT_EQ(got, (Answer{"-1", "", ""}));
      } else {
        // Named by the header's name of its parameter, or, met first inside
        // an array, by its place; a plan's reader adds why a planner gives
        // an error plan.
        EXPECT_EQ(got.result, error) << "error handle: " << got;
        std::smatch place;
        // Both matches write to the same variable, so the first finding is stored before the
        // second match overwrites it. It is not enough for the message to name a parameter: the
        // parameter must be declared with the type that was spoiled.
        const bool in_array = std::regex_match(got.message, place, kErrorElement) &&
                              declared.handle_arrays.count(type) &&
                              declared.handle_arrays.at(type).count(place[1]);
        const bool named = std::regex_match(got.message, place, kErrorParameter) &&
                           declared.handle_params.count(type) &&
                           declared.handle_params.at(type).count(place[1]);
        EXPECT_TRUE(in_array || named) << "error handle: " << got;
      }
    }
    if (is_lent(type)) {
      // After its callback returned.
      World w;
      w.keep_stale_lends();
      ruvex_reset_error_message();
      // Calls the row directly. Going through call() would open a new callback and lend live
      // handles in place of the expired ones.
      const Answer got = row.call(w);
      ruvex_reset_error_message();
      EXPECT_EQ(got.result, error) << "lent handle after its call: " << got;
      EXPECT_TRUE(std::regex_match(got.message, kExpiredLend))
          << "lent handle after its call: " << got;
      // The states that follow, a foreign handle and an own destroy, do not exist for lent
      // handles.
      continue;
    }
    // A handle of another environment.
    {
      // Two complete worlds, each with an environment of its own; the second only serves as the
      // source of the foreign handles.
      World w, other;
      w.make_foreign(type, &other);
      const Answer got = call(row, w);
      // With two or more handle types the call mixes environments and must be refused. With one
      // type, every handle of the call comes from the other world, so nothing is mixed: comparing
      // two expressions of that world answers as usual.
      if (declared.handles.size() >= 2) {
        EXPECT_EQ(got.result, error) << "another environment's: " << got;
        EXPECT_TRUE(std::regex_match(got.message, kOtherEnvironment))
            << "another environment's: " << got;
      } else {
        EXPECT_EQ(got, plain) << "another environment's, alone";
      }
    }
    // After its own destroy.
    const std::string& kind = header().kinds.at(type);
    // Stored and lent kinds have no destroy and are left out.
    if (kind == "ENVIRONMENT" || kind == "OWNED" || kind == "ITERATOR") {
      World w;
      w.destroy(type);
      const Answer got = call(row, w);
      if (unguarded_error_test) {
        // An error test does not find out that a handle was destroyed: the handle is not null, so
        // the answer is 0.
        EXPECT_EQ(got, (Answer{"0", "", ""})) << "destroyed, tested: " << got;
      } else {
        EXPECT_EQ(got.result, error) << "destroyed: " << got;
        EXPECT_EQ(got.message, destroyed(type)) << "destroyed: " << got;
      }
      // The same after a second world made every kind of handle again, so
      // that new records of the type may stand where the destroyed ones did.
      World reuse;
      // The second world must be complete, or it would not have made new records of the type. The
      // stale handle has to be refused still, and not read as one of the new objects.
      ASSERT_EQ(reuse.broken(), "");
      const Answer again = call(row, w);
      if (unguarded_error_test) {
        EXPECT_EQ(again, (Answer{"0", "", ""})) << "destroyed, record reused, tested: " << again;
      } else {
        EXPECT_EQ(again.result, error) << "destroyed, record reused: " << again;
        EXPECT_EQ(again.message, destroyed(type)) << "destroyed, record reused: " << again;
      }
    }
  }

  // A state that another simulator of the same environment made.
  if (declared.handles.count("ruvex_simulator") && declared.handles.count("ruvex_state")) {
    World w;
    w.use_other_simulators_state();
    // Checked after the switch, since making the second simulator can fail as well.
    ASSERT_EQ(w.broken(), "");
    const Answer got = call(row, w);
    EXPECT_EQ(got.result, error) << "another simulator's state: " << got;
    EXPECT_EQ(got.message, kOtherSimulator) << "another simulator's state: " << got;
  }

  // After the environment's handle was destroyed: what was made in it lives on.
  if (!declared.handles.count("ruvex_env")) {
    World w;
    w.destroy_environment();
    // Only functions without an environment parameter come here; for the others a destroyed
    // environment handle is the destroyed state above.
    EXPECT_EQ(call(row, w), plain) << "after the environment's destroy";
  }

  // From inside the callbacks.
  if (!takes_lent(declared)) {
    World w;
    Answer got{"not run", "", ""};
    EXPECT_TRUE(w.run_in_heuristic([&] {
      ruvex_reset_error_message();
      got = row.call(w);
    }));
    // A call made while the planner waits for the heuristic must answer as it does outside, even
    // when the call itself plans.
    EXPECT_EQ(got, plain) << "inside a custom heuristic";
    EXPECT_EQ(w.search_ended(), "plan");
  } else if (!declared.handles.count("ruvex_vector_expr")) {
    World w;
    Answer got{"not run", "", ""};
    EXPECT_TRUE(w.run_in_heuristic([&] {
      ruvex_reset_error_message();
      got = row.call(w);
    }));
    // Only the message is checked, not the value: the heuristic sees another state of the search
    // than the effect that gave the plain answer, so the fluent may differ. Functions on
    // expression lists are left out because a heuristic is lent none.
    EXPECT_EQ(got.message, "") << "inside a custom heuristic: " << got;
    EXPECT_EQ(w.search_ended(), "plan");
  }
  {
    World w;
    Answer got{"not run", "", ""};
    EXPECT_TRUE(w.run_in_effect([&] {
      ruvex_reset_error_message();
      got = row.call(w);
    }));
    // Holds for functions of lent handles too, because their plain answer was taken in this same
    // callback.
    EXPECT_EQ(got, plain) << "inside a simulated effect";
    EXPECT_EQ(w.search_ended(), "plan");
  }
  {
    World w;
    Answer got{"not run", "", ""};
    EXPECT_TRUE(w.run_in_simulated_effect([&] {
      ruvex_reset_error_message();
      got = row.call(w);
    }));
    if (takes_lent(declared)) {
      // The state lent by a simulator step need not be the one lent by the search, so for these
      // functions the check is that the call succeeds.
      EXPECT_EQ(got.message, "") << "inside a simulated effect of the simulator: " << got;
    } else {
      EXPECT_EQ(got, plain) << "inside a simulated effect of the simulator";
    }
    // The step must still give a successor state, whatever the row did, or failed to do, inside
    // its effect.
    EXPECT_EQ(w.search_ended(), "state");
  }
  ruvex_reset_error_message();
}

// The reward takes two states: either of another simulator is refused, and
// a state without its simulator (the goal test) is read as it is.
TEST(HandleStatesTable, EveryStateArgumentOfASimulatorCallIsCheckedAgainstIt) {
  World w;
  ASSERT_EQ(w.broken(), "");
  // Taken before the switch, since afterwards the same accessor gives the state of the second
  // simulator.
  const ruvex_state own = w.state();
  w.use_other_simulators_state();
  ASSERT_EQ(w.broken(), "");
  const ruvex_state foreign = w.state();
  ruvex_reset_error_message();
  // Runs the call with the foreign state in the first and then in the second place, so a check on
  // one argument alone would be noticed.
  for (const auto& [state, next] : {std::pair{own, foreign}, std::pair{foreign, own}}) {
    EXPECT_EQ(ruvex_simulation_reward(w.sim(), state, next), -1.0);
    EXPECT_EQ(pending(), kOtherSimulator);
    ruvex_reset_error_message();
  }
  EXPECT_GE(ruvex_simulation_reward(w.sim(), own, own), 0.0);
  // The goal test takes no simulator, so there is nothing to compare the state with. In the
  // initial state ready is false, hence the answer 0.
  EXPECT_EQ(ruvex_state_goal_eval(foreign), 0);
  EXPECT_EQ(pending(), "");
  // The successor of a step is the stepping simulator's too.
  ruvex_state next = ruvex_do_step(w.sim(), own, 0, 0);
  ASSERT_NE(next.repr, nullptr) << pending();
  // Only the start of go has been applied, and ready becomes true at its end, so the simulation is
  // not done yet.
  EXPECT_EQ(ruvex_simulation_done(w.sim(), next), 0);
  EXPECT_EQ(pending(), "");
  ruvex_state_destroy(next);
}

// Every result place of the header (an out-parameter) refuses a null
// pointer with a message that names it, and writes none of the others.
TEST(HandleStatesTable, EveryResultPlaceRefusesANullPointer) {
  using Call = std::function<int(World&, long*, long*)>;
  // All calls share one signature with two result pointers; the functions with a single result
  // ignore the second. A function of the header with result places but no entry here fails below.
  const std::map<std::string, Call> calls = {
      {"ruvex_expr_get_integer_constant",
       [](World& w, long* a, long*) {
         return ruvex_expr_get_integer_constant(w.env(), w.three(), a);
       }},
      {"ruvex_expr_get_rational_constant",
       [](World& w, long* a, long* b) {
         return ruvex_expr_get_rational_constant(w.env(), w.half(), a, b);
       }},
      {"ruvex_type_get_integer_lower_bound",
       [](World& w, long* a, long*) { return ruvex_type_get_integer_lower_bound(w.bounded(), a); }},
      {"ruvex_type_get_integer_upper_bound",
       [](World& w, long* a, long*) { return ruvex_type_get_integer_upper_bound(w.bounded(), a); }},
      {"ruvex_type_get_rational_lower_bound",
       [](World& w, long* a, long* b) {
         return ruvex_type_get_rational_lower_bound(w.ratio(), a, b);
       }},
      {"ruvex_type_get_rational_upper_bound",
       [](World& w, long* a, long* b) {
         return ruvex_type_get_rational_upper_bound(w.ratio(), a, b);
       }},
  };
  int places = 0;
  for (const auto& [name, declared] : header().functions) {
    if (declared.result_places.empty()) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(calls.count(name)) << "no call for its result places";
    ASSERT_LE(declared.result_places.size(), 2u);
    for (std::size_t i = 0; i < declared.result_places.size(); ++i) {
      ++places;
      World w;
      ASSERT_EQ(w.broken(), "");
      long out[2] = {-99, -99};
      long* given[2] = {&out[0], &out[1]};
      // One place at a time is null while the other points to a real variable, so the message must
      // name exactly that parameter.
      given[i] = nullptr;
      ruvex_reset_error_message();
      EXPECT_EQ(calls.at(name)(w, given[0], given[1]), -1);
      EXPECT_EQ(pending(), "InvalidParameterError: A null pointer was given where the result '" +
                               declared.result_places[i] + "' is written");
      // With two places, 1 - i is the other one: it must still hold -99, which shows that both
      // pointers are checked before anything is written. With a single place this is the unused
      // variable and holds trivially.
      EXPECT_EQ(out[1 - i], -99) << "another result place was written";
      ruvex_reset_error_message();
    }
  }
  // The header as it stands: six functions with nine result places.
  EXPECT_EQ(places, 9);
}

// ---- iterators after what they walk ----------------------------------------------

// Every handle an iterator is made from or depends on, each destroyed on its
// own: a problem of two actions (`stay` makes `ready` true, `go` then makes
// `done` true, over two parameters), two fluents, a constant, two instances,
// a time-triggered plan of two steps and, when asked for, the partial-order
// plan the planner finds, where `go` follows `stay`.
class Walked {
 public:
  // The argument says whether to run the planner as well, which only the cases on partial-order
  // plans need. As with World, failures are recorded in broken and not thrown.
  explicit Walked(bool planned) {
    env = ruvex_env_new();
    robot = ruvex_user_type_new(env, "robot");
    boolean = ruvex_boolean_type(env);
    params[0] = ruvex_parameter_new("r", robot);
    params[1] = ruvex_parameter_new("s", robot);
    ready = ruvex_fluent_new(env, "ready", boolean, nullptr, 0, nullptr, 0);
    done = ruvex_fluent_new(env, "done", boolean, nullptr, 0, nullptr, 0);
    at = ruvex_fluent_new(env, "at", boolean, nullptr, 0, params, 2);
    ruvex_expr t = ruvex_expr_make_true(env);
    ruvex_expr f = ruvex_expr_make_false(env);
    // A table without assignments: linked is true for every pair of instances.
    table = ruvex_function_value_new_default_value(t);
    linked = ruvex_constant_new(env, "linked", boolean, nullptr, 0, params, 2, table);
    r1 = ruvex_instance_new(env, "r1", robot);
    r2 = ruvex_instance_new(env, "r2", robot);
    ruvex_expr ready_ref = ruvex_expr_make_fluent_reference(env, ready, nullptr, 0);
    ruvex_expr done_ref = ruvex_expr_make_fluent_reference(env, done, nullptr, 0);
    ruvex_expr at_start = ruvex_expr_make_point_interval(env, ruvex_expr_make_start_anchor(env));
    ruvex_expr at_end = ruvex_expr_make_point_interval(env, ruvex_expr_make_end_anchor(env));
    ruvex_expr one_long = ruvex_expr_make_assign(env, ruvex_expr_make_duration_anchor(env),
                                                 ruvex_expr_make_integer_constant(env, 1));
    // stay has no condition, so it can come first, and its end makes ready true.
    ruvex_expr stay_body[] = {
        one_long,
        ruvex_expr_make_temporal_expression(env, at_end, ruvex_expr_make_assign(env, ready_ref, t)),
    };
    // go asks for ready at its start, which only the end of stay provides. This forces the order
    // of the two steps in the planner's plan and gives go a predecessor.
    ruvex_expr go_body[] = {
        one_long,
        ruvex_expr_make_temporal_expression(env, at_start, ready_ref),
        ruvex_expr_make_temporal_expression(env, at_end, ruvex_expr_make_assign(env, done_ref, t)),
    };
    stay = ruvex_action_new(env, "stay", nullptr, 0, nullptr, 0, stay_body, 2, nullptr, 0);
    go = ruvex_action_new(env, "go", nullptr, 0, params, 2, go_body, 3, nullptr, 0);
    ruvex_action actions[] = {go, stay};
    ruvex_fluent fluents[] = {ready, done, at};
    ruvex_instance instances[] = {r1, r2};
    // ready and done start false and done is the goal, so neither action alone is a plan.
    ruvex_expr facts[] = {
        ruvex_expr_make_temporal_expression(env, at_start,
                                            ruvex_expr_make_assign(env, ready_ref, f)),
        ruvex_expr_make_temporal_expression(env, at_start,
                                            ruvex_expr_make_assign(env, done_ref, f)),
        ruvex_expr_make_temporal_expression(env, at_end, done_ref),
    };
    problem = ruvex_problem_new(env, actions, 2, fluents, 3, &linked, 1, instances, 2, &robot, 1,
                                facts, 3);
    ttplan = ruvex_ttplan_new(env);
    // Two steps of stay, at times 0 and 2 and each 1 long, so they do not overlap. The step handle
    // is destroyed right after it was added; the plan has to keep the step on its own.
    for (const char* start : {"0", "2"}) {
      ruvex_ttplan_step step = ruvex_ttplan_step_new(start, stay, nullptr, 0, "1", t);
      ruvex_ttplan_add_step(ttplan, step);
      ruvex_ttplan_step_destroy(step);
    }
    // Checks the two objects made last. The problem is built from the other handles, so a failure
    // among those is expected to surface here.
    if (problem.repr == nullptr || ttplan.repr == nullptr) broken = "world: " + pending();
    if (planned) plan();
    ruvex_reset_error_message();
  }
  ~Walked() {
    // In an order that never releases a handle before one made from it.
    destroy("ruvex_potplan_step");
    destroy("ruvex_potplan");
    destroy("ruvex_ttplan");
    destroy("ruvex_problem");
    destroy("ruvex_action");
    destroy("ruvex_instance");
    destroy("ruvex_constant");
    destroy("ruvex_function_value");
    destroy("ruvex_fluent");
    destroy("ruvex_param");
    destroy("ruvex_type");
    destroy("ruvex_env");
    ruvex_reset_error_message();
  }
  Walked(const Walked&) = delete;
  Walked& operator=(const Walked&) = delete;

  // The planner's plan and its steps, `go` (which has a predecessor) last.
  void plan() {
    potplan = ruvex_do_ruzidoz_planning(problem);
    ruvex_potplan_step_iter steps = ruvex_potplan_get_steps(potplan);
    // Reads two steps and no more, since a plan for this problem needs one stay and one go. If
    // there is no second step, broken says so at the end.
    first = ruvex_potplan_step_iter_next(steps);
    second = ruvex_potplan_step_iter_next(steps);
    ruvex_potplan_step_iter_destroy(steps);
    ruvex_action first_action = ruvex_potplan_step_get_action(first);
    // The planner's iterator promises no order here, so the steps are swapped when go came first.
    // The predecessor case relies on second being go.
    if (second.repr != nullptr && ruvex_action_equality(first_action, go)) std::swap(first, second);
    ruvex_action_destroy(first_action);
    if (second.repr == nullptr) broken = "no plan of two steps: " + pending();
  }

  // Destroys every handle of the type, once.
  void destroy(const std::string& type) {
    // The destructor goes through this function too, so a type that a test has destroyed is
    // skipped at the end. The steps made in the constructor loop are not among the handles kept
    // here.
    if (!destroyed.insert(type).second) return;
    if (type == "ruvex_env") ruvex_env_destroy(env);
    if (type == "ruvex_type") {
      ruvex_type_destroy(robot);
      ruvex_type_destroy(boolean);
    }
    if (type == "ruvex_param")
      for (ruvex_param p : params) ruvex_parameter_destroy(p);
    if (type == "ruvex_fluent")
      for (ruvex_fluent x : {ready, done, at}) ruvex_fluent_destroy(x);
    if (type == "ruvex_function_value") ruvex_function_value_destroy(table);
    if (type == "ruvex_constant") ruvex_constant_destroy(linked);
    if (type == "ruvex_instance")
      for (ruvex_instance i : {r1, r2}) ruvex_instance_destroy(i);
    if (type == "ruvex_action")
      for (ruvex_action a : {go, stay}) ruvex_action_destroy(a);
    if (type == "ruvex_problem") ruvex_problem_destroy(problem);
    if (type == "ruvex_ttplan") ruvex_ttplan_destroy(ttplan);
    if (type == "ruvex_potplan") ruvex_potplan_destroy(potplan);
    if (type == "ruvex_potplan_step")
      for (ruvex_potplan_step s : {first, second}) ruvex_potplan_step_destroy(s);
  }

  ruvex_env env{nullptr};
  ruvex_type robot{nullptr}, boolean{nullptr};
  ruvex_param params[2] = {{nullptr}, {nullptr}};
  ruvex_fluent ready{nullptr}, done{nullptr}, at{nullptr};
  ruvex_function_value table{nullptr};
  ruvex_constant linked{nullptr};
  ruvex_instance r1{nullptr}, r2{nullptr};
  ruvex_action go{nullptr}, stay{nullptr};
  ruvex_problem problem{nullptr};
  ruvex_ttplan ttplan{nullptr};
  ruvex_potplan potplan{nullptr};
  ruvex_potplan_step first{nullptr}, second{nullptr};
  // Read by the iterator test to find out whether the handle of the walked object is gone.
  std::set<std::string> destroyed;
  std::string broken;
};

// An iterator of one kind, made in a world: its steps and its destroy.
struct Walk {
  // Gives the next element as an answer. Since making the answer also releases the element, no
  // step leaves a handle behind that could keep the walked object alive.
  std::function<Answer()> next;
  std::function<Answer()> destroy;
};

template <typename It, typename Next, typename Destroy>
Walk walk(It it, Next next, Destroy destroy) {
  // The closures hold copies of the iterator handle, so the walk can outlive the call that made
  // it. Nobody destroys the iterator automatically; a test has to call destroy itself.
  return Walk{[=] { return answer(next(it)); }, [=] { return answer(destroy(it)); }};
}

struct IteratorCase {
  // Compared with the functions of the header that return an iterator, so the name has to match
  // exactly.
  std::string maker;  // the function of ruvex.h that makes the iterator
  // Once handles of this type are destroyed the steps must be refused. The others in the list
  // below must not matter.
  std::string walks;  // the type of the handle it walks
  std::string iterator;
  // Other handles it may depend on: the environment, the walked object's
  // owners, the other arguments of its maker.
  std::vector<std::string> others;
  std::function<Walk(Walked&)> make;
  bool planned = false;  // walks the planner's plan
};

const std::vector<IteratorCase>& iterator_cases() {
  // Each case names the maker, the walked type, the iterator type, the other types and how to make
  // the walk in a given world.
  static const std::vector<IteratorCase> cases = {
      {"ruvex_problem_get_actions",
       "ruvex_problem",
       "ruvex_action_iter",
       {"ruvex_env", "ruvex_action"},
       [](Walked& w) {
         return walk(ruvex_problem_get_actions(w.problem), ruvex_action_iter_next,
                     ruvex_action_iter_destroy);
       }},
      {"ruvex_problem_get_fluents",
       "ruvex_problem",
       "ruvex_fluent_iter",
       {"ruvex_env", "ruvex_fluent"},
       [](Walked& w) {
         return walk(ruvex_problem_get_fluents(w.problem), ruvex_fluent_iter_next,
                     ruvex_fluent_iter_destroy);
       }},
      {"ruvex_problem_get_constants",
       "ruvex_problem",
       "ruvex_constant_iter",
       {"ruvex_env", "ruvex_constant"},
       [](Walked& w) {
         return walk(ruvex_problem_get_constants(w.problem), ruvex_constant_iter_next,
                     ruvex_constant_iter_destroy);
       }},
      {"ruvex_problem_get_instances",
       "ruvex_problem",
       "ruvex_instance_iter",
       {"ruvex_env", "ruvex_instance"},
       [](Walked& w) {
         return walk(ruvex_problem_get_instances(w.problem), ruvex_instance_iter_next,
                     ruvex_instance_iter_destroy);
       }},
      {"ruvex_problem_get_user_type_instances",
       "ruvex_problem",
       "ruvex_instance_iter",
       {"ruvex_env", "ruvex_type"},
       [](Walked& w) {
         // The user type is a second argument of the maker, so it is listed among the others:
         // destroying it after the iterator exists must not end the walk.
         return walk(ruvex_problem_get_user_type_instances(w.problem, w.robot),
                     ruvex_instance_iter_next, ruvex_instance_iter_destroy);
       }},
      {"ruvex_problem_get_expressions",
       "ruvex_problem",
       "ruvex_expr_iter",
       {"ruvex_env"},
       [](Walked& w) {
         return walk(ruvex_problem_get_expressions(w.problem), ruvex_expr_iter_next,
                     ruvex_expr_iter_destroy);
       }},
      {"ruvex_fluent_get_parameters",
       "ruvex_fluent",
       "ruvex_param_iter",
       {"ruvex_env", "ruvex_problem", "ruvex_param"},
       [](Walked& w) {
         return walk(ruvex_fluent_get_parameters(w.at), ruvex_param_iter_next,
                     ruvex_param_iter_destroy);
       }},
      {"ruvex_constant_get_parameters",
       "ruvex_constant",
       "ruvex_param_iter",
       {"ruvex_env", "ruvex_problem", "ruvex_param"},
       [](Walked& w) {
         return walk(ruvex_constant_get_parameters(w.linked), ruvex_param_iter_next,
                     ruvex_param_iter_destroy);
       }},
      {"ruvex_action_get_parameters",
       "ruvex_action",
       "ruvex_param_iter",
       {"ruvex_env", "ruvex_problem", "ruvex_param"},
       [](Walked& w) {
         return walk(ruvex_action_get_parameters(w.go), ruvex_param_iter_next,
                     ruvex_param_iter_destroy);
       }},
      {"ruvex_action_get_expressions",
       "ruvex_action",
       "ruvex_expr_iter",
       {"ruvex_env", "ruvex_problem"},
       [](Walked& w) {
         return walk(ruvex_action_get_expressions(w.go), ruvex_expr_iter_next,
                     ruvex_expr_iter_destroy);
       }},
      {"ruvex_ttplan_get_steps",
       "ruvex_ttplan",
       "ruvex_ttplan_step_iter",
       {"ruvex_env", "ruvex_action"},
       [](Walked& w) {
         return walk(ruvex_ttplan_get_steps(w.ttplan), ruvex_ttplan_step_iter_next,
                     ruvex_ttplan_step_iter_destroy);
       }},
      {"ruvex_potplan_get_steps",
       "ruvex_potplan",
       "ruvex_potplan_step_iter",
       {"ruvex_env", "ruvex_potplan_step"},
       [](Walked& w) {
         return walk(ruvex_potplan_get_steps(w.potplan), ruvex_potplan_step_iter_next,
                     ruvex_potplan_step_iter_destroy);
       },
       true},
      {"ruvex_potplan_get_predecessors",
       "ruvex_potplan",
       "ruvex_potplan_step_iter",
       {"ruvex_env", "ruvex_potplan_step"},
       [](Walked& w) {
         // Needs the step that has a predecessor, which plan() stores as second; hence also the
         // flag for a planned world.
         return walk(ruvex_potplan_get_predecessors(w.potplan, w.second),
                     ruvex_potplan_step_iter_next, ruvex_potplan_step_iter_destroy);
       },
       true},
  };
  return cases;
}

// Every ordered choice of the types, each type at most once.
std::vector<std::vector<std::string>> orders_of(const std::vector<std::string>& types) {
  // Gathers choices of any size but the empty one, in every order. Two types give 2 + 2 = 4
  // orders, three give 3 + 6 + 6 = 15, and six give 1956, so a longer list quickly makes a test
  // much slower.
  std::vector<std::vector<std::string>> orders;
  std::function<void(std::vector<std::string>&, std::vector<bool>&)> extend =
      [&](std::vector<std::string>& order, std::vector<bool>& used) {
        // Each partial order is recorded as it is reached, so shorter choices come out along the
        // way and no second pass is needed.
        if (!order.empty()) orders.push_back(order);
        for (std::size_t i = 0; i < types.size(); ++i) {
          if (used[i]) continue;
          used[i] = true;
          order.push_back(types[i]);
          extend(order, used);
          // Undoes the choice so that the next type takes the same place. Order and marks are
          // shared by the whole recursion and must be left as they were found.
          order.pop_back();
          used[i] = false;
        }
      };
  std::vector<std::string> order;
  std::vector<bool> used(types.size(), false);
  extend(order, used);
  return orders;
}

// Every iterator of the header is made and stepped once; then the handles it
// may depend on are destroyed, in every order and every choice. Once the
// handle of the object it walks is gone, each step is refused with a message
// (whether or not other handles keep the object alive) and the iterator is
// still destroyed without one; while that handle lives, the steps go on as
// in a world where nothing was destroyed.
TEST(HandleStatesTable, EveryIteratorIsRefusedOnceTheHandleItWalksIsDestroyed) {
  std::set<std::string> makers;
  for (const IteratorCase& c : iterator_cases()) makers.insert(c.maker);
  for (const auto& [name, declared] : header().functions) {
    const std::string& result = declared.result;
    // Finds the iterator makers by their result type, whose last five characters are _iter, so a
    // new maker without a case is reported.
    if (result.size() > 5 && result.compare(result.size() - 5, 5, "_iter") == 0) {
      EXPECT_TRUE(makers.count(name)) << name << " makes an iterator and has no case";
    }
  }
  for (const IteratorCase& c : iterator_cases()) {
    SCOPED_TRACE(c.maker);
    std::vector<Answer> plain;
    {
      Walked w(c.planned);
      ASSERT_EQ(w.broken, "");
      const Walk it = c.make(w);
      // Three steps whatever the length of the walk; steps past the end are recorded as well and
      // have to repeat in the other worlds.
      for (int i = 0; i < 3; ++i) plain.push_back(it.next());
      EXPECT_EQ(it.destroy(), (Answer{"0", "", ""}));
    }
    // The first step has to give an element, or a refusal later on could not be told from an empty
    // walk.
    EXPECT_EQ(plain[0].result, "handle") << plain[0];
    EXPECT_EQ(plain[0].message, "");
    std::vector<std::string> types = c.others;
    // The walked type takes part in the orders too, so there are orders with it at any place and
    // orders without it.
    types.insert(types.begin(), c.walks);
    for (const std::vector<std::string>& order : orders_of(types)) {
      SCOPED_TRACE(::testing::PrintToString(order));
      Walked w(c.planned);
      ASSERT_EQ(w.broken, "");
      const Walk it = c.make(w);
      // One step is taken before anything is destroyed, so the iterator is in the middle of its
      // walk.
      EXPECT_EQ(it.next(), plain[0]);
      for (const std::string& type : order) w.destroy(type);
      ruvex_reset_error_message();
      if (w.destroyed.count(c.walks)) {
        // The message names the iterator and the walked type. It is the same in each order,
        // whether or not another handle still holds the object.
        const Answer refused{"null", "",
                             "InvalidParameterError: The " + c.iterator + " handle walks a " +
                                 c.walks + " that was destroyed"};
        EXPECT_EQ(it.next(), refused);
        ruvex_reset_error_message();
        // The refusal must not use up anything: a second step gets the same answer.
        EXPECT_EQ(it.next(), refused) << "refused again";
      } else {
        // The first step was taken before the destroys, so the remaining two are compared with the
        // second and third plain ones.
        EXPECT_EQ(it.next(), plain[1]);
        EXPECT_EQ(it.next(), plain[2]);
      }
      ruvex_reset_error_message();
      // An iterator that can no longer be stepped is still a live handle and has to be destroyed,
      // without a message.
      EXPECT_EQ(it.destroy(), (Answer{"0", "", ""}));
    }
  }
}

// ---- handles kept past what they depend on ----------------------------------------

// Each kind of handle the world keeps, with the handles it depends on: those
// it was made from and those that hold what it reaches. Every ordered choice
// of them is destroyed (the kind's own handles never) before the queries:
// every function of the header that takes that kind alone. An owned handle
// keeps what it reaches, so each query answers as in the world where nothing
// was destroyed, in the same order of queries; an expression may instead be
// refused by name once the handles of an object it names are gone, never
// while they live.
struct DependencyKind {
  std::string type;
  // The number of entries drives the cost: the orders grow from 15 for three types to 325 for five
  // and 1956 for six, each with a new world.
  std::vector<std::string> dependencies;
};

const std::vector<DependencyKind>& dependency_kinds() {
  static const std::vector<DependencyKind> kinds = {
      {"ruvex_type",
       {"ruvex_env", "ruvex_param", "ruvex_fluent", "ruvex_instance", "ruvex_constant",
        "ruvex_problem"}},
      {"ruvex_param", {"ruvex_env", "ruvex_type", "ruvex_fluent", "ruvex_constant"}},
      {"ruvex_fluent",
       {"ruvex_env", "ruvex_type", "ruvex_param", "ruvex_problem", "ruvex_simulator"}},
      {"ruvex_constant",
       {"ruvex_env", "ruvex_type", "ruvex_param", "ruvex_function_value", "ruvex_instance",
        "ruvex_problem"}},
      {"ruvex_function_value", {"ruvex_env", "ruvex_instance", "ruvex_constant"}},
      {"ruvex_instance", {"ruvex_env", "ruvex_type", "ruvex_problem"}},
      {"ruvex_simulated_effect",
       {"ruvex_env", "ruvex_fluent", "ruvex_action", "ruvex_problem", "ruvex_simulator"}},
      {"ruvex_action",
       {"ruvex_env", "ruvex_fluent", "ruvex_simulated_effect", "ruvex_problem", "ruvex_ttplan"}},
      // The simulated effect is reached through the action alone, whose own
      // row destroys it.
      {"ruvex_problem",
       {"ruvex_env", "ruvex_action", "ruvex_fluent", "ruvex_constant", "ruvex_instance",
        "ruvex_type"}},
      {"ruvex_ttplan", {"ruvex_env", "ruvex_ttplan_step", "ruvex_action"}},
      {"ruvex_ttplan_step", {"ruvex_env", "ruvex_ttplan", "ruvex_action"}},
      {"ruvex_potplan", {"ruvex_env", "ruvex_potplan_step", "ruvex_action"}},
      {"ruvex_potplan_step", {"ruvex_env", "ruvex_potplan", "ruvex_action"}},
      {"ruvex_simulator",
       {"ruvex_env", "ruvex_problem", "ruvex_state", "ruvex_action", "ruvex_fluent"}},
      {"ruvex_state", {"ruvex_env", "ruvex_simulator", "ruvex_problem", "ruvex_action"}},
      {"ruvex_expr",
       {"ruvex_env", "ruvex_fluent", "ruvex_instance", "ruvex_constant", "ruvex_problem",
        "ruvex_simulator"}},
  };
  return kinds;
}

// The rows that take the kind alone, destroys left out (a destroyed handle
// is the other tests' matter).
std::vector<const Row*> queries_of(const std::string& type) {
  std::vector<const Row*> out;
  for (const Row& r : table()) {
    const Declared& d = header().functions.at(r.name);
    // The set must equal the one type, so a function of two expressions qualifies and one that
    // also takes an environment does not. The error tests count as queries.
    if (d.handles == std::set<std::string>{type} && !is_destroy(r.name, d)) out.push_back(&r);
  }
  return out;
}

// The first group is the kind of object that is gone, which holder_of_named turns into a handle
// type.
const std::regex kObjectGone(
    "InvalidParameterError: The expression refers to an? (fluent|constant|parameter|instance|"
    "action) that no longer exists \\(every handle and problem that held it was destroyed\\)");

// The handle types whose destruction may take an object an expression names.
const std::map<std::string, std::string>& holder_of_named() {
  // The words are those of the message and not of the header, which is why parameter leads to
  // ruvex_param.
  static const std::map<std::string, std::string> holders = {{"fluent", "ruvex_fluent"},
                                                             {"constant", "ruvex_constant"},
                                                             {"parameter", "ruvex_param"},
                                                             {"instance", "ruvex_instance"},
                                                             {"action", "ruvex_action"}};
  return holders;
}

class DependencyTest : public ::testing::TestWithParam<std::string> {};

TEST(HandleStatesTable, EveryOwnedKindHasItsDependencies) {
  std::set<std::string> listed;
  for (const DependencyKind& k : dependency_kinds()) {
    listed.insert(k.type);
    // A kind without a query would pass the dependency test without checking anything.
    EXPECT_FALSE(queries_of(k.type).empty()) << k.type << " has no query of its own";
  }
  for (const auto& [type, kind] : header().kinds) {
    // Environments, iterators and lent handles are left out: they have other tests for the handles
    // they depend on.
    if (kind == "OWNED" || kind == "STORED") {
      EXPECT_TRUE(listed.count(type)) << type;
    }
  }
}

TEST_P(DependencyTest, QueriesAfterEveryOrderedChoiceOfDependenciesDestroyed) {
  const std::string type = GetParam();
  const DependencyKind* kind = nullptr;
  for (const DependencyKind& k : dependency_kinds())
    if (k.type == type) kind = &k;
  ASSERT_NE(kind, nullptr);
  const std::vector<const Row*> queries = queries_of(type);
  std::vector<Answer> plain;
  {
    World w;
    ASSERT_EQ(w.broken(), "");
    // The queries run one after another in a single world, and below in the same order, so a query
    // that changes something changes it alike on both sides.
    for (const Row* q : queries) plain.push_back(call(*q, w));
  }
  std::size_t sequences = 0, calls = 0;
  for (const std::vector<std::string>& order : orders_of(kind->dependencies)) {
    SCOPED_TRACE(::testing::PrintToString(order));
    ++sequences;
    World w;
    ASSERT_EQ(w.broken(), "");
    // All destroys come before the first query. The accessors go on handing out the handles of the
    // kind under test, which is not in its own list.
    for (const std::string& dependency : order) w.destroy(dependency);
    const std::set<std::string> gone(order.begin(), order.end());
    for (std::size_t i = 0; i < queries.size(); ++i) {
      ++calls;
      const Answer got = call(*queries[i], w);
      // The plain answer is right in any case; what follows is the one permitted exception and the
      // failure.
      if (got == plain[i]) continue;
      std::smatch named;
      if (type == "ruvex_expr" && std::regex_match(got.message, named, kObjectGone)) {
        EXPECT_EQ(got.result, error_value(queries[i]->name)) << queries[i]->name << ": " << got;
        // A refusal is accepted only when handles of the named kind are among those destroyed. If
        // they live, the object must exist and the refusal is an error.
        EXPECT_TRUE(gone.count(holder_of_named().at(named[1])))
            << queries[i]->name << " refused while a handle of the " << named[1] << " lives";
        continue;
      }
      // Does not end the test, so the other queries and orders still report their differences.
      ADD_FAILURE() << queries[i]->name << ": " << got << ", plain " << plain[i];
    }
  }
  std::cout << type << ": " << kind->dependencies.size() << " dependencies, " << sequences
            << " sequences, " << queries.size() << " queries, " << calls << " calls\n";
}

std::vector<std::string> dependency_kind_names() {
  std::vector<std::string> names;
  for (const DependencyKind& k : dependency_kinds()) names.push_back(k.type);
  return names;
}

// One test for each kind of handle, named after it, so a single kind can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Kinds, DependencyTest, ::testing::ValuesIn(dependency_kind_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// ---- handles released inside a callback --------------------------------------------

// Every call that runs a callback of the caller, with every handle the
// callback can reach (the world's: the problem planned, its action, effect,
// fluents, ..., the simulator stepping and its state, the plan validated)
// destroyed from inside the callback; the handles it is lent have no destroy
// and are read after the release. The destroy answers 0 without a message
// (an owned handle, and the environment's, may be released at any time),
// what the callback was lent still answers, the running call ends as it does
// without the release, and afterwards the released handle is refused as
// destroyed.
TEST(HandleStatesTable, EveryHandleACallbackReachesMayBeReleasedInsideIt) {
  // The handle types that the world holds and that have a destroy. Sixteen types under six runners
  // make 96 releases, each in a new world.
  const std::vector<std::string> reachable = {
      "ruvex_env",      "ruvex_type",           "ruvex_param",     "ruvex_fluent",
      "ruvex_instance", "ruvex_function_value", "ruvex_constant",  "ruvex_simulated_effect",
      "ruvex_action",   "ruvex_problem",        "ruvex_ttplan",    "ruvex_ttplan_step",
      "ruvex_potplan",  "ruvex_potplan_step",   "ruvex_simulator", "ruvex_state"};
  std::size_t cases = 0;
  for (const std::string& runner : World::runners()) {
    std::string plain_end;
    Answer plain_read;
    {
      World w;
      ASSERT_EQ(w.broken(), "");
      EXPECT_TRUE(w.run_in(runner, [&] {
        // The value depends on the runner, since each one lends another state at its first
        // callback. The plain value is therefore taken for each runner and not once.
        plain_read = answer(ruvex_state_get_value(w.cstate(), w.interp(), w.ready_ref()));
      })) << runner;
      plain_end = w.search_ended();
    }
    // Guards the comparison further down: if the undisturbed run had failed, an equal failure
    // after the release would pass.
    EXPECT_TRUE(plain_end == "plan" || plain_end == "state" || plain_end == "valid")
        << runner << ": " << plain_end;
    for (const std::string& type : reachable) {
      SCOPED_TRACE(runner + ", releasing every " + type);
      ++cases;
      World w;
      ASSERT_EQ(w.broken(), "");
      Answer released{"not run", "", ""}, read{"not run", "", ""};
      EXPECT_TRUE(w.run_in(runner, [&] {
        ruvex_reset_error_message();
        // Here the running call still uses the object, so it must hold on to it by itself until it
        // ends.
        w.destroy(type);
        // World::destroy returns nothing, so the pending message is what tells whether the release
        // was accepted.
        released = Answer{"0", "", pending()};
        ruvex_reset_error_message();
        // Read after the release, also when the environment or the fluents are the handles
        // released: the lent handles and the expression must still answer.
        read = answer(ruvex_state_get_value(w.cstate(), w.interp(), w.ready_ref()));
      }));
      EXPECT_EQ(released.message, "");
      EXPECT_EQ(read, plain_read);
      // Compared with the end of the undisturbed run, so the call has to come to the same kind of
      // result although its objects were released midway.
      EXPECT_EQ(w.search_ended(), plain_end);
      // The handle is gone for good: its error test says live-looking 0 and
      // a query of it is refused as destroyed.
      if (type == "ruvex_env") {
        // For three of the types a query after the run confirms the state. The accessor still
        // gives the old handle, so the refusal must say that it was destroyed.
        ruvex_reset_error_message();
        EXPECT_EQ(ruvex_env_get_warnings_num(w.env()), -1);
        EXPECT_EQ(pending(), destroyed("ruvex_env"));
      } else if (type == "ruvex_problem") {
        ruvex_reset_error_message();
        EXPECT_EQ(ruvex_problem_is_flat(w.problem()), -1);
        EXPECT_EQ(pending(), destroyed("ruvex_problem"));
      } else if (type == "ruvex_simulator") {
        ruvex_reset_error_message();
        EXPECT_EQ(ruvex_get_state_size(w.sim()), -1);
        EXPECT_EQ(pending(), destroyed("ruvex_simulator"));
      }
      ruvex_reset_error_message();
    }
  }
  std::cout << World::runners().size() << " callback runners, " << cases << " releases\n";
}

// ---- null texts and arrays ------------------------------------------------------

// The arguments of one call: each text or array, unless it is the one given
// as NULL. Records the names asked for, so that a call that does not pass the
// parameter under its header name is noticed.
class Nulls {
 public:
  // The name of the parameter to replace. The empty text matches no parameter, so the call gets
  // its normal arguments.
  explicit Nulls(std::string null) : null_(std::move(null)) {}
  const char* text(const char* name, const char* value) { return pick(name, value); }
  // Takes an array of any element type, handles or strings, so that each call can name its arrays
  // in the same way as its texts.
  template <typename T>
  T* array(const char* name, T* values) {
    return pick(name, values);
  }
  const std::set<std::string>& asked() const { return asked_; }

 private:
  template <typename T>
  T* pick(const char* name, T* value) {
    // Recorded before the choice, so a name counts as passed whether or not its value was
    // replaced.
    asked_.insert(name);
    return null_ == name ? nullptr : value;
  }
  std::string null_;
  std::set<std::string> asked_;
};

using NullCall = std::function<Answer(World&, Nulls&)>;

const std::map<std::string, NullCall>& null_calls() {
  // The names given to text and array must be the parameter names of the header, since the test
  // looks for those. Counts stay at 1 where an array has a count, as a null array with a count of
  // 0 would be an empty one.
  static const std::map<std::string, NullCall> calls = {
      {"ruvex_env_set_boolean_option",
       [](World& w, Nulls& n) {
         return answer(ruvex_env_set_boolean_option(w.env(), n.text("name", "simultaneity"), 1));
       }},
      {"ruvex_env_set_integer_option",
       [](World& w, Nulls& n) {
         return answer(ruvex_env_set_integer_option(w.env(), n.text("name", "ftp-diamond"), 2));
       }},
      {"ruvex_env_set_float_option",
       [](World& w, Nulls& n) {
         return answer(ruvex_env_set_float_option(w.env(), n.text("name", "weight"), 0.25f));
       }},
      {"ruvex_env_set_string_option",
       [](World& w, Nulls& n) {
         return answer(ruvex_env_set_string_option(w.env(), n.text("name", "plan-epsilon"),
                                                   n.text("value", "0.5")));
       }},
      {"ruvex_env_set_vector_string_option",
       [](World& w, Nulls& n) {
         const char* names[] = {"hff"};
         return answer(ruvex_env_set_vector_string_option(w.env(), n.text("name", "ftp-heuristic"),
                                                          n.array("values", names), 1));
       }},
      {"ruvex_expr_make_fluent_reference",
       [](World& w, Nulls& n) {
         ruvex_expr args[] = {w.r1_ref()};
         return answer(
             ruvex_expr_make_fluent_reference(w.env(), w.pos(), n.array("arguments", args), 1));
       }},
      {"ruvex_expr_make_constant_reference",
       [](World& w, Nulls& n) {
         ruvex_expr args[] = {w.r1_ref()};
         return answer(
             ruvex_expr_make_constant_reference(w.env(), w.speed(), n.array("arguments", args), 1));
       }},
      {"ruvex_expr_make_contains_with_label",
       [](World& w, Nulls& n) {
         return answer(
             ruvex_expr_make_contains_with_label(w.env(), w.span(), n.text("label", "seen")));
       }},
      {"ruvex_user_type_new",
       [](World& w, Nulls& n) {
         return answer(ruvex_user_type_new(w.env(), n.text("name", "drone")));
       }},
      {"ruvex_function_value_add_assignment",
       [](World& w, Nulls& n) {
         ruvex_expr args[] = {w.r1_ref()};
         return answer(ruvex_function_value_add_assignment(w.table(), n.array("arguments", args), 1,
                                                           w.three()));
       }},
      {"ruvex_function_value_get_assignment",
       [](World& w, Nulls& n) {
         ruvex_expr args[] = {w.r1_ref()};
         return answer(
             ruvex_function_value_get_assignment(w.table(), n.array("arguments", args), 1));
       }},
      {"ruvex_simulated_effect_new",
       [](World& w, Nulls& n) {
         ruvex_expr fluents[] = {w.done_ref()};
         return answer(ruvex_simulated_effect_new(w.end(), n.array("fluents", fluents), 1,
                                                  no_effect, nullptr));
       }},
      {"ruvex_parameter_new",
       [](World& w, Nulls& n) {
         return answer(ruvex_parameter_new(n.text("name", "q"), w.robot()));
       }},
      {"ruvex_fluent_new",
       [](World& w, Nulls& n) {
         const char* path[] = {"robot"};
         ruvex_param params[] = {w.param()};
         return answer(ruvex_fluent_new(w.env(), n.text("name", "charged"), w.boolean(),
                                        n.array("path", path), 1, n.array("parameters", params),
                                        1));
       }},
      {"ruvex_constant_new",
       [](World& w, Nulls& n) {
         const char* path[] = {"robot"};
         ruvex_param params[] = {w.param()};
         return answer(ruvex_constant_new(w.env(), n.text("name", "weight"), w.bounded(),
                                          n.array("path", path), 1, n.array("parameters", params),
                                          1, w.table()));
       }},
      {"ruvex_constant_field_new",
       [](World& w, Nulls& n) {
         const char* path[] = {"robot"};
         ruvex_param params[] = {w.param()};
         ruvex_instance instances[] = {w.r1()};
         ruvex_function_value tables[] = {w.table()};
         return answer(ruvex_constant_field_new(
             w.env(), n.text("name", "weight"), w.bounded(), n.array("path", path), 1,
             n.array("parameters", params), 1, n.array("instances", instances),
             n.array("tables", tables), 1));
       }},
      {"ruvex_instance_new",
       [](World& w, Nulls& n) {
         return answer(ruvex_instance_new(w.env(), n.text("name", "r9"), w.robot()));
       }},
      {"ruvex_action_new",
       [](World& w, Nulls& n) {
         const char* path[] = {"robot"};
         ruvex_param params[] = {w.param()};
         // The body is the duration of the action, set to one, so a valid list stands beside
         // whichever argument is null.
         ruvex_expr body[] = {ruvex_expr_make_assign(w.env(), w.dur(), w.one())};
         ruvex_simulated_effect effects[] = {w.effect()};
         return answer(ruvex_action_new(w.env(), n.text("name", "wait"), n.array("path", path), 1,
                                        n.array("parameters", params), 1,
                                        n.array("expressions", body), 1,
                                        n.array("effects", effects), 1));
       }},
      {"ruvex_problem_new",
       [](World& w, Nulls& n) {
         ruvex_action actions[] = {w.go()};
         ruvex_fluent fluents[] = {w.ready()};
         ruvex_constant constants[] = {w.speed()};
         ruvex_instance instances[] = {w.r1()};
         ruvex_type types[] = {w.robot()};
         ruvex_expr facts[] = {
             ruvex_expr_make_temporal_expression(w.env(), w.at_end(), w.ready_ref())};
         return answer(ruvex_problem_new(
             w.env(), n.array("actions", actions), 1, n.array("fluents", fluents), 1,
             n.array("constants", constants), 1, n.array("instances", instances), 1,
             n.array("user_types", types), 1, n.array("expressions", facts), 1));
       }},
      {"ruvex_parse_anml",
       [](World& w, Nulls& n) {
         return answer(ruvex_parse_anml(w.env(), n.text("filename", files().anml.c_str())));
       }},
      {"ruvex_dump_anml",
       [](World& w, Nulls& n) {
         return answer(ruvex_dump_anml(w.bare(), n.text("filename", files().dump.c_str())));
       }},
      {"ruvex_parse_pddl",
       [](World& w, Nulls& n) {
         return answer(ruvex_parse_pddl(w.env(), n.text("domain_filename", files().domain.c_str()),
                                        n.text("problem_filename", files().problem.c_str())));
       }},
      {"ruvex_dump_pddl",
       [](World& w, Nulls& n) {
         return answer(ruvex_dump_pddl(w.bare(),
                                       n.text("domain_filename", files().dump_domain.c_str()),
                                       n.text("problem_filename", files().dump_problem.c_str())));
       }},
      {"ruvex_parse_ttplan",
       [](World& w, Nulls& n) {
         return answer(ruvex_parse_ttplan(w.bare(), n.text("file_name", files().plan.c_str())));
       }},
      {"ruvex_ttplan_step_new",
       [](World& w, Nulls& n) {
         ruvex_expr args[] = {w.r1_ref()};
         return answer(ruvex_ttplan_step_new(n.text("start", "0"), w.go(),
                                             n.array("parameters", args), 1,
                                             n.text("duration", "1"), w.t()));
       }},
      {"ruvex_ttplan_step_new_object_action",
       [](World& w, Nulls& n) {
         ruvex_expr args[] = {w.r1_ref()};
         return answer(ruvex_ttplan_step_new_object_action(n.text("start", "0"), w.go(),
                                                           n.array("parameters", args), 1,
                                                           n.text("duration", "1"), w.t(), w.r1()));
       }},
      {"ruvex_potplan_add_step",
       [](World& w, Nulls& n) {
         ruvex_expr args[] = {w.r1_ref()};
         return answer(ruvex_potplan_add_step(w.potplan(), n.text("delay", "0"), w.go(),
                                              n.array("parameters", args), 1,
                                              n.text("duration", "1"), w.t()));
       }},
      {"ruvex_potplan_add_step_object_action",
       [](World& w, Nulls& n) {
         ruvex_expr args[] = {w.r1_ref()};
         return answer(ruvex_potplan_add_step_object_action(
             w.potplan(), n.text("delay", "0"), w.go(), n.array("parameters", args), 1,
             n.text("duration", "1"), w.t(), w.r1()));
       }},
      {"ruvex_simulator_get_goal_index",
       [](World& w, Nulls& n) {
         // The plain call may fail for its own reasons, such as an unknown name. The test only
         // asks that it does not give the message about a null pointer.
         return answer(ruvex_simulator_get_goal_index(w.sim(), n.text("name", "g")));
       }},
      {"ruvex_simulator_get_constant_index",
       [](World& w, Nulls& n) {
         return answer(ruvex_simulator_get_constant_index(w.sim(), n.text("name", "speed")));
       }},
  };
  return calls;
}

// Every text and array parameter of the header (a count of one where the
// array has a count), given as NULL with the other arguments those of a
// plain call, is refused with a message that names it.
TEST(HandleStatesTable, EveryNullTextOrArrayIsRefusedByItsName) {
  int inputs = 0;
  for (const auto& [name, declared] : header().functions) {
    if (declared.pointer_inputs.empty()) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(null_calls().count(name)) << "no call for its texts and arrays";
    const NullCall& call = null_calls().at(name);
    for (const std::string& parameter : declared.pointer_inputs) {
      SCOPED_TRACE(parameter);
      ++inputs;
      const std::string expected =
          "InvalidParameterError: A null pointer was given for the parameter '" + parameter + "'";
      {
        World w;
        ASSERT_EQ(w.broken(), "");
        Nulls none("");
        ruvex_reset_error_message();
        const Answer plain = call(w, none);
        // Shows that the refusal tested below comes from the null argument and not from the call
        // as written here.
        EXPECT_NE(plain.message, expected);
        // A call in the map that leaves out a parameter, or uses another name for it, would
        // otherwise seem to pass without testing it.
        EXPECT_TRUE(none.asked().count(parameter)) << "the call does not pass it";
      }
      World w;
      ASSERT_EQ(w.broken(), "");
      Nulls nulls(parameter);
      ruvex_reset_error_message();
      const Answer got = call(w, nulls);
      EXPECT_EQ(got.result, error_value(name)) << got;
      EXPECT_EQ(got.message, expected) << got;
      ruvex_reset_error_message();
    }
  }
  // The header as it stands.
  EXPECT_EQ(inputs, 59);
}

// ---- handles of another kind -----------------------------------------------------

// A live handle of each kind (its record's `repr`) and a call that takes a
// handle of that kind: the destroy function where the kind has one (so that
// a handle of another kind given to it must also be left alone), else a
// reader. The lent kinds live inside the world's simulated effect only.
struct KindProbe {
  // Must be the full type name, since the expected message is put together from two of these.
  std::string type;
  // Gives the bare pointer of a live handle without its C type, so it can be wrapped as any other
  // type.
  std::function<void*(World&)> handle;
  // Wraps the pointer as a handle of this kind and uses it. The world supplies the other arguments
  // where the function needs more than one.
  std::function<Answer(World&, void*)> call;
};

// Builds a probe for a kind that has a destroy. The bare pointer is put into the handle type of
// this kind whatever it really is, a mistake the C types would stop without a cast.
#define PROBE_OWNED(kind, getter, destroy)                               \
  KindProbe {                                                            \
    "ruvex_" #kind, [](World& w) { return w.getter().repr; },            \
        [](World&, void* p) { return answer(destroy(ruvex_##kind{p})); } \
  }
#define PROBE_ITER(kind, getter) PROBE_OWNED(kind, getter, ruvex_##kind##_destroy)

const std::vector<KindProbe>& kind_probes() {
  static const std::vector<KindProbe> probes = {
      PROBE_OWNED(env, env, ruvex_env_destroy),
      KindProbe{"ruvex_expr", [](World& w) { return w.both().repr; },
                [](World&, void* p) { return answer(ruvex_expr_get_anml(ruvex_expr{p})); }},
      PROBE_OWNED(type, robot, ruvex_type_destroy),
      PROBE_OWNED(param, param, ruvex_parameter_destroy),
      PROBE_OWNED(fluent, ready, ruvex_fluent_destroy),
      PROBE_OWNED(constant, speed, ruvex_constant_destroy),
      PROBE_OWNED(function_value, table, ruvex_function_value_destroy),
      PROBE_OWNED(instance, r1, ruvex_instance_destroy),
      PROBE_OWNED(simulated_effect, effect, ruvex_simulated_effect_destroy),
      PROBE_OWNED(action, go, ruvex_action_destroy),
      PROBE_OWNED(problem, problem, ruvex_problem_destroy),
      PROBE_OWNED(ttplan, ttplan, ruvex_ttplan_destroy),
      PROBE_OWNED(ttplan_step, ttstep, ruvex_ttplan_step_destroy),
      PROBE_OWNED(potplan, potplan, ruvex_potplan_destroy),
      PROBE_OWNED(potplan_step, potstep, ruvex_potplan_step_destroy),
      PROBE_ITER(action_iter, action_iter),
      PROBE_ITER(fluent_iter, fluent_iter),
      PROBE_ITER(constant_iter, constant_iter),
      PROBE_ITER(param_iter, param_iter),
      PROBE_ITER(instance_iter, instance_iter),
      PROBE_ITER(expr_iter, expr_iter),
      PROBE_ITER(ttplan_step_iter, ttstep_iter),
      PROBE_ITER(potplan_step_iter, potstep_iter),
      PROBE_OWNED(simulator, sim, ruvex_simulator_destroy),
      PROBE_OWNED(state, state, ruvex_state_destroy),
      KindProbe{"ruvex_classical_state", [](World& w) { return w.cstate().repr; },
                [](World& w, void* p) {
                  // The remaining arguments are the good ones lent to the running callback, so the
                  // refusal can only concern the first.
                  return answer(
                      ruvex_state_get_value(ruvex_classical_state{p}, w.interp(), w.ready_ref()));
                }},
      KindProbe{"ruvex_interpretation", [](World& w) { return w.interp().repr; },
                [](World& w, void* p) {
                  return answer(
                      ruvex_state_get_value(w.cstate(), ruvex_interpretation{p}, w.ready_ref()));
                }},
      KindProbe{
          "ruvex_vector_expr", [](World& w) { return w.values().repr; },
          [](World&, void* p) { return answer(ruvex_vector_get_expr(ruvex_vector_expr{p}, 0)); }},
  };
  return probes;
}
#undef PROBE_ITER
#undef PROBE_OWNED

// Every kind of handle given where every other kind is taken (the C types
// need a cast) is refused with a message naming both kinds, and a destroy
// function given one leaves it alive; inside a simulated effect, where the
// lent kinds live, with those among them.
TEST(HandleStatesTable, EveryHandleOfAnotherKindIsRefusedAsSuch) {
  std::set<std::string> kinds;
  for (const KindProbe& p : kind_probes()) kinds.insert(p.type);
  for (const auto& [type, kind] : header().kinds) {
    // Reserved types are listed in the header but have no handle to test.
    if (kind != "RESERVED") {
      EXPECT_TRUE(kinds.count(type)) << type << " has no probe";
    }
  }
  World w;
  ASSERT_EQ(w.broken(), "");
  int refused = 0;
  // The whole comparison runs inside one effect callback, because the lent kinds have live handles
  // only there.
  EXPECT_TRUE(w.run_in_effect([&] {
    for (const KindProbe& taken : kind_probes()) {
      for (const KindProbe& given : kind_probes()) {
        if (given.type == taken.type) continue;
        SCOPED_TRACE(given.type + " as " + taken.type);
        void* handle = given.handle(w);
        // A failure here leaves the job and not the test, so the checks after the callback still
        // run, and the count below shows the pairs that were missed.
        ASSERT_NE(handle, nullptr);
        ruvex_reset_error_message();
        const Answer got = taken.call(w, handle);
        EXPECT_EQ(got.message, "InvalidParameterError: The " + taken.type +
                                   " handle is a handle of another kind (" + given.type + ")")
            << got;
        // Counted to make sure that no pair was skipped: 28 kinds, each given where the 27 others
        // are taken, make 756.
        ++refused;
      }
    }
    ruvex_reset_error_message();
  }));
  // The search went on after hundreds of wrong calls inside its callback, and still found its
  // plan.
  EXPECT_EQ(w.search_ended(), "plan");
  EXPECT_EQ(refused, 28 * 27);
  // Nothing was destroyed: every owned handle still reads.
  ruvex_reset_error_message();
  // The destroy functions were each handed handles of the other kinds in the loop. One reading per
  // object shows that none of them was released by mistake.
  EXPECT_EQ(answer(ruvex_env_get_warnings_num(w.env())).message, "");
  EXPECT_EQ(answer(ruvex_fluent_get_name(w.ready())).message, "");
  EXPECT_EQ(answer(ruvex_problem_get_anml(w.problem())).message, "");
  EXPECT_EQ(answer(ruvex_ttplan_get_size(w.ttplan())).message, "");
  EXPECT_EQ(answer(ruvex_state_goal_eval(w.state())).message, "");
}

// One test for each row of the table, named after its function, so the states of a single function
// can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Rows, HandleStatesTest, ::testing::ValuesIn(row_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace handle_states
