/*
 * Turns a formula into a script: one walk collects its symbols and sorts, these are declared, and
 * a second walk builds the text of each distinct subterm, arguments before parents. Labelled terms
 * are written as definitions during that second walk, and the caller gets back only the text that
 * refers to the root. The map of finished texts belongs to the caller, so later walks with the
 * same map reuse what is already written. The walk also feeds the free-variable cache, which needs
 * the arguments of a term added before the term itself.
 */
#include "solver/smtlib/termprinter.hpp"

#include <algorithm>
#include <iterator>
#include <ostream>

namespace zelk {

// ---- Output -----------------------------------------------------------------------------

void PrintOut::flush() noexcept {
  // Without a sink the object is a plain memory buffer: the text stays for the owner to take, as
  // do_print_term does with its scratch buffer.
  if (sink_ == nullptr || text_.empty()) return;
  try {
    sink_->write(text_.data(), static_cast<std::streamsize>(text_.size()));
  } catch (...) {
    // A stream that throws on failure keeps its failed state; the printer's
    // own error, if any, is what the caller sees.
  }
  // Cleared even after a failed write, so a later flush does not send the same text again.
  text_.clear();
}

// ---- Declaration order ------------------------------------------------------------------

bool TermPrinter::sym_ty_lt::operator()(const Type* a, const Type* b) const {
  // Iterative over nested components: a pair of sorts at a time.
  for (;;) {
    if (a == b) return false;
    const bool sa = a->is_simple();
    const bool sb = b->is_simple();
    // Simple sorts come before compound ones and are ordered by identifier; compound sorts with
    // fewer components come first. For two array sorts with the same index sort, the element sorts
    // decide in the next round.
    if (sa != sb) return sa;
    if (sa) return a->get_id() < b->get_id();
    const std::size_t na = a->get_num_components();
    const std::size_t nb = b->get_num_components();
    if (na != nb) return na < nb;
    std::size_t i = 0;
    while (i < na && a->get_components()[i] == b->get_components()[i]) ++i;
    if (i == na) return false;
    const Type* ca = a->get_components()[i];
    const Type* cb = b->get_components()[i];
    // The first differing component decides (compound sorts are shared, so
    // distinct pointers are distinct sorts).
    a = ca;
    b = cb;
  }
}

// ---- Construction -----------------------------------------------------------------------

TermPrinter::TermPrinter(const TermManager* mgr, const Configuration::Printer* settings_)
    : tm(mgr), settings(settings_), free_vars_(mgr) {}

TermPrinter::~TermPrinter() = default;

// ---- Whole formulas -----------------------------------------------------------------------

void TermPrinter::print_term(std::ostream& out, const Term_* t, bool flag) {
  PrintOut o(&out);
  print_single_term(o, t, flag);
}

void TermPrinter::print_formula(std::ostream& out, const Term_* formula) {
  PrintOut o(&out);
  print_formula(o, formula);
}

void TermPrinter::print_formula(PrintOut& out, const Term_* formula) {
  SymbolSet symbols;
  TypeSet types;
  collect_symbols_and_types(tm, formula, symbols, types);
  print_start(out);
  // Sorts are declared before symbols, whose declarations can mention them.
  for (const Type* t : types) print_type_declaration(out, t);
  for (const Symbol* s : symbols) print_symbol_declaration(out, s);
  print_define_section_start(out);
  TextMap texts;
  // Writes the definitions to out as a side effect, so it has to run inside the define section;
  // the returned text is used after the section is closed.
  const std::string text = do_print_term(out, formula, texts);
  print_define_section_end(out);
  print_formula_term(out, text, formula);
  print_end(out);
}

void TermPrinter::collect_symbols_and_types(const TermManager* mgr, const Term_* t,
                                            SymbolSet& symbols, TypeSet& types) {
  collect_symbols_and_types(mgr, std::vector<const Term_*>{t}, symbols, types);
}

void TermPrinter::collect_symbols_and_types(const TermManager* mgr,
                                            const std::vector<const Term_*>& terms,
                                            SymbolSet& symbols, TypeSet& types) {
  // One walk over all the terms: what they share is looked at once.
  hsh::HashSet<const Term_*> seen;
  hsh::HashSet<const Symbol*> seen_symbols;
  std::vector<const Term_*> stack(terms.rbegin(), terms.rend());
  std::vector<const Type*> sorts;
  std::vector<const Type*> parts;
  const Type* result = nullptr;
  while (!stack.empty()) {
    const Term_* s = stack.back();
    stack.pop_back();
    // A shared term can be pushed several times before it is first popped, so duplicates are
    // dropped here and not at the push.
    if (!seen.insert(s).second) continue;
    for (std::size_t i = s->get_arity(); i-- > 0;) stack.push_back(s->get_child(i));
    const Symbol* sym = s->get_symbol();
    if (!seen_symbols.insert(sym).second) continue;
    symbols.insert(sym);
    sorts.push_back(sym->get_output_type());
    while (!sorts.empty()) {
      const Type* ty = sorts.back();
      sorts.pop_back();
      // The result set also marks visited sorts: one already in it is not taken apart again, so a
      // caller passing a filled set must have its component sorts in it too.
      if (!types.insert(ty).second) continue;
      parts.clear();
      const Type* index = nullptr;
      const Type* element = nullptr;
      if (mgr->is_function_type(ty, &parts, &result)) {
        sorts.insert(sorts.end(), parts.begin(), parts.end());
        sorts.push_back(result);
      } else if (mgr->is_array_type(ty, &index, &element)) {
        sorts.push_back(index);
        sorts.push_back(element);
      }
    }
  }
}

// ---- The printing walk --------------------------------------------------------------------

std::string TermPrinter::do_print_term(PrintOut& out, const Term_* root, TextMap& texts) {
  auto done = texts.find(root);
  if (done != texts.end()) return done->second;
  struct Frame {
    const Term_* t;
    std::size_t next;  // arguments still to look at, taken from the last
  };
  std::vector<Frame> stack{{root, root->get_arity()}};
  // The texts of finished arguments, the last argument deepest: a parent
  // takes its arguments' texts from the top without looking them up again.
  // Entries of the map stay at their address when it grows.
  std::vector<const std::string*> results;
  ArgTexts args;
  PrintOut scratch(nullptr);
  std::string label;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next > 0) {
      // Arguments are visited from last to first, which leaves the first one on top of results. In
      // `(f x x)` the second visit finds the text made by the first.
      const Term_* c = f.t->get_child(--f.next);
      auto it = texts.find(c);
      if (it != texts.end()) {
        results.push_back(&it->second);
      } else {
        stack.push_back({c, c->get_arity()});
      }
      continue;
    }
    const Term_* t = f.t;
    stack.pop_back();
    compute_free_variables(t);
    const std::size_t n = t->get_arity();
    args.clear();
    // For `(f a b)` results ends with b, then a, so index 0 reads a from the top.
    for (std::size_t i = 0; i < n; ++i) args.push_back(*results[results.size() - 1 - i]);
    results.resize(results.size() - n);
    label.clear();
    get_define_label(t, label);
    scratch.clear();
    if (label.empty()) {
      print_term_and_children(scratch, t, args);
    } else {
      // With a label, parents see only the label applied to the free variables, while the full
      // expression goes to out. Definitions of the arguments are already there, since they
      // finished earlier.
      print_label_application(scratch, label, t, free_variables(t));
      print_define_start(out, label, t);
      print_term_and_children(out, t, args);
      print_define_end(out, t);
    }
    std::string& slot = texts[t];
    slot.swap(scratch.text());
    results.push_back(&slot);
  }
  return *results.back();
}

