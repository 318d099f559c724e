#pragma once
// And-inverter graphs to clauses.
//
// A conversion turns the cone of one edge into clauses over bit literals
// through an AigClauseSink, which gives graph nodes their literals (labels)
// and forwards clauses to the owner's ClauseSink. Labels outlive a
// conversion, so a node shared by many atoms is encoded once. Two methods:
//
// - Tseitin (aig2cnf_tseitin): every maximal tree of unshared,
//   uncomplemented, unlabelled AND gates becomes one wide AND with one label
//   and k + 1 clauses for k inputs.
// - Cut-based synthesis (aig2cnf_ls): every gate gets cuts of at most four
//   leaves with their 16-bit truth tables; a cut of least estimated clause
//   cost is chosen per gate, the gates the chosen cuts need are collected
//   from the root down, and each is encoded against its cut's leaves with
//   the minimum sum-of-products covers of its function and its complement.
#include <cstdint>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/aig_manager.hpp"
#include "solver/bv/bv_literals.hpp"

namespace zelk {
namespace bv {

using LabelTable = hsh::HashMap<uint64_t, BvLit>;

class AigClauseSink {
 public:
  using Edge = AigManager::Edge;

  AigClauseSink(ClauseSink* sink, LabelTable* labels, std::vector<uint64_t>* level)
      : sink_(sink), labels_(labels), level_(level) {}

  static uint64_t node_word(Edge e) { return e & ~uint64_t{1}; }

  bool has_label(uint64_t node) const { return labels_->find(node) != labels_->end(); }
  BvLit label(uint64_t node) const { return labels_->find(node)->second; }
  // The proxy literal for the proxy node, a fresh literal otherwise.
  void set_label(uint64_t node) {
    const BvLit l = (proxy_lit != l_undef && node == proxy_node) ? proxy_lit : sink_->new_atom();
    (*labels_)[node] = l;
    if (level_ != nullptr) level_->push_back(node);
  }
  void begin_clause() { sink_->clause.clear(); }
  void add_literal(uint64_t node, bool negate) {
    const BvLit l = label(node);
    sink_->clause.push_back(negate ? -l : l);
  }
  void add_edge(Edge e, bool negate) { add_literal(node_word(e), AigManager::is_negated(e) != negate); }
  void end_clause() { sink_->add_clause(); }
  // The literal of an edge whose node is labelled.
  BvLit edge_literal(Edge e) const {
    const BvLit l = label(node_word(e));
    return AigManager::is_negated(e) ? -l : l;
  }

  BvLit root_literal = l_undef;
  uint64_t proxy_node = 0;
  BvLit proxy_lit = l_undef;

 private:
  ClauseSink* sink_;
  LabelTable* labels_;
  std::vector<uint64_t>* level_;
};

using FanoutCounts = hsh::HashMap<uint64_t, int32_t>;

// Counts, per node of the cone, the child slots of the cone's gates that
// point to it; the root gets count 0.
void find_parents(std::vector<uint64_t>& stack, AigManager::Edge root, FanoutCounts& counts);

void aig2cnf_tseitin(AigManager::Edge root, AigClauseSink& sink);
void aig2cnf_ls(AigManager::Edge root, AigClauseSink& sink);

// A cut of at most four leaves (node words in decreasing id order) with the
// function of its gate over them: bit k of the table is the value when leaf
// i has the value of bit i of k.
struct Cut {
  uint16_t truth_table;
  int16_t num_leaves;
  uint32_t signature;
  uint64_t leaves[4];
};

bool merge_cuts(const Cut& a, const Cut& b, Cut& m);
bool filter_cut(const Cut& m, std::vector<Cut>& list);
uint16_t cut_compute_truth_table(const Cut& m, const Cut& a, bool neg_a, const Cut& b, bool neg_b);
bool cut_minimize_support(Cut& m, bool allow_constant);

}  // namespace bv
}  // namespace zelk
