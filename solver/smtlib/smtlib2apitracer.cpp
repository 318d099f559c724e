/*
 * Writes the solver calls it is told about as an SMT-LIB v2 script. Most trace methods hand
 * `traced` or `traced_always` a body that fills a `Pending` with text: first the declarations the
 * call's terms still need, then definitions, then the command itself. With global declarations,
 * terms are defined once and named by labels afterwards; otherwise ordinary commands print terms
 * in full, and declarations are tied to push and pop through the two scope stacks. The sets of
 * declared sorts and symbols decide what is still to be declared, so they have to agree with the
 * script, and `undo` and `close_scope` take entries back out of them.
 */
#include "solver/smtlib/smtlib2apitracer.hpp"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>
#include <string_view>

#include "solver/base/configuration_setter.hpp"
#include "solver/base/exception.hpp"

namespace zelk {

namespace {

// One "(set-option :config \"name=value\")" line per option but the tracing
// ones.
class SmtLibTraceConfigPrinter : public TracedOptionPrinter {
 protected:
  void line(std::ostream& out, const std::string& name, const std::string& value) const override {
    // Inside an SMT-LIB string literal a double quote is written twice.
    std::string text = name + "=" + value;
    std::string literal;
    for (char c : text) {
      literal += c;
      if (c == '"') literal += '"';
    }
    out << "(set-option :config \"" << literal << "\")\n";
  }
};

// A message on one comment line.
std::string smtlib_comment_text(const std::string& message) {
  // A line break would end the comment early and leave the rest of the message to be read as
  // commands.
  std::string text = message;
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

}  // namespace

SmtLib2ApiTracer::SmtLib2ApiTracer(Configuration* config, TermManager* tm, std::ostream* out,
                                   bool global_declarations, bool dump_config)
    : ApiTracer(config, tm, out),
      printer_(tm, &config->printer, "", "", global_declarations, nullptr),
      global_declarations_(global_declarations),
      free_vars_(tm) {
  label_prefix_ = config->printer.defines_prefix.empty() ? "." : config->printer.defines_prefix;
  // Decided once, from the prefix alone: a label adds only decimal digits to it, and digits after
  // a plain prefix keep the symbol plain.
  quote_labels_ = !SmtLibTermPrinter::is_plain_v2(label_prefix_);
  *out << ";; Lintova API call trace\n";
  const std::string time = local_time_text();
  if (!time.empty()) *out << ";; generated on " << time << "\n";
  // This option comes before any declaration, since it changes how long declarations last in the
  // solver that replays the script.
  if (global_declarations_) *out << "(set-option :global-declarations true)\n";
  if (dump_config) print_config();
  out->flush();
}

SmtLib2ApiTracer::~SmtLib2ApiTracer() = default;

void SmtLib2ApiTracer::print_config() {
  ConfigurationSetter setter;
  SmtLibTraceConfigPrinter printer;
  setter.dump(config, *out, printer);
  *out << "\n";
  out->flush();
}

// The name depends only on the prefix and the term's id, so a definition and its later uses agree
// without a table. Prefix `.` and id 42 give `.42`; a prefix `a b`, which is not plain, gives `|a
// b42|`.
std::string SmtLib2ApiTracer::label(const Term_* term) const {
  std::string text = label_prefix_ + std::to_string(term->get_id());
  if (!quote_labels_) return text;
  std::string quoted = "|";
  for (char c : text) {
    if (c == '|') quoted += '\\';
    quoted += c;
  }
  return quoted + "|";
}

// ---- One traced call --------------------------------------------------------------------------

void SmtLib2ApiTracer::write_not_traced(const char* operation, const std::string& why) {
  *out << "; " << operation << " not traced: " << smtlib_comment_text(why) << "\n";
}

// Takes back the declarations recorded in `p`, so that the next call using those sorts or symbols
// declares them again. If the entries stayed, later commands would rely on declarations the script
// does not have.
void SmtLib2ApiTracer::undo(const Pending& p) {
  for (const Type* t : p.sorts) declared_sorts_.erase(t);
  for (const Symbol* s : p.symbols) declared_symbols_.erase(s);
  // What this call appended to the scopes is at their ends.
  if (!global_declarations_) {
    sort_scopes_.resize(sort_scopes_.size() - p.sorts.size());
    symbol_scopes_.resize(symbol_scopes_.size() - p.symbols.size());
  }
}

// ---- Declarations -------------------------------------------------------------------------------

void SmtLib2ApiTracer::declare_sort(Pending& p, const Type* sort) {
  if (!declared_sorts_.insert(sort).second) return;
  // Recorded before the text is printed, so if printing throws, `undo` still finds the sort and
  // removes it from the set and from the scope stack. The insert above doubles as the duplicate
  // test, so a sort already in force leaves `p` unchanged.
  p.sorts.push_back(sort);
  if (!global_declarations_) sort_scopes_.push_back(sort);
  PrintOut text(nullptr);
  printer_.print_type_declaration(text, sort);
  p.text += text.text();
}

// The uninterpreted sorts a sort reaches, through array and function sorts
// too, that are not declared yet: declared in creation order.
void SmtLib2ApiTracer::declare_sorts_of(Pending& p, const Type* sort) {
  SortSet fresh;
  std::vector<const Type*> stack{sort};
  while (!stack.empty()) {
    const Type* t = stack.back();
    stack.pop_back();
    if (t->is_simple()) {
      // The lookup under the sort's own name must give back the same object, which is how
      // uninterpreted sorts are told from built-in simple ones. For an array from U to an array
      // from V to U, the walk gathers U and V once each. A sort that is neither simple, a function
      // nor an array adds nothing.
      if (declared_sorts_.count(t) == 0 && tm->get_simple_type(t->get_name(), true) == t) {
        fresh.insert(t);
      }
      continue;
    }
    std::vector<const Type*> parts;
    const Type* result = nullptr;
    const Type* index = nullptr;
    const Type* element = nullptr;
    if (tm->is_function_type(t, &parts, &result)) {
      stack.insert(stack.end(), parts.begin(), parts.end());
      stack.push_back(result);
    } else if (tm->is_array_type(t, &index, &element)) {
      stack.push_back(index);
      stack.push_back(element);
    }
  }
  for (const Type* t : fresh) declare_sort(p, t);
}

void SmtLib2ApiTracer::declare_symbol(Pending& p, const Symbol* symbol) {
  if (declared_symbols_.count(symbol) != 0) return;
  // The sorts go first because the symbol's declaration names them. The symbol is marked as
  // declared only afterwards, so a failure among the sorts does not leave it marked.
  declare_sorts_of(p, symbol->get_type());
  declared_symbols_.insert(symbol);
  p.symbols.push_back(symbol);
  if (!global_declarations_) symbol_scopes_.push_back(symbol);
  // SMT-LIB reserves symbols starting with a dot for solvers, and the default labels start with
  // one, so such a user symbol gets another name. It is registered before the declaration is
  // printed, so that the declaration and the printer's later uses agree.
  if (symbol->get_name()[0] == '.') printer_.name_symbol(symbol, declared_name(symbol));
  PrintOut text(nullptr);
  printer_.print_symbol_declaration(text, symbol);
  p.text += text.text();
}

// Gathers the undeclared sorts and symbols of the whole term first and declares them afterwards.
// The explicit stack keeps deep terms from exhausting the call stack, and `seen` makes a shared
// subterm cost one visit instead of one per path to it.
void SmtLib2ApiTracer::declare_new(Pending& p, const Term_* term) {
  SymbolSet symbols;
  SortSet sorts;
  hsh::HashSet<const Term_*> seen;
  std::vector<const Term_*> stack{term};
  std::vector<const Type*> sort_stack;
  while (!stack.empty()) {
    const Term_* t = stack.back();
    stack.pop_back();
    // With global declarations a defined term's declarations are in force.
    if (global_declarations_ && is_written(t)) continue;
    if (!seen.insert(t).second) continue;
    for (std::size_t i = t->get_arity(); i-- > 0;) stack.push_back(t->get_child(i));
    const Symbol* sym = t->get_symbol();
    const bool user = !tm->is_interpreted(sym);
    if (user && declared_symbols_.count(sym) == 0) symbols.insert(sym);
    // A user symbol needs the sorts of its whole signature, because its declaration spells them
    // out. For an interpreted symbol the result sort is enough, as the argument sorts turn up when
    // the children are visited.
    sort_stack.push_back(user ? sym->get_type() : sym->get_output_type());
    while (!sort_stack.empty()) {
      const Type* s = sort_stack.back();
      sort_stack.pop_back();
      if (s->is_simple()) {
        if (declared_sorts_.count(s) == 0 && tm->get_simple_type(s->get_name(), true) == s) {
          sorts.insert(s);
        }
      } else {
        // Starts at 1 because component 0 is not an argument sort; `define` relies on the same
        // layout when it reads argument i at `params[i + 1]`.
        for (std::size_t i = 1; i < s->get_num_components(); ++i) {
          sort_stack.push_back(s->get_components()[i]);
        }
      }
    }
  }
  // Sorts come before symbols, so `declare_symbol` then finds the sorts it needs already in force.
  for (const Type* s : sorts) declare_sort(p, s);
  for (const Symbol* s : symbols) declare_symbol(p, s);
}

// ---- Definitions (global declarations) --------------------------------------------------------

void SmtLib2ApiTracer::define(Pending& p, const Term_* term) {
  // Gives a `define-fun` to each subterm that has none yet, with its children named by their
  // labels. If x has id 5 and f(x) id 7, both of sort U, the result is `(define-fun .5 () U x)`
  // followed by `(define-fun .7 () U (f .5))`. The texts are held back here because they are
  // sorted before they go into `p`.
  std::vector<std::pair<const Term_*, std::string>> definitions;
  PrintOut text(nullptr);
  // A subterm below a quantifier can mention the bound variable, yet its definition stands outside
  // the quantifier. It therefore takes its free variables as parameters, and a use has to pass
  // them: `(.9 x)` if x is free in term 9, plain `.9` if nothing is.
  auto application = [&](const Term_* t) {
    const std::vector<const Symbol*>& vars = free_vars_.of(t);
    if (vars.empty()) {
      text << label(t);
      return;
    }
    text << '(' << label(t);
    for (const Symbol* v : vars) text << ' ' << printer_.to_smtlib(v);
    text << ')';
  };
  write_unwritten(p, term, [&](const Term_* t) {
    const std::size_t n = t->get_arity();
    // The free variables of `t` are entered before the parameter list below asks for them.
    free_vars_.add(t);
    const Symbol* sym = t->get_symbol();
    text.clear();
    text << "(define-fun " << label(t) << " (";
    printer_.print_free_variable_list(text, t, free_vars_.of(t));
    text << ") " << printer_.to_smtlib(sym->get_output_type()) << ' ';
    if (n == 0) {
      text << printer_.to_smtlib(sym);
    } else {
      text << '(' << printer_.to_smtlib(sym);
      // A congruence between two terms is written as a predicate on their difference: children
      // `.3` and `.4` become the single operand `(- .3 .4)`. The bracket opened here is closed
      // after the arguments.
      const bool congruence = tm->get_tag(sym) == SymbolTag::INT_MOD_CONGR;
      const Type* bound = nullptr;
      if (congruence) text << " (-";
      // Child 0 of a quantifier is its bound variable, printed by name in the binder, and child 1
      // is the body. With x of sort Int and a body with id 9 that uses it, this writes `((x Int))
      // (.9 x)`, where the binder captures the x passed to the body's definition.
      if (tm->is_quantifier(sym, &bound)) {
        text << " ((" << printer_.to_smtlib(t->get_child(0)->get_symbol()) << ' '
             << printer_.to_smtlib(bound) << ")) ";
        application(t->get_child(1));
      } else {
        const std::vector<const Type*>& params = sym->get_type()->get_components();
        for (std::size_t i = 0; i < n; ++i) {
          const Term_* c = t->get_child(i);
          // The script stays standard: an Int argument in a Real position
          // is converted, as the printer does.
          const bool convert =
              params[i + 1] == tm->real_type && TermManager::sort_of(c) == tm->int_type;
          text << (convert ? " (to_real " : " ");
          application(c);
          if (convert) text << ')';
        }
      }
      if (congruence) text << ')';
      text << ')';
    }
    text << ")\n";
    definitions.emplace_back(t, std::move(text.text()));
  });
  // A term is built from children that already exist, so ascending ids put a definition after the
  // ones it names; `define-fun` cannot refer forward.
  std::sort(definitions.begin(), definitions.end(),
            [](const auto& a, const auto& b) { return a.first->get_id() < b.first->get_id(); });
  for (const auto& d : definitions) p.text += d.second;
}

void SmtLib2ApiTracer::form(Pending& p, const Term_* term) {
  // A label means something only once its definition is in the script, so in this mode `define`
  // has to run on the term before `form`. Without global declarations the term is printed in full
  // and needs only its declarations.
  if (global_declarations_) {
    p.text += label(term);
    return;
  }
  PrintOut text(nullptr);
  printer_.print_term(text, term, false);
  p.text += text.text();
}

void SmtLib2ApiTracer::prepare(Pending& p, const Term_* term) {
  // The order matters: `declare_new` stops at terms already written, and `define` is what writes
  // them. Run the other way round, the symbols of a new term would be skipped and its definitions
  // would use undeclared names.
  declare_new(p, term);
  if (global_declarations_) define(p, term);
}

// ---- Scopes ----------------------------------------------------------------------------------

void SmtLib2ApiTracer::open_scope() {
  if (global_declarations_) return;
  // A null entry marks where a scope begins; what is declared later lies above it. Both stacks get
  // a marker so that one pop cuts them at the same push.
  sort_scopes_.push_back(nullptr);
  symbol_scopes_.push_back(nullptr);
}

// Withdraws the declarations of the newest scope, or (`oldest`) of every
// scope: those made before the first push stay in force.
void SmtLib2ApiTracer::close_scope(bool oldest) {
  // With the stack [a, null, b, null, c], closing the newest scope withdraws c and leaves [a,
  // null, b], while closing from the oldest withdraws b and c and leaves [a]. With global
  // declarations no marker is ever pushed, so both forms find nothing to cut.
  auto cut = [oldest](auto& scopes, auto& declared) {
    using Entry = typename std::decay_t<decltype(scopes)>::value_type;
    // The backward search yields the position just after the last marker, hence the step back
    // below. If there is no marker it yields the beginning, which is how a pop without an open
    // scope is recognised.
    auto marker = oldest ? std::find(scopes.begin(), scopes.end(), Entry{nullptr})
                         : std::find(scopes.rbegin(), scopes.rend(), Entry{nullptr}).base();
    if (!oldest) {
      if (marker == scopes.begin()) return;  // no open scope
      --marker;
    } else if (marker == scopes.end()) {
      return;
    }
    // Inner markers met on the way are erased from the set too, which does nothing since a null is
    // never declared.
    for (auto it = marker + 1; it != scopes.end(); ++it) declared.erase(*it);
    scopes.erase(marker, scopes.end());
  };
  cut(symbol_scopes_, declared_symbols_);
  cut(sort_scopes_, declared_sorts_);
}

// ---- Trace operations -----------------------------------------------------------------------

void SmtLib2ApiTracer::trace_type_declaration(const Type* sort) {
  traced("declare-sort", true, [&](Pending& p) { declare_sort(p, sort); });
}

void SmtLib2ApiTracer::trace_symbol_declaration(const Symbol* symbol) {
  traced("declare-fun", true, [&](Pending& p) { declare_symbol(p, symbol); });
}

void SmtLib2ApiTracer::trace_push_backtrack_point() {
  // Checked here as well because `open_scope` runs outside the traced body: a marker without a
  // written push would put the scope stacks out of step with the script.
  if (!tracing()) return;
  traced("push", true, [&](Pending& p) { p.text += "(push 1)\n"; });
  open_scope();
}

void SmtLib2ApiTracer::trace_pop_backtrack_point() {
  if (!tracing()) return;
  traced("pop", true, [&](Pending& p) { p.text += "(pop 1)\n"; });
  // What the popped scope declared is forgotten, so the next use declares it again, just as the
  // replaying solver has dropped it.
  close_scope(false);
}

void SmtLib2ApiTracer::trace_assert_formula(const Term_* formula) {
  traced("assert", true, [&](Pending& p) {
    std::string group;
    // A negative group means none is set. In group 2, term 14 is asserted under global
    // declarations as `(assert (! .14 :interpolation-group .g2))`; in the other mode the printer
    // receives the same annotation along with the formula.
    if (current_group_ >= 0) group = ":interpolation-group .g" + std::to_string(current_group_);
    declare_new(p, formula);
    if (!global_declarations_) {
      PrintOut text(nullptr);
      printer_.apitracer_print_term(text, formula, group);
      p.text += text.text();
      return;
    }
    define(p, formula);
    if (group.empty()) {
      p.text += "(assert " + label(formula) + ")\n";
    } else {
      p.text += "(assert (! " + label(formula) + " " + group + "))\n";
    }
  });
}

void SmtLib2ApiTracer::trace_check() {
  traced("check-sat", true, [&](Pending& p) { p.text += "(check-sat)\n"; });
}

void SmtLib2ApiTracer::term_list_command(Pending& p, const char* command,
                                         const std::vector<const Term_*>& terms) {
  // The terms are all prepared before the command is opened, because `p.text` is written in
  // sequence and a declaration cannot stand inside the list.
  for (const Term_* t : terms) declare_new(p, t);
  if (global_declarations_) {
    for (const Term_* t : terms) define(p, t);
  }
  p.text += std::string("(") + command + " (";
  for (const Term_* t : terms) {
    form(p, t);
    p.text += ' ';
  }
  p.text += "))\n";
}

void SmtLib2ApiTracer::trace_check_allsat(const std::vector<const Term_*>& important) {
  traced("check-allsat", true, [&](Pending& p) { term_list_command(p, "check-allsat", important); });
}

// Written as the enumeration's neighbour: the list of terms whose values
// each model found forbids.
void SmtLib2ApiTracer::trace_diversify(const std::vector<const Term_*>& terms) {
  traced("check-diversify", true,
         [&](Pending& p) { term_list_command(p, "check-diversify", terms); });
}

void SmtLib2ApiTracer::trace_check_with_assumptions(const std::vector<TheoryLit>& assumptions) {
  traced("check-sat-assuming", true, [&](Pending& p) {
    // Declarations and definitions concern the atom only; the sign is added where the literal is
    // written. Atoms 3 and 4, the second negated, give `(check-sat-assuming (.3 (not .4) ))`.
    for (const TheoryLit& l : assumptions) declare_new(p, l.atom());
    if (global_declarations_) {
      for (const TheoryLit& l : assumptions) define(p, l.atom());
    }
    p.text += "(check-sat-assuming (";
    for (const TheoryLit& l : assumptions) {
      if (l.sign()) p.text += "(not ";
      form(p, l.atom());
      if (l.sign()) p.text += ')';
      p.text += ' ';
    }
    p.text += "))\n";
  });
}

void SmtLib2ApiTracer::trace_reset_assertions() {
  if (!tracing()) return;
  // Open scopes end with the assertions, so their declarations are withdrawn before the command is
  // traced. The group is cleared as well, so the next assertion carries no annotation until a
  // group is set again.
  close_scope(true);
  current_group_ = -1;
  traced("reset-assertions", true, [&](Pending& p) { p.text += "(reset-assertions)\n"; });
}

void SmtLib2ApiTracer::trace_new_interpolation_group() { out->flush(); }

void SmtLib2ApiTracer::trace_set_interpolation_group(int group) {
  // On leaving a group, a trivial assertion is written in its name. The script then mentions the
  // group even if no formula was asserted in it, and a later `get-interpolant` can refer to it.
  // Setting the same group again writes nothing.
  if (current_group_ >= 0 && current_group_ != group) {
    *out << "(assert (! true :interpolation-group .g" << current_group_ << "))\n";
  }
  current_group_ = group;
}

void SmtLib2ApiTracer::trace_get_interpolant(const std::vector<int>& groups_of_a) {
  traced("get-interpolant", true, [&](Pending& p) {
    p.text += "(get-interpolant (";
    // Groups 0 and 2 give `(get-interpolant (.g0 .g2))`, the same names that the assertions carry.
    for (std::size_t i = 0; i < groups_of_a.size(); ++i) {
      if (i > 0) p.text += ' ';
      p.text += ".g" + std::to_string(groups_of_a[i]);
    }
    p.text += "))\n";
  });
}

void SmtLib2ApiTracer::trace_get_unsat_core() {
  traced("get-unsat-core", true, [&](Pending& p) { p.text += "(get-unsat-core)\n"; });
}

void SmtLib2ApiTracer::trace_get_unsat_assumptions() {
  traced("get-unsat-assumptions", true, [&](Pending& p) { p.text += "(get-unsat-assumptions)\n"; });
}

void SmtLib2ApiTracer::trace_get_model() {
  traced("get-model", true, [&](Pending& p) { p.text += "(get-model)\n"; });
}

void SmtLib2ApiTracer::trace_get_model_value(const Term_* term) {
  traced("get-value", true, [&](Pending& p) {
    prepare(p, term);
    p.text += "(get-value (";
    form(p, term);
    p.text += "))\n";
  });
}

// ---- The optimising dialect ----------------------------------------------------

void SmtLib2ApiTracer::objective_command(const char* head, const std::vector<const Term_*>& terms,
                                         bool list, const std::string& id, bool is_signed) {
  traced_always(head, [&](Pending& p) {
    // Objective terms are always defined and named by their labels, in
    // either declaration mode.
    for (const Term_* t : terms) {
      declare_new(p, t);
      define(p, t);
    }
    p.text += std::string("(") + head + " ";
    // A signed objective on term 8 with id `goal` reads `(minimize .8 :signed :id goal)`. For the
    // commands that take several terms, `list` puts a blank after each label, without which
    // neighbouring labels would run together.
    for (std::size_t i = 0; i < terms.size(); ++i) {
      p.text += label(terms[i]);
      if (list) p.text += ' ';
    }
    if (is_signed) p.text += " :signed";
    if (!id.empty()) p.text += " :id " + id;
    p.text += ")\n";
  });
}

void SmtLib2ApiTracer::trace_make_minimize(const opt::OptSearch*, const Term_* term,
                                           const std::string& id, bool is_signed) {
  objective_command("minimize", {term}, false, id, is_signed);
}

void SmtLib2ApiTracer::trace_make_maximize(const opt::OptSearch*, const Term_* term,
                                           const std::string& id, bool is_signed) {
  objective_command("maximize", {term}, false, id, is_signed);
}

void SmtLib2ApiTracer::trace_make_minmax(const opt::OptSearch*,
                                         const std::vector<const Term_*>& terms,
                                         const std::string& id, bool is_signed) {
  objective_command("minmax", terms, true, id, is_signed);
}

void SmtLib2ApiTracer::trace_make_maxmin(const opt::OptSearch*,
                                         const std::vector<const Term_*>& terms,
                                         const std::string& id, bool is_signed) {
  objective_command("maxmin", terms, true, id, is_signed);
}

namespace {

// A group id as one SMT-LIB symbol: between bars unless plain, so that no
// id can end the command early; one that cannot stand between bars leaves
// the call untraced (the caller turns the error into a comment).
std::string id_text(const std::string& id) {
  // A leading digit rules out the plain form, since `3a` would not be read as a symbol, so it
  // becomes `|3a|`; `goal 1` becomes `|goal 1|`. The caller leaves out an empty id, so there is a
  // first character to look at.
  bool plain = !(id[0] >= '0' && id[0] <= '9');
  for (char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '|' || c == '\\') throw Exception("a soft-formula id holds `|' or a backslash", false);
    if (!std::isalnum(c) && std::string_view("~!@$%^&*_-+=<>.?/").find(ch) == std::string_view::npos) {
      plain = false;
    }
  }
  return plain ? id : "|" + id + "|";
}

}  // namespace

void SmtLib2ApiTracer::trace_assert_soft_formula(const Term_* formula, const Term_* weight,
                                                 const std::string& id) {
  traced_always("assert-soft", [&](Pending& p) {
    declare_new(p, formula);
    define(p, formula);
    // The command is built apart from `p.text` because preparing the weight may still append
    // declarations and definitions there, and these have to come before the command. A formula
    // with id 5, weight 3 and id `goal` ends as `(assert-soft .5 :weight 3 :id goal)`; a null
    // weight or an empty id leaves its attribute out.
    std::string text = "(assert-soft " + label(formula);
    if (weight != nullptr) {
      declare_new(p, weight);
      define(p, weight);
      // A weight is a numeral: its symbol's name is its value.
      text += " :weight " + printer_.to_smtlib(weight->get_symbol());
    }
    if (!id.empty()) text += " :id " + id_text(id);
    p.text += text + ")\n";
  });
}

void SmtLib2ApiTracer::trace_load_objective_model(int index) {
  traced_always("load-objective-model", [&](Pending& p) {
    p.text += "(load-objective-model " + std::to_string(index) + ")\n";
  });
}

void SmtLib2ApiTracer::trace_get_objectives() {
  traced_always("get-objectives", [&](Pending& p) { p.text += "(get-objectives)\n"; });
}

}  // namespace zelk
