// Theory lemmas learnt from two successive conflict cycles of the
// difference-logic graph.
//
// Where the two cycles run along the same edges, the common run implies the
// bound that its summed weight puts between its ends (a long lemma); where
// they part at a node and meet again, each of the two differing paths
// implies the weaker of the two bounds between those nodes (short lemmas).
// Each lemma is the clause "not l1 or ... or not lk or t": the constraint
// literals of a path imply the edge term t.
#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/la/dl_graph.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::dl {

// pairs_ is filled by do_synch_conflicts and read by the walk to recognise shared nodes, so every
// return after that call must reset it. Flag value 1 turns the short lemmas on, 2 the long ones.
void Graph::do_search_lemmas() {
  const std::uint32_t flags = config_->dl_tlemma_flags;
  if (!lemmas_on_ || prev_conflict_.empty() || (flags & 3u) == 0) return;
  const std::size_t n = cur_conflict_.size();
  const std::size_t m = prev_conflict_.size();

  // The merge needs sorted copies, because the walk below reads the originals in cycle order.
  std::vector<int> a(cur_conflict_), b(prev_conflict_);
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  std::sort(b.begin(), b.end());
  b.erase(std::unique(b.begin(), b.end()), b.end());
  std::size_t common = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++common, ++i, ++j;
    }
  }
  // Cycles of 4 and 5 edges with 3 in common score 3/5 = 0.6. The divisor is not zero, as
  // prev_conflict_ is not empty here.
  const float ratio = static_cast<float>(common) / static_cast<float>(std::max(n, m));
  if (ratio < config_->dl_similarity_threshold) return;
  ++searches_;

  std::size_t i0 = 0, j0 = 0;
  do_synch_conflicts(n, m, i0, j0);
  const bool short_on = (flags & 1u) != 0;
  const bool long_on = (flags & 2u) != 0;
  if (i0 == n) {
    // No node is left by different edges (the same cycle twice): nothing to
    // learn.
    for (int v : pair_touched_) pairs_.get(v) = {0, 0};
    pair_touched_.clear();
    return;
  }
  auto on_both = [this](int v) {
    const std::pair<int, int>& p = pairs_.get(v);
    return p.first != 0 && p.second != 0;
  };

  bool common_open = false;
  int common_src = 0, common_dst = 0;
  la::DNumber common_sum;
  std::vector<int> common_list;
  // s is the node where the cycles parted, or -1 while they run together. The sums and lists
  // gather each side's path from s.
  int s = -1;
  la::DNumber sum_a, sum_b;
  std::vector<int> list_a, list_b;
  // A waiting side has reached a node of both cycles and holds its position. Its last edge is
  // already in its sum, and the flag keeps it from being added again each round.
  bool wait_c = false, wait_p = false;
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    // Positions start at the parting node and wrap round, so a common run that crosses the end of
    // a stored vector stays whole: with n = 4 and i0 = 3 the order is 3, 0, 1, 2.
    const int ea = cur_conflict_[(i0 + i) % n];
    const int eb = prev_conflict_[(j0 + j) % m];
    const Edge& ga = edges_.get(ea);
    const Edge& gb = edges_.get(eb);
    if (ea == eb) {
      if (!common_open) {
        common_open = true;
        common_src = ga.src;
        common_sum = la::DNumber();
        common_list.clear();
      }
      common_dst = ga.dst;
      common_sum += ga.weight;
      common_list.push_back(ea);
      ++i, ++j;
      continue;
    }
    if (common_open && long_on)
      do_learn_long_interpolant_lemmas(common_src, common_dst, common_sum, common_list);
    common_open = false;
    if (s == -1) s = ga.src;
    if (!wait_c) {
      sum_a += ga.weight;
      list_a.push_back(ea);
    }
    if (!wait_p) {
      sum_b += gb.weight;
      list_b.push_back(eb);
    }
    const int u = ga.dst, v = gb.dst;
    if (u == v) {
      if (short_on) {
        // The larger sum is the weaker bound: with sums 3 and 5 both paths imply y <= x + 5. w
        // refers to one of the sums, so the lemmas must be built before the reset below.
        const la::DNumber& w = la::cmp(sum_a, sum_b) > 0 ? sum_a : sum_b;
        do_learn_short_interpolant_lemmas(s, u, w, list_a, list_b);
      }
      sum_a = la::DNumber();
      sum_b = la::DNumber();
      list_a.clear();
      list_b.clear();
      s = -1;
      wait_c = wait_p = false;
      ++i, ++j;
      continue;
    }
    const bool u_on = on_both(u), v_on = on_both(v);
    if (!wait_c && !wait_p) {
      if (u_on && v_on) break;  // both would wait: the walk ends here
      // Take s -> a -> t against s -> t, with only s and t shared. The current side moves on to a
      // -> t while the previous one waits at t; the next round adds a -> t, finds u == v and
      // learns from s to t.
      if (!u_on) ++i;
      if (!v_on) ++j;
      wait_c = u_on;
      wait_p = v_on;
    } else if (wait_c && !wait_p && !v_on) {
      ++j;
    } else if (wait_p && !wait_c && !u_on) {
      ++i;
    } else {
      break;  // both would wait
    }
  }
  // This closes a run that was still open when a cycle was used up. After a break none is open,
  // since the differing edge closed it.
  if (common_open && long_on)
    do_learn_long_interpolant_lemmas(common_src, common_dst, common_sum, common_list);
  for (int v : pair_touched_) pairs_.get(v) = {0, 0};
  pair_touched_.clear();
}

