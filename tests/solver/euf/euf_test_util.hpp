#pragma once
// Shared helpers of the congruence-closure tests: a vocabulary of terms and a
// checker for proof steps.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "solver/euf/euf_proof.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/terms/term_manager.hpp"

namespace euf_test {

using zelk::Term_;
using zelk::TermManager;
using zelk::euf::EqProof;

// Constants of an uninterpreted sort U, functions over it, predicates,
// integer constants and numerals.
struct Vocabulary {
  TermManager tm;
  const zelk::Type* U = tm.get_simple_type("U", false);
  const zelk::Type* I = tm.int_type;
  const zelk::Symbol* f_sym = tm.make_symbol("f", tm.get_function_type({U}, U));
  const zelk::Symbol* g_sym = tm.make_symbol("g", tm.get_function_type({U, U}, U));
  const zelk::Symbol* h_sym = tm.make_symbol("h", tm.get_function_type({U, U, U}, U));
  const zelk::Symbol* p_sym = tm.make_symbol("p", tm.get_function_type({U}, tm.bool_type));
  const zelk::Symbol* k_sym = tm.make_symbol("k", tm.get_function_type({I}, I));

  const Term_* c(const std::string& name) { return tm.make_constant(tm.make_symbol(name, U)); }
  const Term_* i(const std::string& name) { return tm.make_constant(tm.make_symbol(name, I)); }
  const Term_* b(const std::string& name) {
    return tm.make_constant(tm.make_symbol(name, tm.bool_type));
  }
  const Term_* num(int n) { return tm.make_number(n); }
  const Term_* f(const Term_* x) { return tm.make_term(f_sym, {x}); }
  const Term_* g(const Term_* x, const Term_* y) { return tm.make_term(g_sym, {x, y}); }
  const Term_* h(const Term_* x, const Term_* y, const Term_* z) {
    return tm.make_term(h_sym, {x, y, z});
  }
  const Term_* p(const Term_* x) { return tm.make_term(p_sym, {x}); }
  const Term_* k(const Term_* x) { return tm.make_term(k_sym, {x}); }
  const Term_* eq(const Term_* x, const Term_* y) { return tm.make_equal(x, y); }
  const Term_* leq(const Term_* x, const Term_* y) { return tm.make_leq(x, y); }
  const Term_* ite(const Term_* c, const Term_* x, const Term_* y) {
    return tm.make_term_ite(c, x, y);
  }
};

// Checks proof steps: every step proves what it states from the steps below
// it, every hypothesis is an allowed atom, and the reference counts match
// the holders (the parents within the proof, the caller, the engine's
// hypothesis cache), so that releasing the root frees every step that no
// cache keeps.
class ProofChecker {
 public:
  ProofChecker(TermManager& tm, const zelk::euf::Solver& engine) : tm_(tm), engine_(engine) {}

  // Atoms that hypothesis steps may use (asserted true, or taken as the
  // hypothesis of an implication), and atoms asserted false, whose steps
  // state the atom equal to false.
  std::set<const Term_*> allowed;
  std::set<const Term_*> allowed_false;
  // Off: other holders may share steps, so counts may exceed the holders
  // seen here.
  bool exact_counts = true;

  // "" when the proof is sound; otherwise what is wrong.
  std::string check(const EqProof* root) {
    error_.clear();
    incoming_.clear();
    seen_.clear();
    visit(root);
    if (!error_.empty()) return error_;
    for (const auto& [step, parents] : incoming_) {
      int expect = parents + (step == root ? 1 : 0);
      if (const auto* h = dynamic_cast<const zelk::euf::EqHyp*>(step)) {
        if (engine_.cached_hyp(h->get_left(), h->get_right()) == h) ++expect;
      }
      if (exact_counts ? step->refcount() != expect : step->refcount() < expect) {
        return "reference count " + std::to_string(step->refcount()) + " where " +
               std::to_string(expect) + " holders exist";
      }
    }
    return "";
  }

  // Whether `p` states the equality of a and b, in either orientation.
  static bool states(const EqProof* p, const Term_* a, const Term_* b) {
    return (p->get_left() == a && p->get_right() == b) ||
           (p->get_left() == b && p->get_right() == a);
  }

 private:
  void fail(const std::string& what) {
    if (error_.empty()) error_ = what;
  }
  std::string text(const Term_* t) const { return t == nullptr ? "<null>" : t->to_str(); }

