// The simple temporal network: difference constraints between time points
// and, kept incrementally, the earliest non-negative schedule satisfying them.
//
// Three choices make it cheap enough for a forward planner that carries one
// network per search state:
// - time points are numbered densely by a separate interpreter (TNInterpreter),
//   so many networks (copies made during search) share one numbering and the
//   network itself stores only 32-bit ids;
// - inside a network a point lives at its index, the order in which the
//   network (or the network it was copied from) met it: a copy keeps every
//   index and only appends, so constraints name their targets by index and
//   propagation reads plain arrays, never a map;
// - each point's outgoing constraints form a persistent list of immutable,
//   reference-counted nodes that only grows at its head, so a copy of a
//   network copies its point arrays (time and list head per point, the ids
//   by index and the sorted id -> index table) and shares every node. Nodes come from a pool
//   that all copies of one network share and go back to it when the last
//   list that holds them lets go, so a search that copies networks at every
//   step allocates almost nothing. A network and its copies are used from one
//   thread at a time (the counts are plain integers).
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

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/foundation/errors.hpp"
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
// in the list of point x stands for time(x) - time(target) <= bound().value.
// `target` is the target's id, `to` its index in the networks that hold the
// node (the same in all of them); `born` is the number of points the network
// had when the node was made, so the node names only points below it, and
// so do all nodes after it in the list (lists grow at the head). The bound
// is kept as its value and a flag beside the counts, which makes a node of
// doubles four words instead of five (a long search keeps millions).
template <typename V>
struct TNNeighbors {
  std::uint32_t target;
  std::uint32_t to;
  std::uint32_t born : 31;
  std::uint32_t strict : 1;
  // Lists and networks holding this node.
  mutable std::uint32_t refs;
  V value;
  const TNNeighbors* next;

  Bound<V> bound() const { return Bound<V>{value, strict != 0}; }
};

// The nodes of one family of networks: fixed-size chunks and a free list.
template <typename V>
class TNNodePool {
 public:
  using Node = TNNeighbors<V>;
  TNNodePool() = default;
  TNNodePool(const TNNodePool&) = delete;
  TNNodePool& operator=(const TNNodePool&) = delete;
  ~TNNodePool() {
    for (Slot* chunk : chunks_) ::operator delete(chunk, std::align_val_t(alignof(Slot)));
  }

  // A node holding one reference (its list's), whose next holds one more.
  const Node* make(std::uint32_t target, std::uint32_t to, std::uint32_t born,
                   const Bound<V>& bound, const Node* next) {
    if (free_ == nullptr) grow();
    Slot* slot = free_;
    free_ = slot->next_free;
    if (next != nullptr) ++next->refs;
    return ::new (static_cast<void*>(slot->bytes))
        Node{target, to, born, bound.strict ? 1u : 0u, 1, bound.value, next};
  }

  // The family is dying whole: from now on its networks leave their lists'
  // counts as they are when they die or are overwritten, and every node goes
  // with the chunks when the pool itself dies. Counts left too high only keep
  // nodes longer, never free one early. Nodes whose values own memory must be
  // destroyed one by one, so for them nothing changes.
  void lapse() {
    if constexpr (std::is_trivially_destructible_v<Node>) lapsed_ = true;
  }
  bool lapsed() const { return lapsed_; }

  // Drops one reference to `node`; nodes left unreferenced go back to the
  // pool, along the list, without recursion.
  void release(const Node* node) {
    while (node != nullptr && --node->refs == 0) {
      const Node* next = node->next;
      node->~Node();
      Slot* slot = reinterpret_cast<Slot*>(const_cast<Node*>(node));
      slot->next_free = free_;
      free_ = slot;
      node = next;
    }
  }

 private:
  union Slot {
    Slot* next_free;
    alignas(Node) unsigned char bytes[sizeof(Node)];
  };
  static constexpr std::size_t kChunk = 1024;

  void grow() {
    Slot* chunk =
        static_cast<Slot*>(::operator new(kChunk * sizeof(Slot), std::align_val_t(alignof(Slot))));
    chunks_.push_back(chunk);
    for (std::size_t i = kChunk; i-- > 0;) {
      chunk[i].next_free = free_;
      free_ = &chunk[i];
    }
  }

