#include "planner/temporal/ftp_state_key.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "planner/expressions/hash.hpp"
#include "planner/temporal/ftp_planner.hpp"

namespace ruvex::tp::ftp {

namespace {

// Bounds are compared in these steps; far finer than the separation the
// search keeps between ordered instances and than the network's tolerance.
constexpr double kKeyStep = 1e-6;
// With deordering every applied non-effect that mentions a fluent is named;
// past this many points a key costs more than merging saves.
constexpr std::size_t kMaxKeyPoints = 96;
// The bound word of two points no chain of constraints joins: the loosest.
constexpr std::int64_t kUnjoined = std::numeric_limits<std::int64_t>::max();
// The same in a key whose bounds all fit in 32 bits; such a key holds no
// bound at or beyond it in either direction.
constexpr std::int32_t kNarrowUnjoined = std::numeric_limits<std::int32_t>::max();
// Bounds mostly come from durations and offsets given in hundredths and
// from the separation: a key whose bounds are all whole hundredths within
// 16 bits of them is kept as such, at half the width.
constexpr std::int64_t kSmallUnit = 10000;  // steps per hundredth
constexpr std::int16_t kSmallUnjoined = std::numeric_limits<std::int16_t>::max();
// The inverse of 625 modulo 2^32 (kSmallUnit = 16 * 625), by Newton's
// iteration: each step doubles the bits that are right.
constexpr std::uint32_t inverse_of_odd(std::uint32_t d) {
  std::uint32_t x = d;  // right in its low 3 bits
  for (int step = 0; step < 4; ++step) x *= 2 - d * x;
  return x;
}
constexpr std::uint32_t kInverse625 = inverse_of_odd(625);
static_assert(kSmallUnit == 16 * 625 && 625u * kInverse625 == 1u);

std::uint64_t word_of(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The id of an instance in the network, or one no point has.
std::uint32_t point_of(const EventInterpreter& interpreter, const EventInstance& instance) {
  return interpreter.find(instance);
}

// round(bound / kKeyStep), halves away from 0, as std::llround gives it;
// without the library call where the quotient is exact to the unit.
std::int64_t key_steps(double bound) {
  const double x = bound / kKeyStep;
  if (!(std::fabs(x) < 0x1p52)) return std::llround(x);
  auto i = static_cast<std::int64_t>(x);
  const double rest = x - static_cast<double>(i);  // exact below 2^52
  if (rest >= 0.5)
    ++i;
  else if (rest <= -0.5)
    --i;
  return i;
}

}  // namespace

StateKey::StateKey(std::vector<std::uint64_t> words, std::size_t bounds_from)
    : words_(std::move(words)), bounds_from_(bounds_from) {
  std::uint64_t h = bounds_from_;
  for (std::size_t i = 0; i < bounds_from_; ++i) h = hash_combine(h, words_[i]);
  discrete_hash_ = static_cast<std::size_t>(h);
  for (std::size_t i = bounds_from_; i < words_.size(); ++i) h = hash_combine(h, words_[i]);
  hash_ = static_cast<std::size_t>(h);
  num_bounds_ = words_.size() - bounds_from_;
  narrow_ = std::all_of(words_.begin() + static_cast<std::ptrdiff_t>(bounds_from_), words_.end(),
                        [](std::uint64_t w) {
                          const auto v = static_cast<std::int64_t>(w);
                          return v == kUnjoined || (v > -kNarrowUnjoined && v < kNarrowUnjoined);
                        });
  if (!narrow_) return;
  for (std::size_t i = 0; i < num_bounds_; ++i) {
    const auto v = static_cast<std::int64_t>(words_[bounds_from_ + i]);
    const auto narrow =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(v == kUnjoined ? kNarrowUnjoined : v));
    std::uint64_t& w = words_[bounds_from_ + i / 2];
    w = i % 2 == 0 ? narrow : (w | static_cast<std::uint64_t>(narrow) << 32);
  }
  words_.resize(bounds_from_ + (num_bounds_ + 1) / 2);
  words_.shrink_to_fit();
}

std::int64_t StateKey::bound(std::size_t i) const {
  if (!narrow_) return static_cast<std::int64_t>(words_[bounds_from_ + i]);
  const std::uint64_t w = words_[bounds_from_ + i / 2];
  const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(i % 2 == 0 ? w : w >> 32));
  return v == kNarrowUnjoined ? kUnjoined : v;
}

