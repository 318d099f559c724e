#pragma once
// Conflict-driven search over an abstract domain.
//
// Instead of Boolean assignments the search asserts abstract facts, the
// elements of a domain (for floating point: one-sided bounds on terms),
// propagates them through constraints, decides when propagation stalls, and
// on a conflict explains it backwards over the trail, learns the negation of
// the explanation as a new constraint and backjumps. The domain's bottom
// element stands for the contradiction and its top element for "nothing to
// decide"; entailment between elements is the domain's `leq`.
//
// The engine is written once over a traits record, so that a small domain
// can exercise it in tests; the floating-point solver instantiates it with
// the interval domain. The traits record names the component types
// (Domain, Element, Constraint, Trail, Deduction, Abduction, Decision,
// Choice, ConstraintDeps, ProofManager) and five static helpers:
//   watch_list(deps, element) -> const std::vector<const Constraint*>* or null
//   negate(element)            complements a pooled element in place
//   first_implying(trail, element) -> the first trail position whose element
//                              entails the given one (the domain's `leq`), or
//                              the trail's size when none does; it must not
//                              scan the trail, which conflict analysis asks
//                              about for every explanation element
//   print(ostream&, element) and print(ostream&, const Constraint*)
//
// Bound elements are never handed back to the domain one by one: they live in
// the domain's pool until the check ends, which keeps the trail's undo free
// of any bookkeeping about who still refers to an element.
//
// The search polls the termination test at every conflict and restart, and
// also at each decision and each propagated element (interval narrowing can
// creep for a long time without a conflict) and at each trail position that
// conflict analysis resolves (after a long creep the analysis walks back
// over every step of it, explaining each); a request to stop raises out of
// `search`, and since everything here lives for one check, the caller
// simply drops the engine and answers unknown.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"

namespace zelk::acdcl {

enum class SearchResult { kSat, kUnsat };

// The five counters an engine reports, overwritten by each search.
struct AcdclStats {
  std::uint64_t decisions = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t propagations = 0;
  std::uint64_t learnts = 0;
  std::uint64_t restarts = 0;
};

// Restarts come after 10 learnt constraints, then after 1.5 times as many
// each time (truncated): 10, 15, 22, 33, 49, 73, 109, ...
inline std::uint64_t next_restart_limit(std::uint64_t limit) {
  return static_cast<std::uint64_t>(static_cast<double>(limit) * 1.5);
}

template <class Traits>
class Acdcl {
 public:
  using Domain = typename Traits::Domain;
  using Element = typename Traits::Element;
  using Constraint = typename Traits::Constraint;
  using Trail = typename Traits::Trail;
  using Deduction = typename Traits::Deduction;
  using Abduction = typename Traits::Abduction;
  using Decision = typename Traits::Decision;
  using Choice = typename Traits::Choice;
  using ConstraintDeps = typename Traits::ConstraintDeps;
  using ProofManager = typename Traits::ProofManager;

  // The derivation graph of a refutation, used to find the hypotheses it
  // rests on. A leaf stands for one hypothesis constraint; an inner node
  // holds its children (the proof of the conflicting constraint, then those
  // of the reasons resolved away). Nodes are shared and reference counted.
  class InternalProof {
   public:
    static InternalProof* leaf(const Constraint* c) {
      auto* p = new InternalProof();
      p->hyp_ = c;
      p->is_leaf_ = true;
      return p;
    }
    static InternalProof* node() { return new InternalProof(); }

    bool is_leaf() const { return is_leaf_; }
    const Constraint* hypothesis() const { return hyp_; }
    const std::vector<InternalProof*>& children() const { return children_; }
    void add_child(InternalProof* c) {
      if (c == nullptr) return;
      c->ref();
      children_.push_back(c);
    }
    void ref() { ++count_; }
    // Releases children iteratively: a long chain of learnt constraints
    // would otherwise recurse once per link.
    static void unref(InternalProof* p) {
      std::vector<InternalProof*> stack;
      if (p != nullptr) stack.push_back(p);
      while (!stack.empty()) {
        InternalProof* q = stack.back();
        stack.pop_back();
        if (--q->count_ != 0) continue;
        for (InternalProof* c : q->children_) stack.push_back(c);
        delete q;
      }
    }

