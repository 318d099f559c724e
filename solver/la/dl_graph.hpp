#pragma once
// The difference-logic constraint graph.
//
// Every difference constraint dst - src <= weight is an edge src -> dst of a
// graph over the arithmetic variables (variable 0 stands for the constant
// zero). A constraint c owns the edge ids 2c and, when it has a second edge,
// 2c + 1. Activating a constraint queues its edges; a check admits the queued
// edges one at a time, keeping for every variable a value under which every
// admitted edge holds. A new edge is admitted by a queue-driven relaxation
// from its own source: values only ever decrease, only the variables whose
// value drops are visited, and a drop of the new edge's source itself means
// a negative cycle through the new edge, which the predecessor links give
// back as the conflict. A failed attempt is undone from the list of changed
// variables; deactivating edges changes no value (a solution of more
// constraints solves fewer).
//
// After each conflict the graph compares the new cycle with the previous one
// and learns theory lemmas from what they share and where they part
// (dl_graph_lemmas.cpp).
//
// Nodes, values and edges live in dense maps indexed by variable or edge id;
// adjacency is a plain list of admitted edge ids at each source node.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/delta_number.hpp"
#include "solver/la/var_containers.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {
class Logger;
class TermManager;
namespace la {
class LinearTermMapper;
}
namespace proof {
class Proof;
}
}  // namespace zelk

namespace zelk::dl {

// dst - src <= weight; id is the caller's (the constraint index).
struct Edge {
  int src = -1;
  int dst = -1;
  la::DNumber weight;
  int id = -1;

  // "x3 -[-5 - eps]-> x7 [id: 12]".
  std::string to_str() const;
};

std::ostream& operator<<(std::ostream& out, const Edge& e);

// An admitted edge as the searches of theory propagation read it: its id,
// the node at its other end, and its weight when that is a small integer.
struct Arc {
  int id = -1;
  int other = -1;
  std::int64_t r = 0;
  std::int64_t k = 0;
  bool small = false;
};

struct Node {
  std::vector<int> pushed;    // admitted outgoing edges, in order of admission
  std::vector<int> notified;  // told outgoing edges not admitted
  int pred = -1;              // the edge that last lowered this node's value
  std::vector<Arc> out_arcs;  // the admitted edges leaving here, as arcs
  std::vector<Arc> in_arcs;   // the admitted edges ending here, as arcs

  bool tell_edge(int id) {
    notified.push_back(id);
    return true;
  }
  bool push_edge(int id);
  bool pop_edge(int id);
  bool retract_edge(int id);
};

class Graph {
 public:
  struct Lemma {
    const Term_* term = nullptr;
    std::vector<const Term_*> disjuncts;
  };

  Graph(const Configuration::Theory::La* config, la::LinearTermMapper* mapper, TermManager* mgr);
  ~Graph() = default;
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  void set_logger(Logger* logger) { logger_ = logger; }

  void tell_edge(int c, const Edge& e) { do_tell_edge(2 * c, e); }
  void tell_bi_edge(int c, const Edge& e1, const Edge& e2) {
    do_tell_edge(2 * c, e1);
    do_tell_edge(2 * c + 1, e2);
  }
  void do_tell_edge(int id, const Edge& e);
  bool push_edge(int c);
  bool pop_edge(int c);
  bool retract_edge(int c);
  // Admits every waiting edge; false at the first negative cycle.
  bool check(bool approximate);
  Edge get_edge(int id) const { return edges_.get(id); }
  bool has_edge(int id) const { return edges_.contains(id) && edges_.get(id).src >= 0; }

  // The constraints of the last negative cycle, in cycle order.
  void get_conflict_set(std::vector<int>* out);
  // The last negative cycle as a linear-arithmetic refutation, one new
  // reference for the caller: the sum of its edges' constraints, each with
  // factor 1, in which the differences cancel and the weights sum below 0.
  proof::Proof* get_conflict_proof() const;
  const std::vector<int>& cur_conflict() const { return cur_conflict_; }
  const std::vector<int>& prev_conflict() const { return prev_conflict_; }

  bool has_lemmas() const { return !lemmas_.empty(); }
  Lemma get_next_lemma();

  void print_stats(std::ostream& os) const;
  void get_stats(std::vector<std::pair<std::string, std::string>>& out) const;
  void dump_debug_status(std::ostream& os) const;
  void dump_edge_list(const std::vector<int>& ids, std::ostream& os, bool as_edges) const;
  void dump_conflict_sets();

  void reset(bool clear_values);
  bool var_is_known(int var) const {
    return cur_beta_.contains(var) && saved_beta_.contains(var) && nodes_.contains(var);
  }
  bool has_negative_cycle(const la::VarMap<la::DNumber, true, true>& values) const;
  const la::DNumber& value(int var) const { return cur_beta_.get(var); }

  // The lemma search after a conflict and its steps.
  void do_search_lemmas();
  void do_synch_conflicts(std::size_t n, std::size_t m, std::size_t& i0, std::size_t& j0);
  void do_learn_short_interpolant_lemmas(int x, int y, const la::DNumber& w,
                                         const std::vector<int>& path_a,
                                         const std::vector<int>& path_b);
  void do_learn_long_interpolant_lemmas(int x, int y, const la::DNumber& w,
                                        const std::vector<int>& path);
  const Term_* do_make_edge_term(int x, int y, const la::DNumber& w);
  const Term_* do_make_not_and_constraints(const std::vector<int>& path);

