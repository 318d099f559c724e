#pragma once
// Tseitin conversion of asserted formulas into the clauses of a sink.
//
// A formula that already is a clause (CnfHelper::check_clause) goes to the
// sink as it is. Top-level conjunctions are split into separate roots. Every
// other compound subformula gets a Tseitin label with its defining clauses for
// both polarities, except nested unshared terms of one connective, which are
// flattened into the label of their topmost term: AND(a, AND(b, c)) gives one
// label over c, b, a. A subformula is shared when more than one parent term
// over all formulas converted (and not popped) contains it; shared ones keep
// labels of their own, so a later formula reuses their SAT variable.
//
// What has been converted is kept as bits by term identifier; marks, parent
// counts and roots made while a backtrack point is open are undone by its pop,
// so a formula asserted again after the pop is converted again in full. The
// clause verdicts only grow. With full_cnf nothing is recognised as a clause
// and nothing is split: every formula gets labels down to its atoms.
//
// The conversion is iterative (explicit stacks) and its scratch vectors are
// members, so steady-state conversion allocates only when a vector grows.
//
// The sink type offers begin_clause(bool), add_literal(const Term_*, bool
// negated), end_clause() and create_label(const Term_*); NOTs inside literals
// are resolved by the sink.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "solver/preprocessing/cnf_generator.hpp"
#include "solver/preprocessing/cnf_helper.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

template <class Sink>
class TseitinCNFGenerator : public CNFGenerator {
 public:
  TseitinCNFGenerator(TermManager* tm, Sink* sink, bool full_cnf)
      : tm_(tm), sink_(sink), full_cnf_(full_cnf), helper_(tm) {}

  void operator()(const Term_* formula) override {
    if (full_cnf_) {
      make_cnf(formula);
      return;
    }
    if (!roots_.empty()) roots_.push_back(formula);
    helper_.find_parents(formula, parent_counts_, true);
    root_stack_.clear();
    root_stack_.push_back(formula);
    while (!root_stack_.empty()) {
      const Term_* t = root_stack_.back();
      root_stack_.pop_back();
      const Symbol* s = t->get_symbol();
      if (tm_->is_quantifier(s, nullptr)) {
        throw error("The CNF conversion does not support quantifiers");
      }
      if (s == tm_->and_symbol && !is_shared(t)) {
        root_stack_.push_back(t->get_child(0));
        root_stack_.push_back(t->get_child(1));
        continue;
      }
      helper_.check_clause(t, clause_verdicts_);
      if (clause_verdicts_[t->get_id()] == CnfHelper::kClause) {
        handle_clause(t, s == tm_->not_symbol);
        // A conjunction of many clauses (bounds, say) has no compound
        // subformula to poll after, and each clause costs its atoms'
        // registration with the theories: the stop is heard per clause.
        if (termination_test_ != nullptr) (*termination_test_)();
      } else {
        make_cnf(t);
      }
    }
  }

  void push_backtrack_point() override {
    converted_trail_.push_back(nullptr);
    clause_trail_.push_back(nullptr);
    roots_.push_back(nullptr);
  }

  void pop_backtrack_point() override {
    undo_marks(converted_trail_, converted_);
    undo_marks(clause_trail_, clause_done_);
    while (!roots_.empty()) {
      const Term_* f = roots_.back();
      roots_.pop_back();
      if (f == nullptr) break;
      helper_.find_parents(f, parent_counts_, false);
    }
  }

 private:
  bool is_shared(const Term_* t) const {
    const size_t id = t->get_id();
    return id < parent_counts_.size() && parent_counts_[id] > 1;
  }

  static void undo_marks(std::vector<const Term_*>& trail, std::vector<bool>& bits) {
    while (!trail.empty()) {
      const Term_* t = trail.back();
      trail.pop_back();
      if (t == nullptr) break;
      bits[t->get_id()] = false;
    }
  }

  void mark_converted(const Term_* t) { set_seen(t, converted_, converted_trail_); }

