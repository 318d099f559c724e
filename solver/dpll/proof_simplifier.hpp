#pragma once
// Compression of a resolution refutation by pivot recycling.
//
// A resolution step is redundant when its pivot is resolved away again on
// every path from the step down to the root; the step can then stand for the
// premise that holds the pivot (or its negation) and the other premise falls
// away. The simplifier works in three passes over the proof DAG, each an
// iterative walk with an explicit stack and a memo keyed by node:
//   1. binarisation: every resolution chain becomes a spine of two-premise
//      nodes (`BinRes`, pivot positive, the premise holding its negation on
//      the left); a shared sub-proof stays shared;
//   2. pivot recycling, top down: each node gets its safe set, the literals
//      resolved away below it on every path to the root (the intersection
//      over its users), and premises made redundant by it are detached;
//   3. rebuild, bottom up, only when something was detached: clauses are
//      recomputed, resolutions whose pivot no longer occurs are dropped, and
//      a new proof of one-step chains is built over the input's leaves.
// The input proof is never changed, only its reference counts; its leaves
// (input clauses, assumptions, theory lemmas with their justifications) are
// shared by the result as they are.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/literals.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/proofs/proof_lit_set.hpp"

namespace zelk::proof {

class ProofSimplifier {
 public:
  // One resolution: `left` holds the negation of `pivot`, `right` holds
  // `pivot`; a detached premise is null. `uses` counts the two-premise nodes
  // that have this one as a premise. The node holds one reference on each
  // premise, released by the pass that lets the premise go (the destructor
  // releases nothing, so that freeing a long spine never recurses).
  class BinRes : public Proof {
   public:
    BinRes(Proof* l, dpll::Lit v, Proof* r) : pivot(v), left(l), right(r) {}
    dpll::Lit pivot;
    Proof* left;
    Proof* right;
    std::int32_t uses = 0;
  };

  // A safe set grows by one literal per resolution on the way up, so along
  // a long spine a flat sorted set would be copied once per node (quadratic
  // in the depth). Safe sets are therefore persistent search trees: handing
  // a set down with one more literal copies one root-to-leaf path and
  // shares the rest.
  struct SafeNode;
  using SafeSet = std::shared_ptr<const SafeNode>;

  enum SimplStatus { CHECK_LEFT = 0, CHECK_RIGHT = 1, PROPAGATE = 2, RELEASE = 3 };

  ProofSimplifier() = default;
  ProofSimplifier(const ProofSimplifier&) = delete;
  ProofSimplifier& operator=(const ProofSimplifier&) = delete;
  ~ProofSimplifier() = default;

  // The root of the compressed refutation of p, or p itself when nothing was
  // redundant; either way with one reference for the caller. The input is
  // left as it was, also when a failure is raised.
  Proof* simplify(Proof* p);

  // A text form of a proof for debugging: "(res", the premise, the pivot
  // and the next premise, ...; a leaf "(leaf 1 -3)" with literals written
  // as variable + 1, negated for a negative literal. Standard output is
  // flushed after the dump.
  void debug_dump(Proof* p);
  void debug_dump(Proof* p, std::ostream& out);

 private:
  friend class ProofSimplifierProbe;

  using NodeSafeSets = hsh::HashMap<Proof*, SafeSet>;
  using NodeCounts = hsh::HashMap<Proof*, std::uint32_t>;
  using NodeSets = hsh::HashMap<Proof*, ProofLitSet>;
  using NodeMap = hsh::HashMap<Proof*, Proof*>;

  BinRes* make_bin(Proof* p);
  BinRes* new_binres(Proof* left, dpll::Lit pivot, Proof* right);
  bool do_simplify(BinRes* root);
  void do_step(Proof* p, SimplStatus s);
  void detach(BinRes* x, bool left_side);
  void update_recycled(Proof* q, const SafeSet& s, dpll::Lit l, bool seen);
  bool safe_holds(Proof* p, dpll::Lit l) const;
  Proof* rebuild_proof(BinRes* root);
  void init_lit_set(Proof* leaf);
  void update_lit_set(BinRes* x, int which);
  // Lets go of one reference on a node, taking along the two-premise nodes
  // that lose their last holder and the references they hold.
  void dispose(Proof* p);
  void release_temporaries();
  void clear_lit_sets();
  void reset();

  NodeCounts visits_;
  std::vector<Proof*> work_;
  std::vector<Proof*> temporaries_;
  NodeSets lit_sets_;
  NodeSafeSets safe_sets_;
  NodeMap bin_map_;
  NodeMap rebuild_map_;
  std::vector<SimplStatus> status_;
  bool changed_ = false;
};

}  // namespace zelk::proof
