// The simple temporal network: difference constraints between time points
// and, kept incrementally, the earliest non-negative schedule satisfying them.
//
// Three choices make it cheap enough for a forward planner that carries one
// network per search state:
// - time points are numbered densely by a separate interpreter (TNInterpreter),
//   so many networks (copies made during search) share one numbering and the
//   network itself stores only 32-bit ids;
// - each point's outgoing constraints form a persistent list of immutable
//   nodes (TNNeighbors) that only grows at its head, so a copy of a network
//   copies the list heads and shares every node;
// - both per-network maps (`distances`, the current time of each point, and
//   `neighbours`, the list head of each point) are flat maps, one sorted
//   vector each: binary-search lookups, and a copy is two vector copies.
//
// Consistency is kept incrementally: a new constraint that the current
// schedule violates by more than the tolerance ε = 1e-4 pushes its target
// later, and the push propagates breadth-first from there. Coming back around
// to the new constraint itself means a negative cycle: the network is then
// inconsistent for good. Differences of at most ε are neither repaired nor
// propagated.
//
// The template serves two instances: exact rationals with (step, flag) keys
// for scheduling partial-order plans, and doubles with (event, instance) keys
// for the forward temporal planner. With rationals ε is the exact value of the
// double 1e-4 (slightly above 1/10000).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "planner/expressions/errors.hpp"
#include "planner/expressions/hash.hpp"

namespace ruvex {

// Raised when the schedule of an inconsistent network is read.
RUVEX_ERROR_CLASS(TemporalNetworkIsUnsat);

// One bound on a difference of two time points; at equal values a strict
// bound is the tighter one.
template <typename V>
struct Bound {
  V value;
  bool strict;
};

// One immutable node of a point's constraint list: the entry (target, bound)
// in the list of point x stands for time(x) - time(target) <= bound.value.
template <typename V>
struct TNNeighbors {
  std::uint32_t target;
  Bound<V> bound;
  std::shared_ptr<const TNNeighbors<V>> next;
};

namespace tn_detail {
inline std::uint64_t address_of(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}
template <typename T>
std::uint64_t address_of(const std::shared_ptr<T>& p) {
  return address_of(static_cast<const void*>(p.get()));
}
}  // namespace tn_detail

// Hash of time-point keys. A pair of an object (raw or shared pointer, compared
// by identity) and an index or flag combines the address with the index;
// other keys use std::hash.
template <typename K>
struct TNKeyHash : std::hash<K> {};

template <typename A, typename B>
struct TNKeyHash<std::pair<A, B>> {
  std::size_t operator()(const std::pair<A, B>& key) const noexcept {
    return static_cast<std::size_t>(
        hash_parts(tn_detail::address_of(key.first), static_cast<std::uint64_t>(key.second)));
  }
};

// The dense numbering of time points shared by every network of one owner.
template <typename K, typename Hash = TNKeyHash<K>>
class TNInterpreter {
 public:
  // The key's id; a key seen for the first time gets the next free id.
  std::uint32_t get_id(const K& key) {
    auto [it, inserted] = ids.try_emplace(key, next_id);
    if (inserted) {
      keys.emplace(next_id, key);
      ++next_id;
    }
    return it->second;
  }

  // The key numbered `id`, or null when no key has that id.
  const K* key_of(std::uint32_t id) const {
    auto it = keys.find(id);
    return it == keys.end() ? nullptr : &it->second;
  }

  std::uint32_t next_id = 0;
  std::unordered_map<K, std::uint32_t, Hash> ids;
  std::unordered_map<std::uint32_t, K> keys;
};

template <typename K, typename V, typename Hash = TNKeyHash<K>>
class TemporalNetwork {
 public:
  using Interpreter = TNInterpreter<K, Hash>;
  using NeighborsPtr = std::shared_ptr<const TNNeighbors<V>>;

  TemporalNetwork() = default;
  // A copy is made to grow by a few points and lists (a search state's
  // successor): both maps get room for them, so the first additions do not
  // move the whole map.
  TemporalNetwork(const TemporalNetwork& other) : consistent(other.consistent) {
    constexpr std::size_t kRoom = 8;
    distances.reserve(other.distances.size() + kRoom);
    for (const auto& entry : other.distances) distances.emplace_hint(distances.end(), entry);
    neighbours.reserve(other.neighbours.size() + kRoom);
    for (const auto& entry : other.neighbours) neighbours.emplace_hint(neighbours.end(), entry);
  }
  TemporalNetwork& operator=(const TemporalNetwork&) = default;
  TemporalNetwork(TemporalNetwork&&) = default;
  TemporalNetwork& operator=(TemporalNetwork&&) = default;

