// The weak-equivalence engine: registration of array terms, the lemma queue,
// the complete check and the abstract model.
#include "solver/arrays/array_solver.hpp"

#include <algorithm>
#include <iostream>

#include "solver/arrays/array_model.hpp"
#include "solver/arrays/array_proof.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk::arr {

// saved_ is read in the initializer list, before the body clears the flag. Nested scopes therefore
// work: an inner guard saves false and puts false back, and only the outermost one restores the
// caller's setting.
NoSimplification::NoSimplification(TermManager* mgr)
    : mgr_(mgr), saved_(mgr->simplification_enabled) {
  mgr_->simplification_enabled = false;
}

NoSimplification::~NoSimplification() { mgr_->simplification_enabled = saved_; }

// Falsity comes in two spellings, `false` plain and `true` negated, and both go. A literal that is
// true stays, so the clause still counts as satisfied. A clause of false literals alone ends up
// empty.
void drop_false_literals(const TermManager* mgr, std::vector<TheoryLit>& lits) {
  const TheoryLit f(mgr->false_term);
  const TheoryLit nt(mgr->true_term, true);
  lits.erase(
      std::remove_if(lits.begin(), lits.end(), [&](TheoryLit l) { return l == f || l == nt; }),
      lits.end());
}

// Only the sort of `a` is tested, so both terms must have the same sort. For Boolean terms the
// result need not be an atom: make_same(false, p) is (not p), and two open terms give an
// equivalence. A clause built from it may therefore need split_formula_literals.
const Term_* make_same(TermManager* mgr, const Term_* a, const Term_* b) {
  if (TermManager::sort_of(a) != mgr->bool_type) return mgr->make_equal(a, b);
  if (a == b) return mgr->true_term;
  if (a == mgr->true_term) return b;
  if (b == mgr->true_term) return a;
  if (a == mgr->false_term) return mgr->make_not(b);
  if (b == mgr->false_term) return mgr->make_not(a);
  return mgr->make_iff(a, b);
}

namespace {

// Looks at the top symbol only; a connective below some other symbol does not count.
bool arr_is_formula(const TermManager* mgr, const Term_* t) {
  const Symbol* s = t->get_symbol();
  return s == mgr->not_symbol || s == mgr->iff_symbol || s == mgr->and_symbol ||
         s == mgr->or_symbol;
}

}  // namespace

const Term_* formula_atom(const TermManager* mgr, const Term_* f) {
  while (arr_is_formula(mgr, f)) f = f->get_child(0);
  return f;
}

bool has_formula_literals(const TermManager* mgr, const std::vector<TheoryLit>& clause) {
  for (TheoryLit l : clause) {
    if (arr_is_formula(mgr, l.atom())) return true;
  }
  return false;
}

