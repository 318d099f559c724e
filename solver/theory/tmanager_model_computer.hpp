#pragma once
// Model values for the array solver, computed by the theory manager.
//
// The array solver builds its model of array terms from the values the
// other theories give index and element terms. This object answers those
// questions: it makes the other solvers build their models once per full
// Boolean assignment, values a term through the solver that handles its
// sort, turns new terms the array model needs into interface terms of those
// solvers, and gives each array sort a default constant array. While it asks
// the manager, the array slot is switched off, so that the manager's own
// model operations never call back into the array solver.
#include <cstdint>
#include <vector>

#include "solver/arrays/array_model.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Term_;
class TheoryManager;
class TheorySolver;
class Type;

class TManagerModelComputer : public arr::ModelComputer, public arr::RootFacts {
 public:
  explicit TManagerModelComputer(TheoryManager* manager);
  ~TManagerModelComputer() override;
  TManagerModelComputer(const TManagerModelComputer&) = delete;
  TManagerModelComputer& operator=(const TManagerModelComputer&) = delete;

  // Builds the other solvers' models once per ready state.
  bool compute() override;
  const Term_* operator()(const Term_* t) override;
  void notify(const Term_* t) override;
  int get_hint(const Term_* t) override;
  const Term_* get_base_array_value(const Type* array_sort) override;
  // Asks the arithmetic solver, and keeps its answer only when every
  // literal it names is true at decision level 0.
  bool refuted_at_root(const Term_* eq) override;

  bool is_alien_type(TheorySolver* s, const Term_* t);
  void set_ready() { ready_ = true; }
  bool is_ready() const { return ready_; }
  int array_solver() const { return array_solver_; }

 private:
  // The solver that values terms of t's sort, or null.
  TheorySolver* choose_solver(const Term_* t);

  TheoryManager* manager_;
  bool ready_ = false;
  int array_solver_;
  hsh::HashMap<const Type*, const Term_*> sort_witnesses_;
  // Scratch of refuted_at_root.
  std::vector<TheoryLit> root_reasons_;
};

}  // namespace zelk
