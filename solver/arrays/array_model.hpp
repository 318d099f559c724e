#pragma once
// Array values for models.
//
// An array value is a term: a constant array as its base, with a chain of
// writes on top that fixes the element at each index the formula reads.
// The array engines do not value index and element terms themselves: they
// ask the rest of the solver through a ModelComputer, which the theory
// manager implements. A ModelBuilder groups array terms by the congruence
// classes of a congruence-closure engine, takes the reads the engine
// recorded on each class, and turns the (index value, element value) pairs
// into the write chain; reads at the same index value give one write, and an
// element equal to the base's default is left implicit. A ModelEvaluator is
// the callback of a term walk that values any term under the current model
// with a memo table owned by the caller.
#include <cstddef>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;
class Type;

namespace euf {
class Solver;
}

namespace arr {

// How the array engines obtain values from the other theories.
class ModelComputer {
 public:
  virtual ~ModelComputer() = default;
  // Builds the other theories' models when they are due; true when it did.
  virtual bool compute() = 0;
  // The value of `t` in the other theories' model, or null.
  virtual const Term_* operator()(const Term_* t) = 0;
  // Makes `t` a term whose value the other theories must decide.
  virtual void notify(const Term_* t) = 0;
  // An integer hint for the value of an array read; -1 for none.
  virtual int get_hint(const Term_* t) = 0;
  // The default value of an array sort: a constant array.
  virtual const Term_* get_base_array_value(const Type* sort) = 0;
};

// What the search holds for good about index terms. The search fixes
// literals at decision level 0 for good, and without proofs it drops such
// literals from the clauses it learns: an index equality that the other
// theories refute from level-0 literals alone is left out of a lemma the
// same way, instead of being propagated, refuted and learnt as a unit
// clause after a descent that the backjump to level 0 throws away.
class RootFacts {
 public:
  virtual ~RootFacts() = default;
  // True only when literals true at decision level 0 make the equality
  // `eq` false in the other theories and the search drops level-0
  // literals (no proofs, no kept theory lemmas). Never a guess.
  virtual bool refuted_at_root(const Term_* eq) = 0;
};

class ModelBuilder {
 public:
  ModelBuilder(TermManager* mgr, ModelComputer* computer, euf::Solver* euf);
  ModelBuilder(const ModelBuilder&) = delete;
  ModelBuilder& operator=(const ModelBuilder&) = delete;

  // `read` bears on the class of `array`.
  void add_read(const Term_* read, const Term_* array);
  // Groups the array terms into classes from the congruence-closure engine.
  void build_model();
  // The value of an array term, or null.
  const Term_* get_value(const Term_* t);

  // The constant array a class is built on (directly or under writes).
  const Term_* get_base_value(const std::vector<const Term_*>& cls) const;

 private:
  void share_bases();

  TermManager* mgr_;
  ModelComputer* computer_;
  euf::Solver* euf_;
  hsh::HashMap<const Term_*, std::size_t> class_of_;
  std::vector<std::vector<const Term_*>> classes_;
  std::vector<const Term_*> base_values_;
  hsh::HashMap<const Term_*, std::vector<const Term_*>> reads_of_;
  // Keys of reads_of_ in recording order, so that unclassed arrays get their
  // classes in a fixed order.
  std::vector<const Term_*> read_keys_;
};

// Term-walk callback that values terms under the current model, memoised in
// the caller's `cache`.
class ModelEvaluator {
 public:
  ModelEvaluator(TermManager* mgr, hsh::HashMap<const Term_*, const Term_*>& cache,
                 ModelComputer& computer)
      : mgr_(mgr), cache_(cache), computer_(computer) {}
  int visit(const Term_* t, bool pre);

 private:
  bool own_value(const Term_* t) const;

  TermManager* mgr_;
  hsh::HashMap<const Term_*, const Term_*>& cache_;
  ModelComputer& computer_;
  std::vector<const Term_*> args_;
  // Terms the other theories had no value for when the walk entered them.
  hsh::HashSet<const Term_*> unvalued_;
};

}  // namespace arr
}  // namespace zelk