  bool is_numeral(const Term_* t) const { return tm_.is_number(t->get_symbol(), nullptr); }
  zelk::QNumber value(const Term_* t) const {
    zelk::QNumber q;
    tm_.is_number(t->get_symbol(), &q);
    return q;
  }

  void child(const EqProof* p, const Term_* a, const Term_* b, const char* where) {
    if (p == nullptr) {
      if (a != b) fail(std::string(where) + ": missing step for " + text(a) + " = " + text(b));
      return;
    }
    ++incoming_[p];
    if (!states(p, a, b)) {
      fail(std::string(where) + ": step states " + text(p->get_left()) + " = " +
           text(p->get_right()) + ", wanted " + text(a) + " = " + text(b));
    }
    if (seen_.insert(p).second) visit(p);
  }

  void visit(const EqProof* p) {
    using namespace zelk::euf;
    incoming_.emplace(p, 0);
    seen_.insert(p);
    if (const auto* h = dynamic_cast<const EqHyp*>(p)) {
      // The step states the edge it labels: an equality's two sides, or the
      // atom and the truth value it was asserted with.
      const Term_* atom = h->get_atom();
      const bool is_eq = tm_.is_equality(atom->get_symbol(), nullptr);
      if ((is_eq && states(h, atom->get_child(0), atom->get_child(1))) ||
          states(h, atom, tm_.true_term)) {
        if (allowed.count(atom) == 0) fail("hypothesis not allowed: " + text(atom));
      } else if (states(h, atom, tm_.false_term)) {
        if (allowed_false.count(atom) == 0) fail("negated hypothesis not allowed: " + text(atom));
      } else {
        fail("hypothesis with wrong sides: " + text(atom));
      }
    } else if (const auto* t = dynamic_cast<const EqTrans*>(p)) {
      const Term_* cur = t->get_left();
      for (const EqProof* s : t->get_steps()) {
        if (s == nullptr) {
          fail("null step in a chain");
          return;
        }
        ++incoming_[s];
        if (seen_.insert(s).second) visit(s);
        if (s->get_left() == cur) {
          cur = s->get_right();
        } else if (s->get_right() == cur) {
          cur = s->get_left();
        } else {
          fail("broken chain at " + text(cur) + " from " + text(t->get_left()) + " to " +
               text(t->get_right()));
          return;
        }
      }
      if (cur != t->get_right())
        fail("chain ends at " + text(cur) + ", not " + text(t->get_right()));
    } else if (const auto* c = dynamic_cast<const EqCongr*>(p)) {
      const Term_* l = c->get_left();
      const Term_* r = c->get_right();
      if (l->get_symbol() != r->get_symbol()) fail("congruence over two symbols");
      if (c->get_args().size() != l->get_arity()) fail("congruence with a wrong arity");
      for (std::size_t i = 0; i < c->get_args().size() && i < l->get_arity(); ++i) {
        child(c->get_args()[i], l->get_child(i), r->get_child(i), "congruence argument");
      }
    } else if (const auto* n = dynamic_cast<const EqNeq*>(p)) {
      child(n->get_proof(), n->get_left(), n->get_right(), "disequality");
    } else if (const auto* n = dynamic_cast<const EqNumericNeq*>(p)) {
      child(n->get_proof(), n->get_left(), n->get_right(), "numerals");
      if (!is_numeral(n->get_left()) || !is_numeral(n->get_right()) ||
          value(n->get_left()) == value(n->get_right())) {
        fail("numeral disequality without two distinct numerals");
      }
    } else if (const auto* r = dynamic_cast<const EqNumericRel*>(p)) {
      const Term_* atom = r->get_atom();
      child(r->get_left_proof(), atom->get_child(0), r->get_left(), "left side");
      child(r->get_right_proof(), atom->get_child(1), r->get_right(), "right side");
      if (!is_numeral(r->get_left()) || !is_numeral(r->get_right()))
        fail("relation without numerals");
      if (value(r->get_right()) < value(r->get_left())) fail("the relation holds negated");
    } else {
      fail("unexpected step");
    }
  }

  TermManager& tm_;
  const zelk::euf::Solver& engine_;
  std::string error_;
  std::map<const EqProof*, int> incoming_;
  std::set<const EqProof*> seen_;
};

}  // namespace euf_test