  // The tolerance below which a violated constraint is left alone.
  static const V& epsilon() {
    static const V eps(1e-4);
    return eps;
  }

  // Asserts time(a) - time(b) <= w: a is at most w after b (for negative w, at
  // least -w before it). New keys are numbered a first, then b, and enter the
  // schedule at 0; on an inconsistent network nothing else happens.
  void add_le(Interpreter& interpreter, const K& a, const K& b, const V& w) {
    const std::uint32_t ia = interpreter.get_id(a);
    const std::uint32_t ib = interpreter.get_id(b);
    potential(ia);
    potential(ib);
    if (!consistent) return;
    const Bound<V> bound{w, false};
    if (add_constraint(ia, ib, bound)) consistent = incremental_check(ia, ib, bound);
  }

  // Records the entry (c, bound) in b's list unless b already holds an at
  // least as tight entry for c; tells whether it recorded it.
  bool add_constraint(std::uint32_t b, std::uint32_t c, const Bound<V>& bound) {
    auto it = neighbours.find(b);
    if (it == neighbours.end()) {
      neighbours.emplace(b,
                         std::make_shared<const TNNeighbors<V>>(TNNeighbors<V>{c, bound, nullptr}));
      return true;
    }
    for (const TNNeighbors<V>* n = it->second.get(); n != nullptr; n = n->next.get()) {
      if (n->target != c) continue;
      const Bound<V>& old = n->bound;
      if (old.value < bound.value) return false;
      if (old.value == bound.value && (old.strict == bound.strict || !bound.strict)) return false;
      break;
    }
    it->second = std::make_shared<const TNNeighbors<V>>(TNNeighbors<V>{c, bound, it->second});
    return true;
  }

  // Restores the earliest schedule after the entry (c, bound) was added to b's
  // list; false when the network has become inconsistent. Only the schedule
  // changes, which is why this is a const operation over mutable times.
  bool incremental_check(std::uint32_t b, std::uint32_t c, const Bound<V>& bound) const {
    const V& eps = epsilon();
    potential(b);
    V& dc = potential(c);
    V t = find_potential(b) - bound.value;
    if (!(t - dc > eps)) return true;
    dc = std::move(t);

    // One work queue reused by every check (a check never nests).
    static thread_local std::vector<std::uint32_t> queue;
    queue.clear();
    queue.push_back(c);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t u = queue[head];
      auto it = neighbours.find(u);
      if (it == neighbours.end()) continue;
      for (const TNNeighbors<V>* n = it->second.get(); n != nullptr; n = n->next.get()) {
        V& dv = potential(n->target);
        V tv = find_potential(u) - n->bound.value;
        if (!(tv - dv > eps)) continue;
        if (u == b && n->target == c && n->bound.value == bound.value) return false;
        dv = std::move(tv);
        queue.push_back(n->target);
      }
    }
    return true;
  }

  // The earliest schedule: every point of the network with its time.
  std::unordered_map<K, V, Hash> get_min_makespan_solution(const Interpreter& interpreter) const {
    if (!consistent) throw TemporalNetworkIsUnsat("");
    std::unordered_map<K, V, Hash> result;
    result.reserve(distances.size());
    for (const auto& [id, value] : distances) {
      const K* key = interpreter.key_of(id);
      if (key == nullptr) throw InternalError("");
      result[*key] = value;
    }
    return result;
  }

  // The time of one key in the earliest schedule; a new key is numbered and
  // enters the schedule at 0.
  V& get_min_makespan_solution_value(Interpreter& interpreter, const K& key) const {
    if (!consistent) throw TemporalNetworkIsUnsat("");
    return potential(interpreter.get_id(key));
  }

  // The current time of a point, or null when the point has none.
  const V* distance(std::uint32_t id) const {
    auto it = distances.find(id);
    return it == distances.end() ? nullptr : &it->second;
  }

  // The head of a point's constraint list, or null when it has none.
  const TNNeighbors<V>* constraints_of(std::uint32_t id) const {
    auto it = neighbours.find(id);
    return it == neighbours.end() ? nullptr : it->second.get();
  }