  std::vector<Slot*> chunks_;
  Slot* free_ = nullptr;
  bool lapsed_ = false;

 public:
  // Where each point id was found last in a network of the family, by id
  // (kNoHint where never): copies keep every index, so a point mostly lies
  // at the same index in every network that has it.
  static constexpr std::uint32_t kNoHint = 0xffffffffu;
  std::uint32_t hint(std::uint32_t id) const { return id < hints_.size() ? hints_[id] : kNoHint; }
  void set_hint(std::uint32_t id, std::uint32_t index) {
    if (id >= hints_.size())
      hints_.resize(std::max<std::size_t>(2 * hints_.size(), id + 1), kNoHint);
    hints_[id] = index;
  }

 private:
  std::vector<std::uint32_t> hints_;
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
// Keys are found through an open-addressing table of ids (linear probing,
// at most half full), the keys themselves stored once, by id.
template <typename K, typename Hash = TNKeyHash<K>>
class TNInterpreter {
 public:
  static constexpr std::uint32_t kNoId = 0xffffffffu;

  // The key's id; a key seen for the first time gets the next free id.
  std::uint32_t get_id(const K& key) {
    if (2 * (keys.size() + 1) > slots_.size()) grow();
    for (std::size_t i = first_slot(key);; i = (i + 1) & (slots_.size() - 1)) {
      const std::uint32_t s = slots_[i];
      if (s == 0) {
        slots_[i] = next_id + 1;
        keys.push_back(key);
        return next_id++;
      }
      if (keys[s - 1] == key) return s - 1;
    }
  }

  // The key's id, or kNoId for a key never numbered.
  std::uint32_t find(const K& key) const {
    if (slots_.empty()) return kNoId;
    for (std::size_t i = first_slot(key);; i = (i + 1) & (slots_.size() - 1)) {
      const std::uint32_t s = slots_[i];
      if (s == 0) return kNoId;
      if (keys[s - 1] == key) return s - 1;
    }
  }

  // The key numbered `id`, or null when no key has that id. The pointer is
  // valid until the next key is numbered (the keys lie in one vector).
  const K* key_of(std::uint32_t id) const { return id < keys.size() ? &keys[id] : nullptr; }

  std::uint32_t next_id = 0;
  // By id.
  std::vector<K> keys;

 private:
  std::size_t first_slot(const K& key) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(Hash()(key)) * kHashMultiplier) >>
                                    shift_);
  }
  void grow() {
    const std::size_t size = slots_.empty() ? 64 : 2 * slots_.size();
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    slots_.assign(size, 0);
    for (std::uint32_t id = 0; id < keys.size(); ++id) {
      std::size_t i = first_slot(keys[id]);
      while (slots_[i] != 0) i = (i + 1) & (size - 1);
      slots_[i] = id + 1;
    }
  }

  // id + 1 per slot, 0 where empty.
  std::vector<std::uint32_t> slots_;
  unsigned shift_ = 64;
};

template <typename K, typename V, typename Hash = TNKeyHash<K>>
class TemporalNetwork {
 public:
  using Interpreter = TNInterpreter<K, Hash>;
  using Node = TNNeighbors<V>;
  using Pool = TNNodePool<V>;

  // Every point with its time, by increasing id.
  class TimesView {
   public:
    class const_iterator {
     public:
      const_iterator(const TemporalNetwork* tn, std::size_t i) : tn_(tn), i_(i) {}
      std::pair<std::uint32_t, const V&> operator*() const {
        const auto& [id, index] = tn_->table()[i_];
        return {id, tn_->points_[index].time};
      }
      const_iterator& operator++() {
        ++i_;
        return *this;
      }
      bool operator==(const const_iterator& o) const { return i_ == o.i_; }

     private:
      const TemporalNetwork* tn_;
      std::size_t i_;
    };
    explicit TimesView(const TemporalNetwork* tn) : tn_(tn) {}
    const_iterator begin() const { return const_iterator(tn_, 0); }
    const_iterator end() const { return const_iterator(tn_, tn_->points_.size()); }
    std::size_t size() const { return tn_->points_.size(); }

   private:
    const TemporalNetwork* tn_;
  };

