/*
 * Turns one version 1 benchmark into a single formula. `parse` clears the per-benchmark state,
 * reads the whole stream into memory, creates a scanner over that text and runs the grammar, whose
 * actions call back into the handlers and makers here. Sort names are looked up in `sorts`, which
 * starts with a few predefined entries and grows as the benchmark names its logic and extra sorts,
 * while terms are built by `term_parser`. Failures of the term parser are caught here and raised
 * again through `raise_error`, which reads the line from `scanner`, so that pointer has to be
 * valid exactly while a parse runs.
 */
#include "solver/smtlib/smtlib1parser.hpp"

#include <istream>
#include <sstream>
#include <string>

#include "solver/smtlib/smtlib1scanner.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"

namespace zelk {

namespace {

// Ends the scanner's life on both the normal and the throwing way out of `parse`. Clearing the
// owner's slot matters as much as the destroy: `raise_error` asks a non-null scanner for its line,
// so a stale pointer would be read after it was freed.
struct SmtLib1ScannerGuard {
  void* scanner;
  void** owner_slot;
  ~SmtLib1ScannerGuard() {
    zelk_smtlib1_parser_lex_destroy(scanner);
    *owner_slot = nullptr;
  }
};

}  // namespace

SmtLib1Parser::SmtLib1Parser(TermManager* mgr)
    : tm(mgr),
      term_parser(new SmtLibTermParser(mgr, true)),
      formula(nullptr),
      status(0),
      scanner(nullptr) {
  // A destructor does not run for an object whose constructor throws, so if `reset` fails while
  // building the predefined sorts, the raw `term_parser` has to be deleted here.
  try {
    reset();
  } catch (...) {
    delete term_parser;
    throw;
  }
}

SmtLib1Parser::~SmtLib1Parser() { delete term_parser; }

void SmtLib1Parser::reset() {
  formula = nullptr;
  assumptions.clear();
  logic.clear();
  status = 0;
  sorts.clear();
  sorts["Int"] = tm->int_type;
  sorts["Real"] = tm->real_type;
  // Without a logic that says otherwise, the bare name `Array` means an array from Int to Int;
  // `handle_logic` may replace this entry later.
  sorts["Array"] = tm->get_array_type(tm->int_type, tm->int_type);
  sorts["U"] = tm->get_simple_type("U", false);
}

const Term_* SmtLib1Parser::parse(std::istream& in) {
  reset();
  // A benchmark is the whole input, so the scanner takes the whole text at
  // once: refilled from a stream that hands its text over in pieces (a FILE
  // a line of at most 8 KB at a time), it would go over a long token again
  // for every piece.
  std::string text;
  char piece[1 << 16];
  // A return of 0 ends the loop at the end of the input. A stream that breaks down throws from
  // inside the call, before a scanner exists, so a partial text never reaches the grammar.
  for (int n; (n = flex_get_input(&in, piece, sizeof piece)) > 0;) {
    text.append(piece, static_cast<std::size_t>(n));
  }
  std::istringstream whole(std::move(text));
  // `extra` and `whole` are declared before the guard, so they are destroyed after it and the
  // scanner never outlives the record and the stream it points to.
  SmtLib1ScannerExtra extra{&whole, this, nullptr, std::string()};
  void* s = nullptr;
  if (zelk_smtlib1_parser_lex_init_extra(&extra, &s) != 0) throw std::bad_alloc();
  scanner = s;
  // The guard is made only after the scanner was created, so a failed creation destroys nothing.
  SmtLib1ScannerGuard guard{s, &scanner};
  zelk_smtlib1_parser_parse(s, this);
  // The kept failure is thrown before `formula` is looked at, since an abandoned parse may already
  // have stored a formula or some assumptions.
  if (extra.error) std::rethrow_exception(extra.error);
  // A benchmark without a formula counts as true, so its result is the assumptions alone. With
  // formula F and assumptions a, b the loop builds and(and(F, a), b).
  const Term_* result = formula != nullptr ? formula : tm->true_term;
  for (const Term_* a : assumptions) result = tm->make_and(result, a);
  return result;
}

void SmtLib1Parser::raise_error(const std::string& msg) const {
  // With no scanner alive there is no line to report, so the message goes out bare.
  if (scanner == nullptr) throw ParserInterface::error(msg);
  throw ParserInterface::error(
      msg + " (line: " + std::to_string(zelk_smtlib1_parser_get_lineno(scanner)) + ")");
}

// ---- Benchmark sections ----------------------------------------------------------------

void SmtLib1Parser::handle_logic(const std::string& name) {
  logic = name;
  // For this logic `Array` is rebound from Int to Int to the sort from `Index` to `Element`. Sort
  // names are resolved when they are read, so only uses after the logic section see the new
  // meaning. As both names are then in `sorts`, a later extra sort called `Index` is refused as a
  // duplicate.
  if (name == "QF_AX") {
    const Type* index = tm->get_simple_type("Index", false);
    const Type* element = tm->get_simple_type("Element", false);
    sorts["Index"] = index;
    sorts["Element"] = element;
    sorts["Array"] = tm->get_array_type(index, element);
  }
}

void SmtLib1Parser::handle_status(const std::string& word) {
  if (word == "sat") {
    status = 2;
  } else if (word == "unsat") {
    status = 1;
  } else if (word == "unknown") {
    status = 0;
  } else {
    raise_error("unrecognized status: " + word);
  }
}

void SmtLib1Parser::handle_formula(const Term_* t) {
  // A null `formula` is what marks the section as not yet seen, so this test has to come before
  // the assignment at the end.
  if (formula != nullptr) raise_error("only one :formula section can be present");
  if (TermManager::sort_of(t) != tm->bool_type) {
    raise_error("formula must be a predicate (term: " + t->to_shallow_str() + ")");
  }
  formula = t;
}

void SmtLib1Parser::handle_assumption(const Term_* t) {
  if (TermManager::sort_of(t) != tm->bool_type) {
    raise_error("assumptions must be predicates (term: " + t->to_shallow_str() + ")");
  }
  assumptions.push_back(t);
}

void SmtLib1Parser::handle_extrasort(const std::string& name) {
  if (sorts.find(name) != sorts.end()) {
    raise_error("a sort with name `" + name + "' is already present");
  }
  sorts[name] = tm->get_simple_type(name, false);
}

const Symbol* SmtLib1Parser::handle_declaration(const std::string& name, const Type* sort) {
  return tm->make_symbol(name, sort);
}

// ---- Sorts -------------------------------------------------------------------------------

const Type* SmtLib1Parser::make_sort(const std::string& name) const {
  auto it = sorts.find(name);
  if (it == sorts.end()) raise_error("unknown sort: " + name);
  return it->second;
}

const Type* SmtLib1Parser::make_sort(const std::string& name, std::uint64_t width) {
  if (name != "BitVec") raise_error("only BitVec sort can have a width");
  return tm->get_bv_type(width);
}

const Type* SmtLib1Parser::make_sort(const std::string& name, std::uint64_t index_width,
                                     std::uint64_t element_width) {
  // `Array[32:8]` gives an array indexed by 32-bit vectors with 8-bit elements.
  if (name != "Array") raise_error("only Array sort can have [w1:w2] widths");
  return tm->get_array_type(tm->get_bv_type(index_width), tm->get_bv_type(element_width));
}

const Type* SmtLib1Parser::make_sort(const std::vector<const Type*>& list) {
  // The last sort of the list is the result and those before it are the arguments: [Int, U, Bool]
  // is a function from Int and U to Bool. A single sort stands for itself, so a constant does not
  // get a function type without arguments.
  if (list.empty()) raise_error("parse error");
  if (list.size() == 1) return list[0];
  std::vector<const Type*> args(list.begin(), list.end() - 1);
  return tm->get_function_type(args, list.back());
}

// ---- Terms ---------------------------------------------------------------------------------

void SmtLib1Parser::push_define_namespace() { term_parser->push_let_namespace(false); }

void SmtLib1Parser::pop_define_namespace() {
  try {
    term_parser->pop_let_namespace(false);
  } catch (const Exception& e) {
    raise_error(e.get_msg());
  }
}

void SmtLib1Parser::define_symbol(const std::string& name, const Term_* t) {
  try {
    term_parser->define_let_binding(name, t, false);
  } catch (const Exception& e) {
    raise_error(e.get_msg());
  }
}

const Term_* SmtLib1Parser::term(const std::string& name, std::vector<const Term_*>& args) {
  // The term parser knows nothing of the scanner, so its message is raised again with the line
  // added. `raise_error` does not return, which is why the catch branch has no return. The indices
  // come from the member, so a caller has to set or clear `indices` first.
  try {
    return term_parser->make_term(name, nullptr, indices, args);
  } catch (const Exception& e) {
    raise_error(e.get_msg());
  }
}

const Term_* SmtLib1Parser::make_term(const std::string& name) {
  // Indices left by the previous term would otherwise be applied to this one. `no_args` is cleared
  // as well because it is handed on by non-const reference.
  indices.clear();
  no_args.clear();
  return term(name, no_args);
}

const Term_* SmtLib1Parser::make_term(const std::string& name, std::vector<const Term_*>& args) {
  indices.clear();
  return term(name, args);
}

const Term_* SmtLib1Parser::make_term(const std::string& name, const QNumber& index,
                                      std::vector<const Term_*>& args) {
  indices.assign(1, index);
  return term(name, args);
}

const Term_* SmtLib1Parser::make_term(const std::string& name, const QNumber& first,
                                      const QNumber& second, std::vector<const Term_*>& args) {
  indices.clear();
  indices.push_back(first);
  indices.push_back(second);
  return term(name, args);
}

const Term_* SmtLib1Parser::make_number_term(const std::string& text) {
  try {
    return term_parser->make_number_term(text, 10);
  } catch (const Exception& e) {
    raise_error(e.get_msg());
  }
}

const Term_* SmtLib1Parser::make_number_term(const std::string& text, std::uint64_t width,
                                             unsigned base) {
  try {
    return term_parser->make_number_term(text, static_cast<std::size_t>(width), base);
  } catch (const Exception& e) {
    raise_error(e.get_msg());
  }
}

}  // namespace zelk
