// Proof nodes of the SAT engine.
//
// With proof logging every clause the engine holds has a node that justifies
// it, and a contradiction at the root yields a resolution proof of the empty
// clause. Input clauses are leaves (`ClauseHyp`, with the subclasses for the
// unit clause of an assumption or backtrack literal and for a clause handed
// in by an All-SAT callback); a learnt clause is a `BooleanResolutionChain`
// that starts from the conflict's proof and resolves, step by step, with the
// proof of each reason on its pivot; a theory clause is a `TheoryLemma`
// wrapping the theory's own justification.
//
// Every stored pointer holds one reference: a node that names a clause holds
// one clause reference (and a share of the arena it lives in, so that a proof
// may outlive its engine), a chain holds its start and each step's proof. The
// constructors take over references the caller has already taken.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "solver/dpll/clause.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/proofs/theory_proof.hpp"

namespace zelk::dpll::proof {

// Holds one reference to a clause of an arena.
class ClauseHolder {
 public:
  ClauseHolder(std::shared_ptr<ClauseArena> arena, CRef c) : arena_(std::move(arena)), clause_(c) {}
  ClauseHolder(const ClauseHolder&) = delete;
  ClauseHolder& operator=(const ClauseHolder&) = delete;
  ~ClauseHolder() { arena_->release(clause_); }
  CRef cref() const { return clause_; }
  const Clause& clause() const { return (*arena_)[clause_]; }

 private:
  std::shared_ptr<ClauseArena> arena_;
  CRef clause_;
};

class ClauseHyp : public zelk::proof::Proof {
 public:
  ClauseHyp(std::shared_ptr<ClauseArena> arena, CRef c) : holder_(std::move(arena), c) {}
  CRef cref() const { return holder_.cref(); }
  const Clause& clause() const { return holder_.clause(); }

 private:
  ClauseHolder holder_;
};

class AssumptionHyp : public ClauseHyp {
 public:
  using ClauseHyp::ClauseHyp;
};

class BooleanResolutionChain : public zelk::proof::Proof {
 public:
  explicit BooleanResolutionChain(zelk::proof::Proof* start) : start_(start) {}
  ~BooleanResolutionChain() override {
    zelk::proof::release(start_);
    for (auto& s : steps_) zelk::proof::release(s.second);
  }
  void add_to_chain(Lit pivot, zelk::proof::Proof* p) { steps_.emplace_back(pivot, p); }
  zelk::proof::Proof* start() const { return start_; }
  const std::vector<std::pair<Lit, zelk::proof::Proof*>>& steps() const { return steps_; }

 private:
  zelk::proof::Proof* start_;
  std::vector<std::pair<Lit, zelk::proof::Proof*>> steps_;
};

class TheoryLemma : public zelk::proof::Proof {
 public:
  TheoryLemma(std::shared_ptr<ClauseArena> arena, CRef c, TheoryProof* tp)
      : holder_(std::move(arena), c), theory_proof_(tp) {}
  ~TheoryLemma() override { zelk::proof::release(theory_proof_); }
  CRef cref() const { return holder_.cref(); }
  const Clause& clause() const { return holder_.clause(); }
  TheoryProof* theory_proof() const { return theory_proof_; }

 private:
  ClauseHolder holder_;
  TheoryProof* theory_proof_;
};

}  // namespace zelk::dpll::proof

namespace zelk::proof {

// A clause supplied by an All-SAT callback: a leaf.
class AllSatNewClause : public dpll::proof::ClauseHyp {
 public:
  using ClauseHyp::ClauseHyp;
};

}  // namespace zelk::proof