   private:
    InternalProof() = default;
    std::uint64_t count_ = 1;
    bool is_leaf_ = false;
    const Constraint* hyp_ = nullptr;
    std::vector<InternalProof*> children_;
  };

  Acdcl(Logger* logger, Domain& domain, Deduction& deduction, Trail& trail, ConstraintDeps& deps,
        Decision& decision, Abduction& abduction, Choice& choice, ProofManager* proofs,
        bool no_analysis, AcdclStats* stats, const TerminationTest* termination)
      : logger_(logger),
        domain_(domain),
        deduction_(deduction),
        trail_(trail),
        deps_(deps),
        decision_(decision),
        abduction_(abduction),
        choice_(choice),
        proof_manager_(proofs),
        no_analysis_(no_analysis),
        stats_(stats),
        termination_(termination) {}

  Acdcl(const Acdcl&) = delete;
  Acdcl& operator=(const Acdcl&) = delete;

  ~Acdcl() {
    InternalProof::unref(building_);
    InternalProof::unref(unsat_proof_);
    for (auto& entry : proofs_) InternalProof::unref(entry.second);
    for (std::size_t i = constraints_.size(); i-- > 0;) delete constraints_[i];
  }

  // Takes ownership of `c`; `proof` (a leaf for a hypothesis) may be null.
  void do_add_constraint(Constraint* c, InternalProof* proof) {
    constraints_.push_back(c);
    InternalProof*& slot = proofs_[c];
    if (slot != nullptr && slot != proof) InternalProof::unref(slot);
    slot = proof;
    deps_.register_constraint(c);
    if (proof_manager_ != nullptr) proof_manager_->set_proof(*c);
    if (shown(4)) log(4) << "added constraint: " << C{c} << endlog;
  }

  SearchResult search() {
    for (std::size_t i = 0; i < constraints_.size() && conflict_ == nullptr; ++i)
      propagate(constraints_[i]);
    std::uint64_t restart_limit = 10;
    std::uint64_t since_restart = 0;
    for (;;) {
      copy_stats();
      if (conflict_ == nullptr && !propagate_and_decide()) {
        copy_stats();
        return SearchResult::kSat;
      }
      poll();
      if (level_marks_.empty()) {
        unsat_proof_ = build_unsat_proof();
        copy_stats();
        return SearchResult::kUnsat;
      }
      deduced_.clear();
      InternalProof* proof = nullptr;
      int level = analyze(deduced_, proof);
      if (level < 0) {
        unsat_proof_ = proof;
        copy_stats();
        return SearchResult::kUnsat;
      }
      for (Element& e : deduced_) Traits::negate(e);
      domain_.remove_redundant(deduced_, proof_manager_);
      Element asserting = deduced_.front();
      Constraint* learnt = domain_.get_constraint(deduced_);
      if (shown(4)) log(4) << "learnt constraint: " << C{learnt} << endlog;
      do_add_constraint(learnt, proof);
      ++num_learnts_;
      backtrack(static_cast<std::uint64_t>(level));
      conflict_ = nullptr;
      enqueue(asserting, learnt);
      if (++since_restart == restart_limit) {
        if (shown(2)) log(2) << "restarting after " << num_conflicts_ << " conflicts" << endlog;
        restart_limit = next_restart_limit(restart_limit);
        poll();
        backtrack(0);
        ++num_restarts_;
        since_restart = 0;
      }
    }
  }

  // The hypothesis constraints the refutation rests on; after a search
  // without analysis, every hypothesis.
  std::vector<const Constraint*> collect_hypotheses() const {
    std::vector<const Constraint*> out;
    if (unsat_proof_ != nullptr) {
      std::vector<const InternalProof*> stack{unsat_proof_};
      hsh::HashSet<const InternalProof*> seen;
      while (!stack.empty()) {
        const InternalProof* p = stack.back();
        stack.pop_back();
        if (!seen.insert(p).second) continue;
        if (p->is_leaf()) {
          out.push_back(p->hypothesis());
        } else {
          for (const InternalProof* c : p->children()) stack.push_back(c);
        }
      }
      return out;
    }
    for (const Constraint* c : constraints_) {
      auto it = proofs_.find(c);
      if (it != proofs_.end() && it->second != nullptr && it->second->is_leaf()) out.push_back(c);
    }
    return out;
  }