bool StateKey::covers(const StateKey& other) const {
  if (discrete_hash_ != other.discrete_hash_ || bounds_from_ != other.bounds_from_ ||
      num_bounds_ != other.num_bounds_ ||
      !std::equal(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(bounds_from_),
                  other.words_.begin()))
    return false;
  for (std::size_t i = 0; i < num_bounds_; ++i)
    if (bound(i) < other.bound(i)) return false;
  return true;
}

std::optional<StateKey> state_key(FtpPlanner& planner, const SearchState& state, bool deordering) {
  KeyParts parts;
  if (!state_key_parts(planner, state, deordering, parts)) return std::nullopt;
  std::vector<std::uint64_t> words;
  words.reserve(parts.discrete.size() + parts.bounds.size());
  words.assign(parts.discrete.begin(), parts.discrete.end());
  for (std::int64_t b : parts.bounds) words.push_back(static_cast<std::uint64_t>(b));
  return StateKey(std::move(words), parts.discrete.size());
}

bool state_key_parts(FtpPlanner& planner, const SearchState& state, bool deordering,
                     KeyParts& out) {
  const EventInterpreter& interpreter = planner.tn_interpreter();
  std::vector<std::uint64_t>& words = out.discrete;
  std::vector<std::uint32_t>& points = out.points;
  words.clear();
  points.clear();
  words.push_back(deordering ? 2 : 1);

  // The values by their number: equal vectors, equal numbers.
  out.values_id = planner.value_vector_id(state.assignments());
  words.push_back(out.values_id);

  // The lists as event sequences, in one order whatever order they were
  // opened in.
  const TodoLists& todo = state.todo();
  std::vector<std::size_t>& order = out.order;
  order.resize(todo.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto events_less = [](const EventInstance& x, const EventInstance& y) {
    return std::less<const Event*>()(x.first, y.first);
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const TodoLists::List x = todo[a];
    const TodoLists::List y = todo[b];
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), events_less);
  });
  words.push_back(todo.size());
  for (std::size_t i : order) {
    words.push_back(todo[i].size());
    for (const EventInstance& p : todo[i]) words.push_back(word_of(p.first));
  }

  words.push_back(state.active_conditions().size());
  for (const Event* e : state.active_conditions()) words.push_back(word_of(e));

  // Candidates first; without deordering, the plan's start and the latest
  // effect are named only where the constraints later openings put on them
  // do not already follow from those on the last instance.
  points.push_back(point_of(interpreter, {planner.start_plan_event(), 0}));
  points.push_back(point_of(interpreter, {planner.end_plan_event(), 0}));
  constexpr std::size_t kStart = 0, kLast = 2;
  std::size_t effect_at = 0;  // the latest effect's candidate, 0 for none

  const std::shared_ptr<StatePath>& path = state.path();
  bool last_is_effect = false;
  if (!deordering) {
    // An applied instance is ordered after the last one, an opening after
    // the plan's start, after the last one and strictly after the latest
    // effect.
    if (!path) {
      words.push_back(0);
    } else {
      const EventInstance& last = path->event_instance();
      last_is_effect = FtpPlanner::info(last.first).is_effect;
      words.push_back(last_is_effect ? 2 : 1);
      points.push_back(point_of(interpreter, last));
      const StatePath* effect = path.get();
      while (effect != nullptr && !FtpPlanner::info(effect->event_instance().first).is_effect)
        effect = effect->parent().get();
      if (effect != nullptr && !last_is_effect) {
        effect_at = points.size();
        points.push_back(point_of(interpreter, effect->event_instance()));
      }
    }
  } else {
    // Openings read, per fluent, the latest effect that mentions it (a
    // pending condition only while no non-effect came after it) and every
    // non-effect that mentions it.
    std::vector<std::pair<std::uint64_t, const StatePath*>> latest;  // fluent id, node
    std::vector<std::pair<const Event*, const StatePath*>> readers;
    std::vector<std::uint64_t> trailing;  // fluent ids whose latest effect trails
    bool in_trailing_run = true;
    for (const StatePath* node = path.get(); node != nullptr; node = node->parent().get()) {
      const FtpPlanner::EventInfo& inf = FtpPlanner::info(node->event_instance().first);
      if (!inf.is_effect) {
        in_trailing_run = false;
        if (!inf.fluents.empty()) readers.emplace_back(node->event_instance().first, node);
        continue;
      }
      for (Node* f : inf.fluents) {
        const bool seen = std::any_of(latest.begin(), latest.end(),
                                      [&](const auto& entry) { return entry.first == f->id; });
        if (seen) continue;
        latest.emplace_back(f->id, node);
        if (in_trailing_run) trailing.push_back(f->id);
      }
    }
    if (2 + latest.size() + readers.size() + todo.entries().size() > kMaxKeyPoints) return false;
    std::sort(latest.begin(), latest.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    std::sort(trailing.begin(), trailing.end());
    // Readers of one event keep their path order: any order that is fixed
    // for the state makes equal keys name corresponding points.
    std::stable_sort(readers.begin(), readers.end(), [](const auto& x, const auto& y) {
      return std::less<const Event*>()(x.first, y.first);
    });
    words.push_back(latest.size());
    for (const auto& [fluent, node] : latest) {
      words.push_back(fluent);
      words.push_back(std::binary_search(trailing.begin(), trailing.end(), fluent) ? 1 : 0);
      points.push_back(point_of(interpreter, node->event_instance()));
    }
    words.push_back(readers.size());
    for (const auto& [event, node] : readers) {
      words.push_back(word_of(event));
      points.push_back(point_of(interpreter, node->event_instance()));
    }
  }

  const std::size_t pending_from = points.size();
  for (std::size_t i : order)
    for (const EventInstance& p : todo[i]) points.push_back(point_of(interpreter, p));

  std::vector<double>& bounds = out.projected;
  std::vector<unsigned char>& joined = out.joined;
  state.tn().project(points, bounds, joined);
  const std::size_t n = points.size();
  auto word = [&](std::size_t i, std::size_t j) {
    const std::size_t k = i * n + j;
    return joined[k] ? key_steps(bounds[k]) : kUnjoined;
  };
  auto at_most = [&](std::size_t i, std::size_t j, double bound) {
    return joined[i * n + j] && key_steps(bounds[i * n + j]) <= key_steps(bound);
  };
  // Which candidates are named; every pending instance is.
  std::vector<std::size_t>& named = out.named;
  named.clear();
  words.push_back(pending_from);
  // Only problem events pinned to the plan's start bound anything from above
  // by it; when no other candidate has a chain to it, later constraints
  // (openings after it) can close no cycle through it.
  bool start_reached = false;
  for (std::size_t i = 1; i < n && !start_reached; ++i) start_reached = joined[i * n + kStart];
  for (std::size_t i = 0; i < n; ++i) {
    bool implied = i == kStart && !start_reached;
    if (!deordering && path) {
      // start <= last, and latest effect + separation <= last.
      implied =
          implied || (i == kStart && at_most(kStart, kLast, 0)) ||
          (i == effect_at && effect_at != 0 && at_most(effect_at, kLast, -FtpPlanner::kSeparation));
    }
    if (i < pending_from) words.push_back(implied ? 0 : 1);
    if (!implied) named.push_back(i);
  }
  std::uint64_t h = words.size();
  for (std::uint64_t w : words) h = hash_combine(h, w);
  out.discrete_hash = static_cast<std::size_t>(h);
  // A point's bound to itself is 0 in every consistent network: left out.
  out.bounds.clear();
  for (std::size_t i : named)
    for (std::size_t j : named)
      if (i != j) out.bounds.push_back(word(i, j));
  return true;
}

