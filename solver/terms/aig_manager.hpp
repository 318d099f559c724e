#pragma once
// The and-inverter graph manager.
//
// Boolean circuits as a graph of two-input AND gates, input variables and one
// constant node, with negation on the edges. An edge is one 64-bit word: the
// address of a node with bit 0 set when the edge is complemented, so
// negation is one XOR and comparison one compare. Nodes live in the manager's
// unique table (a chained hash table whose nodes never move), keyed by their
// two child words, so structurally equal gates are one node; every AND
// request first goes through fixed one- and two-level rewrite rules, so
// redundant gates are never created. Nodes are never freed one by one.
//
// Node ids grow in creation order from 1 (the constant node), so a gate's id
// exceeds its children's; a gate stores its children in increasing id order.
// Input index 0 shares the constant node's key: callers number inputs from 1.

#include <cstdint>
#include <ostream>
#include <string>

#include "solver/base/hashtable.hpp"

namespace zelk {

struct Aig_ {
  uint64_t id;
  uint64_t first;   // gate: child with the smaller id; input: index; constant: 0
  uint64_t second;  // gate: the other child; leaf: 0
};

struct AigStore_HashEq {
  uint64_t operator()(const Aig_& a) const { return (a.second << 32) + a.first; }
  bool operator()(const Aig_& a, const Aig_& b) const {
    return a.first == b.first && a.second == b.second;
  }
};

class AigManager {
 public:
  using Edge = uint64_t;

  AigManager();
  AigManager(const AigManager&) = delete;
  AigManager& operator=(const AigManager&) = delete;

  Edge aig_true() const { return true_edge_; }
  Edge aig_false() const { return false_edge_; }
  static Edge aig_not(Edge e) { return e ^ 1; }
  Edge aig_var(int index);
  Edge aig_and(Edge a, Edge b);
  Edge aig_nosimpl_and(Edge a, Edge b);
  Edge aig_ite(Edge c, Edge t, Edge e);
  Edge aig_iff(Edge a, Edge b);

  static bool is_negated(Edge e) { return (e & 1) != 0; }
  static const Aig_* node(Edge e) { return reinterpret_cast<const Aig_*>(e & ~uint64_t{1}); }
  static bool is_gate(const Aig_* n) { return n->second != 0; }
  static Edge edge_of(const Aig_* n) { return reinterpret_cast<uint64_t>(n); }

  // The decomposition view: for a leaf e0 is e itself and e1 does not exist.
  void aig_get_components(Edge e, bool* neg, const Aig_** n, Edge* e0, const Aig_** n0, bool* neg0,
                          Edge* e1, const Aig_** n1, bool* neg1) const;
  Edge simplify_1(Edge a, Edge b) const;
  Edge simplify_2(Edge a, Edge b) const;
  bool simplify_3(Edge& a, Edge& b) const;
  const Aig_* insert(const Aig_* record);

  // Prefix text of the cone below e ("(not ", "(and ", "v" and the index).
  std::string aig2str(Edge e) const;
  // The cone of e as ASCII AIGER text with one output.
  void aig2aiger(Edge e, std::ostream& out) const;

  size_t size() const { return store_.size(); }

 private:
  hsh::HashSet<Aig_, AigStore_HashEq, AigStore_HashEq> store_;
  uint64_t next_id_ = 1;
  Edge true_edge_;
  Edge false_edge_;
};

// Orders edges with parents before children (greater node id first).
struct RevAigId_lt {
  bool operator()(AigManager::Edge x, AigManager::Edge y) const {
    return AigManager::node(x)->id > AigManager::node(y)->id;
  }
};

}  // namespace zelk