// ---- Free variables ---------------------------------------------------------------------

void FreeVariableCache::add(const Term_* t) {
  const Symbol* sym = t->get_symbol();
  const std::size_t n = t->get_arity();
  // Index 0 means closed, and closed terms get no entry in of_; the early return on an empty of_
  // relies on that.
  std::uint32_t r = 0;
  if (n == 0) {
    if (!tm_->is_variable(sym)) return;
    auto it = singletons_.find(sym);
    if (it != singletons_.end()) {
      r = it->second;
    } else {
      r = static_cast<std::uint32_t>(sets_.size());
      sets_.push_back({sym});
      singletons_.insert({sym, r});
    }
  } else if (of_.empty()) {
    return;  // nothing open has been seen: every argument is closed
  } else if (tm_->is_quantifier(sym, nullptr)) {
    r = index_of(t->get_child(1));
    if (r == 0) return;
    const Symbol* v = t->get_child(0)->get_symbol();
    const VarList& body = sets_[r];
    // A variable that does not occur in the body changes nothing, so the quantifier shares the
    // body's set.
    if (std::find(body.begin(), body.end(), v) != body.end()) {
      VarList rest;
      for (const Symbol* s : body) {
        if (s != v) rest.push_back(s);
      }
      if (rest.empty()) return;
      r = static_cast<std::uint32_t>(sets_.size());
      sets_.push_back(std::move(rest));
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t c = index_of(t->get_child(i));
      if (c == 0 || c == r) continue;
      if (r == 0) {
        r = c;
        continue;
      }
      VarList merged;
      const VarList& a = sets_[r];
      const VarList& b = sets_[c];
      auto by_id = [](const Symbol* x, const Symbol* y) { return x->get_id() < y->get_id(); };
      // Needs both lists sorted by identifier. Single-variable sets are, and filtering and merging
      // keep the order.
      std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged), by_id);
      // An unchanged size means the other set added nothing: {x, y} with {y} stays at 2, so the
      // existing set is reused.
      if (merged.size() == a.size()) continue;
      if (merged.size() == b.size()) {
        r = c;
        continue;
      }
      r = static_cast<std::uint32_t>(sets_.size());
      // This can move the stored sets, so a and b must not be used after it.
      sets_.push_back(std::move(merged));
    }
  }
  if (r != 0) of_.insert({t, r});
}

}  // namespace zelk