  void copy_stats() {
    if (stats_ == nullptr) return;
    stats_->decisions = num_decisions_;
    stats_->conflicts = num_conflicts_;
    stats_->propagations = num_propagations_;
    stats_->learnts = num_learnts_;
    stats_->restarts = num_restarts_;
  }

  std::size_t num_levels() const { return level_marks_.size(); }
  const std::vector<Constraint*>& constraints() const { return constraints_; }

 private:
  // Printing helpers for log messages.
  struct C {
    const Constraint* c;
    friend std::ostream& operator<<(std::ostream& os, const C& x) {
      if (x.c == nullptr) return os << "NULL";
      Traits::print(os, x.c);
      return os;
    }
  };
  struct E {
    Element e;
    friend std::ostream& operator<<(std::ostream& os, const E& x) {
      Traits::print(os, x.e);
      return os;
    }
  };
  struct L {
    const std::vector<Element>* list;
    friend std::ostream& operator<<(std::ostream& os, const L& x) {
      os << "[";
      for (const Element& e : *x.list) {
        os << " ";
        Traits::print(os, e);
      }
      return os << " ]";
    }
  };

  bool shown(int level) const {
    return logger_ != nullptr && logger_->section_enabled("ACDCL") &&
           level <= logger_->get_verbosity();
  }
  Logger& log(int level) { return (*logger_)("ACDCL") << loglevel(level) << "ACDCL - "; }

  void poll() const {
    if (termination_ != nullptr) (*termination_)();
  }

  // Propagates until a conflict (true) or until nothing is left to decide
  // (false: the trail holds a model).
  bool propagate_and_decide() {
    for (;;) {
      while (propagation_head_ < trail_.size()) {
        Element e = trail_[propagation_head_];
        ++propagation_head_;
        // Intervals can narrow one step at a time for very long without a
        // conflict, so a stop request is also heard here.
        poll();
        if (shown(4)) log(4) << "propagating: " << E{e} << endlog;
        const std::vector<const Constraint*>* watches = Traits::watch_list(deps_, e);
        if (watches == nullptr) continue;
        // Propagation may register new constraints only through learning,
        // which never happens here, so the list stays put while it is read.
        for (std::size_t i = 0; i < watches->size(); ++i) {
          if (!propagate((*watches)[i])) {
            ++num_conflicts_;
            return true;
          }
        }
      }
      // Also polled at each decision: a long run of propagations and splits
      // without a conflict must stay interruptible.
      poll();
      level_marks_.push_back(trail_.size());
      Element d = decision_.decide();
      if (d == domain_.top()) {
        if (shown(4)) log(4) << "no decision possible" << endlog;
        level_marks_.pop_back();
        return false;
      }
      if (shown(2)) log(2) << "got decision: " << E{d} << endlog;
      enqueue(d, nullptr);
      ++num_decisions_;
    }
  }

  void enqueue(Element e, const Constraint* reason) {
    if (shown(4)) log(4) << "enqueuing: " << E{e} << " with reason: " << C{reason} << endlog;
    trail_.push_bound(e);
    reasons_.push_back(reason);
    if (level_marks_.empty()) choice_.root_length = trail_.size();
  }

  bool propagate(const Constraint* c) {
    if (shown(4)) log(4) << "examining: " << C{c} << endlog;
    deduced_.clear();
    bool ok = deduction_.deduce(trail_, *c, deduced_);
    if (ok) {
      for (Element e : deduced_) {
        enqueue(e, c);
        ++num_propagations_;
      }
    } else {
      if (shown(4)) log(4) << "conflict found" << endlog;
      conflict_ = c;
      propagation_head_ = trail_.size();
    }
    return ok;
  }

  void pop_trail() {
    reasons_.pop_back();
    trail_.pop_bound();
  }