  TemporalNetwork() = default;
  // A copy is made to grow by a few points (a search state's successor): the
  // point arrays get room for them, so the first additions do not move them.
  TemporalNetwork(const TemporalNetwork& other)
      : consistent(other.consistent), id_end_(other.id_end_), pool_(other.pool_) {
    points_.reserve(other.points_.size() + kRoom);
    points_ = other.points_;
    ids_.reserve(other.ids_.size() + kRoom);
    ids_ = other.ids_;
    if (other.has_table()) {
      index_.reserve(other.points_.size() + kRoom);
      index_ = other.index_;
    }
    recent_[0] = other.recent_[0];
    recent_[1] = other.recent_[1];
    hold_heads();
  }
  TemporalNetwork& operator=(const TemporalNetwork& other) {
    if (this == &other) return *this;
    release_heads();
    version_ = 0;
    consistent = other.consistent;
    id_end_ = other.id_end_;
    pool_ = other.pool_;
    points_ = other.points_;
    ids_ = other.ids_;
    if (other.has_table())
      index_ = other.index_;
    else
      index_.clear();
    recent_[0] = other.recent_[0];
    recent_[1] = other.recent_[1];
    hold_heads();
    return *this;
  }
  TemporalNetwork(TemporalNetwork&& other) noexcept
      : consistent(other.consistent),
        id_end_(other.id_end_),
        pool_(std::move(other.pool_)),
        points_(std::move(other.points_)),
        ids_(std::move(other.ids_)),
        index_(std::move(other.index_)) {
    recent_[0] = other.recent_[0];
    recent_[1] = other.recent_[1];
    other.points_.clear();
    other.ids_.clear();
    other.index_.clear();
    other.id_end_ = 0;
    other.forget_recent();
    other.version_ = 0;
  }
  TemporalNetwork& operator=(TemporalNetwork&& other) noexcept {
    if (this == &other) return *this;
    release_heads();
    version_ = 0;
    other.version_ = 0;
    consistent = other.consistent;
    id_end_ = other.id_end_;
    pool_ = std::move(other.pool_);
    points_ = std::move(other.points_);
    ids_ = std::move(other.ids_);
    index_ = std::move(other.index_);
    recent_[0] = other.recent_[0];
    recent_[1] = other.recent_[1];
    other.points_.clear();
    other.ids_.clear();
    other.index_.clear();
    other.id_end_ = 0;
    other.forget_recent();
    return *this;
  }
  ~TemporalNetwork() { release_heads(); }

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
    add_le_ids(ia, ib, w);
  }
  // The same for keys numbered already: ia and ib are their ids.
  void add_le_ids(std::uint32_t ia, std::uint32_t ib, const V& w) {
    version_ = 0;
    const std::uint32_t xa = point(ia);
    const std::uint32_t xb = point(ib);
    if (!consistent) return;
    const Bound<V> bound{w, false};
    if (record(xa, xb, bound)) consistent = propagate(xa, xb, bound, nullptr, nullptr);
  }

  // Whether adding time(a) - time(b) <= w would leave the consistent network
  // consistent: the same answer as add_le on a copy, without the copy. Keys
  // the network lacks are added to it first (at 0, as add_le would).
  bool admits(Interpreter& interpreter, const K& a, const K& b, const V& w) const {
    const std::uint32_t ia = interpreter.get_id(a);
    const std::uint32_t ib = interpreter.get_id(b);
    return admits_ids(ia, ib, w);
  }
  bool admits_ids(std::uint32_t ia, std::uint32_t ib, const V& w) const {
    const std::uint32_t xa = point(ia);
    const std::uint32_t xb = point(ib);
    if (!consistent) return false;
    const Bound<V> bound{w, false};
    if (!would_record(xa, xb, bound)) return true;
    const Node probe{index_id(xb), xb, static_cast<std::uint32_t>(points_.size()), 0, 0,
                     bound.value,  points_[xa].head};
    std::vector<std::pair<std::uint32_t, V>>& undo = undo_log();
    undo.clear();
    const bool ok = propagate(xa, xb, bound, &probe, &undo);
    for (std::size_t i = undo.size(); i-- > 0;)
      points_[undo[i].first].time = std::move(undo[i].second);
    return ok;
  }

  // Records the entry (c, bound) in b's list (ids; points the network lacks
  // are added at 0) unless b already holds an at least as tight entry for c;
  // tells whether it recorded it. The schedule is not updated.
  bool add_constraint(std::uint32_t b, std::uint32_t c, const Bound<V>& bound) {
    version_ = 0;
    const std::uint32_t xb = point(b);
    return record(xb, point(c), bound);
  }

  // The earliest schedule: every point of the network with its time.
  std::unordered_map<K, V, Hash> get_min_makespan_solution(const Interpreter& interpreter) const {
    if (!consistent) throw TemporalNetworkIsUnsat("");
    std::unordered_map<K, V, Hash> result;
    result.reserve(points_.size());
    for (const auto& [id, index] : table()) {
      const K* key = interpreter.key_of(id);
      if (key == nullptr) throw InternalError("");
      result[*key] = points_[index].time;
    }
    return result;
  }

  // The time of one key in the earliest schedule; a new key is numbered and
  // enters the schedule at 0.
  V& get_min_makespan_solution_value(Interpreter& interpreter, const K& key) const {
    if (!consistent) throw TemporalNetworkIsUnsat("");
    // The caller may write the time.
    version_ = 0;
    return points_[point(interpreter.get_id(key))].time;
  }

  // The current time of a point, or null when the point has none.
  const V* distance(std::uint32_t id) const {
    const std::uint32_t x = find(id);
    return x == kNone ? nullptr : &points_[x].time;
  }

  // The head of a point's constraint list, or null when it has none.
  const Node* constraints_of(std::uint32_t id) const {
    const std::uint32_t x = find(id);
    return x == kNone ? nullptr : points_[x].head;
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
    const std::size_t size = points_.size();
    ProjectScratch& sc = project_scratch();
    // The whole graph as compact adjacency, with shifted values.
    sc.first.resize(size + 1);
    sc.arcs.clear();
    sc.entered.assign(size, 0);
    for (std::size_t u = 0; u < size; ++u) {
      sc.first[u] = static_cast<std::uint32_t>(sc.arcs.size());
      const V& tu = points_[u].time;
      for (const Node* a = points_[u].head; a != nullptr; a = a->next) {
        sc.entered[a->to] = 1;
        V w = a->value + points_[a->to].time - tu;
        if (w < V(0)) w = V(0);
        sc.arcs.push_back(Arc{a->to, std::move(w)});
      }
    }
    sc.first[size] = static_cast<std::uint32_t>(sc.arcs.size());
    // Where each wanted point lies among the network's points.
    sc.where.resize(n);
    sc.wanted_at.assign(size, 0);
    // A search stops once it has settled every wanted point it can reach;
    // one that no constraint enters is reached from itself only.
    std::size_t reachable = 0;
    for (std::size_t k = 0; k < n; ++k) {
      sc.where[k] = find(points[k]);
      if (sc.where[k] != kNone) {
        ++sc.wanted_at[sc.where[k]];
        if (sc.entered[sc.where[k]]) ++reachable;
      }
    }
    sc.dist.resize(size);
    // Per search, a point is seen (or done) when its stamp is the search's.
    sc.seen.assign(size, 0);
    sc.done.assign(size, 0);
    // Points joined both ways by chains of shifted value 0 reach every
    // point at the same least sums (a chain from one runs at 0 to the
    // other, and 0 plus a sum is that sum), so one search serves them all.
    zero_components(size, sc);
    // The row of bounds found from a component (a search's result over the
    // wanted points), by the component: kNone where none is kept.
    sc.row_at.assign(size, kNone);
    sc.row_dist.clear();
    sc.row_done.clear();
    std::uint32_t stamp = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t s = sc.where[k];
      if (s == kNone) {
        // A lone point reaches only itself.
        joined[k * n + k] = 1;
        continue;
      }
      // A point whose one constraint pins it to another point u with a
      // shifted value of 0 (a pending instance and its anchor) reaches
      // every other point exactly as u does: each of its chains is that
      // arc, which adds 0, and one of u's. u's search serves all such
      // points.
      std::uint32_t from = s;
      if (const Node* h = points_[s].head; h != nullptr && h->next == nullptr && h->to != s) {
        const V w = h->value + points_[h->to].time - points_[s].time;
        if (!(w > V(0))) from = h->to;
      }
      std::uint32_t row = sc.row_at[sc.comp[from]];
      if (row == kNone) {
        // Points of a component with more than one are all entered.
        search(from, reachable + (sc.entered[from] ? 0 : sc.wanted_at[from]), ++stamp, sc);
        row = static_cast<std::uint32_t>(sc.row_dist.size() / std::max<std::size_t>(n, 1));
        sc.row_at[sc.comp[from]] = row;
        for (std::size_t j = 0; j < n; ++j) {
          const std::uint32_t t = sc.where[j];
          const bool reached = t != kNone && sc.done[t] == stamp;
          sc.row_done.push_back(reached ? 1 : 0);
          sc.row_dist.push_back(reached ? sc.dist[t] : V(0));
        }
      }
      const V& time = points_[s].time;
      const V* dist = sc.row_dist.data() + static_cast<std::size_t>(row) * n;
      const unsigned char* done = sc.row_done.data() + static_cast<std::size_t>(row) * n;
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t t = sc.where[j];
        if (t == s) {
          joined[k * n + j] = 1;
          bounds[k * n + j] = V(0) + time - points_[t].time;
          continue;
        }
        if (!done[j]) continue;
        joined[k * n + j] = 1;
        bounds[k * n + j] = dist[j] + time - points_[t].time;
      }
    }
  }

  std::size_t num_points() const { return points_.size(); }

  // Gives back the memory of the id -> index table, which a network that
  // only waits to be copied does not need: the table is a sorted view of
  // the point array, made again from it when next used (by this network or
  // while copying it).
  void release_id_table() { std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(index_); }

  // This network and every network sharing its nodes (its copies, the
  // networks it was copied from and their copies) are about to die together,
  // as a search's states do when it ends: from now on none of them walks its
  // lists to release them when it dies, which costs one scattered count per
  // point and network; the nodes are freed with their pool, when the last of
  // these networks dies. The networks stay fully usable meanwhile (nodes they
  // let go are just not reused).
  void let_family_lapse() const {
    if (pool_) pool_->lapse();
  }

  // A number that no other content of this or any other network ever had:
  // it changes with every change of the network (its copies get their own),
  // so a result computed from a network may be kept under it. An answer
  // about a consistent network, such as whether a sequence of additions to
  // a copy of it stays consistent, depends only on the schedule and the
  // lists, by index; the version stands for both.
  std::uint64_t version() const {
    if (version_ == 0) {
      static std::atomic<std::uint64_t> next{1};
      version_ = next.fetch_add(1, std::memory_order_relaxed);
    }
    return version_;
  }
  // Calls f(id, time) for every point, in the order the network met them.
  template <typename F>
  void for_each_point(F&& f) const {
    for (std::size_t x = 0; x < points_.size(); ++x) f(ids_[x], points_[x].time);
  }
  // Every point with its current time, by increasing id.
  TimesView times() const { return TimesView(this); }

  // Once false, never true again.
  bool consistent = true;

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  // The room a copy's arrays (and a table made again) get for new points.
  static constexpr std::size_t kRoom = 8;

  struct Point {
    V time;
    const Node* head;
  };

  // Every point has its entry in the id table, so a table shorter than the
  // point array is one released. A copy of a network without its table
  // goes without one too: most copies find every point they ask for
  // through the recent points and the family's hints, and a point newer
  // than all the network's own needs no table either.
  bool has_table() const { return index_.size() == points_.size(); }
  // The id table, made again first if it was released.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& table() const {
    if (!has_table()) fill_table(ids_, index_);
    return index_;
  }
  static void fill_table(const std::vector<std::uint32_t>& ids,
                         std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
    out.clear();
    out.reserve(ids.size() + kRoom);
    for (std::uint32_t x = 0; x < ids.size(); ++x) out.emplace_back(ids[x], x);
    std::sort(out.begin(), out.end());
  }

  // Where `id` lies or would lie in the sorted id table (its lower bound),
  // by a binary search without branches on the data.
  std::size_t locate(std::uint32_t id) const {
    table();
    const std::pair<std::uint32_t, std::uint32_t>* base = index_.data();
    std::size_t n = index_.size();
    if (n == 0) return 0;
    while (n > 1) {
      const std::size_t half = n / 2;
      base = base[half - 1].first < id ? base + half : base;
      n -= half;
    }
    return static_cast<std::size_t>(base - index_.data()) + (base->first < id ? 1 : 0);
  }

  // The index of a point, or kNone; the table is read (and made again)
  // only when neither the family's hint nor the id bound answers.
  std::uint32_t find(std::uint32_t id) const {
    if (pool_) {
      const std::uint32_t h = pool_->hint(id);
      if (h < ids_.size() && ids_[h] == id) return h;
    }
    if (id >= id_end_) return kNone;
    const std::size_t at = locate(id);
    return at < index_.size() && index_[at].first == id ? index_[at].second : kNone;
  }

  std::uint32_t index_id(std::uint32_t x) const { return ids_[x]; }

  // The index of a point, which enters the schedule at 0 when absent.
  // Constraints come in runs that share a point (an action's start, its
  // end): the last two points asked for are remembered.
  // Nearly every call ends in the first lines, which are inlined; the
  // rest is out of line, so that callers save no registers for it.
  std::uint32_t point(std::uint32_t id) const {
    if (id == recent_[0].first) return recent_[0].second;
    if (id == recent_[1].first) {
      std::swap(recent_[0], recent_[1]);
      return recent_[0].second;
    }
    if (pool_) {
      const std::uint32_t h = pool_->hint(id);
      if (h < ids_.size() && ids_[h] == id) {
        recent_[1] = recent_[0];
        recent_[0] = {id, h};
        return h;
      }
    }
    return point_by_table(id);
  }
  [[gnu::noinline]] std::uint32_t point_by_table(std::uint32_t id) const {
    std::uint32_t x;
    if (id >= id_end_) {
      // A point met for the first time mostly has the newest id of all: it
      // is new to the network and goes last in the table, if there is one.
      const bool had_table = has_table();
      x = append_point(id);
      if (had_table) index_.emplace_back(id, x);
      id_end_ = id + 1;
    } else {
      const std::size_t at = locate(id);
      if (at < index_.size() && index_[at].first == id) {
        x = index_[at].second;
      } else {
        x = append_point(id);
        index_.insert(index_.begin() + static_cast<std::ptrdiff_t>(at), {id, x});
      }
    }
    if (pool_) pool_->set_hint(id, x);
    recent_[1] = recent_[0];
    recent_[0] = {id, x};
    return x;
  }
  std::uint32_t append_point(std::uint32_t id) const {
    const auto x = static_cast<std::uint32_t>(points_.size());
    version_ = 0;
    points_.push_back(Point{V(0), nullptr});
    ids_.push_back(id);
    return x;
  }

  // Whether record(b, c, bound) would add the entry.
  bool would_record(std::uint32_t b, std::uint32_t c, const Bound<V>& bound) const {
    // Nodes made before c existed cannot name it: a new target ends the walk
    // at once.
    for (const Node* n = points_[b].head; n != nullptr && c < n->born; n = n->next) {
      if (n->to != c) continue;
      if (n->value < bound.value) return false;
      if (n->value == bound.value && ((n->strict != 0) == bound.strict || !bound.strict))
        return false;
      break;
    }
    return true;
  }

  // Adds the entry (c, bound) to the list of b (indices) unless b already
  // holds an at least as tight entry for c; tells whether it did.
  bool record(std::uint32_t b, std::uint32_t c, const Bound<V>& bound) {
    if (!would_record(b, c, bound)) return false;
    if (!pool_) pool_ = std::make_shared<Pool>();
    Point& p = points_[b];
    const Node* old = p.head;
    p.head = pool_->make(ids_[c], c, static_cast<std::uint32_t>(points_.size()), bound, old);
    // The list's reference to the old head is now the new node's.
    if (old != nullptr) pool_->release(old);
    return true;
  }

  // Restores the earliest schedule after the entry (c, bound) joined b's list
  // (indices); false when that closed a negative cycle. With `probe` set, the
  // entry is not in the list and `probe` stands for it at the list's head;
  // with `undo` set, every time changed is logged there first. Only the
  // schedule changes, which is why this is a const operation over mutable
  // times.
  //
  // Each time raised remembers how many raises led to it from c. A chain of
  // as many raises as there are points passes some point twice, each time
  // higher: a cycle of positive gain, so no schedule. Exact times meet it as
  // the new entry raising c again; rounded ones (2^53 apart, where 1/100 is
  // lost and a sum may round up) may meet it on a cycle without the new
  // entry, which would otherwise raise its points for ever.
  bool propagate(std::uint32_t b, std::uint32_t c, const Bound<V>& bound, const Node* probe,
                 std::vector<std::pair<std::uint32_t, V>>* undo) const {
    const V& eps = epsilon();
    V t = points_[b].time - bound.value;
    if (!(t - points_[c].time > eps)) return true;
    if (undo != nullptr) undo->emplace_back(c, points_[c].time);
    points_[c].time = std::move(t);

    // One work queue and one table of chain lengths reused by every check
    // (a check never nests); a length is read only where this check wrote it.
    std::vector<std::uint32_t>& queue = work_queue();
    std::vector<std::uint32_t>& raises = chain_lengths();
    const std::size_t size = points_.size();
    if (raises.size() < size) raises.resize(size);
    raises[c] = 0;
    queue.clear();
    queue.push_back(c);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t u = queue[head];
      const std::uint32_t length = raises[u] + 1;
      const Node* first = probe != nullptr && u == b ? probe : points_[u].head;
      for (const Node* n = first; n != nullptr; n = n->next) {
        V& dv = points_[n->to].time;
        V tv = points_[u].time - n->value;
        if (!(tv - dv > eps)) continue;
        if (u == b && n->to == c && n->value == bound.value) return false;
        if (length >= size) return false;
        if (undo != nullptr) undo->emplace_back(n->to, dv);
        dv = std::move(tv);
        raises[n->to] = length;
        queue.push_back(n->to);
      }
    }
    return true;
  }

  struct Arc {
    std::uint32_t to;
    V w;
  };
  using Item = std::pair<V, std::uint32_t>;
  // The work buffers of project, kept between calls.
  struct ProjectScratch {
    std::vector<std::uint32_t> first;
    std::vector<Arc> arcs;
    std::vector<std::uint32_t> where, wanted_at, seen, done, level, row_at;
    std::vector<V> dist, row_dist;
    std::vector<unsigned char> row_done, entered, on_stack;
    std::vector<std::uint32_t> comp, order, low, members;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    std::vector<Item> heap;
  };

  // The strongly connected components of the arcs of shifted value 0
  // (Tarjan's, without recursion) into sc.comp, numbered from 0.
  static void zero_components(std::size_t size, ProjectScratch& sc) {
    sc.comp.assign(size, kNone);
    sc.order.assign(size, kNone);
    sc.low.resize(size);
    sc.on_stack.assign(size, 0);
    sc.members.clear();
    sc.frames.clear();
    std::uint32_t counter = 0, components = 0;
    auto enter = [&](std::uint32_t v) {
      sc.order[v] = sc.low[v] = counter++;
      sc.members.push_back(v);
      sc.on_stack[v] = 1;
      sc.frames.emplace_back(v, sc.first[v]);
    };
    for (std::uint32_t root = 0; root < size; ++root) {
      if (sc.order[root] != kNone) continue;
      enter(root);
      while (!sc.frames.empty()) {
        const std::uint32_t v = sc.frames.back().first;
        std::uint32_t& i = sc.frames.back().second;
        bool descended = false;
        while (i < sc.first[v + 1]) {
          const Arc& arc = sc.arcs[i++];
          if (arc.w > V(0)) continue;
          const std::uint32_t w = arc.to;
          if (sc.order[w] == kNone) {
            enter(w);  // may move the frames: `i` is not used after this
            descended = true;
            break;
          }
          if (sc.on_stack[w]) sc.low[v] = std::min(sc.low[v], sc.order[w]);
        }
        if (descended) continue;
        if (sc.low[v] == sc.order[v]) {
          std::uint32_t w;
          do {
            w = sc.members.back();
            sc.members.pop_back();
            sc.on_stack[w] = 0;
            sc.comp[w] = components;
          } while (w != v);
          ++components;
        }
        sc.frames.pop_back();
        if (!sc.frames.empty()) {
          const std::uint32_t parent = sc.frames.back().first;
          sc.low[parent] = std::min(sc.low[parent], sc.low[v]);
        }
      }
    }
  }

  // Dijkstra over the shifted arcs from index s, marking what it settles
  // with `stamp`; it stops once `present` wanted points are settled.
  static void search(std::uint32_t s, std::size_t present, std::uint32_t stamp,
                     ProjectScratch& sc) {
    auto later = [](const Item& x, const Item& y) { return y.first < x.first; };
    std::vector<Item>& heap = sc.heap;
    sc.dist[s] = V(0);
    sc.seen[s] = stamp;
    heap.clear();
    // Points reached at the distance being settled wait on a stack, not in
    // the heap: nothing can reach them shorter (every shifted value is at
    // least 0), so they are settled next in any order. Most shifted values
    // are 0 (the constraints that fix the schedule), so most points never
    // enter the heap. Each settled distance is the least over all chains
    // whatever the order, so the bounds are the same.
    std::vector<std::uint32_t>& level = sc.level;
    level.clear();
    level.push_back(s);
    // A point wanted twice counts twice.
    std::size_t left = present;
    while (left > 0) {
      std::uint32_t u;
      if (!level.empty()) {
        u = level.back();
        level.pop_back();
      } else if (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        u = heap.back().second;
        heap.pop_back();
      } else {
        break;
      }
      if (sc.done[u] == stamp) continue;
      sc.done[u] = stamp;
      left -= sc.wanted_at[u];
      const V du = sc.dist[u];
      for (std::uint32_t i = sc.first[u]; i < sc.first[u + 1]; ++i) {
        const Arc& arc = sc.arcs[i];
        V d = du + arc.w;
        if (sc.seen[arc.to] == stamp && !(d < sc.dist[arc.to])) continue;
        sc.seen[arc.to] = stamp;
        if (d == du) {
          sc.dist[arc.to] = du;
          level.push_back(arc.to);
          continue;
        }
        sc.dist[arc.to] = d;
        heap.emplace_back(std::move(d), arc.to);
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }
  // Out of line, so that a caller keeps the address instead of asking for
  // the thread's copy again at every use.
  [[gnu::noinline]] static ProjectScratch& project_scratch() {
    static thread_local ProjectScratch scratch;
    return scratch;
  }

  [[gnu::noinline]] static std::vector<std::uint32_t>& work_queue() {
    static thread_local std::vector<std::uint32_t> queue;
    return queue;
  }
  [[gnu::noinline]] static std::vector<std::uint32_t>& chain_lengths() {
    static thread_local std::vector<std::uint32_t> lengths;
    return lengths;
  }
  [[gnu::noinline]] static std::vector<std::pair<std::uint32_t, V>>& undo_log() {
    static thread_local std::vector<std::pair<std::uint32_t, V>> undo;
    return undo;
  }

  void forget_recent() {
    recent_[0] = {kNone, 0};
    recent_[1] = {kNone, 0};
  }
  void hold_heads() const {
    for (const Point& p : points_)
      if (p.head != nullptr) ++p.head->refs;
  }
  void release_heads() {
    if (!pool_ || pool_->lapsed()) return;
    for (const Point& p : points_) pool_->release(p.head);
  }

  // One past the largest id among the points (0 without points): any id
  // from here on is new to the network. Beside `consistent`, in what would
  // be padding.
  mutable std::uint32_t id_end_ = 0;
  // Declared before the points, so it outlives their lists.
  std::shared_ptr<Pool> pool_;
  mutable std::vector<Point> points_;
  // The id of each point, by index: apart from the times and lists, which
  // propagation reads, so that a point is two words.
  mutable std::vector<std::uint32_t> ids_;
  // (id, index) by increasing id.
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> index_;
  // See version(); 0 once changed, until the next version() call.
  mutable std::uint64_t version_ = 0;
  // (id, index) of the two points point() gave last; kNone for none.
  mutable std::pair<std::uint32_t, std::uint32_t> recent_[2] = {{kNone, 0}, {kNone, 0}};
};

}  // namespace ruvex
