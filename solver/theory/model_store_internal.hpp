#pragma once
// The model store's private helpers: the choice of class representatives in
// its congruence closure and the simplifier that folds values while terms are
// evaluated. Only the model store's sources include this.
#include <algorithm>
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
  // While a sort in the model order runs over `terms`, the classes stay as
  // they are: one depth-first walk of the graph occurs() searches answers
  // most of its questions, each in constant time (see OccursIndex). `poll`
  // is called once per term walked. end_sort() drops the index.
  template <class Poll>
  void begin_sort(const std::vector<const Term_*>& terms, Poll&& poll);
  void end_sort();

 private:
  // -1 undefined, 0 false, 1 true
  bool occurs(const Term_* x, const Term_* y, int& memo);
  std::uint64_t weight(const Term_* t);
  // The term occurs() steps to from an argument: its representative when
  // the private engine knows it.
  const Term_* step(const Term_* a) const;

  // Facts of one depth-first walk of the graph whose edges lead from a term
  // to step() of each argument, started from each term of a sort in turn:
  // discovery and finishing times, and for each term the first tree
  // ancestor from which the tree path down to it decreases in identifier
  // at every edge. Without a cycle in the graph, a term finished after
  // another cannot be reached from it; a tree descendant reached along
  // decreasing identifiers is reached by occurs(), which leaves out only
  // terms with identifiers below the one it looks for. Other questions are
  // walked as before.
  struct OccursIndex {
    struct Times {
      std::uint64_t discovered;
      std::uint64_t finished;
      std::uint64_t run_top;  // discovery time of the start of the run
    };
    hsh::HashMap<const Term_*, Times> times;
    bool acyclic = true;
  };
  // 1 or 0 when the index answers whether x occurs in y, -1 otherwise.
  int indexed_occurs(const Term_* x, const Term_* y) const;

  TermManager* term_manager;
  euf::Solver* euf;
  std::vector<const Term_*> stack;
  hsh::HashMap<const Term_*, std::uint64_t> weights;
  hsh::HashSet<const Term_*> visited;
  OccursIndex index;
  bool indexed = false;
};

template <class Poll>
void ModelStore::ModelRootSelector::begin_sort(const std::vector<const Term_*>& terms,
                                               Poll&& poll) {
  index.times.clear();
  index.acyclic = true;
  indexed = false;
  // (term, next argument to look at) frames of the walk; a term is in
  // `times` from its discovery, with `finished` 0 while it is open.
  struct Frame {
    const Term_* t;
    std::size_t next;
  };
  std::vector<Frame> frames;
  std::uint64_t clock = 0;
  // Terms are made after their arguments: started from the newest, the walk
  // makes most occurrences tree paths.
  std::vector<const Term_*> roots(terms);
  std::sort(roots.begin(), roots.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() > b->get_id(); });
  for (const Term_* root : roots) {
    if (index.times.find(root) != index.times.end()) continue;
    ++clock;
    index.times[root] = {clock, 0, clock};
    frames.push_back({root, 0});
    while (!frames.empty()) {
      poll();
      Frame& f = frames.back();
      if (f.next == f.t->get_arity()) {
        index.times[f.t].finished = ++clock;
        frames.pop_back();
        continue;
      }
      const Term_* parent = f.t;
      const Term_* c = step(parent->get_child(f.next++));
      auto it = index.times.find(c);
      if (it != index.times.end()) {
        if (it->second.finished == 0) index.acyclic = false;  // a term still open
        continue;
      }
      const OccursIndex::Times& up = index.times[parent];
      const std::uint64_t top = c->get_id() < parent->get_id() ? up.run_top : clock + 1;
      ++clock;
      index.times[c] = {clock, 0, top};
      frames.push_back({c, 0});
    }
  }
  indexed = true;
}

inline void ModelStore::ModelRootSelector::end_sort() {
  indexed = false;
  index.times.clear();
}

class ModelStore::ModelTermSimplifier : public TermSimplifier {
 public:
  // Installs itself in the store's term manager; the destructor puts the
  // previous simplifier back.
  explicit ModelTermSimplifier(ModelStore* store);
  ~ModelTermSimplifier() override;
  ModelTermSimplifier(const ModelTermSimplifier&) = delete;
  ModelTermSimplifier& operator=(const ModelTermSimplifier&) = delete;
  const Term_* operator()(const Symbol* s, const std::vector<const Term_*>& args) override;
  // The simplifier below the model's own ones in `s`'s chain: what folds
  // besides them (they all fold alike).
  static const TermSimplifier* base(const TermSimplifier* s);

 private:
  const Term_* pass(const Symbol* s, const std::vector<const Term_*>& args);

  // The default element of a chain of writes in the one form of array
  // values (its constant array's element), or null when that is not known
  // in constant time: a constant array, a chain met before, or a write of
  // the form over one of those (then remembered).
  const Term_* form_default(const Term_* chain);

  TermManager* term_manager;
  const Configuration::Theory* config;
  TermSimplifier* previous;
  hsh::HashMap<const Term_*, const Term_*>& canonical_chains;
};

}  // namespace zelk
