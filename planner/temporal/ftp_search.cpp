// The forward temporal search: best-first with one queue per heuristic,
// served in turn.
#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/foundation/interrupt.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "planner/temporal/ftp_state_key.hpp"
#include "planner/temporal/tp_heuristics.hpp"

namespace ruvex::tp::ftp {

namespace {

bool search_log_enabled() { return static_cast<int>(LogLevel::INFO) <= Log::reporting_level_; }

// How a waiting state was made from its parent: by applying a pending
// instance, by opening the candidate action `index`, or by opening the
// openable set `index`; the initial state has no parent.
struct QueuedStep {
  enum Kind : std::uint8_t { kRoot, kEvent, kOpen, kOpenSet };
  Kind kind = kRoot;
  std::uint32_t index = 0;
  EventInstance instance{nullptr, 0};
};

// An expanded state kept for the successors it queued, in one of two forms.
// Whole: the state itself; once its successors are all queued its values
// give way to the number of their vector (most states of a search share few
// vectors), and they come back when a successor is made again. Light: the
// expanded state it was made from and the step that made it, a few dozen
// bytes instead of a whole state with its network; it is made again from
// there when one of its successors is. Nearly every expanded state of a long
// search waits so, most of them light: one in `kWholeEvery` levels is whole,
// which bounds the steps that making a state again replays.
struct ExpandedState;
using SharedState = std::shared_ptr<ExpandedState>;
struct ExpandedState {
  static constexpr std::uint32_t kFull = 0xffffffffu;
  static constexpr std::uint8_t kWholeEvery = 8;
  explicit ExpandedState(StatePtr s) : state(std::move(s)) {}
  StatePtr state;  // null while light
  std::uint32_t values = kFull;
  // Beside `values`, in what would be padding: a long search keeps millions.
  std::uint8_t hops = 0;  // steps from the nearest whole one it is made from
  SharedState parent;     // light: the state it is made from, by `step`
  QueuedStep step;
  // Light, when the path nodes are kept (SearchRun::keeps_paths): the node
  // the state had when it was expanded, given back to it when it is made
  // again.
  std::shared_ptr<StatePath> path;
};

// A waiting state as the queues give it back: the state itself (the initial
// one), or its parent and the transition that makes it again, with the
// heuristic values it had.
struct TakenEntry {
  StatePtr state;
  SharedState parent;
  QueuedStep step;
  std::shared_ptr<StatePath> path;  // the node it was evaluated with, when kept
};

// Hash and equality of the closed set, which a plain state can probe.
struct SharedStateHash {
  using is_transparent = void;
  std::size_t operator()(const SharedState& s) const { return s->state->hash(); }
  std::size_t operator()(const SearchState* s) const { return s->hash(); }
};
struct SharedStateEqual {
  using is_transparent = void;
  bool operator()(const SharedState& a, const SharedState& b) const {
    return *a->state == *b->state;
  }
  bool operator()(const SharedState& a, const SearchState* b) const { return *a->state == *b; }
  bool operator()(const SearchState* a, const SharedState& b) const { return *a == *b->state; }
};

// The open queues and the closed set of one run.
//
// A state waits as its parent and the transition that made it, not as a
// whole state: generation is deterministic (instance ids are drawn from the
// parent, every time point is already numbered), so the one state popped per
// expansion is made again at the price of a single transition, while the
// many that wait cost a few dozen bytes each plus a share of their parent.
// Each queue is a binary heap of (value, open lists, entry) items that reads
// nothing else while it orders; an entry is shared by every queue and the
// first queue to pop it takes it. Whatever is left when the run ends, by a
// plan, by exhaustion or by an error, is released with the run.
class SearchRun {
 public:
  // `keep_paths`: a waiting state is made again with the path node it was
  // evaluated with, not a fresh one (the landmark heuristic keeps its records
  // by node). Otherwise a waiting state holds no node.
  SearchRun(std::size_t num_queues, bool keep_paths)
      : slots_(num_queues), keep_paths_(keep_paths) {
    queues_.reserve(num_queues);
    for (std::size_t i = 0; i < num_queues; ++i) queues_.push_back(Queue{{}, i});
  }