namespace {

// Whether every bound of `a` is at least the same bound of `b` (a covers b)
// and whether every bound of `b` is at least `a`'s, over n bounds of one
// width of 32 or 64 bits (16-bit keys: ftp_key_order_bracket); stops once
// neither holds. Blocks of eight let the compiler compare several at once.
template <typename T>
std::pair<bool, bool> ftp_key_order(const T* a, const T* b, std::size_t n) {
  static_assert(sizeof(T) >= 4);
  bool below = false;  // some a[i] < b[i]
  bool above = false;  // some a[i] > b[i]
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) {
      below |= a[i + k] < b[i + k];
      above |= a[i + k] > b[i + k];
    }
    if (below && above) return {false, false};
  }
  for (; i < n; ++i) {
    below |= a[i] < b[i];
    above |= a[i] > b[i];
  }
  return {!below, !above};
}

// The same between a small kept key and a new one that is narrow, without
// widening every kept bound: for a whole number of hundredths a,
// a * unit < b exactly when a < ceil(b / unit), and a * unit > b exactly
// when a > floor(b / unit). `under` holds the ceilings and `over` the
// floors, both brought into 16 bits so that each comparison still answers
// as the wide one would (see `bracket_small`); a small new key is its own
// ceiling and floor. The compiler does not compare 16-bit lanes together on
// its own: a block is one vector of eight.
std::pair<bool, bool> ftp_key_order_bracket(const std::int16_t* a, const std::int16_t* under,
                                            const std::int16_t* over, std::size_t n) {
  bool below = false, above = false;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    using Block [[gnu::vector_size(16)]] = std::int16_t;
    Block x, u, o;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&u, under + i, sizeof u);
    std::memcpy(&o, over + i, sizeof o);
    const Block lower = (x < u);
    const Block higher = (x > o);
    for (std::size_t k = 0; k < 8; ++k) {
      below |= lower[k] != 0;
      above |= higher[k] != 0;
    }
    if (below && above) return {false, false};
  }
  for (; i < n; ++i) {
    below |= a[i] < under[i];
    above |= a[i] > over[i];
  }
  return {!below, !above};
}