// For each node, pairs_ holds the edge leaving it in the current cycle (first) and in the previous
// one (second), with 0 read as none. The start is the last node, in the previous cycle's order,
// that the two leave by different edges; without one, i0 and j0 come back as n and m.
void Graph::do_synch_conflicts(std::size_t n, std::size_t m, std::size_t& i0, std::size_t& j0) {
  auto entry = [this](int v) -> std::pair<int, int>& {
    // A node is noted while its pair is still unset, so that the caller can reset just the entries
    // written.
    if (static_cast<std::size_t>(v) >= pairs_.size() || pairs_.get(v) == std::pair<int, int>{})
      pair_touched_.push_back(v);
    return pairs_[v];
  };
  for (std::size_t i = 0; i < n; ++i)
    entry(edges_.get(cur_conflict_[i]).src).first = cur_conflict_[i];
  int d = -1;
  for (std::size_t j = 0; j < m; ++j) {
    const int id = prev_conflict_[j];
    const int src = edges_.get(id).src;
    std::pair<int, int>& p = entry(src);
    p.second = id;
    if (p.first != id && p.first != 0) d = src;
  }
  i0 = n;
  j0 = m;
  if (d < 0) return;
  const std::pair<int, int> pd = pairs_.get(d);
  i0 = static_cast<std::size_t>(std::find(cur_conflict_.begin(), cur_conflict_.end(), pd.first) -
                                cur_conflict_.begin());
  j0 = static_cast<std::size_t>(std::find(prev_conflict_.begin(), prev_conflict_.end(), pd.second) -
                                prev_conflict_.begin());
}

// An edge x -> y of weight w says y - x <= w. A weight of 3 gives y <= x + 3, and 3 - delta gives
// not (x + 3 <= y). Variable 0 stands for the number 0.
const Term_* Graph::do_make_edge_term(int x, int y, const la::DNumber& w) {
  const Term_* tx = x == 0 ? mgr_->make_number(0) : mapper_->term(x);
  const Term_* ty = y == 0 ? mgr_->make_number(0) : mapper_->term(y);
  const Term_* c = mgr_->make_number(w.rational());
  // A negative delta part makes the bound strict: y < x + c. (A positive one
  // cannot arise from the bounds told here; it would only weaken y <= x + c.)
  if (w.delta().sign() < 0) return mgr_->make_not(mgr_->make_leq(mgr_->make_plus(tx, c), ty));
  return mgr_->make_leq(ty, mgr_->make_plus(tx, c));
}

// Literals l1, l2, l3 give or(or(not l1, not l2), not l3). An empty path gives null, which the
// caller must handle.
const Term_* Graph::do_make_not_and_constraints(const std::vector<int>& path) {
  const Term_* out = nullptr;
  for (int id : path) {
    const TheoryLit lit = mapper_->constraint_to_lit(id / 2);
    const Term_* t = lit.sign() ? mgr_->make_not(lit.atom()) : lit.atom();
    const Term_* neg = mgr_->make_not(t);
    out = out == nullptr ? neg : mgr_->make_or(out, neg);
  }
  return out;
}

// False means that the term was queued before and the lemma is dropped. With the filter off,
// repeats are queued and counted as new.
bool Graph::queue_lemma(const Term_* term, std::vector<const Term_*> disjuncts) {
  if (config_->dl_filter_tlemmas) {
    if (learnt_.find(term) != learnt_.end()) return false;
    learnt_[term] = term;
  }
  lemmas_.push_back(Lemma{term, std::move(disjuncts)});
  return true;
}

void Graph::do_learn_short_interpolant_lemmas(int x, int y, const la::DNumber& w,
                                              const std::vector<int>& path_a,
                                              const std::vector<int>& path_b) {
  if (logger_ != nullptr)
    log(loglevel_) << "found short interpolant: x" << x << " -[" << w << "]-> x" << y
                   << endlog;
  const Term_* t = do_make_edge_term(x, y, w);
  for (const std::vector<int>* path : {&path_a, &path_b}) {
    std::vector<const Term_*> disjuncts;
    for (int id : *path) {
      const TheoryLit lit = mapper_->constraint_to_lit(id / 2);
      disjuncts.push_back(mgr_->make_not(lit.sign() ? mgr_->make_not(lit.atom()) : lit.atom()));
    }
    disjuncts.push_back(t);
    const Term_* neg = do_make_not_and_constraints(*path);
    const Term_* term = neg == nullptr ? t : mgr_->make_or(neg, t);
    if (queue_lemma(term, std::move(disjuncts)))
      ++short_lemmas_;
    else
      ++dup_short_lemmas_;
  }
}

void Graph::do_learn_long_interpolant_lemmas(int x, int y, const la::DNumber& w,
                                             const std::vector<int>& path) {
  // A single edge would only imply its own bound. With two or more, the negated path below cannot
  // be null.
  if (path.size() < 2) return;
  if (logger_ != nullptr)
    log(loglevel_) << "found long interpolant: x" << x << " -[" << w << "]-> x" << y
                   << endlog;
  const Term_* t = do_make_edge_term(x, y, w);
  std::vector<const Term_*> disjuncts;
  for (int id : path) {
    const TheoryLit lit = mapper_->constraint_to_lit(id / 2);
    disjuncts.push_back(mgr_->make_not(lit.sign() ? mgr_->make_not(lit.atom()) : lit.atom()));
  }
  disjuncts.push_back(t);
  const Term_* term = mgr_->make_or(do_make_not_and_constraints(path), t);
  if (queue_lemma(term, std::move(disjuncts)))
    ++long_lemmas_;
  else
    ++dup_long_lemmas_;
}

}  // namespace zelk::dl