  // Frees every state still held.
  void release() {
    queues_.clear();
    entries_.clear();
    paths_.clear();
    free_.clear();
    f_values_.clear();
    closed_.clear();
    final_values_.clear();
    expanded_.clear();
    recent_.clear();
  }

  // Queues `state`, made from `parent` by `step` (the initial state: no
  // parent); only its values and list count are kept unless it has no
  // parent. Gives back the state it does not keep.
  StatePtr push(StatePtr state, const SharedState& parent, const QueuedStep& step) {
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<std::uint32_t>(entries_.size());
      entries_.emplace_back();
      f_values_.resize(f_values_.size() + slots_);
      if (keep_paths_) paths_.emplace_back();
    }
    Entry& e = entries_[index];
    const auto open = static_cast<std::uint32_t>(state->open_actions());
    double* f = &f_values_[index * slots_];
    for (std::size_t i = 0; i < slots_; ++i) f[i] = state->f(i);
    e.step = step;
    e.parent = parent;
    if (!parent) e.state = std::move(state);
    else if (keep_paths_) paths_[index] = state->path();
    e.holders = static_cast<std::uint32_t>(queues_.size());
    e.taken = false;
    for (Queue& q : queues_) {
      q.heap.push_back(Item{f[q.slot], open, index});
      std::push_heap(q.heap.begin(), q.heap.end(), ItemLt());
    }
    return state;
  }

  bool empty() const { return queues_.empty(); }
  bool keeps_paths() const { return keep_paths_; }
  // The heuristic values of the entry taken last.
  const std::vector<double>& taken_f() const { return taken_f_; }

  // Pops the top of queue `i mod number of queues` and takes its entry, or
  // nothing when another queue took it already (the queue is then dropped if
  // it is empty). `open_size` is that queue's size after the pop.
  std::optional<TakenEntry> pop(std::uint64_t i, std::size_t& open_size) {
    const std::size_t index = static_cast<std::size_t>(i % queues_.size());
    Queue& q = queues_[index];
    std::pop_heap(q.heap.begin(), q.heap.end(), ItemLt());
    const std::uint32_t at = q.heap.back().entry;
    q.heap.pop_back();
    open_size = q.heap.size();
    Entry& e = entries_[at];
    std::optional<TakenEntry> taken;
    if (!e.taken) {
      e.taken = true;
      taken.emplace(TakenEntry{std::move(e.state), std::move(e.parent), e.step,
                               keep_paths_ ? std::move(paths_[at]) : nullptr});
      const double* f = &f_values_[static_cast<std::size_t>(at) * slots_];
      taken_f_.assign(f, f + slots_);
    }
    if (--e.holders == 0) free_.push_back(at);
    if (!taken && q.heap.empty())
      queues_.erase(queues_.begin() + static_cast<std::ptrdiff_t>(index));
    return taken;
  }

  void drop_empty_queues() {
    queues_.erase(std::remove_if(queues_.begin(), queues_.end(),
                                 [](const Queue& q) { return q.heap.empty(); }),
                  queues_.end());
  }

  bool closed(const SearchState& s) const { return closed_.find(&s) != closed_.end(); }
  void close(const SharedState& s) { closed_.insert(s); }
  // True the first time a value vector is seen with that many events left
  // in the state's one to-do list: applying a condition at the plan's end
  // changes no value, yet the state has moved on.
  bool first_final_values(FtpPlanner& planner, const SearchState& s) {
    const std::uint64_t left = s.todo().front().size();
    return final_values_
        .insert((std::uint64_t{planner.value_vector_id(s.assignments())} << 32) | left)
        .second;
  }
  // True unless an expanded state covers this one: equal but for a network
  // at least as loose (a state without a key is always new). Keys the new
  // one covers leave: it stands for them from now on.
  bool first_expansion(FtpPlanner& planner, const SearchState& s, bool deordering) {
    if (!state_key_parts(planner, s, deordering, key_)) return true;
    return expanded_.add(key_);
  }
  // The number of the value vector of the state first_expansion saw last.
  std::uint32_t values_id() const { return key_.values_id; }

