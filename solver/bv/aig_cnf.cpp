/*
 * Encodes the cone of a graph edge as clauses in one of two ways, both starting from the same
 * fan-out count. The plain way labels nodes bottom up with an explicit stack and writes one wide
 * AND per tree of gates. The other enumerates small cuts for each node, picks one by estimated
 * clause cost and encodes only the gates that the picks need. Both take a node that already has a
 * label as finished, so a gate must get its clauses in the same step as its label.
 */
#include "solver/bv/aig_cnf.hpp"

#include <algorithm>

#include "solver/bv/aig_sop_table.hpp"

namespace zelk {
namespace bv {

namespace {

using Edge = AigManager::Edge;

const Aig_* node_of(uint64_t w) { return AigManager::node(w); }
bool is_gate(uint64_t w) { return AigManager::is_gate(node_of(w)); }
uint64_t nword(Edge e) { return AigClauseSink::node_word(e); }
uint64_t id_of(uint64_t w) { return node_of(w)->id; }

}  // namespace

// Nodes are visited without their sign bit, so a gate reached by a plain and a complemented edge
// is expanded once. A gate with both children on one node adds 2 to that node's count.
void find_parents(std::vector<uint64_t>& stack, Edge root, FanoutCounts& counts) {
  hsh::HashSet<uint64_t> visited;
  stack.push_back(root);
  counts[nword(root)] = 0;
  while (!stack.empty()) {
    const Edge e = stack.back();
    stack.pop_back();
    const uint64_t n = nword(e);
    if (!visited.insert(n).second) continue;
    if (!is_gate(n)) continue;
    const Aig_* g = node_of(n);
    stack.push_back(g->first);
    stack.push_back(g->second);
    ++counts[nword(g->first)];
    ++counts[nword(g->second)];
  }
}

namespace {

bool shared(const FanoutCounts& counts, uint64_t n) {
  auto it = counts.find(n);
  return it != counts.end() && it->second > 1;
}

}  // namespace

void aig2cnf_tseitin(Edge root, AigClauseSink& sink) {
  std::vector<uint64_t> stack;
  FanoutCounts counts;
  find_parents(stack, root, counts);
  std::vector<uint64_t> main{root};
  std::vector<uint64_t> work;
  std::vector<Edge> inputs;
  // An entry stays on main until its node has a label. A gate with unlabelled inputs pushes them
  // above itself and is looked at again once they are done; a second entry for the same node is
  // popped by the label test.
  while (!main.empty()) {
    const Edge t = main.back();
    const uint64_t n = nword(t);
    if (sink.has_label(n)) {
      main.pop_back();
      continue;
    }
    if (!is_gate(n)) {
      sink.set_label(n);
      continue;
    }
    // First pass: everything below the wide AND of n must be labelled.
    bool ready = true;
    work.clear();
    work.push_back(node_of(n)->first);
    work.push_back(node_of(n)->second);
    while (!work.empty()) {
      const Edge e = work.back();
      work.pop_back();
      const uint64_t m = nword(e);
      if (sink.has_label(m)) continue;
      // Only a plain edge can be folded into the wide AND. In n = a & !(b & c) the inner gate is
      // an input with its own label, because its complement is an OR.
      if (is_gate(m) && !AigManager::is_negated(e) && !shared(counts, m)) {
        work.push_back(node_of(m)->first);
        work.push_back(node_of(m)->second);
      } else {
        main.push_back(e);
        ready = false;
      }
    }
    if (!ready) continue;
    // Second pass: collect the inputs of the wide AND.
    inputs.clear();
    work.push_back(n);
    while (!work.empty()) {
      const Edge e = work.back();
      work.pop_back();
      const uint64_t m = nword(e);
      // The root of the tree is exempt from the sharing test: it is the gate being encoded,
      // however many parents use it.
      if (sink.has_label(m) || AigManager::is_negated(e) || !is_gate(m) ||
          (m != n && shared(counts, m))) {
        inputs.push_back(e);
      } else {
        work.push_back(node_of(m)->first);
        work.push_back(node_of(m)->second);
      }
    }
    // The label comes before the clauses because add_literal looks it up without a test. For n = a
    // & b & c the clauses are (!n | a), (!n | b), (!n | c) and (n | !a | !b | !c).
    sink.set_label(n);
    for (Edge l : inputs) {
      sink.begin_clause();
      sink.add_literal(n, true);
      sink.add_edge(l, false);
      sink.end_clause();
    }
    sink.begin_clause();
    sink.add_literal(n, false);
    for (Edge l : inputs) sink.add_edge(l, true);
    sink.end_clause();
  }
  sink.root_literal = sink.edge_literal(root);
}

// ---- Cuts ---------------------------------------------------------------------

namespace {

// Ids that differ by a multiple of 32 share a bit (3 and 35 both set bit 3), so signatures can
// rule out containment but cannot prove it.
uint32_t sig_of(uint64_t leaf) { return uint32_t{1} << (id_of(leaf) % 32); }

// Tables fill all 16 bits and repeat over slots that hold no leaf. 0xAAAA is therefore the value
// of leaf 0 whatever the other slots are.
Cut unit_cut(uint64_t v) { return Cut{0xAAAA, 1, sig_of(v), {v, 0, 0, 0}}; }
Cut constant_cut() { return Cut{0xFFFF, 0, 0, {0, 0, 0, 0}}; }

bool has_leaf(const Cut& c, uint64_t l) {
  for (int i = 0; i < c.num_leaves; ++i)
    if (c.leaves[i] == l) return true;
  return false;
}
// Every leaf of `small` is a leaf of `big`, by signature first.
bool leaves_within(const Cut& small, const Cut& big) {
  if ((small.signature & ~big.signature) != 0) return false;
  for (int i = 0; i < small.num_leaves; ++i)
    if (!has_leaf(big, small.leaves[i])) return false;
  return true;
}

}  // namespace

// Fails when the union has more than four leaves. On success the truth table of m is not yet that
// of the merged function, so the caller must compute it before use.
bool merge_cuts(const Cut& a, const Cut& b, Cut& m) {
  const Cut& p = a.num_leaves >= b.num_leaves ? a : b;
  const Cut& q = a.num_leaves >= b.num_leaves ? b : a;
  if (p.num_leaves == 4) {
    if (q.num_leaves == 4) {
      if (p.signature != q.signature) return false;
      for (int i = 0; i < 4; ++i)
        if (p.leaves[i] != q.leaves[i]) return false;
    } else if (!leaves_within(q, p)) {
      return false;
    }
    m = p;
    m.signature = p.signature | q.signature;
    return true;
  }
  // Union of two lists sorted by decreasing id.
  int i = 0, j = 0, n = 0;
  while (i < p.num_leaves || j < q.num_leaves) {
    uint64_t next;
    if (j >= q.num_leaves || (i < p.num_leaves && id_of(p.leaves[i]) > id_of(q.leaves[j]))) {
      next = p.leaves[i++];
    } else if (i >= p.num_leaves || id_of(q.leaves[j]) > id_of(p.leaves[i])) {
      next = q.leaves[j++];
    } else {
      next = p.leaves[i++];
      ++j;
    }
    // A fifth distinct leaf does not fit. {9, 5, 2} and {7, 5}, given by id, merge to {9, 7, 5,
    // 2}, as the common leaf advances both lists.
    if (n == 4) return false;
    m.leaves[n++] = next;
  }
  m.num_leaves = static_cast<int16_t>(n);
  m.signature = p.signature | q.signature;
  return true;
}

// Returns true when a cut in the list has all its leaves within those of m, equal sets included,
// so that m adds nothing. Larger cuts that contain all leaves of m are dropped on the way.
bool filter_cut(const Cut& m, std::vector<Cut>& list) {
  for (size_t i = 0; i < list.size();) {
    const Cut& c = list[i];
    if (c.num_leaves > m.num_leaves && leaves_within(m, c)) {
      // The index stays where it is, because the cut moved in from the back has not been tested
      // yet.
      list[i] = list.back();
      list.pop_back();
      continue;
    }
    if (c.num_leaves <= m.num_leaves && leaves_within(c, m)) return true;
    ++i;
  }
  return false;
}

namespace {

// The child's table re-expressed over the leaves of m: the table is read as
// a multiplexer tree over its leaves and evaluated on the 16-bit patterns of
// m's leaves, one select per pair of cofactors (at most 15).
uint16_t expand(const Cut& m, const Cut& child, bool neg) {
  static const uint16_t kVar[4] = {0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};
  const uint16_t t = neg ? static_cast<uint16_t>(~child.truth_table) : child.truth_table;
  const int n = child.num_leaves;
  uint16_t vals[16];
  for (int k = 0; k < (1 << n); ++k) vals[k] = ((t >> k) & 1) != 0 ? 0xFFFF : 0;
  for (int i = 0; i < n; ++i) {
    // The search below has no bound: each leaf of child must occur in m, which a successful
    // merge_cuts ensures.
    int j = 0;
    while (m.leaves[j] != child.leaves[i]) ++j;
    const uint16_t v = kVar[j];
    // Round i selects by leaf i and halves the number of live values. A child with table 0xAAAA
    // whose leaf is in slot 1 of m starts as 0 and 0xFFFF and ends as 0xCCCC.
    for (int k = 0; k < (1 << n); k += 2 << i)
      vals[k] = static_cast<uint16_t>((v & vals[k + (1 << i)]) | (~v & vals[k]));
  }
  return vals[0];
}

}  // namespace

uint16_t cut_compute_truth_table(const Cut& m, const Cut& a, bool neg_a, const Cut& b, bool neg_b) {
  return static_cast<uint16_t>(expand(m, a, neg_a) & expand(m, b, neg_b));
}

// Drops the leaves that the function does not depend on. The result is true only if m was changed.
bool cut_minimize_support(Cut& m, bool allow_constant) {
  const int n = m.num_leaves;
  if (n <= 0) return false;
  static const uint16_t kMask[4] = {0x5555, 0x3333, 0x0F0F, 0x00FF};
  const uint16_t t = m.truth_table;
  int used[4];
  int u = 0;
  for (int i = 0; i < n; ++i) {
    const int s = 1 << i;
    // A leaf matters if the rows where it is 0 differ from those where it is 1. In 0xCCCC, leaf 0
    // compares 0x4444 with 0x4444 and is dropped, while leaf 1 compares 0 with 0x3333 and stays.
    if ((t & kMask[i]) != ((t >> s) & kMask[i])) used[u++] = i;
  }
  if (u == n) return false;
  if (u == 0 && !allow_constant) return false;
  // Kept leaf j is old leaf used[j]; dropped leaves read as 0.
  uint16_t r = 0;
  // All 16 rows are filled, so the new table again repeats over empty slots. If only leaf 1 is
  // kept, row 1 reads old row 2, and 0xCCCC becomes 0xAAAA.
  for (int k = 0; k < 16; ++k) {
    int old = 0;
    for (int j = 0; j < u; ++j) old |= ((k >> j) & 1) << used[j];
    if ((t >> old) & 1) r = static_cast<uint16_t>(r | (1u << k));
  }
  uint64_t leaves[4] = {0, 0, 0, 0};
  uint32_t sig = 0;
  for (int j = 0; j < u; ++j) {
    leaves[j] = m.leaves[used[j]];
    sig |= sig_of(leaves[j]);
  }
  std::copy(leaves, leaves + 4, m.leaves);
  m.truth_table = r;
  m.signature = sig;
  m.num_leaves = static_cast<int16_t>(u);
  return true;
}

namespace {

using CutLists = hsh::HashMap<uint64_t, std::vector<Cut>>;

// The limit bounds the pairs of child cuts tried at a gate: at most 100 with 10 cuts each, 16 with
// 4.
size_t cut_limit(size_t nodes) {
  if (nodes > 1000000) return 4;
  if (nodes > 500000) return 5;
  if (nodes > 100000) return 8;
  return 10;
}

void enumerate_cuts(uint64_t root, CutLists& cuts, const AigClauseSink& sink, size_t k) {
  std::vector<uint64_t> stack{root};
  while (!stack.empty()) {
    const uint64_t v = stack.back();
    if (cuts.find(v) != cuts.end()) {
      stack.pop_back();
      continue;
    }
    // A labelled gate is already encoded and serves as an input, so the walk does not go below it.
    if (!is_gate(v) || sink.has_label(v)) {
      cuts[v] = {unit_cut(v)};
      stack.pop_back();
      continue;
    }
    const Aig_* g = node_of(v);
    const uint64_t c0 = nword(g->first), c1 = nword(g->second);
    bool pushed = false;
    if (cuts.find(c0) == cuts.end()) {
      stack.push_back(c0);
      pushed = true;
    }
    if (cuts.find(c1) == cuts.end()) {
      stack.push_back(c1);
      pushed = true;
    }
    if (pushed) continue;
    stack.pop_back();
    // With the unit cut in front, the first merge at a parent joins the two children themselves
    // and always fits.
    std::vector<Cut> list{unit_cut(v)};
    list.reserve(k);
    const std::vector<Cut>& l0 = cuts.find(c0)->second;
    const std::vector<Cut>& l1 = cuts.find(c1)->second;
    const bool n0 = AigManager::is_negated(g->first), n1 = AigManager::is_negated(g->second);
    for (size_t i = 0; i < l0.size() && list.size() < k; ++i) {
      for (size_t j = 0; j < l1.size() && list.size() < k; ++j) {
        Cut m;
        if (!merge_cuts(l0[i], l1[j], m)) continue;
        if (filter_cut(m, list)) continue;
        m.truth_table = cut_compute_truth_table(m, l0[i], n0, l1[j], n1);
        // The smaller leaf set may now lie within cuts kept earlier, so these are pruned again.
        // The answer can be ignored: a cut inside the reduced leaves was also inside the original
        // ones and would have rejected m above. A constant function removes even the unit cut.
        if (cut_minimize_support(m, true)) filter_cut(m, list);
        list.push_back(m);
      }
    }
    cuts[v] = std::move(list);
  }
}

void compute_best_cuts(uint64_t root, CutLists& cuts, const FanoutCounts& counts) {
  hsh::HashMap<uint64_t, uint32_t> cost;
  std::vector<uint64_t> stack{root};
  while (!stack.empty()) {
    const uint64_t v = stack.back();
    if (cost.find(v) != cost.end()) {
      stack.pop_back();
      continue;
    }
    std::vector<Cut>& list = cuts.find(v)->second;
    // This test must come before the children are looked at, since nodes below a labelled gate may
    // have no cut list. A gate found to be constant ends here too.
    if (!is_gate(v) || list.size() == 1) {
      cost[v] = 0;
      stack.pop_back();
      continue;
    }
    const Aig_* g = node_of(v);
    bool pushed = false;
    for (uint64_t c : {nword(g->first), nword(g->second)}) {
      if (cost.find(c) == cost.end()) {
        stack.push_back(c);
        pushed = true;
      }
    }
    if (pushed) continue;
    stack.pop_back();
    size_t best = 0;
    uint32_t best_cost = 0, best_share = 0;
    // Slot 0 is the unit cut, which names the gate itself and defines nothing. Hence best == 0 can
    // mean that no cut is chosen yet.
    for (size_t i = 1; i < list.size(); ++i) {
      const Cut& c = list[i];
      // Each cube becomes a clause. An AND of two leaves has 1 cube and its complement 2, which
      // costs 30; a leaf of cost 30 with fan-out 3 adds 10, its share among its users.
      uint32_t cc = 10 * static_cast<uint32_t>(
                             aigsop::num_cubes(c.truth_table) +
                             aigsop::num_cubes(static_cast<uint16_t>(~c.truth_table)));
      uint32_t share = 0;
      for (int l = 0; l < c.num_leaves; ++l) {
        const uint32_t lc = cost.find(c.leaves[l])->second;
        auto it = counts.find(c.leaves[l]);
        const int32_t fan = it == counts.end() ? 0 : it->second;
        cc += fan == 0 ? lc : lc / static_cast<uint32_t>(fan);
        share += static_cast<uint32_t>(fan);
      }
      if (best == 0 || cc < best_cost || (cc == best_cost && share > best_share)) {
        best = i;
        best_cost = cc;
        best_share = share;
      }
    }
    // The choice moves to slot 0, where aig2cnf_ls reads it.
    std::swap(list[0], list[best]);
    cost[v] = best_cost;
  }
}

}  // namespace

void aig2cnf_ls(Edge root, AigClauseSink& sink) {
  std::vector<uint64_t> stack;
  FanoutCounts counts;
  find_parents(stack, root, counts);
  const size_t k = cut_limit(counts.size());
  CutLists cuts;
  const uint64_t r = nword(root);
  // The constant node's only cut has no leaves.
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (!is_gate(it->first) && node_of(it->first)->first == 0) cuts[it->first] = {constant_cut()};
  // The constant node must have its cut by now, or it would be given a unit cut like a free input.
  enumerate_cuts(r, cuts, sink, k);
  compute_best_cuts(r, cuts, counts);
  // The gates the chosen cuts need, parents first.
  std::vector<uint64_t> mapping;
  hsh::HashSet<uint64_t> collected;
  stack.push_back(r);
  while (!stack.empty()) {
    const uint64_t g = stack.back();
    stack.pop_back();
    if (!is_gate(g) || !collected.insert(g).second) continue;
    mapping.push_back(g);
    const Cut& c = cuts.find(g)->second[0];
    for (int i = 0; i < c.num_leaves; ++i) stack.push_back(c.leaves[i]);
  }
  std::sort(mapping.begin(), mapping.end(), RevAigId_lt());
  // The walk from the back must reach a leaf gate before the gates that use it. Otherwise the leaf
  // would be labelled on demand below, and the label test would then skip its clauses.
  for (size_t i = mapping.size(); i-- > 0;) {
    const uint64_t n = mapping[i];
    if (sink.has_label(n)) continue;
    sink.set_label(n);
    const Cut& c = cuts.find(n)->second[0];
    if (c.num_leaves == 0) {
      sink.begin_clause();
      sink.add_literal(n, c.truth_table == 0);
      sink.end_clause();
      continue;
    }
    // Pass 0 turns cubes of the complement into clauses with !n, pass 1 cubes of the function into
    // clauses with n. For n = l0 & l1, code 26 (digits 0, 2, 2, 2) gives (!n | l0), and code 44
    // (digits 1, 1, 2, 2) gives (n | !l1 | !l0).
    for (int pass = 0; pass < 2; ++pass) {
      const uint16_t t = pass == 0 ? static_cast<uint16_t>(~c.truth_table) : c.truth_table;
      const uint8_t* cube = aigsop::cubes(t);
      for (size_t q = 0, nq = aigsop::num_cubes(t); q < nq; ++q) {
        const int code = cube[q];
        const int digit[4] = {code / 27, (code / 9) % 3, (code / 3) % 3, code % 3};
        sink.begin_clause();
        sink.add_literal(n, pass == 0);
        for (int slot = 3; slot >= 0; --slot) {
          if (digit[slot] == 2) continue;
          const uint64_t leaf = c.leaves[slot];
          if (!sink.has_label(leaf)) sink.set_label(leaf);
          sink.add_literal(leaf, digit[slot] == 1);
        }
        sink.end_clause();
      }
    }
  }
  // A root that is not a gate never enters mapping and gets its label here, since edge_literal
  // needs one.
  if (!sink.has_label(r)) sink.set_label(r);
  sink.root_literal = sink.edge_literal(root);
}

}  // namespace bv
}  // namespace zelk