  // The tightest bounds the constraints imply among `points` (ids): entry
  // i * n + j of `bounds` (n = points.size()) is the least sum of values over
  // a chain of constraints from points[i] to points[j], so the tightest upper
  // bound on time(points[i]) - time(points[j]); `joined` holds 0 where no
  // chain exists (the bound is then left at 0). A point the network lacks
  // stands alone. Any extension of the network is consistent exactly when it
  // is over these bounds instead of the whole network, for extensions that
  // constrain no other point of this one.
  //
  // Chains are found by Dijkstra over the values shifted by the current
  // schedule (w + time(y) - time(x) for the entry (y, w) of x, which is at
  // least -ε since the schedule satisfies every constraint within ε); a
  // shifted value below 0 counts as 0, so a bound may exceed the exact one
  // by at most ε per constraint of its chain, which the network itself does
  // not tell apart either. The network must be consistent.
  void project(const std::vector<std::uint32_t>& points, std::vector<V>& bounds,
               std::vector<unsigned char>& joined) const {
    const std::size_t n = points.size();
    bounds.assign(n * n, V(0));
    joined.assign(n * n, 0);
    const std::size_t size = distances.size();
    auto index_of = [&](std::uint32_t id) -> std::size_t {
      auto it = distances.find(id);
      return it == distances.end() ? size : static_cast<std::size_t>(it - distances.begin());
    };
    // The whole graph as compact adjacency, with shifted values.
    struct Arc {
      std::uint32_t to;
      V w;
    };
    std::vector<std::uint32_t> first(size + 1, 0);
    std::vector<Arc> arcs;
    {
      std::size_t i = 0;
      for (const auto& [id, time] : distances) {
        first[i] = static_cast<std::uint32_t>(arcs.size());
        for (const TNNeighbors<V>* a = constraints_of(id); a != nullptr; a = a->next.get()) {
          const std::size_t j = index_of(a->target);
          if (j == size) continue;
          V w = a->bound.value + (distances.begin() + j)->second - time;
          if (w < V(0)) w = V(0);
          arcs.push_back(Arc{static_cast<std::uint32_t>(j), std::move(w)});
        }
        ++i;
      }
      first[size] = static_cast<std::uint32_t>(arcs.size());
    }
    // Where each wanted point lies among the network's points, and back.
    std::vector<std::size_t> where(n);
    std::vector<std::uint32_t> wanted_at(size, 0);
    std::size_t present = 0;
    for (std::size_t k = 0; k < n; ++k) {
      where[k] = index_of(points[k]);
      if (where[k] != size) {
        ++wanted_at[where[k]];
        ++present;
      }
    }
    std::vector<V> dist(size);
    std::vector<unsigned char> seen(size), done(size);
    using Item = std::pair<V, std::uint32_t>;
    auto later = [](const Item& x, const Item& y) { return y.first < x.first; };
    std::vector<Item> heap;
    for (std::size_t k = 0; k < n; ++k) {
      if (where[k] == size) {
        // A lone point reaches only itself.
        joined[k * n + k] = 1;
        continue;
      }
      std::fill(seen.begin(), seen.end(), 0);
      std::fill(done.begin(), done.end(), 0);
      const std::size_t s = where[k];
      dist[s] = V(0);
      seen[s] = 1;
      heap.clear();
      heap.emplace_back(V(0), static_cast<std::uint32_t>(s));
      // A search stops once every wanted point is settled (a point wanted
      // twice counts twice).
      std::size_t left = present;
      while (!heap.empty() && left > 0) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const std::uint32_t u = heap.back().second;
        heap.pop_back();
        if (done[u]) continue;
        done[u] = 1;
        left -= wanted_at[u];
        for (std::uint32_t a = first[u]; a < first[u + 1]; ++a) {
          const Arc& arc = arcs[a];
          V d = dist[u] + arc.w;
          if (seen[arc.to] && !(d < dist[arc.to])) continue;
          seen[arc.to] = 1;
          dist[arc.to] = d;
          heap.emplace_back(std::move(d), arc.to);
          std::push_heap(heap.begin(), heap.end(), later);
        }
      }
      const V& from = (distances.begin() + s)->second;
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t t = where[j];
        if (t == size || !done[t]) continue;
        joined[k * n + j] = 1;
        bounds[k * n + j] = dist[t] + from - (distances.begin() + t)->second;
      }
    }
  }

  std::size_t num_points() const { return distances.size(); }
  // Every point with its current time, by increasing id.
  const boost::container::flat_map<std::uint32_t, V>& times() const { return distances; }

  // Once false, never true again.
  bool consistent = true;

 private:
  // The time of a point, created at 0 when absent. The reference stays valid
  // until the next point is created.
  V& potential(std::uint32_t id) const { return distances.try_emplace(id, V(0)).first->second; }
  const V& find_potential(std::uint32_t id) const { return distances.find(id)->second; }

  mutable boost::container::flat_map<std::uint32_t, V> distances;
  boost::container::flat_map<std::uint32_t, NeighborsPtr> neighbours;
};

}  // namespace ruvex