// The 16-bit ceiling and floor of a narrow bound in hundredths. Small kept
// values lie in [-(kSmallUnjoined - 1), kSmallUnjoined - 1], kSmallUnjoined
// standing for unjoined: a ceiling at or past either end of that range is
// clamped where every finite value compares the same way and an unjoined
// one stays above, and likewise for the floor; an unjoined bound is above
// every finite value and equal to an unjoined one.
void bracket_small(std::int32_t b, std::int16_t& under, std::int16_t& over) {
  if (b == kNarrowUnjoined) {
    under = over = kSmallUnjoined;
    return;
  }
  constexpr auto unit = static_cast<std::int32_t>(kSmallUnit);
  const std::int32_t q = b / unit;
  const std::int32_t r = b - q * unit;
  const std::int32_t ceiling = q + (r > 0 ? 1 : 0);
  const std::int32_t floor = q - (r < 0 ? 1 : 0);
  constexpr std::int32_t top = kSmallUnjoined;
  under = static_cast<std::int16_t>(std::clamp(ceiling, -(top - 1), top));
  over = static_cast<std::int16_t>(std::clamp(floor, -top, top - 1));
}

// The same between a key kept narrow or small and a new one in 64 bits.
std::int64_t widened(std::int32_t x) { return x == kNarrowUnjoined ? kUnjoined : x; }
std::int64_t widened(std::int16_t x) { return x == kSmallUnjoined ? kUnjoined : x * kSmallUnit; }
template <typename T>
std::pair<bool, bool> ftp_key_order_mixed(const T* a, const std::int64_t* b, std::size_t n) {
  bool below = false, above = false;
  for (std::size_t i = 0; i < n && !(below && above); ++i) {
    const std::int64_t x = widened(a[i]);
    below |= x < b[i];
    above |= x > b[i];
  }
  return {!below, !above};
}