  // Pushes the children of `t` not yet converted, in child order; false when
  // there was none.
  bool push_unconverted_children(const Term_* t) {
    bool pushed = false;
    size_t n = t->get_arity();
    for (size_t i = 0; i < n; ++i) {
      const Term_* c = t->get_child(i);
      if (!is_seen(c, converted_)) {
        work_.push_back(c);
        pushed = true;
      }
    }
    return pushed;
  }

  // Pushes the leaves of the unshared tree of t's connective below t that
  // are not converted yet; false when there was none.
  bool push_unconverted_leaves(const Term_* t) {
    const Symbol* connective = t->get_symbol();
    bool pushed = false;
    flatten_.clear();
    flatten_.push_back(t);
    while (!flatten_.empty()) {
      const Term_* u = flatten_.back();
      flatten_.pop_back();
      if (is_seen(u, converted_)) continue;
      if (u->get_symbol() == connective && (u == t || !is_shared(u))) {
        flatten_.push_back(u->get_child(0));
        flatten_.push_back(u->get_child(1));
      } else {
        work_.push_back(u);
        pushed = true;
      }
    }
    return pushed;
  }

  void make_cnf(const Term_* root) {
    work_.clear();
    work_.push_back(root);
    while (!work_.empty()) {
      const Term_* t = work_.back();
      if (is_seen(t, converted_)) {
        work_.pop_back();
        continue;
      }
      const Symbol* s = t->get_symbol();
      if (s == tm_->and_symbol || s == tm_->or_symbol) {
        bool pushed = is_shared(t) ? push_unconverted_children(t) : push_unconverted_leaves(t);
        if (!pushed) handle_connective(t);
      } else if (s == tm_->not_symbol || s == tm_->iff_symbol) {
        if (!push_unconverted_children(t)) handle_connective(t);
      } else if (s == tm_->true_symbol || s == tm_->false_symbol) {
        throw error("The CNF conversion does not support `true' and `false'");
      } else {
        if (tm_->is_quantifier(s, nullptr)) {
          throw error("The CNF conversion does not support quantifiers");
        }
        mark_converted(t);
        work_.pop_back();
      }
    }
    sink_->begin_clause(true);
    sink_->add_literal(root, false);
    sink_->end_clause();
  }

  // Emits the definition of the connective on top of the work stack, whose
  // operands are all converted, and pops it.
  void handle_connective(const Term_* t) {
    work_.pop_back();
    const Symbol* s = t->get_symbol();
    if (s == tm_->and_symbol) {
      define_junction(t, true);
    } else if (s == tm_->or_symbol) {
      define_junction(t, false);
    } else if (s == tm_->iff_symbol) {
      define_iff(t);
    }
    mark_converted(t);
    if (termination_test_ != nullptr) (*termination_test_)();
  }

  // AND (conjunction true) or OR over the leaves of t's flattened tree:
  // (¬t ∨ c) per conjunct and (t ∨ ¬c1 ∨ … ∨ ¬cn), or the duals.
  void define_junction(const Term_* t, bool conjunction) {
    sink_->create_label(t);
    const Symbol* connective = t->get_symbol();
    leaves_.clear();
    flatten_.clear();
    flatten_.push_back(t);
    while (!flatten_.empty()) {
      const Term_* u = flatten_.back();
      flatten_.pop_back();
      if (u->get_symbol() == connective && !is_seen(u, converted_) && (u == t || !is_shared(u))) {
        flatten_.push_back(u->get_child(0));
        flatten_.push_back(u->get_child(1));
      } else {
        leaves_.push_back(u);
      }
    }
    for (const Term_* c : leaves_) {
      sink_->begin_clause(true);
      sink_->add_literal(t, conjunction);
      sink_->add_literal(c, !conjunction);
      sink_->end_clause();
    }
    sink_->begin_clause(true);
    sink_->add_literal(t, !conjunction);
    for (const Term_* c : leaves_) sink_->add_literal(c, conjunction);
    sink_->end_clause();
  }