  // The whole state that `p` stands for, when it is among the few made or
  // expanded last (the newest first); null otherwise.
  const SearchState* recent(const ExpandedState* p) {
    for (Recent& r : recent_) {
      if (r.stands_for.get() != p) continue;
      r.used = ++clock_;
      return r.state.get();
    }
    return nullptr;
  }
  // Keeps `s` as the whole state `p` stands for, the newest; gives back the
  // oldest one when that leaves.
  StatePtr keep_recent(SharedState p, StatePtr s) {
    StatePtr out;
    Recent* slot;
    if (recent_.size() < kRecent) {
      slot = &recent_.emplace_back();
    } else {
      slot = &*std::min_element(recent_.begin(), recent_.end(),
                                [](const Recent& a, const Recent& b) { return a.used < b.used; });
      out = std::move(slot->state);
    }
    slot->stands_for = std::move(p);
    slot->state = std::move(s);
    slot->used = ++clock_;
    return out;
  }

 private:
  struct Entry {
    StatePtr state;
    SharedState parent;
    QueuedStep step;
    std::uint32_t holders = 0;  // queues that still hold it
    bool taken = false;
  };
  // 16 bytes: the heaps of a long search hold millions.
  struct Item {
    double f;
    std::uint32_t open;
    std::uint32_t entry;
  };
  // The order of SearchStateContainerLt over queue items: a max-heap whose
  // top has the smallest value, ties (within kTie) to fewer open lists.
  struct ItemLt {
    bool operator()(const Item& a, const Item& b) const {
      return SearchStateContainerLt::after(a.f, a.open, b.f, b.open);
    }
  };
  struct Queue {
    std::vector<Item> heap;
    std::size_t slot;  // the heuristic value it orders by
  };
  std::size_t slots_;
  bool keep_paths_;
  std::vector<Queue> queues_;
  std::vector<Entry> entries_;
  // By entry, when the path nodes are kept: the waiting state's node.
  std::vector<std::shared_ptr<StatePath>> paths_;
  std::vector<std::uint32_t> free_;
  // The heuristic values of entry i at [i * slots, (i + 1) * slots).
  std::vector<double> f_values_;
  std::vector<double> taken_f_;
  std::unordered_set<SharedState, SharedStateHash, SharedStateEqual> closed_;
  // The numbers of the value vectors met (FtpPlanner::value_vector_id),
  // each with the count of the events then left (first_final_values).
  std::unordered_set<std::uint64_t> final_values_;
  // The keys of the states expanded so far, and the one being made.
  ExpandedKeys expanded_;
  KeyParts key_;
  // The recent states in no order: each slot knows when it was last used,
  // and the one used longest ago leaves first.
  struct Recent {
    SharedState stands_for;
    StatePtr state;
    std::uint64_t used = 0;
  };
  static constexpr std::size_t kRecent = 8;
  std::vector<Recent> recent_;
  std::uint64_t clock_ = 0;
};

}  // namespace