// Removes from a store of `count` keys of n bounds (and from their sums,
// two per key, when kept) those that `drop` picks, the others in order;
// gives the number removed.
template <typename T, typename Drop>
std::size_t drop_kept(std::vector<T>& store, std::vector<std::int64_t>* sums, std::uint32_t& count,
                      std::size_t n, Drop drop) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (drop(k)) continue;
    if (kept != k) {
      std::copy_n(store.begin() + static_cast<std::ptrdiff_t>(k * n), n,
                  store.begin() + static_cast<std::ptrdiff_t>(kept * n));
      if (sums != nullptr) {
        (*sums)[2 * kept] = (*sums)[2 * k];
        (*sums)[2 * kept + 1] = (*sums)[2 * k + 1];
      }
    }
    ++kept;
  }
  const std::size_t removed = count - kept;
  count = static_cast<std::uint32_t>(kept);
  store.resize(kept * n);
  if (sums != nullptr) sums->resize(2 * kept);
  return removed;
}

}  // namespace

ExpandedKeys::Group& ExpandedKeys::group_of(const KeyParts& key) {
  const std::size_t n = key.bounds.size();
  if (slots_.empty()) slots_.assign(1024, 0);
  std::size_t mask = slots_.size() - 1;
  std::size_t i = key.discrete_hash & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    Group& g = groups_[slots_[i] - 1];
    if (g.hash == key.discrete_hash && g.num_bounds == n && g.discrete == key.discrete) return g;
  }
  Group& g = groups_.emplace_back();
  g.hash = key.discrete_hash;
  g.discrete.reserve(key.discrete.size());
  g.discrete.assign(key.discrete.begin(), key.discrete.end());
  g.num_bounds = static_cast<std::uint32_t>(n);
  slots_[i] = static_cast<std::uint32_t>(groups_.size());
  if (2 * groups_.size() > slots_.size()) {
    std::vector<std::uint32_t> bigger(2 * slots_.size(), 0);
    mask = bigger.size() - 1;
    for (std::uint32_t k = 0; k < groups_.size(); ++k) {
      std::size_t j = groups_[k].hash & mask;
      while (bigger[j] != 0) j = (j + 1) & mask;
      bigger[j] = k + 1;
    }
    slots_.swap(bigger);
  }
  return g;
}

namespace {

// Appends n values to a group's store, which is kept for the whole run:
// growing by an eighth instead of doubling leaves far less room unused
// across the many groups of a long search (a group of fewer than eight
// keys has no spare room at all), for a few more copies.
template <typename T>
void append_kept(std::vector<T>& store, const T* values, std::size_t n) {
  const std::size_t need = store.size() + n;
  if (need > store.capacity())
    store.reserve(std::max(need, store.capacity() + store.capacity() / 8));
  store.insert(store.end(), values, values + n);
}

}  // namespace

