// The forward temporal search: best-first with one queue per heuristic,
// served in turn.
#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "planner/capi/configuration.hpp"
#include "planner/capi/environment.hpp"
#include "planner/capi/log.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "planner/temporal/ftp_state_key.hpp"

namespace ruvex::tp::ftp {

namespace {

bool search_log_enabled() { return static_cast<int>(LogLevel::INFO) <= Log::reporting_level_; }

struct ValuesHash {
  std::size_t operator()(const std::vector<Node*>& values) const {
    std::uint64_t h = 0;
    for (Node* v : values) h = hash_combine(h, v == nullptr ? 0 : v->id);
    return static_cast<std::size_t>(h);
  }
};

using Container = std::shared_ptr<StateContainer>;

// The open queues and the closed set of one run. Every state belongs to one
// place: the entry that all queues share for it (the first queue to pop it
// takes it out), the closed set, or the loop's own hands; whatever is left
// when the run ends, by a plan, by exhaustion or by an error, is released
// with the run.
class SearchRun {
 public:
  explicit SearchRun(std::size_t num_queues) : slots_(num_queues) {
    queues_.reserve(num_queues);
    for (std::size_t i = 0; i < num_queues; ++i) queues_.push_back(Queue{{}, i});
  }

  // Frees every state still held.
  void release() {
    queues_.clear();
    closed_.clear();
    final_values_.clear();
    expanded_.clear();
  }

  void push(StatePtr state) {
    auto container = std::make_shared<StateContainer>(std::move(state), slots_);
    for (Queue& q : queues_) {
      q.heap.push_back(container);
      std::push_heap(q.heap.begin(), q.heap.end(), SearchStateContainerLt(q.slot));
    }
  }

  bool empty() const { return queues_.empty(); }

  // Pops the top of queue `i mod number of queues` and takes its state, or
  // null when another queue took it already (the queue is then dropped if
  // it is empty). `open_size` is that queue's size after the pop.
  StatePtr pop(std::uint64_t i, std::size_t& open_size) {
    const std::size_t index = static_cast<std::size_t>(i % queues_.size());
    Queue& q = queues_[index];
    std::pop_heap(q.heap.begin(), q.heap.end(), SearchStateContainerLt(q.slot));
    Container c = std::move(q.heap.back());
    q.heap.pop_back();
    open_size = q.heap.size();
    StatePtr s = c->take();
    if (!s && q.heap.empty()) queues_.erase(queues_.begin() + static_cast<std::ptrdiff_t>(index));
    return s;
  }

  void drop_empty_queues() {
    queues_.erase(std::remove_if(queues_.begin(), queues_.end(),
                                 [](const Queue& q) { return q.heap.empty(); }),
                  queues_.end());
  }

  bool closed(const SearchState& s) const { return closed_.find(&s) != closed_.end(); }
  void close(StatePtr s) { closed_.insert(std::move(s)); }
  // True the first time a value vector is seen.
  bool first_final_values(const SearchState& s) {
    return final_values_.insert(s.assignments()).second;
  }
  // True unless an expanded state covers this one: equal but for a network
  // at least as loose (a state without a key is always new). Keys the new
  // one covers leave: it stands for them from now on.
  bool first_expansion(std::optional<StateKey> key) {
    if (!key) return true;
    std::vector<StateKey>& bucket = expanded_[key->discrete_hash()];
    for (const StateKey& old : bucket)
      if (old.covers(*key)) return false;
    bucket.erase(std::remove_if(bucket.begin(), bucket.end(),
                                [&](const StateKey& old) { return key->covers(old); }),
                 bucket.end());
    bucket.push_back(std::move(*key));
    return true;
  }

 private:
  struct Queue {
    std::vector<Container> heap;
    std::size_t slot;  // the heuristic value it orders by
  };
  std::size_t slots_;
  std::vector<Queue> queues_;
  std::unordered_set<StatePtr, SearchStateHasher, SearchStateEquality> closed_;
  std::unordered_set<std::vector<Node*>, ValuesHash> final_values_;
  // The keys of the states expanded so far, by their part outside the
  // network.
  std::unordered_map<std::size_t, std::vector<StateKey>> expanded_;
};

}  // namespace

std::shared_ptr<Plan> FtpPlanner::_solve(bool weak_equality) {
  if (search_log_enabled()) {
    Log line(LogLevel::INFO);
    line.stream() << "Start FTP";
  }
  model::ExpressionFactory& ef = env_.expression_factory;
  model::ExpressionFreeVars walker(env_);
  SearchRun run(std::max<std::size_t>(1, heuristics.size()));

  // The actions the search may start, with what opening each reads.
  std::vector<std::pair<ActionPtr, const Opening*>> candidates;
  candidates.reserve(actions.size());
  for (const ActionPtr& action : actions) candidates.emplace_back(action, &opening(action));

  StatePtr s0 = initial_state();
  if (!s0) return nullptr;
  // Only the candidates whose start conditions can hold are tried, in order.
  const tp::ConditionIndex openable = opening_index(candidates, *s0);
  std::vector<std::uint32_t> tried;
  s0 = evaluate(std::move(s0));
  if (!s0) return nullptr;
  run.push(std::move(s0));

  using Clock = std::chrono::steady_clock;
  auto mark = Clock::now();
  std::uint64_t expanded = 0;
  double depth_sum = 0;
  const Configuration& options = env_.configuration;
  // The options hold for the whole run: read once, not at every expansion.
  const bool deordering = options.get_boolean_value("ftp-deordering");
  const bool simultaneity = options.get_boolean_value("simultaneity");
  const bool open_singly = options.get_integer_value("ftp-diamond") < 0;

  while (!run.empty()) {
    std::size_t open_size = 0;
    StatePtr s = run.pop(expanded, open_size);
    if (!s) continue;

    // States that only wait for the plan's end are told apart by their
    // values alone.
    if (s->todo().size() == 1 && !s->todo().front().empty()) {
      const Event* first = s->todo().front().front().first;
      if (!first->action() && first->expression() != nullptr) {
        Node* interval = first->expression()->children[0];
        if (ef.is_point_interval(interval) && ef.is_end_anchor(interval->children[0]) &&
            !run.first_final_values(*s)) {
          run.drop_empty_queues();
          continue;
        }
      }
    }
    if (weak_equality && run.closed(*s)) {
      run.drop_empty_queues();
      continue;
    }
    // A state whose future an expanded state already had, with no tighter
    // network, adds nothing.
    if (!run.first_expansion(state_key(*this, *s, deordering))) {
      run.drop_empty_queues();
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
      run.release();
      return options.get_boolean_value("ftp-deordering-plan") ? build_plan_with_deordering(*s)
                                                              : build_plan(*s);
    }

    for (const auto& list : s->todo()) {
      if (list.empty()) continue;
      if (StatePtr r = successor(*s, list.front(), walker, true, simultaneity, deordering))
        run.push(std::move(r));
    }
    if (open_singly) {
      openable.candidates(*s, tried);
      for (std::uint32_t i : tried) {
        const auto& [action, o] = candidates[i];
        if (StatePtr r = open(*s, action, *o, walker, true, simultaneity, deordering))
          run.push(std::move(r));
      }
    } else {
      for (const ActionSet& set : openable_sets_)
        if (StatePtr r = open_set(*s, set, walker, true, simultaneity, deordering))
          run.push(std::move(r));
    }

    if (weak_equality) run.close(std::move(s));
    run.drop_empty_queues();
  }
  return nullptr;
}

}  // namespace ruvex::tp::ftp
