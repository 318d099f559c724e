/*
 * Drives a generated grammar over an SMT-LIB v2 script, one command per run, and answers its
 * callbacks with terms and sorts. parse_list owns that loop and the scanner's lifetime; parse and
 * parse_named go through it and differ in what they return. Callbacks for terms mostly forward to
 * the shared term parser, while sorts are resolved here, parametric ones being kept as a body that
 * is instantiated on use. The assertion list and query bookkeeping start afresh with each script,
 * but recorded names, parametric sorts, annotations and the logic carry over. Errors raised here
 * gain a line number while a scanner exists.
 */
#include "solver/smtlib/smtlib2parser.hpp"

#include <algorithm>
#include <istream>

#include "solver/smtlib/smtlib2scanner.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"

namespace zelk {

namespace {

// Destroys the scanner of a parse however the parse ends, and forgets it.
struct SmtLib2ScannerGuard {
  void* scanner;
  // Address of the parser's own scanner member. Clearing it along with the destruction keeps raise
  // from asking a destroyed scanner for its line.
  void** owner_slot;
  ~SmtLib2ScannerGuard() {
    zelk_smtlib2_parser_lex_destroy(scanner);
    *owner_slot = nullptr;
  }
};

}  // namespace

// ---- Construction --------------------------------------------------------------------

SmtLib2Parser::SmtLib2Parser(TermManager* mgr, bool record)
    : tm(mgr),
      term_parser(new SmtLibTermParser(mgr, false)),
      record_named(record),
      exit_flag(false),
      set_logic_allowed(true),
      scanner(nullptr) {
  // The destructor does not run for an object whose constructor throws, so the term parser has to
  // be deleted here if filling the table fails.
  try {
    init_builtin_sorts(builtin_sorts, tm);
  } catch (...) {
    delete term_parser;
    throw;
  }
}

SmtLib2Parser::~SmtLib2Parser() { delete term_parser; }

void SmtLib2Parser::set_remainder_by_zero_unspecified(bool on) {
  term_parser->set_remainder_by_zero_unspecified(on);
}

// Answers without a parser or a term manager at hand. Array, BitVec and FloatingPoint are absent
// because they need arguments; the make_sort overload with indices and make_parametric_sort handle
// them.
bool smtlib_v2_builtin_sort(std::string_view name) {
  static const char* const kNames[] = {"Bool",    "Int",     "Real",    "RoundingMode",
                                       "Float16", "Float32", "Float64", "Float128"};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// The names here are those smtlib_v2_builtin_sort knows.
void SmtLib2Parser::init_builtin_sorts(hsh::HashMap<std::string, const Type*>& table,
                                       TermManager* mgr) {
  table["Bool"] = mgr->bool_type;
  table["Int"] = mgr->int_type;
  table["Real"] = mgr->real_type;
  table["RoundingMode"] = mgr->get_fprounding_type();
  // The two numbers are exponent bits and stored fraction bits, without the hidden bit: 1 sign + 5
  // + 10 = 16 for Float16. make_sort subtracts the hidden bit from its index to match.
  table["Float16"] = mgr->get_fp_type(5, 10);
  table["Float32"] = mgr->get_fp_type(8, 23);
  table["Float64"] = mgr->get_fp_type(11, 52);
  table["Float128"] = mgr->get_fp_type(15, 112);
}

// ---- Reading -------------------------------------------------------------------------

const std::vector<const Term_*>& SmtLib2Parser::parse_list(std::istream& in) {
  // The returned reference is to this member, so the next script read by the same parser empties
  // the list a caller may still be holding.
  assertions.clear();
  queries = 0;
  reset_point = 0;
  query_assumptions.clear();
  reset_after_query = false;
  SmtLib2ScannerExtra extra{&in, &token_buffer, false, nullptr, std::string(), 0};
  void* s = nullptr;
  if (zelk_smtlib2_parser_lex_init_extra(&extra, &s) != 0) throw std::bad_alloc();
  scanner = s;
  // Declared after extra, so it is destroyed first: the scanner keeps a pointer to extra and must
  // be gone before extra is. It also sits outside the try block, so the scanner is still alive
  // while the handler below runs.
  SmtLib2ScannerGuard guard{s, &scanner};
  exit_flag = false;
  // A token outside any command is dropped; but an input of such tokens and
  // no command at all is no script, and reading it as the empty one would
  // answer for a query the caller never wrote.
  bool command_read = false;
  int stray_line = 0;
  try {
    while (!extra.end_of_input && !exit_flag) {
      const int read = zelk_smtlib2_parser_parse(s, this);
      // An exception left in extra is thrown again only here, once the grammar has returned, and
      // it takes precedence over the grammar's own result.
      if (extra.error) std::rethrow_exception(extra.error);
      // The command is complete, so sorts it declared are to stay: the list is forgotten, not
      // freed. Without this, a later define-sort would free the sorts of earlier declare-sort
      // commands through discard_pending_sort_params.
      pending_sort_params.clear();
      if (read == 0) {
        command_read = true;
      } else if (!extra.end_of_input && stray_line == 0) {
        // Only the first stray line is kept for the message. It matters only if no command is read
        // at all; stray text beside a real command is let through.
        stray_line = zelk_smtlib2_parser_get_lineno(s);
      }
    }
  } catch (...) {
    // The failing command may have been a define-sort whose parameters were already created as
    // sorts, so these are taken out of the manager again.
    discard_pending_sort_params();
    throw;
  }
  if (!command_read && stray_line != 0) {
    throw Exception("no command in the script, only text outside any command (line: " +
                        std::to_string(stray_line) + ")",
                    true);
  }
  return assertions;
}

const Term_* SmtLib2Parser::parse(std::istream& in) {
  // Switches note_query and reset_assertions to their strict behaviour for this call. The flag has
  // to be cleared on both ways out, or a later direct parse_list would refuse scripts it should
  // accept.
  single_query = true;
  const std::vector<const Term_*>* read = nullptr;
  try {
    read = &parse_list(in);
  } catch (...) {
    single_query = false;
    throw;
  }
  single_query = false;
  const std::vector<const Term_*>& list = *read;
  // A lone assertion is returned untouched, which also lets a term that is not Boolean through
  // when formulas are not required. No assertion gives true; two, a and b, are built as
  // and(and(true, a), b).
  if (list.size() == 1) return list[0];
  const Term_* result = tm->true_term;
  for (const Term_* f : list) result = tm->make_and(result, f);
  return result;
}

const std::vector<SmtLib2Parser::NamedTerm>& SmtLib2Parser::parse_named(std::istream& in) {
  // The assertions are read but not returned. The names come from annotate_term, which records
  // them only if the parser was constructed with recording on, and names from earlier scripts stay
  // in the list.
  parse_list(in);
  return named_list;
}

const std::vector<SmtLib2Parser::Attribute>* SmtLib2Parser::get_annotations(
    const Term_* term) const {
  // Null means the term was never annotated. Lookup is by the term annotate_term returned, which
  // may differ from the one it was given.
  if (annotations.empty()) return nullptr;
  auto it = annotations.find(term);
  return it == annotations.end() ? nullptr : &it->second;
}

void SmtLib2Parser::get_annotated_terms(std::vector<const Term_*>& out) const {
  out.clear();
  out.reserve(annotations.size());
  for (const auto& entry : annotations) out.push_back(entry.first);
  // The hash map has no useful order, so sorting by identifier makes the result independent of how
  // the entries are stored.
  std::sort(out.begin(), out.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
}

// ---- Errors ------------------------------------------------------------------------------

void SmtLib2Parser::raise(const std::exception& e) const {
  std::string msg = e.what();
  // Outside parse_list there is no scanner, and the message is then passed on without a line.
  if (scanner != nullptr) {
    msg += " (line: " + std::to_string(zelk_smtlib2_parser_get_lineno(scanner)) + ")";
  }
  throw Exception(msg, true);
}

void SmtLib2Parser::unsupported(const std::string& word) const {
  raise(ParserInterface::error("unsupported command: " + word));
}

void SmtLib2Parser::handle_error(const char* message) { raise(ParserInterface::error(message)); }

// ---- Commands ------------------------------------------------------------------------------

bool SmtLib2Parser::note_query(const std::string& word,
                               const std::vector<const Term_*>& assumptions) {
  // Counted in both modes, but in list reading this is all that happens: the result is true, so
  // the assumptions of every check join the list.
  ++queries;
  if (!single_query) return true;
  std::vector<const Term_*> asked;
  for (const Term_* a : assumptions) asked.push_back(term_parser->resolve_real_conversion(a));
  // Sorted and without repeats, two assumption lists compare equal when they hold the same terms:
  // those with identifiers 5, 3, 5 and 3, 5 both become 3, 5.
  std::sort(asked.begin(), asked.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  if (queries == 1) {
    // The script's query sees only what was asserted after its last
    // reset-assertions.
    if (reset_point != 0) {
      // With assertions a, b, c and a reset point of 2, the query keeps only c. The erasure waits
      // until now because a script without any check keeps its whole list.
      assertions.erase(assertions.begin(),
                       assertions.begin() + static_cast<std::ptrdiff_t>(reset_point));
      reset_point = 0;
    }
    query_assumptions = std::move(asked);
    return true;
  }
  // A later check asks about the same assertions and more, so the script's
  // one answer is its answer too; under other assumptions, or without what
  // an earlier check saw, it asks another query.
  if (asked != query_assumptions) {
    raise(ParserInterface::error("unsupported script: " + word +
                                 " asks under other assumptions than an earlier query; only "
                                 "queries under the same assumptions can be read as one"));
  }
  if (reset_after_query) {
    raise(ParserInterface::error("unsupported script: " + word +
                                 " follows a reset-assertions that dropped what an earlier query "
                                 "saw; only queries over the same assertions and more can be "
                                 "read as one"));
  }
  // The first query's assumptions, equal to these, are in the list already, so the caller must not
  // add them again.
  return false;
}

void SmtLib2Parser::check_sat_assumptions(const std::vector<const Term_*>& assumptions) {
  // The assumptions hold for this query only, which is the script's one
  // query: they join its conjunction (once, however many checks ask it).
  if (!note_query("check-sat-assuming", assumptions)) return;
  // Added in the order given, repeats included; the sorted copy made by note_query serves only for
  // comparison.
  for (const Term_* a : assumptions) assertions.push_back(formula_of(a, "check-sat-assuming"));
}

void SmtLib2Parser::reset_assertions() {
  // In single-query reading a query that follows drops what came before
  // (note_query); one that came before keeps it, and a later query is
  // refused. Without a query the list keeps everything.
  if (!single_query) return;
  if (queries == 0) {
    // Nothing has been erased yet, so the size counts from the start of the script and a later
    // reset simply replaces an earlier one: for a, reset, b, reset the point goes from 1 to 2, and
    // the first check drops both.
    reset_point = assertions.size();
  } else {
    reset_after_query = true;
  }
}

void SmtLib2Parser::set_logic(const std::string& name) {
  // Nothing sets the flag again, so one parser accepts a single set-logic over its whole life. The
  // name is merely stored for get_logic.
  if (!set_logic_allowed) raise(ParserInterface::error("set-logic is invalid at this point"));
  set_logic_allowed = false;
  logic = name;
}

void SmtLib2Parser::declare_function(const std::string& name, const Type* sort) {
  // Both refusals come before the manager is touched, so a rejected declaration leaves no symbol
  // behind.
  if (term_parser->is_builtin(name)) {
    raise(ParserInterface::error("`" + name + "' is a built-in function"));
  }
  if (term_parser->get_binding(name) != nullptr) {
    raise(ParserInterface::error("`" + name + "' is already defined"));
  }
  tm->make_symbol(name, sort);
}

void SmtLib2Parser::define_function(const std::string& name, const Type*, const Term_* value) {
  term_parser->define_binding(name, value);
}

void SmtLib2Parser::define_function(const std::string& name,
                                    const std::vector<const Term_*>& params, const Type* sort,
                                    const Term_* body) {
  // Without parameters the name is bound directly to its value, the same way as a :named term,
  // instead of as a definition with an empty parameter list.
  if (params.empty()) {
    define_function(name, sort, body);
    return;
  }
  term_parser->define_binding(name, params, body);
}

void SmtLib2Parser::set_formulas_required(bool on) { formulas_required = on; }

const Term_* SmtLib2Parser::formula_of(const Term_* term, const char* command) const {
  const Term_* f = term_parser->resolve_real_conversion(term);
  // Read as a script, the assertions make one conjunction: a term of another
  // sort would be taken for the whole formula.
  if (!formulas_required) return f;
  try {
    // The type checker's own error knows nothing of the script, so it is caught and passed through
    // raise to gain the line.
    tm->typecheck(f, tm->bool_type, command);
  } catch (const std::exception& e) {
    raise(e);
  }
  return f;
}

void SmtLib2Parser::assert_formula(const Term_* formula) {
  assertions.push_back(formula_of(formula, "assert"));
}

void SmtLib2Parser::internal_set_parsed_terms(const std::vector<const Term_*>& terms) {
  // Replaces whatever was asserted so far, unlike assert_formula, and does not ask whether the
  // terms are formulas.
  assertions.clear();
  for (const Term_* t : terms) assertions.push_back(term_parser->resolve_real_conversion(t));
}

const Term_* SmtLib2Parser::annotate_term(const Term_* given, const std::vector<Attribute>& attrs) {
  // A named or annotated term is handed on as it is: never as a stand-in.
  const Term_* term = term_parser->resolve_real_conversion(given);
  for (const Attribute& a : attrs) {
    if (a.first != ":named") continue;
    // The name is the symbol the value spells: a quoted one without its bars
    // (their escaped bars are read as bars already), as every symbol the
    // script uses is looked up.
    const std::string& spelled = a.second;
    // `|a b|` becomes `a b`. The length test keeps a single bar from being taken for both the
    // opening and the closing one.
    const std::string name = spelled.size() >= 2 && spelled.front() == '|' && spelled.back() == '|'
                                 ? spelled.substr(1, spelled.size() - 2)
                                 : spelled;
    const Term_* bound = term_parser->get_binding(name);
    if (bound == nullptr) {
      define_function(name, TermManager::sort_of(term), term);
      // Recorded only when the name is new. Giving the same name to the same term again is
      // accepted and adds no second entry; giving it to another term is an error.
      if (record_named) named_list.push_back(NamedTerm{name, term});
    } else if (bound != term) {
      raise(ParserInterface::error("name `" + name + "' already used"));
    }
  }
  // Reached only after every name was accepted, so a clash leaves the annotations unchanged.
  // Annotating a term again appends to its attributes, and :named is stored along with the others.
  std::vector<Attribute>& list = annotations[term];
  list.insert(list.end(), attrs.begin(), attrs.end());
  return term;
}

// ---- Terms ---------------------------------------------------------------------------------

void SmtLib2Parser::push_let_namespace(bool recycle) { term_parser->push_let_namespace(recycle); }

void SmtLib2Parser::pop_let_namespace(bool recycle) { term_parser->pop_let_namespace(recycle); }

void SmtLib2Parser::push_bound_variable(const std::string& name, const Term_* var) {
  term_parser->push_bound_variable(name, var);
}

void SmtLib2Parser::pop_bound_variables(unsigned count) { term_parser->pop_bound_variables(count); }

void SmtLib2Parser::define_let_binding(const std::string& name, const Term_* value,
                                       bool parameter) {
  term_parser->define_let_binding(name, value, parameter);
}

const Term_* SmtLib2Parser::make_term(const std::string& name, const Type* sort) {
  // The shared empty vectors are cleared before each use because the arguments travel by non-const
  // reference, so a callee could have left something in them.
  empty_args.clear();
  empty_indices.clear();
  return make_term(name, sort, empty_indices, empty_args);
}

const Term_* SmtLib2Parser::make_term(const std::string& name, const Type* sort,
                                      const std::vector<QNumber>& indices) {
  empty_args.clear();
  return make_term(name, sort, indices, empty_args);
}

const Term_* SmtLib2Parser::make_term(const std::string& name, const Type* sort,
                                      std::vector<const Term_*>& args) {
  empty_indices.clear();
  return make_term(name, sort, empty_indices, args);
}

const Term_* SmtLib2Parser::make_term(const std::string& name, const Type* sort,
                                      const std::vector<QNumber>& indices,
                                      std::vector<const Term_*>& args) {
  return term_parser->make_term(name, sort, indices, args);
}

const Term_* SmtLib2Parser::make_number_term(const std::string& text) {
  return term_parser->make_number_term(text, 10);
}

const Term_* SmtLib2Parser::make_number_term(const std::string& digits, std::size_t width,
                                             unsigned base) {
  return term_parser->make_number_term(digits, width, base);
}

const Term_* SmtLib2Parser::make_fresh_variable(const Type* sort) {
  return term_parser->make_fresh_variable(sort);
}

const Term_* SmtLib2Parser::make_named_variable(const std::string& name, const Type* sort) {
  return term_parser->make_named_variable(name, sort);
}

const Term_* SmtLib2Parser::make_quantifier_term(const char* q,
                                                 const std::vector<const Term_*>& vars,
                                                 const Term_* body) {
  if (vars.empty()) return body;
  const Term_* result = body;
  std::vector<const Term_*> args(2);
  const std::string word = q;
  // Builds from the innermost variable outwards: for variables x, y the body is first wrapped for
  // y and then for x, so x ends up outermost. Both argument slots are filled anew in each round.
  for (std::size_t i = vars.size(); i-- > 0;) {
    args[0] = vars[i];
    args[1] = result;
    result = make_term(word, tm->bool_type, args);
  }
  // Ends the scope of the variables' names, one per entry of vars. The caller must have pushed
  // exactly that many and must not pop them itself.
  pop_bound_variables(static_cast<unsigned>(vars.size()));
  return result;
}

const Term_* SmtLib2Parser::make_forall_term(const std::vector<const Term_*>& vars,
                                             const Term_* body) {
  return make_quantifier_term("forall", vars, body);
}

const Term_* SmtLib2Parser::make_exists_term(const std::vector<const Term_*>& vars,
                                             const Term_* body) {
  return make_quantifier_term("exists", vars, body);
}

// ---- Sorts -----------------------------------------------------------------------------------

const Type* SmtLib2AbstractParser::ParametricType::instantiate(
    const hsh::HashMap<const Type*, const Type*>& subst) const {
  // Seeding the memo with the substitution makes a placeholder look like a type already done, so
  // its image is used wherever it occurs. The walk uses an explicit stack, so deeply nested sorts
  // do not deepen the call stack, and a shared component is rebuilt once.
  hsh::HashMap<const Type*, const Type*> memo(subst);
  std::vector<const Type*> stack{body};
  std::vector<const Type*> images;
  const Type* app = mgr->type_universe->get_application_type();
  while (!stack.empty()) {
    const Type* t = stack.back();
    if (memo.find(t) != memo.end()) {
      stack.pop_back();
      continue;
    }
    // A type with a nonzero identifier is taken as a leaf and stands for itself, unless the
    // substitution named it, which the memo test above has already caught.
    if (t->get_id() != 0) {
      memo[t] = t;
      stack.pop_back();
      continue;
    }
    const std::vector<const Type*>& comps = t->get_components();
    // A function type starts with the application marker, which is no argument and is skipped. The
    // remaining components are the argument sorts followed by the result sort.
    const bool function = !comps.empty() && comps[0] == app;
    images.clear();
    bool complete = true;
    for (std::size_t i = function ? 1 : 0; i < comps.size(); ++i) {
      auto it = memo.find(comps[i]);
      if (it != memo.end()) {
        images.push_back(it->second);
      } else {
        complete = false;
        stack.push_back(comps[i]);
      }
    }
    // The type stays on the stack under its missing components and is looked at again once they
    // are done. A component pushed twice is dropped by the memo test the second time.
    if (!complete) continue;
    stack.pop_back();
    if (function) {
      // For a function from 1 and Int to 1, with 1 standing for Bool, the images are Bool, Int,
      // Bool: the last is taken off as the result and the other two are the arguments.
      const Type* result = images.back();
      images.pop_back();
      memo[t] = mgr->get_function_type(images, result);
    } else {
      memo[t] = mgr->get_compound_type(images);
    }
  }
  return memo[body];
}

const Type* SmtLib2Parser::placeholder(std::size_t i, bool create) {
  // The manager's flag means look up only, the reverse of create: with create off, a placeholder
  // that does not exist gives null.
  return tm->get_simple_type(std::to_string(i), !create);
}

const Type* SmtLib2Parser::make_sort(const std::string& name) {
  // The order matters: define_sort also makes a simple sort of the defined name, so the definition
  // has to be found before the manager is asked, or the name would stand for that sort and not for
  // its body.
  auto b = builtin_sorts.find(name);
  if (b != builtin_sorts.end()) return b->second;
  if (!parametric_sorts.empty()) {
    auto p = parametric_sorts.find(name);
    if (p != parametric_sorts.end()) {
      if (p->second.arity != 0) {
        raise(ParserInterface::error("wrong number of parameters for sort " + name));
      }
      return p->second.body;
    }
  }
  // Looked up without creating, so that a misspelt sort is reported and does not quietly become a
  // new one.
  const Type* t = tm->get_simple_type(name, true);
  if (t == nullptr) raise(ParserInterface::error("undeclared sort " + name));
  return t;
}

const Type* SmtLib2Parser::make_sort(const std::string& name,
                                     const std::vector<unsigned>& indices) {
  if (name == "BitVec" && indices.size() == 1) return tm->get_bv_type(indices[0]);
  if (name == "FloatingPoint" && indices.size() == 2) {
    // The significand index counts the hidden bit, so it is at least 1.
    if (indices[1] == 0) {
      raise(ParserInterface::error("invalid floating-point sort (_ FloatingPoint " +
                                   std::to_string(indices[0]) + " 0)"));
    }
    // `(_ FloatingPoint 8 24)` gives exponent 8 and fraction 23, the same type as Float32.
    return tm->get_fp_type(indices[0], indices[1] - 1);
  }
  // A known name with the wrong number of indices ends here too, and the message lists the indices
  // given.
  std::string msg = "Unknown indexed sort " + name;
  for (unsigned i : indices) {
    msg += ' ';
    msg += std::to_string(i);
  }
  raise(ParserInterface::error(msg));
}

const Type* SmtLib2Parser::make_parametric_sort(const std::string& name,
                                                const std::vector<const Type*>& args) {
  if (args.empty()) raise(ParserInterface::error("parse error"));
  if (name == "Array") {
    if (args.size() != 2) {
      raise(ParserInterface::error("wrong number of parameters for sort Array"));
    }
    return tm->get_array_type(args[0], args[1]);
  }
  auto p = parametric_sorts.empty() ? parametric_sorts.end() : parametric_sorts.find(name);
  if (p == parametric_sorts.end()) {
    raise(ParserInterface::error("sort " + name + " is not parametric"));
  }
  if (p->second.arity != args.size()) {
    raise(ParserInterface::error("wrong number of parameters for sort " + name));
  }
  hsh::HashMap<const Type*, const Type*> subst;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Placeholders count from 1 while the arguments count from 0: for `(Pair Int Bool)`, 1 maps to
    // Int and 2 to Bool. One that does not exist cannot occur in the body and needs no entry.
    const Type* ph = placeholder(i + 1, false);
    if (ph != nullptr) subst[ph] = args[i];
  }
  return p->second.instantiate(subst);
}

const Type* SmtLib2Parser::make_function_sort(const std::vector<const Type*>& sorts) {
  if (sorts.empty()) raise(ParserInterface::error("parse error"));
  // A single sort is that of a constant and is returned as it is. Otherwise the last one is the
  // result: Int, Bool, Real makes a function from Int and Bool to Real.
  if (sorts.size() == 1) return sorts[0];
  std::vector<const Type*> args(sorts.begin(), sorts.end() - 1);
  return tm->get_function_type(args, sorts.back());
}

void SmtLib2Parser::declare_sort(const std::string& name, unsigned arity) {
  if (arity == 0) {
    // A parameter of a define-sort being read is declared this way too; a
    // sort made for it is removed again when the definition ends.
    if (tm->get_simple_type(name, true) == nullptr) {
      // Only a sort created here is noted. One that existed before is accepted silently and is
      // left out of the list, so that the end of a definition cannot remove it.
      pending_sort_params.push_back(tm->get_simple_type(name, false));
    }
    return;
  }
  // The declared name becomes the first component and the placeholders follow: Pair with arity 2
  // is stored as the compound of Pair, 1 and 2, from which make_parametric_sort builds each use.
  std::vector<const Type*> comps{tm->get_simple_type(name, false)};
  for (unsigned i = 1; i <= arity; ++i) comps.push_back(placeholder(i, true));
  const Type* compound = tm->get_compound_type(comps);
  parametric_sorts[name] = ParametricType(tm, compound, arity);
}

void SmtLib2Parser::define_sort(const std::string& name, const std::vector<const Type*>& params,
                                const Type* body) {
  tm->get_simple_type(name, false);
  if (params.empty()) {
    parametric_sorts[name] = ParametricType(tm, body, 0);
    return;
  }
  hsh::HashMap<const Type*, const Type*> subst;
  // Parameters are replaced by position, so the stored body no longer depends on their names: with
  // parameter X, `(Array X Int)` is kept as `(Array 1 Int)`.
  for (std::size_t i = 0; i < params.size(); ++i) subst[params[i]] = placeholder(i + 1, true);
  const Type* generic = ParametricType(tm, body, params.size()).instantiate(subst);
  parametric_sorts[name] = ParametricType(tm, generic, params.size());
  // Has to come after the instantiation, which still reads the parameter sorts through the body.
  discard_pending_sort_params();
}

void SmtLib2Parser::discard_pending_sort_params() {
  for (const Type* t : pending_sort_params) tm->free_type(t);
  // Emptied after freeing, so that a failure later in the same command does not free these sorts a
  // second time from parse_list's handler.
  pending_sort_params.clear();
}

}  // namespace zelk