  void backtrack(std::uint64_t level) {
    if (shown(2)) log(2) << "backtracking to level: " << level << endlog;
    if (level >= level_marks_.size()) return;
    std::size_t mark = level_marks_[level];
    while (trail_.size() > mark) pop_trail();
    propagation_head_ = trail_.size();
    level_marks_.resize(level);
  }

  void generalize(std::uint64_t limit, Element e, const Constraint* c, bool plain,
                  std::vector<Element>& out) {
    if (shown(2))
      log(2) << "updating marking from deduction: " << E{e} << ", reason: " << C{c} << endlog;
    abduction_.abduce(choice_, trail_, limit, e, *c, plain, out);
    if (shown(2)) log(2) << "generalized to " << L{&out} << endlog;
  }

  void update_marking(const std::vector<Element>& expl, int& count, std::uint64_t& bt) {
    if (shown(4)) log(4) << "decomposed: " << L{&expl} << endlog;
    for (Element x : expl) {
      if (shown(4)) log(4) << "looking at: " << E{x} << endlog;
      // The first trail entry entailing x and its decision level (the number
      // of levels begun at or before it); position 0 at level 0 when no
      // entry entails x.
      std::uint64_t k = 0;
      std::uint64_t j = 0;
      const std::size_t pos = Traits::first_implying(trail_, x);
      if (pos < trail_.size()) {
        k = pos;
        j = static_cast<std::uint64_t>(
            std::upper_bound(level_marks_.begin(), level_marks_.end(), pos) - level_marks_.begin());
      }
      auto it = marking_.find(k);
      if (it == marking_.end()) {
        if (j >= level_marks_.size()) {
          ++count;
        } else if (bt < j) {
          if (shown(4)) log(4) << "updated backtrack level from " << bt << " to " << j << endlog;
          bt = j;
        }
        if (shown(4)) log(4) << "marking " << k << " with " << E{x} << endlog;
        marking_[k] = x;
      } else {
        Element m = it->second;
        if (shown(4)) log(4) << "updating marking of " << k << " from " << E{m} << endlog;
        if (domain_.leq(x, m)) {
          if (proof_manager_ != nullptr) proof_manager_->add_marking_proof(k, x, m);
          it->second = x;
        } else {
          if (proof_manager_ != nullptr) proof_manager_->add_marking_proof(k, m, x);
        }
        if (shown(4)) log(4) << "   updated to " << E{it->second} << endlog;
      }
    }
  }

  int analyze(std::vector<Element>& out, InternalProof*& proof) {
    if (no_analysis_) {
      proof = nullptr;
      for (std::size_t l = level_marks_.size(); l-- > 0;) {
        Element d = trail_[level_marks_[l]];
        out.push_back(domain_.copy_element(d));
      }
      if (out.size() == 1) return 0;
      return static_cast<int>(level_marks_.size()) - 1;
    }
    if (proof_manager_ != nullptr) proof_manager_->begin_proof();
    marking_.clear();
    explanation_.clear();
    int count = 0;
    std::uint64_t bt = 0;
    generalize(trail_.size() - 1, domain_.bottom(), conflict_, false, explanation_);
    update_marking(explanation_, count, bt);
    if (count == 0) {
      marking_.clear();
      backtrack(bt);
      bt = 0;
      update_marking(explanation_, count, bt);
    }
    proof = InternalProof::node();
    building_ = proof;
    proof->add_child(proof_of(conflict_));
    if (proof_manager_ != nullptr)
      proof_manager_->add_res_proof(trail_.size(), domain_.bottom(), domain_.bottom(), conflict_,
                                    explanation_);
    std::size_t i = trail_.size();
    while (count > 0) {
      --i;
      poll();
      auto it = marking_.find(i);
      if (it == marking_.end()) {
        pop_trail();
        continue;
      }
      Element m = it->second;
      const Constraint* r = reasons_[i];
      if (count == 1 && !level_marks_.empty()) break;
      --count;
      Element kept = trail_[i];
      pop_trail();
      explanation_.clear();
      if (i > 0) {
        generalize(i - 1, m, r, false, explanation_);
        update_marking(explanation_, count, bt);
      }
      proof->add_child(proof_of(r));
      if (proof_manager_ != nullptr) proof_manager_->add_res_proof(i, kept, m, r, explanation_);
      marking_.erase(i);
    }
    building_ = nullptr;
    marked_.clear();
    for (auto& entry : marking_) marked_.emplace_back(entry.first, entry.second);
    // Highest position first; a position carries one mark, so no ties.
    std::sort(marked_.begin(), marked_.end(),
              [](const std::pair<std::uint64_t, Element>& a,
                 const std::pair<std::uint64_t, Element>& b) { return a.first > b.first; });
    for (auto& pm : marked_) out.push_back(pm.second);
    if (proof_manager_ != nullptr) proof_manager_->end_proof();
    marking_.clear();
    if (!level_marks_.empty()) {
      if (out.size() == 1) return 0;
      return static_cast<int>(bt);
    }
    if (proof_manager_ != nullptr) proof_manager_->set_unsat_proof();
    return -1;
  }