bool ExpandedKeys::add(const KeyParts& key) {
  const std::size_t n = key.bounds.size();
  Group& g = group_of(key);
  // The new key's bounds in 32 bits, when they all fit, and in whole
  // hundredths in 16 bits, when they all are. The second pass is in 32 bits
  // only and free of branches, which the compiler takes several bounds at a
  // time (a key has a bound per pair of named points, and every expansion
  // makes one). A bound is a whole number q of hundredths when its low four
  // bits are 0 and the rest times the inverse of 625 gives q in the 16-bit
  // range (multiplying by the inverse maps the multiples of 625 onto their
  // quotients, so nothing else lands there).
  narrow_key_.resize(n);
  small_key_.resize(n);
  bool wide_bound = false;
  for (std::size_t i = 0; i < n && !wide_bound; ++i) {
    const std::int64_t v = key.bounds[i];
    if (v == kUnjoined)
      narrow_key_[i] = kNarrowUnjoined;
    else if (v > -kNarrowUnjoined && v < kNarrowUnjoined)
      narrow_key_[i] = static_cast<std::int32_t>(v);
    else
      wide_bound = true;
  }
  const bool narrow = !wide_bound;
  unsigned not_whole = 0;
  if (narrow) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t x = narrow_key_[i];
      const auto q = static_cast<std::int32_t>(static_cast<std::uint32_t>(x >> 4) * kInverse625);
      const unsigned unjoined = x == kNarrowUnjoined;
      const unsigned whole =
          static_cast<unsigned>((x & 15) == 0) &
          static_cast<unsigned>(static_cast<std::uint32_t>(q + (kSmallUnjoined - 1)) <=
                                static_cast<std::uint32_t>(2 * (kSmallUnjoined - 1)));
      not_whole |= (unjoined | whole) ^ 1u;
      small_key_[i] = unjoined != 0 ? kSmallUnjoined : static_cast<std::int16_t>(q);
    }
  }
  const bool small = narrow && not_whole == 0;
  // A narrow key that is not small meets the small kept keys through its
  // bounds' ceilings (in place of the 16-bit form) and floors in hundredths.
  if (narrow && !small && g.small_keys != 0) {
    over_key_.resize(n);
    for (std::size_t i = 0; i < n; ++i) bracket_small(narrow_key_[i], small_key_[i], over_key_[i]);
  }
  // Kept keys that the new one covers, found while looking for one that
  // covers it (there is then none of those: kept keys never cover one
  // another). Two keys of one width compare as they are kept; otherwise the
  // narrower one is widened (a small key is narrow too).
  enum Store { kSmall, kNarrow, kWide };
  auto order = [&](Store store, std::size_t k) {
    switch (store) {
      case kSmall:
        if (small) return ftp_key_order_bracket(g.small.data() + k * n, small_key_.data(),
                                                small_key_.data(), n);
        if (narrow)
          return ftp_key_order_bracket(g.small.data() + k * n, small_key_.data(), over_key_.data(),
                                       n);
        return ftp_key_order_mixed(g.small.data() + k * n, key.bounds.data(), n);
      case kNarrow:
        if (narrow) return ftp_key_order(g.narrow.data() + k * n, narrow_key_.data(), n);
        return ftp_key_order_mixed(g.narrow.data() + k * n, key.bounds.data(), n);
      case kWide: break;
    }
    return ftp_key_order(g.wide.data() + k * n, key.bounds.data(), n);
  };
  std::int64_t even = 0, odd = 0;
  if (narrow) {
    const std::int32_t* b = narrow_key_.data();
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      even += b[i];
      odd += b[i + 1];
    }
    if (i < n) even += b[i];
  }
  // Neither key covers the other when their sums (of the bounds as narrow
  // keys hold them) disagree in direction.
  auto apart = [&](const std::vector<std::int64_t>& sums, std::size_t k) {
    const std::int64_t e = sums[2 * k];
    const std::int64_t o = sums[2 * k + 1];
    return narrow && ((e > even && o < odd) || (e < even && o > odd));
  };
  bool drops = false;
  for (std::size_t k = 0; k < g.small_keys; ++k) {
    if (apart(g.small_sums, k)) continue;
    const auto [kept_covers, new_covers] = order(kSmall, k);
    if (kept_covers) return false;
    drops = drops || new_covers;
  }
  for (std::size_t k = 0; k < g.narrow_keys; ++k) {
    if (apart(g.narrow_sums, k)) continue;
    const auto [kept_covers, new_covers] = order(kNarrow, k);
    if (kept_covers) return false;
    drops = drops || new_covers;
  }
  for (std::size_t k = 0; k < g.wide_keys; ++k) {
    const auto [kept_covers, new_covers] = order(kWide, k);
    if (kept_covers) return false;
    drops = drops || new_covers;
  }
  if (drops) {
    size_ -= drop_kept(g.small, &g.small_sums, g.small_keys, n, [&](std::size_t k) {
      return !apart(g.small_sums, k) && order(kSmall, k).second;
    });
    size_ -= drop_kept(g.narrow, &g.narrow_sums, g.narrow_keys, n, [&](std::size_t k) {
      return !apart(g.narrow_sums, k) && order(kNarrow, k).second;
    });
    size_ -= drop_kept(g.wide, nullptr, g.wide_keys, n,
                       [&](std::size_t k) { return order(kWide, k).second; });
  }
  const std::int64_t sums[2] = {even, odd};
  if (small) {
    append_kept(g.small, small_key_.data(), n);
    append_kept(g.small_sums, sums, 2);
    ++g.small_keys;
  } else if (narrow) {
    append_kept(g.narrow, narrow_key_.data(), n);
    append_kept(g.narrow_sums, sums, 2);
    ++g.narrow_keys;
  } else {
    append_kept(g.wide, key.bounds.data(), n);
    ++g.wide_keys;
  }
  ++size_;
  return true;
}

}  // namespace ruvex::tp::ftp