// Works on a stack of clauses. Each round takes one clause, removes truth constants, and replaces
// its first formula literal by the formula's arguments, which may give several clauses. Every
// replacement goes one level down in the term, so the loop ends. For the one-literal clause p iff
// q, `out` gets (p or not q) and (not p or q), in that order, because the clause pushed last is
// split first.
void split_formula_literals(const TermManager* mgr, std::vector<TheoryLit> clause,
                            std::vector<std::vector<TheoryLit>>& out) {
  std::vector<std::vector<TheoryLit>> work;
  work.push_back(std::move(clause));
  while (!work.empty()) {
    std::vector<TheoryLit> c = std::move(work.back());
    work.pop_back();
    std::size_t k = 0;
    bool holds = false;
    // Truth constants first: a true literal satisfies the clause, a false one
    // goes.
    for (std::size_t i = 0; i < c.size();) {
      const Term_* a = c[i].atom();
      if (a != mgr->true_term && a != mgr->false_term) {
        ++i;
        continue;
      }
      // sign() is true for a negated literal. `true` unnegated compares true != false and `false`
      // negated compares false != true, so both satisfy the clause; the other two combinations are
      // false and are erased below.
      if ((a == mgr->true_term) != c[i].sign()) {
        holds = true;
        break;
      }
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (holds) continue;
    while (k < c.size() && !arr_is_formula(mgr, c[k].atom())) ++k;
    // No formula is left, so the clause is over atoms and can be finished.
    if (k == c.size()) {
      // Each literal once; a clause with a literal and its negation holds.
      std::sort(c.begin(), c.end(), [](TheoryLit x, TheoryLit y) {
        if (x.atom() != y.atom()) return x.atom()->get_id() < y.atom()->get_id();
        return x.sign() < y.sign();
      });
      c.erase(std::unique(c.begin(), c.end()), c.end());
      bool both = false;
      // After sorting by atom id and removing repeats, two neighbours with the same atom can only
      // differ in sign. Such a clause holds under every assignment and is not emitted.
      for (std::size_t i = 1; i < c.size(); ++i) both = both || c[i].atom() == c[i - 1].atom();
      if (!both) out.push_back(std::move(c));
      continue;
    }
    const Term_* f = c[k].atom();
    const bool negated = c[k].sign();
    const Symbol* s = f->get_symbol();
    // Pushes a copy of the clause with literal k replaced by `lits`. It copies rather than moves
    // because the cases below call it more than once and each call needs `c` whole.
    auto with = [&](std::initializer_list<TheoryLit> lits) {
      std::vector<TheoryLit> d = c;
      d.erase(d.begin() + static_cast<std::ptrdiff_t>(k));
      d.insert(d.end(), lits.begin(), lits.end());
      work.push_back(std::move(d));
    };
    if (s == mgr->not_symbol) {
      // The negation moves into the sign: an asserted not(x) becomes x negated, and a denied one
      // becomes plain x.
      with({TheoryLit(f->get_child(0), !negated)});
    } else if (s == mgr->iff_symbol) {
      const Term_* x = f->get_child(0);
      const Term_* y = f->get_child(1);
      // x = y is (not x or y) and (x or not y); its negation (x or y) and
      // (not x or not y).
      with({TheoryLit(x, true), TheoryLit(y, negated)});
      with({TheoryLit(x, false), TheoryLit(y, !negated)});
    } else {
      // A conjunction asserted, or a disjunction denied, is one clause per
      // argument; the other two are one clause with every argument.
      const bool per_argument = (s == mgr->and_symbol) != negated;
      if (per_argument) {
        for (std::size_t i = 0; i < f->get_arity(); ++i) with({TheoryLit(f->get_child(i), negated)});
      } else {
        std::vector<TheoryLit> d = c;
        d.erase(d.begin() + static_cast<std::ptrdiff_t>(k));
        for (std::size_t i = 0; i < f->get_arity(); ++i) d.push_back(TheoryLit(f->get_child(i), negated));
        work.push_back(std::move(d));
      }
    }
  }
}

const Term_* make_read(TermManager* mgr, const Term_* a, const Term_* i) {
  if (mgr->is_array_const(a->get_symbol(), nullptr, nullptr)) return a->get_child(0);
  // The guard lives until the return expression has been evaluated, so the read is built with the
  // simplifier off and the old setting is back when the caller continues.
  NoSimplification off(mgr);
  return mgr->make_array_read(a, i);
}

// The solver starts with a logger of its own, which it deletes unless set_logger replaces it.
Solver::Solver(Configuration::Theory::Arr* config, TermManager* mgr, euf::Solver* euf)
    : config_(config), mgr_(mgr), euf_(euf), logger_(new Logger()) {}

// Gives back each proof reference still held: the one of the last lemma handed out, if nobody
// fetched it, and those of lemmas still queued.
Solver::~Solver() {
  if (last_lemma_proof_ != nullptr) last_lemma_proof_->release();
  for (Lemma& l : lemmas_) {
    if (l.proof != nullptr) l.proof->release();
  }
  delete model_builder_;
  if (owns_logger_) delete logger_;
}

// The new logger is borrowed: it must not be null and must outlive the solver, since log()
// dereferences it without a test. A second call leaves the earlier borrowed logger alone.
void Solver::set_logger(Logger* l) {
  if (owns_logger_) delete logger_;
  logger_ = l;
  owns_logger_ = false;
}

Logger& Solver::log(int level) { return (*logger_)("ARR") << loglevel(level) << "ARR - "; }

bool Solver::proofs() const { return config_->theory->config->proof_generation; }

bool Solver::is_array(const Term_* t) const {
  return mgr_->is_array_type(TermManager::sort_of(t), nullptr, nullptr);
}
bool Solver::is_read(const Term_* t) const {
  return mgr_->is_array_read(t->get_symbol(), nullptr, nullptr);
}
bool Solver::is_write(const Term_* t) const {
  return mgr_->is_array_write(t->get_symbol(), nullptr, nullptr);
}
bool Solver::is_const(const Term_* t) const {
  return mgr_->is_array_const(t->get_symbol(), nullptr, nullptr);
}

void Solver::poll() const {
  if (termination_test_ != nullptr) (*termination_test_)();
}

const Term_* Solver::rep(const Term_* t) const {
  const Term_* r = euf_->get_representative(t);
  // A term the congruence engine has not seen yet stands for itself.
  return r != nullptr ? r : t;
}

void Solver::class_members(const Term_* t, std::vector<const Term_*>& out) const {
  euf_->get_congruence_class(t, out);
  // Keeps the result non-empty: a term for which the engine lists no members forms a class by
  // itself, in line with rep().
  if (out.empty()) out.push_back(t);
}

// Copies the list, so the caller may register or remove reads while walking the result. `out` is
// replaced, not appended to.
void Solver::reads_on(const Term_* a, std::vector<const Term_*>& out) const {
  const std::vector<const Term_*>* l = listed(reads_by_id_, a);
  if (l == nullptr) {
    out.clear();
  } else {
    out.assign(l->begin(), l->end());
  }
}

// Inserts at the sorted position: with ids 3 and 8 listed, id 5 goes between them. Duplicates are
// not checked here, so callers must come only when `t` is new for `a`, as add_read and add_write
// do after their counted insert.
void Solver::list_by_id(hsh::HashMap<const Term_*, std::vector<const Term_*>>& lists,
                        const Term_* a, const Term_* t) {
  std::vector<const Term_*>& l = lists[a];
  auto at = std::lower_bound(l.begin(), l.end(), t, [](const Term_* x, const Term_* y) {
    return x->get_id() < y->get_id();
  });
  l.insert(at, t);
}

// The binary search relies on the order list_by_id keeps. An absent term is ignored, and a list
// that becomes empty is dropped, so listed() answers null rather than pointing to an empty list.
void Solver::unlist_by_id(hsh::HashMap<const Term_*, std::vector<const Term_*>>& lists,
                          const Term_* a, const Term_* t) {
  auto it = lists.find(a);
  if (it == lists.end()) return;
  std::vector<const Term_*>& l = it->second;
  auto at = std::lower_bound(l.begin(), l.end(), t, [](const Term_* x, const Term_* y) {
    return x->get_id() < y->get_id();
  });
  if (at != l.end() && *at == t) l.erase(at);
  if (l.empty()) lists.erase(it);
}

// The pointer leads into the table itself and holds only until the table changes; reads_on makes a
// copy instead.
const std::vector<const Term_*>* Solver::listed(
    const hsh::HashMap<const Term_*, std::vector<const Term_*>>& lists, const Term_* a) {
  auto it = lists.find(a);
  return it == lists.end() ? nullptr : &it->second;
}

const Term_* Solver::const_base(const Term_* t) const {
  auto it = const_base_.find(t);
  return it == const_base_.end() ? nullptr : it->second;
}

// ---- Registration ----------------------------------------------------------------

// Each subterm is walked once, when its first registration comes: later
// registrations (another atom, another registered parent) only add one
// count to the term itself, and a removal walks on into the children only
// when the term's last registration goes. So telling an atom over a long
// store chain that is already registered costs the atom's new terms, not the
// chain. A term's counts in the tables are its number of registrations (one
// per told atom holding it at its root and one per registered parent), so
// every term stays registered exactly while some told atom contains it. The
// branches of a term-level if-then-else are never walked.

bool Solver::tell_atom(const Term_* atom) {
  const bool found = tell_walk(atom);
  log(5) << "tell_atom: " << outshallowterm(mgr_, atom) << ": " << (found ? "taken" : "passed")
         << endlog;
  return found;
}

bool Solver::retract_atom(const Term_* atom) {
  auto it = walked_.find(atom);
  // `found` has to be read before the walk, which may erase the entry that `it` points to.
  const bool found = it != walked_.end() && it->second.found;
  retract_walk(atom);
  log(5) << "remove_atom: " << outshallowterm(mgr_, atom) << ": " << (found ? "removed" : "passed")
         << endlog;
  return found;
}

bool Solver::walk_children(const Term_* t) const {
  return !mgr_->is_term_ite(t->get_symbol(), nullptr);
}

// Walks the new subterms depth first with an explicit stack, so a long store chain does not use up
// the call stack. A term is told only after its children, which do_tell_term needs: a write takes
// over the constant base its array got just before.
bool Solver::tell_walk(const Term_* root) {
  Walked& w0 = walked_[root];
  if (w0.count++ > 0) {
    // Already registered: the children are left alone, but the term is told once more so that its
    // counts in the tables rise together with its registration count.
    do_tell_term(root);
    return w0.found;
  }
  auto& stack = tell_stack_;
  stack.clear();
  stack.push_back({root, 0, false});
  try {
    while (!stack.empty()) {
      WalkFrame& f = stack.back();
      const Term_* t = f.term;
      if (walk_children(t) && f.next < t->get_arity()) {
        const Term_* c = t->get_child(f.next);
        Walked& w = walked_[c];
        // Advance before anything is pushed: push_back may move the frames and leave `f` dangling.
        // The recovery code below also counts on `next` being already past the child in progress.
        ++f.next;
        if (w.count++ > 0) {
          f.found = f.found || w.found;
          do_tell_term(c);
        } else {
          stack.push_back({c, 0, false});
        }
        continue;
      }
      const bool found = do_tell_term(t) || f.found;
      // Looked up afresh, because entries added for the subterms may have moved the ones made
      // earlier.
      walked_.find(t)->second.found = found;
      stack.pop_back();
      if (!stack.empty()) stack.back().found = stack.back().found || found;
    }
  } catch (...) {
    // Nothing of a walk that failed stays registered: the unfinished terms
    // were never told, so their counts go; the finished children they had
    // reached are retracted as usual.
    for (std::size_t k = stack.size(); k-- > 0;) {
      const WalkFrame f = stack[k];
      // A frame with another above it has counted a child that is still unfinished. With next == 2
      // and child 1 on the stack above, only child 0 was finished, so `reached` is 1. The top
      // frame has no unfinished child and uses `next` as it is.
      const std::size_t reached = k + 1 < stack.size() ? f.next - 1 : f.next;
      // A term on the stack has exactly one registration, since none of its own subterms can
      // contain it, so the whole entry can go.
      walked_.erase(f.term);
      for (std::size_t j = 0; j < reached; ++j) retract_walk(f.term->get_child(j));
    }
    stack.clear();
    throw;
  }
  return walked_.find(root)->second.found;
}

// Each pop undoes one registration. For f(x, x), telling gave x the count 2; when f goes, x is
// pushed twice, the first pop lowers it to 1 and the second removes it and moves on to its
// children.
void Solver::retract_walk(const Term_* root) {
  std::vector<const Term_*>& stack = retract_stack_;
  stack.clear();
  stack.push_back(root);
  while (!stack.empty()) {
    const Term_* t = stack.back();
    stack.pop_back();
    auto it = walked_.find(t);
    if (it == walked_.end()) continue;  // never registered: nothing to undo
    if (--it->second.count > 0) {
      // Each registration told the term once, so each removal must take one copy out of the
      // tables, even while others remain. Passing false keeps the argument entries, which are not
      // counted.
      do_remove_term(t, false);
      continue;
    }
    walked_.erase(it);
    do_remove_term(t);
    if (!walk_children(t)) continue;
    for (std::size_t j = 0; j < t->get_arity(); ++j) stack.push_back(t->get_child(j));
  }
}

// Runs once per registration, so what it adds must either be counted or bear repetition. The
// result says whether the term itself concerns arrays; tell_walk joins it with the results of the
// children.
bool Solver::do_tell_term(const Term_* t) {
  bool result = false;
  if (is_array(t)) {
    array_terms_.insert(t);
    log(5) << "tell_term: take array output: " << outshallowterm(mgr_, t) << "." << endlog;
    result = true;
  }
  if (is_write(t)) {
    const Term_* a = t->get_child(0);
    const Term_* i = t->get_child(1);
    // The counted insert tells the first registration from later ones; only the first queues the
    // write lemma.
    const bool fresh = write_terms_.insert(t).second;
    add_write(a, t);
    // The read of the write at its own index need not occur in any atom, so the walk alone would
    // not register it. do_remove_term builds the same read again to take it out.
    add_read(t, make_read(mgr_, t, i));
    log(5) << "tell_term: take array write:" << outshallowterm(mgr_, t) << "." << endlog;
    if (fresh) {
      push_lemma(write_lemma(t, i));
      write_lemma_terms_.insert(t);
    }
    auto cb = const_base_.find(a);
    if (cb != const_base_.end()) {
      // Copied out before const_base_[t] inserts, since the insertion may invalidate `cb`. Along
      // write(write(const(0), 1, x), 2, y) the base is handed up one write at a time, so both
      // writes map to const(0).
      const Term_* base = cb->second;
      log(5) << "tell_term: added constwrite" << endlog;
      const_base_[t] = base;
    }
    return true;
  }
  if (is_read(t)) {
    add_read(t->get_child(0), t);
    log(5) << "tell_term: take array read:" << outshallowterm(mgr_, t) << "." << endlog;
    // An array used as an index is an argument like one of a declared
    // function: reads of one array at two index arrays of different
    // classes differ only if the index arrays do, which takes their
    // extensionality lemma; without it the model gives both the same value.
    if (is_array(t->get_child(1))) tell_array_argument(t, 1);
    return true;
  }
  if (is_const(t)) {
    log(5) << "tell_term: added const array" << endlog;
    // A constant array is its own base; this entry is what the writes above it pick up.
    if (const_arrays_.insert(t).second) const_base_[t] = t;
    return true;
  }
  const Symbol* s = t->get_symbol();
  if (s->get_arity() > 0 && mgr_->is_uninterpreted_function(s)) {
    for (std::size_t k = 0; k < t->get_arity(); ++k) {
      if (!is_array(t->get_child(k))) continue;
      tell_array_argument(t, k);
      result = true;
    }
  }
  return result;
}

void Solver::tell_array_argument(const Term_* app, std::size_t k) {
  const Term_* x = app->get_child(k);
  // One position is kept per application and array: for f(x, x) the entry for x ends with k = 1.
  array_args_[x][app] = k;
  log(5) << "tell_term: take function argument array output: " << outshallowterm(mgr_, x) << "."
         << endlog;
}

void Solver::remove_array_argument(const Term_* app, std::size_t k, bool last) {
  const Term_* x = app->get_child(k);
  auto it = array_args_.find(x);
  // Argument entries are not counted: they go with the application's last
  // registration.
  if (last && it != array_args_.end()) {
    it->second.erase(app);
    if (it->second.empty()) array_args_.erase(it);
  }
  log(5) << "remove_term: remove function argument array output: " << outshallowterm(mgr_, x) << "."
         << endlog;
}

// Undoes one do_tell_term, with the same case distinctions. For declared functions with a repeated
// array argument the second removal finds no entry and does nothing.
bool Solver::do_remove_term(const Term_* t, bool last) {
  bool result = false;
  if (is_write(t)) {
    remove_write(t->get_child(0), t);
    // remove_inst is true only when no copy is left, so the base stays known while the write is
    // registered elsewhere.
    if (remove_inst(write_terms_, t)) const_base_.erase(t);
    // This relies on make_read giving the very term that registration added; with another term the
    // lookup would miss and the read would stay listed.
    remove_read(t, make_read(mgr_, t, t->get_child(1)));
    log(5) << "remove_term: remove array write:" << outshallowterm(mgr_, t) << "." << endlog;
    result = true;
  } else if (is_read(t)) {
    remove_read(t->get_child(0), t);
    log(5) << "remove_term: remove array read:" << outshallowterm(mgr_, t) << "." << endlog;
    if (is_array(t->get_child(1))) remove_array_argument(t, 1, last);
    result = true;
  } else if (is_const(t)) {
    if (remove_inst(const_arrays_, t)) const_base_.erase(t);
    result = true;
  } else if (t->get_arity() > 0 && mgr_->is_uninterpreted_function(t->get_symbol())) {
    for (std::size_t k = 0; k < t->get_arity(); ++k) {
      if (!is_array(t->get_child(k))) continue;
      remove_array_argument(t, k, last);
      result = true;
    }
  }
  if (is_array(t)) {
    remove_inst(array_terms_, t);
    log(5) << "remove_term: remove array output: " << outshallowterm(mgr_, t) << "." << endlog;
    return true;
  }
  return result;
}

// False means the read was already listed and only its count rose. The sorted list, the model
// computer and read_terms_ hear of the first copy only, so they hold each read once.
bool Solver::add_read(const Term_* a, const Term_* r) {
  if (!reads_of_[a].insert(r).second) return false;
  list_by_id(reads_by_id_, a, r);
  if (model_computer_ != nullptr) model_computer_->notify(r->get_child(1));
  read_terms_.insert(r);
  return true;
}

bool Solver::add_write(const Term_* a, const Term_* w) {
  if (!writes_on_[a].insert(w).second) return false;
  list_by_id(writes_by_id_, a, w);
  if (model_computer_ != nullptr) model_computer_->notify(w->get_child(1));
  return true;
}

// False covers two cases: the read was not listed, or copies of it remain. Only when the last copy
// goes do the sorted list and read_terms_ lose it, which keeps them in step with reads_of_.
bool Solver::remove_read(const Term_* a, const Term_* r) {
  auto it = reads_of_.find(a);
  if (it == reads_of_.end()) return false;
  if (!remove_inst(it->second, r)) return false;
  if (it->second.empty()) reads_of_.erase(it);
  unlist_by_id(reads_by_id_, a, r);
  read_terms_.erase(r);
  return true;
}

bool Solver::remove_write(const Term_* a, const Term_* w) {
  auto it = writes_on_.find(a);
  if (it == writes_on_.end()) return false;
  if (!remove_inst(it->second, w)) return false;
  if (it->second.empty()) writes_on_.erase(it);
  unlist_by_id(writes_by_id_, a, w);
  return true;
}

// Takes out one copy; true says that none is left, and callers then clean up what hangs on the
// term.
bool Solver::remove_inst(TermMultiset& s, const Term_* x) {
  s.erase(x);
  return !s.contains(x);
}

// ---- Check and lemma queue -------------------------------------------------------

bool Solver::check(bool approximate) {
  // Lemmas already waiting, such as the write lemmas queued at registration, have to be fetched
  // before new ones are generated. The return value is true on every path, so callers learn of new
  // lemmas through has_lemmas().
  if (approximate || !ready_ || !lemmas_.empty()) return true;
  if (generate_write_lemmas()) return true;
  if (generate_const_lemmas()) return true;
  // Any mode other than 2 takes the path search.
  if (config_->mode == 2 ? generate_row_lemmas_frugal() : generate_row_lemmas()) return true;
  generate_ext_lemmas();
  return true;
}

// The queue must not be empty. The lemma's proof reference moves to last_lemma_proof_, where it
// waits for get_last_lemma_proof; a proof of the previous lemma that nobody fetched is released
// first.
TheorySolver::LemmaDesc Solver::get_lemma(std::vector<TheoryLit>& out) {
  Lemma& front = lemmas_.front();
  out.swap(front.lits);
  if (last_lemma_proof_ != nullptr) last_lemma_proof_->release();
  last_lemma_proof_ = front.proof;
  front.proof = nullptr;
  TheorySolver::LemmaDesc d;
  d.handle = const_cast<Term_*>(front.term);
  d.flags = only_local_lemmas_ ? 9u : 1u;
  lemmas_.pop_front();
  // Tested up front so that the terms are printed only when the section is logged.
  if (logger_->section_enabled("ARR")) {
    Logger& l = log(4) << "LEMMA: [ ";
    for (TheoryLit lit : out) {
      if (lit.sign()) {
        l << "(not " << outterm(mgr_, lit.atom()) << ") ";
      } else {
        l << outterm(mgr_, lit.atom()) << " ";
      }
    }
    l << "]" << endlog;
  }
  return d;
}

// Hands the reference over to the caller, who must release it. A second call for the same lemma
// gives null, as does a lemma without a proof.
proof::Proof* Solver::get_last_lemma_proof() {
  proof::Proof* p = last_lemma_proof_;
  last_lemma_proof_ = nullptr;
  return p;
}

// The kind of lemma is read off the tag: an equality names an extensionality lemma by its two
// sides, another term names a row or write lemma.
void Solver::retract_lemma(const void* tag) {
  if (tag == nullptr) return;
  const Term_* t = static_cast<const Term_*>(tag);
  if (mgr_->is_equality(t->get_symbol(), nullptr)) {
    ExtLemma p{t->get_child(0), t->get_child(1)};
    // Pairs are stored lower id first, so sides with ids 12 and 7 must be looked up as (7, 12).
    if (p.second->get_id() < p.first->get_id()) std::swap(p.first, p.second);
    ext_lemma_pairs_.erase(p);
  } else if (frugal_row_terms_.erase(t) == 0) {
    write_lemma_terms_.erase(t);
  }
}

void Solver::build_abstract_model() {
  log(5) << "build_abstract_model()" << endlog;
  if (model_computer_ == nullptr) return;
  delete model_builder_;
  // Cleared before the new builder is made: if its construction throws, the destructor would
  // otherwise delete the old builder a second time.
  model_builder_ = nullptr;
  model_builder_ = new ModelBuilder(mgr_, model_computer_, euf_);
}

void Solver::build_model() {
  log(5) << "build_model()" << endlog;
  // Without an earlier build_abstract_model there is no builder, and the call does nothing.
  if (model_builder_ == nullptr) return;
  // The reads bear on every class their search reaches; they are recorded
  // from the classes as they stand now, whichever generators the last
  // checks ran.
  std::vector<const Term_*> reads;
  sorted_keys(
      read_terms_, [](const Term_* r) { return r; }, reads);
  // All reads must be recorded before the builder runs. They go in ascending id, so the recording
  // order does not depend on the hash table.
  for (const Term_* r : reads) record_reads_of(r);
  model_builder_->build_model();
}

// Null until build_abstract_model has made a builder.
const Term_* Solver::get_model_value(const Term_* t) {
  return model_builder_ != nullptr ? model_builder_->get_value(t) : nullptr;
}

// Answers from the current congruence classes and not from the builder's values, so it needs no
// model.
bool Solver::equal_in_model(const Term_* a, const Term_* b) const {
  return euf_->get_representative(a) == euf_->get_representative(b);
}

Solver::Stats Solver::get_stats() const {
  return {{"write lemmas added", std::to_string(num_write_lemmas_)},
          {"row lemmas added", std::to_string(num_row_lemmas_)},
          {"ext lemmas added", std::to_string(num_ext_lemmas_)},
          {"const lemmas added", std::to_string(num_const_lemmas_)}};
}

// Keys are printed in ascending id, so dumps of equal states compare line by line. The BOWTIE
// section lists the registered writes.
void Solver::debug_dump() const {
  std::ostream& out = std::cout;
  std::vector<const Term_*> keys;
  out << "BEGIN ARRAY DUMP\nARRAYS:\n";
  sorted_keys(
      array_terms_, [](const auto& e) { return e.first; }, keys);
  for (const Term_* t : keys) out << "  " << outterm(mgr_, t) << "\n";
  out << "BOWTIE:\n";
  sorted_keys(
      write_terms_, [](const auto& e) { return e.first; }, keys);
  for (const Term_* t : keys) out << "  " << outterm(mgr_, t) << "\n";
  out << "READS:\n";
  sorted_keys(
      reads_of_, [](const auto& e) { return e.first; }, keys);
  std::vector<const Term_*> reads;
  for (const Term_* a : keys) {
    out << "  " << outterm(mgr_, a) << ":\n";
    reads_on(a, reads);
    for (const Term_* r : reads) out << "    " << outterm(mgr_, r) << "\n";
  }
  out << "END ARRAY DUMP\n" << std::flush;
}

}  // namespace zelk::arr