  InternalProof* build_unsat_proof() {
    if (no_analysis_) return nullptr;
    marking_.clear();
    explanation_.clear();
    int count = 0;
    std::uint64_t bt = 0;
    generalize(trail_.size() - 1, domain_.bottom(), conflict_, true, explanation_);
    update_marking(explanation_, count, bt);
    InternalProof* root = InternalProof::node();
    building_ = root;
    root->add_child(proof_of(conflict_));
    if (proof_manager_ != nullptr) {
      proof_manager_->begin_proof();
      proof_manager_->add_res_proof(trail_.size(), domain_.bottom(), domain_.bottom(), conflict_,
                                    explanation_);
    }
    for (std::size_t p = trail_.size(); p-- > 0;) {
      poll();
      auto it = marking_.find(p);
      if (it == marking_.end()) {
        pop_trail();
        continue;
      }
      Element m = it->second;
      const Constraint* r = reasons_[p];
      Element kept = trail_[p];
      explanation_.clear();
      if (p > 0) {
        pop_trail();
        generalize(p - 1, m, r, true, explanation_);
        update_marking(explanation_, count, bt);
      }
      root->add_child(proof_of(r));
      if (proof_manager_ != nullptr) proof_manager_->add_res_proof(p, kept, m, r, explanation_);
    }
    building_ = nullptr;
    marking_.clear();
    if (proof_manager_ != nullptr) {
      proof_manager_->end_proof();
      proof_manager_->set_unsat_proof();
    }
    return root;
  }

  InternalProof* proof_of(const Constraint* c) const {
    if (c == nullptr) return nullptr;
    auto it = proofs_.find(c);
    return it == proofs_.end() ? nullptr : it->second;
  }

  Logger* logger_;
  Domain& domain_;
  Deduction& deduction_;
  Trail& trail_;
  ConstraintDeps& deps_;
  Decision& decision_;
  Abduction& abduction_;
  Choice& choice_;
  ProofManager* proof_manager_;
  std::vector<Constraint*> constraints_;
  std::uint64_t propagation_head_ = 0;
  const Constraint* conflict_ = nullptr;
  std::vector<const Constraint*> reasons_;
  std::vector<std::uint64_t> level_marks_;
  hsh::HashMap<const Constraint*, InternalProof*> proofs_;
  InternalProof* unsat_proof_ = nullptr;
  // The proof the analysis is building: a stop request polled inside the
  // analysis raises out of it before the proof has an owner.
  InternalProof* building_ = nullptr;
  bool no_analysis_;
  hsh::HashMap<std::uint64_t, Element> marking_;
  std::vector<Element> deduced_;
  std::vector<Element> explanation_;
  std::vector<std::pair<std::uint64_t, Element>> marked_;
  AcdclStats* stats_;
  const TerminationTest* termination_;
  std::uint64_t num_propagations_ = 0;
  std::uint64_t num_conflicts_ = 0;
  std::uint64_t num_decisions_ = 0;
  std::uint64_t num_learnts_ = 0;
  std::uint64_t num_restarts_ = 0;
};

}  // namespace zelk::acdcl