std::shared_ptr<Plan> FtpPlanner::_solve(bool weak_equality) {
  if (search_log_enabled()) {
    Log line(LogLevel::INFO);
    line.stream() << "Start FTP";
  }
  model::ExpressionFactory& ef = env_.expression_factory;
  model::ExpressionFreeVars walker(env_);
  const std::size_t num_f = std::max<std::size_t>(1, heuristics.size());
  // Only the landmark heuristic reads states by their path node.
  const bool keep_paths = std::any_of(heuristics.begin(), heuristics.end(), [](const auto& h) {
    return dynamic_cast<const tp::HLandmarks*>(h.get()) != nullptr;
  });
  SearchRun run(num_f, keep_paths);

  // The actions the search may start, with what opening each reads.
  std::vector<std::pair<ActionPtr, const Opening*>> candidates;
  candidates.reserve(actions.size());
  for (const ActionPtr& action : actions) candidates.emplace_back(action, &opening(action));

  StatePtr s0 = initial_state();
  if (!s0) return nullptr;
  // Only the candidates whose start conditions can hold are tried, in order.
  const CandidateIndex openable = opening_index(candidates, *s0);
  std::vector<std::uint32_t> tried;
  s0 = evaluate(std::move(s0));
  if (!s0) return nullptr;
  (void)run.push(std::move(s0), nullptr, QueuedStep{});

  using Clock = std::chrono::steady_clock;
  auto mark = Clock::now();
  std::uint64_t expanded = 0;
  double depth_sum = 0;
  const PlannerOptions& options = env_.configuration.options();
  // The options hold for the whole run: read once, not at every expansion.
  const bool deordering = options.ftp_deordering;
  const bool simultaneity = options.simultaneity;
  const bool open_singly = options.ftp_diamond < 0;
  // Makes the state `step` leads to from `from` again, without evaluating
  // it: its first making passed every test, so this one does too. `values`:
  // the values of `from` when it is kept without them (event steps only).
  auto replay = [&](const SearchState& from, const std::vector<Node*>* values,
                    const QueuedStep& step) {
    StatePtr r;
    switch (step.kind) {
      case QueuedStep::kEvent:
        r = successor(from, step.instance, walker, false, simultaneity, deordering, values);
        break;
      case QueuedStep::kOpen: {
        const auto& [action, o] = candidates[step.index];
        r = open(from, action, *o, walker, false, simultaneity, deordering);
        break;
      }
      case QueuedStep::kOpenSet:
        r = open_set(from, openable_sets_[step.index], walker, false, simultaneity, deordering);
        break;
      case QueuedStep::kRoot: break;
    }
    if (!r) throw InternalError("A queued state could not be made again");
    return r;
  };
  // The same from a state kept whole.
  auto replay_whole = [&](ExpandedState& whole, const QueuedStep& step) {
    SearchState* const from = whole.state.get();
    const bool packed = whole.values != ExpandedState::kFull;
    // An opening reads the parent's values: the packed parent has them lent
    // for the time of the transition instead of being copied whole (a copy
    // takes a share of every constraint list and gives it back).
    struct Lent {
      SearchState* state = nullptr;
      ~Lent() {
        if (state != nullptr) state->release_values();
      }
    } lent;
    if (packed && step.kind != QueuedStep::kEvent) {
      from->assign_values(value_vector(whole.values));
      lent.state = from;
    }
    // The successor's own copy takes the values: no full parent needed.
    StatePtr r = replay(*from, packed ? &value_vector(whole.values) : nullptr, step);
    // A transition that looked points up by id made the parent's id table
    // again: the parent goes on waiting without it.
    if (packed) from->tn().release_id_table();
    return r;
  };
  // Makes a waiting state again from its parent, and a light parent first
  // from the nearest state kept whole or made lately above it (those made on
  // the way are kept among the recent ones: their other successors often
  // come next).
  std::vector<SharedState> light;
  auto remake = [&](const SharedState& parent, const QueuedStep& step,
                    std::shared_ptr<StatePath> path) {
    light.clear();
    const SearchState* from = nullptr;
    ExpandedState* whole = nullptr;
    for (const SharedState* at = &parent;; at = &(*at)->parent) {
      if ((from = run.recent(at->get())) != nullptr) break;
      if ((*at)->state) {
        whole = at->get();
        break;
      }
      light.push_back(*at);
    }
    auto next = [&](const QueuedStep& how) {
      return from != nullptr ? replay(*from, nullptr, how) : replay_whole(*whole, how);
    };
    for (std::size_t i = light.size(); i-- > 0;) {
      StatePtr made = next(light[i]->step);
      if (light[i]->path) made->set_path(light[i]->path);
      from = made.get();
      recycle(run.keep_recent(light[i], std::move(made)));
    }
    light.clear();
    StatePtr r = next(step);
    if (path) r->set_path(std::move(path));
    const std::vector<double>& f = run.taken_f();
    for (std::size_t i = 0; i < f.size(); ++i) r->set_f(f[i], i);
    return r;
  };

  while (!run.empty()) {
    check_interrupt();
    std::size_t open_size = 0;
    // What the state was made from, kept for its successors' sake if it is
    // expanded. The entry taken ends with its block (GCC's flow analysis
    // cannot follow an optional that lives on through the rest of the loop).
    SharedState made_from;
    QueuedStep made_by;
    StatePtr s;
    {
      std::optional<TakenEntry> taken = run.pop(expanded, open_size);
      if (!taken) continue;
      made_from = std::move(taken->parent);
      made_by = taken->step;
      s = made_from ? remake(made_from, made_by, std::move(taken->path))
                    : std::move(taken->state);
    }

    // States that only wait for the plan's end are told apart by their
    // values and the events left.
    if (s->todo().size() == 1 && !s->todo().front().empty()) {
      const Event* first = s->todo().front().front().first;
      if (info(first).owner == nullptr && first->expression() != nullptr) {
        Node* interval = first->expression()->children[0];
        if (ef.is_point_interval(interval) && ef.is_end_anchor(interval->children[0]) &&
            !run.first_final_values(*this, *s)) {
          run.drop_empty_queues();
          recycle(std::move(s));
          continue;
        }
      }
    }
    if (weak_equality && run.closed(*s)) {
      run.drop_empty_queues();
      recycle(std::move(s));
      continue;
    }
    // A state whose future an expanded state already had, with no tighter
    // network, adds nothing.
    if (!run.first_expansion(*this, *s, deordering)) {
      run.drop_empty_queues();
      recycle(std::move(s));
      continue;
    }

    ++expanded;
    depth_sum += s->g();
    if (expanded % 1000 == 0) {
      const auto now = Clock::now();
      if (search_log_enabled()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mark).count();
        // Whole milliseconds, at least one: a fast batch never divides by 0.
        const auto ms = std::max<std::int64_t>(1, ns / 1000000);
        Log line(LogLevel::INFO);
        line.stream() << "Avg depth: " << depth_sum / 1000.0 << ", Open size: " << open_size
                      << ", States expanded: " << expanded
                      << ", Speed: " << 1000.0 / (static_cast<double>(ms) / 1000.0) << " states/s";
      }
      mark = now;
      depth_sum = 0;
    }

    if (s->goal_eval()) {
      if (search_log_enabled()) {
        Log line(LogLevel::INFO);
        line.stream() << "Final depth: " << s->g() << ", Open size: " << open_size
                      << ", States expanded: " << expanded;
      }
      // Every waiting state's network shares the goal's nodes: they go at
      // once with their pool instead of list by list.
      s->tn().let_family_lapse();
      run.release();
      return options.ftp_deordering_plan ? build_plan_with_deordering(*s)
                                                              : build_plan(*s);
    }

    // The parent of every successor queued below.
    const SharedState parent = std::make_shared<ExpandedState>(std::move(s));
    const SearchState& expanding = *parent->state;
    for (const auto& list : expanding.todo()) {
      if (list.empty()) continue;
      const EventInstance front = list.front();
      if (StatePtr r = successor(expanding, front, walker, true, simultaneity, deordering))
        recycle(run.push(std::move(r), parent, QueuedStep{QueuedStep::kEvent, 0, front}));
    }
    if (open_singly) {
      openable.candidates(expanding, tried);
      for (std::uint32_t i : tried) {
        const auto& [action, o] = candidates[i];
        if (StatePtr r = open(expanding, action, *o, walker, true, simultaneity, deordering))
          recycle(run.push(std::move(r), parent, QueuedStep{QueuedStep::kOpen, i, {nullptr, 0}}));
      }
    } else {
      for (std::size_t i = 0; i < openable_sets_.size(); ++i)
        if (StatePtr r =
                open_set(expanding, openable_sets_[i], walker, true, simultaneity, deordering))
          recycle(run.push(
              std::move(r), parent,
              QueuedStep{QueuedStep::kOpenSet, static_cast<std::uint32_t>(i), {nullptr, 0}}));
    }

    if (weak_equality) {
      run.close(parent);
    } else if (parent.use_count() > 1) {
      // It waits, maybe long: light when a state kept whole lies few enough
      // steps above, otherwise whole in storage of its own size. The storage
      // it was expanded in stays among the recent states, for its successors
      // that are taken next.
      StatePtr expanded_in = std::move(parent->state);
      if (made_from && made_from->hops + 1 < ExpandedState::kWholeEvery) {
        parent->parent = made_from;
        parent->step = made_by;
        parent->hops = static_cast<std::uint8_t>(made_from->hops + 1);
        if (run.keeps_paths()) parent->path = expanded_in->path();
      } else {
        parent->values = run.values_id();
        parent->state = SearchState::packed(*expanded_in, num_f);
      }
      recycle(run.keep_recent(parent, std::move(expanded_in)));
    } else {
      recycle(std::move(parent->state));
    }
    run.drop_empty_queues();
  }
  return nullptr;
}

}  // namespace ruvex::tp::ftp
