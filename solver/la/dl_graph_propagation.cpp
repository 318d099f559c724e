// Theory propagation of the difference-logic graph: constraints implied by a
// path of admitted edges through a newly admitted one.
//
// For a new edge e = u -> v that holds with equality under the current
// values (an edge with slack starts nothing) two searches run: forwards from
// u and backwards from v, each over the admitted edges (e among them). They
// run on reduced costs: with the current values as potentials every
// admitted edge costs value(src) + weight - value(dst) >= 0, so Dijkstra's
// order holds and a node's distance is final when it leaves the heap. A node
// is relevant when its shortest path from u (to v) takes e; on equal
// distances the path without e wins, since what it implies was implied
// before e came. Each search stops once no relevant node is left to settle,
// so it stays within the part of the graph that e changed, and in any case
// after a fixed number of nodes, or of nodes that are not relevant. A told,
// inactive edge a -> b, a relevant backwards and b forwards, is implied when
// the path a ~> u -> v ~> b weighs no more than it.
#include <algorithm>
#include <cstdint>

#include "solver/la/dl_graph.hpp"

namespace zelk::dl {

namespace {

// Nodes settled per search and admitted edge: a search normally ends much
// earlier, when no relevant node is left; the bound keeps one edge of a very
// large graph from costing more than the check.
constexpr unsigned kSearchLimit = 256;

// Nodes settled off the new edge's paths before a search gives up. Around a
// busy node many paths as short as those through the new edge must be ruled
// out; past this bound the few implications left are not worth the search
// (on job shops a bound of 16 costs a few more conflicts and halves the
// time per conflict against no bound).
constexpr unsigned kIdleLimit = 16;

// Bounds far below the 64-bit range, so that sums along any path stay exact.
constexpr std::int64_t kSmall = std::int64_t{1} << 40;

bool small_int(const QNumber& q, std::int64_t* out) {
  if (!q.is_small() || q.small_den() != 1) return false;
  const std::int64_t n = q.small_num();
  if (n <= -kSmall || n >= kSmall) return false;
  *out = n;
  return true;
}

template <typename D>
bool dist_less(const D& a, const D& b) {
  return a.r < b.r || (a.r == b.r && a.k < b.k);
}

}  // namespace

void Graph::note_weight(int id) {
  const auto i = static_cast<std::size_t>(id);
  if (i >= weight_int_.size()) weight_int_.resize(std::max(2 * weight_int_.size(), i + 1));
  const la::DNumber& w = edges_.get(id).weight;
  Small& s = weight_int_[i];
  s.ok = small_int(w.rational(), &s.r) && small_int(w.delta(), &s.k);
}

void Graph::note_value(int v) {
  const auto i = static_cast<std::size_t>(v);
  if (i >= value_int_.size()) value_int_.resize(std::max(2 * value_int_.size(), i + 1));
  const la::DNumber& x = saved_beta_.get(v);
  Small& s = value_int_[i];
  s.ok = small_int(x.rational(), &s.r) && small_int(x.delta(), &s.k);
}

// value(src) + weight - value(dst) of edge id, false when a part of it is
// not a small integer.
bool Graph::reduced_cost(int id, const Edge& e, Dist* out) const {
  const Small& a = value_int_[static_cast<std::size_t>(e.src)];
  const Small& w = weight_int_[static_cast<std::size_t>(id)];
  const Small& b = value_int_[static_cast<std::size_t>(e.dst)];
  if (!(a.ok && w.ok && b.ok)) return false;
  out->r = a.r + w.r - b.r;
  out->k = a.k + w.k - b.k;
  return true;
}

void Graph::add_arcs(int id) {
  const Edge& e = edges_.get(id);
  const Small& w = weight_int_[static_cast<std::size_t>(id)];
  nodes_.get(e.src).out_arcs.push_back(Arc{id, e.dst, w.r, w.k, w.ok});
  nodes_.get(e.dst).in_arcs.push_back(Arc{id, e.src, w.r, w.k, w.ok});
}

void Graph::drop_arc(std::vector<Arc>& arcs, int id) {
  // Edges leave in the reverse order of admission: the arc is found at or
  // near the back.
  for (std::size_t i = arcs.size(); i-- > 0;) {
    if (arcs[i].id == id) {
      arcs.erase(arcs.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void Graph::set_deducible(int c, bool on) {
  if (c < 0) return;
  const auto i = static_cast<std::size_t>(c);
  if (i >= deducible_.size()) deducible_.resize(std::max(2 * deducible_.size(), i + 1), 0);
  deducible_[i] = on ? 1 : 0;
}

int Graph::next_implied() {
  const Implied& entry = implied_[implied_head_++];
  const int c = entry.c;
  const auto i = static_cast<std::size_t>(c);
  if (i >= reported_.size()) {
    reported_.resize(std::max(2 * reported_.size(), i + 1), 0);
    redundant_.resize(reported_.size(), 0);
  }
  reported_[i] = 1;
  redundant_[i] = entry.exact ? 1 : 0;
  marked_.push_back(c);
  return c;
}

bool Graph::take_redundant(int c) {
  const auto i = static_cast<std::size_t>(c);
  if (c < 0 || i >= redundant_.size() || redundant_[i] == 0) return false;
  redundant_[i] = 0;
  reported_[i] = 0;
  return true;
}

void Graph::clear_implied() {
  // The marks of handed-out constraints go as well: their reasons may have
  // lost an edge.
  for (const int c : marked_) {
    reported_[static_cast<std::size_t>(c)] = 0;
    redundant_[static_cast<std::size_t>(c)] = 0;
  }
  marked_.clear();
  if (implied_.empty()) return;
  implied_.clear();
  implied_reasons_.clear();
  implied_head_ = 0;
  if (++round_ == 0) {
    std::fill(queued_.begin(), queued_.end(), 0u);
    round_ = 1;
  }
}

bool Graph::implied_reason(int c, std::vector<int>* out) const {
  // The constraint asked for is nearly always the one reported last.
  for (std::size_t i = implied_head_; i-- > 0;) {
    if (implied_[i].c != c) continue;
    const std::size_t end =
        i + 1 < implied_.size() ? implied_[i + 1].start : implied_reasons_.size();
    out->assign(implied_reasons_.begin() + static_cast<std::ptrdiff_t>(implied_[i].start),
                implied_reasons_.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
  }
  return false;
}

bool Graph::search_from(int start, bool forward, int through, Search& s) {
  if (++s.epoch == 0) {
    std::fill(s.stamp.begin(), s.stamp.end(), 0u);
    std::fill(s.settled.begin(), s.settled.end(), 0u);
    s.epoch = 1;
  }
  s.visited.clear();
  heap_.clear();
  // Every end of an edge has a noted value, so the value table's size
  // bounds the variables met.
  if (s.stamp.size() < value_int_.size()) {
    const std::size_t n = value_int_.size();
    s.dist.resize(n);
    s.pred.resize(n, -1);
    s.stamp.resize(n, 0u);
    s.settled.resize(n, 0u);
    s.relevant.resize(n, 0);
  }
  // A min-heap by distance; entries left behind by a shorter path are
  // skipped when they surface.
  auto later = [](const std::pair<Dist, int>& a, const std::pair<Dist, int>& b) {
    return dist_less(b.first, a.first);
  };
  const auto root = static_cast<std::size_t>(start);
  s.stamp[root] = s.epoch;
  s.dist[root] = Dist{};
  s.pred[root] = -1;
  s.relevant[root] = 0;
  heap_.emplace_back(Dist{}, start);
  unsigned settled = 0;
  unsigned open = 0;  // relevant nodes reached and not settled
  unsigned idle = 0;  // nodes settled that are not relevant
  Dist nd;
  while (!heap_.empty() && settled < kSearchLimit) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const int z = heap_.back().second;
    heap_.pop_back();
    const auto zi = static_cast<std::size_t>(z);
    if (s.settled[zi] == s.epoch) continue;
    s.settled[zi] = s.epoch;
    if (s.relevant[zi] != 0) {
      --open;
      s.visited.push_back(z);
    } else if (++idle > kIdleLimit) {
      break;
    }
    // The last node settled is not expanded: nothing reached from it
    // would be settled.
    if (++settled == kSearchLimit) break;
    const Small& pz = value_int_[zi];
    if (!pz.ok) return false;
    const Node& node = nodes_.get(z);
    for (const Arc& arc : forward ? node.out_arcs : node.in_arcs) {
      const auto yi = static_cast<std::size_t>(arc.other);
      if (s.settled[yi] == s.epoch) continue;
      const Small& py = value_int_[yi];
      if (!(arc.small && py.ok)) return false;
      // Reduced cost value(src) + weight - value(dst), src and dst by the
      // direction of the search.
      nd.r = s.dist[zi].r + (forward ? pz.r + arc.r - py.r : py.r + arc.r - pz.r);
      nd.k = s.dist[zi].k + (forward ? pz.k + arc.k - py.k : py.k + arc.k - pz.k);
      const char rel = zi == root ? (arc.id == through ? 1 : 0) : s.relevant[zi];
      if (s.stamp[yi] == s.epoch) {
        if (dist_less(s.dist[yi], nd)) continue;
        if (!dist_less(nd, s.dist[yi])) {
          // As short as the path known: the path without e wins.
          if (rel == 0 && s.relevant[yi] != 0) {
            s.relevant[yi] = 0;
            s.pred[yi] = arc.id;
            --open;
          }
          continue;
        }
        open -= s.relevant[yi];
      }
      s.stamp[yi] = s.epoch;
      s.dist[yi] = nd;
      s.pred[yi] = arc.id;
      s.relevant[yi] = rel;
      open += rel;
      heap_.emplace_back(nd, arc.other);
      std::push_heap(heap_.begin(), heap_.end(), later);
    }
    if (open == 0) break;
  }
  return true;
}

void Graph::propagate_from(int id) {
  const auto ri = static_cast<std::size_t>(id / 2);
  if (ri < reported_.size() && reported_[ri] != 0) {
    reported_[ri] = 0;
    return;
  }
  const Edge& e = edges_.get(id);
  const int u = e.src;
  const int v = e.dst;
  Dist base;  // reduced cost of the new edge
  // Only an edge that holds with equality under the current values starts
  // searches: one with slack seldom shortens a path that matters, and on job
  // shops skipping those saves a third of the time for a few more conflicts.
  if (u == v || !reduced_cost(id, e, &base) || base.r != 0 || base.k != 0) return;
  if (!search_from(u, true, id, fwd_) || !search_from(v, false, id, bwd_)) return;
  Dist cost, path;
  for (const int a : bwd_.visited) {
    for (const int cid : nodes_.get(a).notified) {
      // Second edges belong to equalities and disequalities, which are
      // implied by neither edge alone.
      if ((cid & 1) != 0 || has_edge(cid + 1)) continue;
      const int c = cid / 2;
      const auto ci = static_cast<std::size_t>(c);
      if (ci >= deducible_.size() || deducible_[ci] == 0) continue;
      if (ci < queued_.size() && queued_[ci] == round_) continue;
      const Edge& ce = edges_.get(cid);
      const auto bi = static_cast<std::size_t>(ce.dst);
      if (bi >= fwd_.settled.size() || fwd_.settled[bi] != fwd_.epoch ||
          fwd_.relevant[bi] == 0)
        continue;
      if (!reduced_cost(cid, ce, &cost)) continue;
      const Dist& da = bwd_.dist[static_cast<std::size_t>(a)];
      const Dist& db = fwd_.dist[bi];
      // a ~> u -> v and u -> v ~> b share the new edge.
      path.r = da.r + db.r - base.r;
      path.k = da.k + db.k - base.k;
      if (dist_less(cost, path)) continue;
      // Implied: the reason is the path a ~> u -> v ~> b.
      if (ci >= queued_.size()) queued_.resize(std::max(2 * queued_.size(), ci + 1), 0u);
      queued_[ci] = round_;
      // With no infinitesimal on the way the path's sum bounds the edge
      // for every value of it.
      const std::size_t start = implied_reasons_.size();
      bool exact = weight_int_[static_cast<std::size_t>(cid)].k == 0;
      for (int z = a; bwd_.pred[static_cast<std::size_t>(z)] != -1;) {
        const int p = bwd_.pred[static_cast<std::size_t>(z)];
        implied_reasons_.push_back(p / 2);
        exact = exact && weight_int_[static_cast<std::size_t>(p)].k == 0;
        z = edges_.get(p).dst;
      }
      const std::size_t tail = implied_reasons_.size();
      for (int z = ce.dst; fwd_.pred[static_cast<std::size_t>(z)] != -1;) {
        const int p = fwd_.pred[static_cast<std::size_t>(z)];
        implied_reasons_.push_back(p / 2);
        exact = exact && weight_int_[static_cast<std::size_t>(p)].k == 0;
        z = edges_.get(p).src;
      }
      implied_.push_back(Implied{c, start, exact});
      std::reverse(implied_reasons_.begin() + static_cast<std::ptrdiff_t>(tail),
                   implied_reasons_.end());
      // The two halves may meet, and an equality's two edges share their
      // constraint: each constraint once.
      auto first = implied_reasons_.begin() + static_cast<std::ptrdiff_t>(start);
      for (auto it = first; it != implied_reasons_.end();) {
        if (std::find(first, it, *it) != it) {
          it = implied_reasons_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
}

}  // namespace zelk::dl
