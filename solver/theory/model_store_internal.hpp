#pragma once
// The model store's private helpers: the choice of class representatives in
// its congruence closure and the simplifier that folds values while terms are
// evaluated. Only the model store's sources include this.
#include <cstdint>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/simplification/simplifier_support.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_simplifier.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk {

class ModelStore::ModelRootSelector : public euf::EqRootSelector {
 public:
  ModelRootSelector(TermManager* tm, euf::Solver* e) : term_manager(tm), euf(e) {}
  void operator()(euf::EqNode*& first, euf::EqNode*& second) override;
  // Whether a is preferred over b as a representative.
  bool is_smaller(const Term_* a, const Term_* b);
  // The model order of representatives and terminals.
  bool model_lt(const Term_* a, const Term_* b);

 private:
  // -1 undefined, 0 false, 1 true
  bool occurs(const Term_* x, const Term_* y, int& memo);
  std::uint64_t weight(const Term_* t);

  TermManager* term_manager;
  euf::Solver* euf;
  std::vector<const Term_*> stack;
  hsh::HashMap<const Term_*, std::uint64_t> weights;
  hsh::HashSet<const Term_*> visited;
};

class ModelStore::ModelTermSimplifier : public TermSimplifier {
 public:
  // Installs itself in the term manager; the destructor puts the previous
  // simplifier back.
  ModelTermSimplifier(TermManager* tm, const Configuration::Theory* config);
  ~ModelTermSimplifier() override;
  ModelTermSimplifier(const ModelTermSimplifier&) = delete;
  ModelTermSimplifier& operator=(const ModelTermSimplifier&) = delete;
  const Term_* operator()(const Symbol* s, const std::vector<const Term_*>& args) override;

 private:
  const Term_* pass(const Symbol* s, const std::vector<const Term_*>& args);

  TermManager* term_manager;
  const Configuration::Theory* config;
  TermSimplifier* previous;
};

}  // namespace zelk
