#pragma once
// Craig interpolants of congruence-closure conflicts.
//
// The equality proof of a conflict becomes a congruence graph: a main path
// of edges from one side of the violated disequality to the other, each
// edge an asserted equality (a basic edge, coloured by the side its atom
// belongs to) or a congruence between two applications (resting on one
// argument path per position). A congruence between an A-local and a
// B-local application is split through a middle application whose
// arguments are common terms of the argument paths, so every edge has one
// colour. The interpolant is read off the coloured paths: runs of one
// colour, the B premises an A run rests on, and the A justification of an
// A run (its premises imply its end equality).
//
// Paths are owned by their graph; caches are keyed by path identity and
// kept in insertion order (vectors), so the interpolant's shape never
// depends on addresses.
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class Symbol;
class TermManager;

namespace itp {
class EqItpMap;
class TheoryAtomClassifier;
}

namespace euf {

class EqProof;
class Solver;

class Interpolator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  struct Edge {
    const Term_* first;
    const Term_* second;
  };
  using Path = std::vector<Edge>;
  // An unordered pair of terms, by identifier.
  using EdgeKey = std::pair<std::uint64_t, std::uint64_t>;
  static EdgeKey key_of(const Edge& e);

  struct Graph {
    Path* path = nullptr;
    std::map<EdgeKey, std::vector<Path*>> parents;
    std::map<EdgeKey, bool> colors;  // true: B
    std::vector<std::unique_ptr<Path>> owned;
    Path* new_path() {
      owned.push_back(std::make_unique<Path>());
      return owned.back().get();
    }
  };

  explicit Interpolator(TermManager* tm);
  ~Interpolator();
  Interpolator(const Interpolator&) = delete;
  Interpolator& operator=(const Interpolator&) = delete;

  // The interpolant of the conflict `proof` (a violated disequality or two
  // numerals made equal) under `c`: implied by the A literals, inconsistent
  // with the B literals, over their common symbols.
  const Term_* get_interpolant(itp::TheoryAtomClassifier* c, EqProof* proof);

  // A conflict rewritten so that it rests on no equality mixing the sides:
  // hypotheses split before are replaced by their halves, and a mixed
  // violated equality x = y is split through the first common term of its
  // chain, recorded in `map`. Either (the conflict, null) or (A part, B
  // part); each carries one reference for the caller.
  std::pair<EqProof*, EqProof*> split_mixed_proof(itp::TheoryAtomClassifier* c, EqProof* proof,
                                                   itp::EqItpMap& map);

  // The classifier later calls read (get_interpolant and split_mixed_proof
  // install their own).
  void set_classifier(itp::TheoryAtomClassifier* c) { classifier_ = c; }

  // Hands `write` (file name, formula, whether it is a satisfiability
  // check) the two checks of `interpolant` for the conflict `proof`, split
  // by the installed classifier: A and not I under
  // "euf_a_imp_itp.NNN.smt", B and I under "euf_b_and_itp.NNN.smt", both
  // unsatisfiable when I is an interpolant. NNN counts the calls of the
  // process from 000.
  using CheckWriter = std::function<void(const std::string& name, const Term_* formula, bool check)>;
  void debug_dump_interpolation_check(EqProof* proof, const Term_* interpolant,
                                      const CheckWriter& write);

  // The congruence graph of `proof` (`term`'s subterms count as known);
  // exposed for tests.
  void make_graph(const Term_* term, EqProof* proof, Graph& g);
  void make_colored(Graph& g, Graph& colored);

  // Aids for debugging, called by nothing in the solver. Parent and colour
  // entries are keyed by term pair, so a graph prints them in the order of
  // their terms' identifiers, smaller identifier first in each edge.
  void dump_edge(const Edge& e, std::ostream& out) const;
  void dump_path(const Path* p, std::ostream& out) const;
  void dump_graph(const Graph& g, std::ostream& out) const;
  std::string edge_to_str(const Edge& e) const;
  std::string path_to_str(const Path* p) const;
  std::string graph_to_str(const Graph& g) const;
  // The proof on standard output, one step per line.
  void dump_proof(EqProof* proof) const;
  void do_dump_proof(EqProof* proof, int indent) const;

 private:
  bool do_make_graph(const Term_* term, EqProof* proof, Graph& g,
                     const std::vector<const Term_*>* base_terms);
  EqProof* recompute_proof(const Term_* term, EqProof* proof, std::vector<const Term_*>& base);
  bool are_compatible(const Term_* a, const Term_* b);
  // Cuts `p` at its first common term: prefix before it, suffix from it.
  const Term_* split_path(Graph& g, const Path& p, Path** prefix, Path** suffix);
  const Term_* make_term_nosimpl(const Symbol* s, const std::vector<const Term_*>& args);

  // Runs of one colour; a single run of the whole path is (null, colour).
  const std::vector<std::pair<Path*, bool>>& factorization(Graph& g, Path* p);
  const std::vector<Path*>& premises(Graph& g, Path* p);
  const Term_* b_interpolant(Graph& g, Path* p);
  const Term_* a_interpolant(Graph& g);
  const Term_* a_justification(Graph& g, Path* p);
  const Term_* eq_of(const Path* p);
  // The paths the computation of `p` depends on (argument paths of its
  // congruence edges for one run, its runs otherwise).
  void dependencies(Graph& g, Path* p, std::vector<Path*>& out);
  bool is_b(Graph& g, const Edge& e);
  Solver& private_engine(std::unique_ptr<Solver>& slot);

  TermManager* tm_;
  itp::TheoryAtomClassifier* classifier_ = nullptr;
  std::unique_ptr<Solver> recompute_solver_;
  std::unique_ptr<Solver> split_solver_;
  hsh::HashMap<const Term_*, const Term_*> nosimpl_terms_;
  std::map<Path*, std::vector<std::pair<Path*, bool>>> factorizations_;
  std::map<Path*, std::vector<Path*>> premise_sets_;
  std::map<Path*, const Term_*> b_memo_;
};

}  // namespace euf
}  // namespace zelk