  // Theory propagation (dl_graph_propagation.cpp). After a successful check
  // every edge admitted by it is joined with the shortest admitted paths
  // into its source and out of its target; a told, inactive constraint of
  // one edge whose weight such a path does not exceed is implied, with the
  // path's constraints as its reason. Only constraints marked deducible are
  // implied; the queue holds for the current set of admitted edges and is
  // emptied whenever an edge leaves it.
  void set_propagation(bool on) { propagate_ = on; }
  // Lemmas carry no justification of their own, so a search that makes
  // proofs learns none.
  void set_lemmas(bool on) { lemmas_on_ = on; }
  void set_deducible(int c, bool on);
  bool has_implied() const { return implied_head_ < implied_.size(); }
  int next_implied();
  // Whether c was handed out as implied, by a path free of the
  // infinitesimal whose edges are all still admitted; the mark is taken.
  // Such a constraint adds nothing to the active ones.
  bool take_redundant(int c);
  // The reason of a queued implied constraint; false when none is queued.
  bool implied_reason(int c, std::vector<int>* out) const;
  void clear_implied();

  std::size_t num_conflicts() const { return conflicts_; }
  std::size_t num_searches() const { return searches_; }
  std::size_t num_short_lemmas() const { return short_lemmas_; }
  std::size_t num_long_lemmas() const { return long_lemmas_; }
  std::size_t num_dup_short_lemmas() const { return dup_short_lemmas_; }
  std::size_t num_dup_long_lemmas() const { return dup_long_lemmas_; }

 private:
  bool do_check_edge(int id);
  // Distances of a bounded search: reduced by the current values, so that
  // every admitted edge costs at least zero.
  // Integral parts only: a graph whose values or weights leave small
  // integers (rational weights, huge bounds) is not searched.
  struct Dist {
    std::int64_t r = 0;
    std::int64_t k = 0;
  };
  struct Search {
    std::vector<Dist> dist;
    std::vector<int> pred;          // edge that reached the node, -1 at the start
    std::vector<unsigned> stamp;    // the node's distance belongs to this search
    std::vector<unsigned> settled;  // the node's distance is final
    std::vector<char> relevant;     // the node's path takes the new edge
    std::vector<int> visited;       // relevant nodes settled, in order
    unsigned epoch = 0;
  };
  // Searches from start, forwards or backwards, marking the nodes whose
  // shortest path takes the edge `through`; false when a number on the way
  // is not a small integer.
  bool search_from(int start, bool forward, int through, Search& s);
  void propagate_from(int id);
  // Small-integer copies of the told weights (by edge id) and of the
  // committed values (by variable), kept for the searches while
  // propagation is on; ok is false for a number that is not one.
  struct Small {
    std::int64_t r = 0;
    std::int64_t k = 0;
    bool ok = true;
  };
  bool reduced_cost(int id, const Edge& e, Dist* out) const;
  void add_arcs(int id);
  static void drop_arc(std::vector<Arc>& arcs, int id);
  void note_weight(int id);
  void note_value(int v);
  std::vector<Small> weight_int_;
  std::vector<Small> value_int_;
  // Queues a lemma unless filtered; true when queued.
  bool queue_lemma(const Term_* term, std::vector<const Term_*> disjuncts);
  Logger& log(int level);

  std::vector<int> pending_;
  la::VarMap<Edge, true, true> edges_;
  la::VarMap<Node, true, true> nodes_;
  la::VarMap<la::DNumber, true, true> cur_beta_;
  la::VarMap<la::DNumber, true, true> saved_beta_;
  std::vector<int> cur_conflict_;
  std::vector<int> prev_conflict_;
  std::vector<int> conflict_scratch_;
  std::deque<Lemma> lemmas_;
  hsh::HashMap<const Term_*, const Term_*> learnt_;
  const Configuration::Theory::La* config_;
  la::LinearTermMapper* mapper_;
  TermManager* mgr_;
  Logger* logger_ = nullptr;
  int loglevel_ = 2;
  std::size_t conflicts_ = 0;
  std::size_t searches_ = 0;
  std::size_t short_lemmas_ = 0;
  std::size_t long_lemmas_ = 0;
  std::size_t dup_short_lemmas_ = 0;
  std::size_t dup_long_lemmas_ = 0;
  // Scratch of the edge check and of the lemma search, kept to avoid
  // allocating per check.
  std::vector<int> queue_;
  std::vector<int> changed_;
  la::VarMap<std::pair<int, int>, true, false> pairs_;
  std::vector<int> pair_touched_;
  // Theory propagation state.
  bool propagate_ = false;
  bool lemmas_on_ = true;
  std::vector<char> deducible_;     // by constraint index
  std::vector<unsigned> queued_;    // constraint already queued in this round
  // Constraints handed out as implied: admitting one finds nothing that its
  // reason did not already give, so no search starts from it.
  std::vector<char> reported_;
  std::vector<char> redundant_;  // handed out, implied exactly
  std::vector<int> marked_;      // constraints with either mark
  unsigned round_ = 1;
  struct Implied {
    int c;              // the constraint
    std::size_t start;  // where its reason starts in implied_reasons_
    bool exact;         // no infinitesimal on the path nor on the edge
  };
  std::vector<Implied> implied_;
  std::size_t implied_head_ = 0;
  std::vector<int> implied_reasons_;
  Search fwd_, bwd_;
  std::vector<std::pair<Dist, int>> heap_;
};

}  // namespace zelk::dl