  void define_iff(const Term_* t) {
    sink_->create_label(t);
    const Term_* a = t->get_child(0);
    const Term_* b = t->get_child(1);
    // (¬t ∨ ¬a ∨ b), (¬t ∨ a ∨ ¬b), (t ∨ ¬a ∨ ¬b), (t ∨ a ∨ b).
    static constexpr bool signs[4][3] = {
        {true, true, false}, {true, false, true}, {false, true, true}, {false, false, false}};
    for (const auto& sign : signs) {
      sink_->begin_clause(true);
      sink_->add_literal(t, sign[0]);
      sink_->add_literal(a, sign[1]);
      sink_->add_literal(b, sign[2]);
      sink_->end_clause();
    }
  }

  // Emits a formula recognised as a clause, without Tseitin variables.
  void handle_clause(const Term_* t, bool negated) {
    if (is_seen(t, clause_done_)) return;
    set_seen(t, clause_done_, clause_trail_);
    const Term_* g = negated ? t->get_child(0) : t;
    if (g->get_symbol() == tm_->iff_symbol) {
      const Term_* a = g->get_child(0);
      const Term_* b = g->get_child(1);
      // IFF(a, b): (¬a ∨ b), (¬b ∨ a); its negation: (a ∨ b), (¬b ∨ ¬a).
      emit_binary(a, !negated, b, false);
      emit_binary(b, true, a, negated);
      return;
    }
    sink_->begin_clause(true);
    signed_.clear();
    signed_.emplace_back(g, negated);
    // A disjunction that shares subterms is a DAG: each (subterm, sign)
    // is walked once, else the clause grows with the number of paths
    // through it rather than with its size.
    while (!signed_.empty()) {
      auto [u, sign] = signed_.back();
      signed_.pop_back();
      if (!mark_walked(u, sign)) continue;
      const Symbol* s = u->get_symbol();
      if ((s == tm_->or_symbol && !sign) || (s == tm_->and_symbol && sign)) {
        signed_.emplace_back(u->get_child(0), sign);
        signed_.emplace_back(u->get_child(1), sign);
      } else if (s == tm_->not_symbol) {
        signed_.emplace_back(u->get_child(0), !sign);
      } else {
        sink_->add_literal(u, sign);
      }
    }
    for (const std::size_t id : walked_ids_) walked_[id] = 0;
    walked_ids_.clear();
    sink_->end_clause();
  }

  // Marks (t, sign) as walked in the current clause; false when it already was.
  bool mark_walked(const Term_* t, bool sign) {
    const std::size_t id = t->get_id();
    if (id >= walked_.size()) walked_.resize(std::max(id + 1, 2 * walked_.size()), 0);
    const unsigned char bit = sign ? 2 : 1;
    if ((walked_[id] & bit) != 0) return false;
    if (walked_[id] == 0) walked_ids_.push_back(id);
    walked_[id] = static_cast<unsigned char>(walked_[id] | bit);
    return true;
  }

  void emit_binary(const Term_* a, bool a_negated, const Term_* b, bool b_negated) {
    sink_->begin_clause(true);
    sink_->add_literal(a, a_negated);
    sink_->add_literal(b, b_negated);
    sink_->end_clause();
  }

  TermManager* tm_;
  Sink* sink_;
  bool full_cnf_;
  // Parent occurrences by term identifier.
  std::vector<int> parent_counts_;
  // Clause verdicts by term identifier (CnfHelper's codes).
  std::vector<signed char> clause_verdicts_;
  CnfHelper helper_;
  std::vector<bool> converted_;
  std::vector<bool> clause_done_;
  // Scratch, reused by every call.
  std::vector<const Term_*> root_stack_;
  std::vector<const Term_*> work_;
  std::vector<const Term_*> flatten_;
  std::vector<const Term_*> leaves_;
  std::vector<std::pair<const Term_*, bool>> signed_;
  // Signs met per term identifier in the clause being walked (bit 0
  // positive, bit 1 negative), and the identifiers to clear after it.
  std::vector<unsigned char> walked_;
  std::vector<std::size_t> walked_ids_;
  // Undo records; a null entry is a backtrack point.
  std::vector<const Term_*> converted_trail_;
  std::vector<const Term_*> clause_trail_;
  std::vector<const Term_*> roots_;
};

}  // namespace zelk
