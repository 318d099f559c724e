// The simulator's training memories: their text, the forward-search
// collection and the replay of a plan.
#include <algorithm>
#include <charconv>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/interrupt.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/temporal/ftp_state_key.hpp"
#include "planner/temporal/rl_simulator.hpp"
#include "planner/temporal/temporal_state.hpp"

namespace ruvex::tp::ftp {

namespace {

// A number as the default stream formatting writes it in the classic
// locale: six significant digits, exponent form below 1e-4 and from 1e6.
void write_number(std::ostream& out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  out.write(text, result.ptr - text);
}

void write_vector(std::ostream& out, const StateVector& v) {
  out << '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i != 0) out << ',';
    write_number(out, v[i]);
  }
  out << "];";
}

}  // namespace

void RLSimulator::dump_memory(std::ostream& out, const TrainingMemory& memory) {
  for (const auto& [state, transitions] : memory) {
    write_vector(out, state);
    for (const auto& [value, successor] : transitions) {
      write_number(out, value);
      out << ':';
      if (successor.empty())
        out << "None;";
      else
        write_vector(out, successor);
    }
    out << '\n';
  }
}

Transition RLSimulator::transition_of(const StatePtr& successor, bool test_goal) {
  if (!successor) return {-1.0, {}};
  return {test_goal && successor->goal_eval() ? 1.0 : 0.0, get_state_as_float_vec(*successor)};
}

void RLSimulator::get_memory_from_a_ftp_run(std::uint64_t expansion_limit,
                                            std::uint64_t goal_expansion_limit,
                                            TrainingMemory& goal, TrainingMemory& other) {
  initialize_heuristic();
  model::ExpressionFreeVars walker(env_);
  // Entries of states not (yet) known to lead to a goal, by path node; the
  // initial state's is under the null node. Each keeps its place in the
  // order of expansion, which the other memory follows (never the order of
  // the path nodes' addresses).
  struct Waiting {
    std::uint64_t order;
    MemoryEntry entry;
  };
  std::unordered_map<const StatePath*, Waiting> store;
  std::uint64_t stored = 0;
  using Container = std::shared_ptr<StateContainer>;
  struct Queue {
    std::vector<Container> heap;
    SearchStateContainerLt less;
  };
  const std::size_t slots = std::max<std::size_t>(1, heuristics.size());
  std::vector<Queue> queues;
  for (std::size_t i = 0; i < slots; ++i) queues.push_back(Queue{{}, SearchStateContainerLt(i)});
  auto push = [&](StatePtr s) {
    auto c = std::make_shared<StateContainer>(std::move(s), slots);
    for (Queue& q : queues) {
      q.heap.push_back(c);
      std::push_heap(q.heap.begin(), q.heap.end(), q.less);
    }
  };
  auto drop_empty = [&] {
    queues.erase(
        std::remove_if(queues.begin(), queues.end(), [](const Queue& q) { return q.heap.empty(); }),
        queues.end());
  };
  // Whatever leaves the collection (a limit, the end, an error), what the
  // store holds is the other memory's. Every normal exit moves it with
  // `now`, which may throw like any append; the destructor covers the ways
  // out by an error and never throws itself: when even the room for the
  // move cannot be had (the error may be the memory running out), the
  // entries are dropped, since the caller is told of the error anyway.
  struct Flush {
    std::unordered_map<const StatePath*, Waiting>& store;
    TrainingMemory& other;
    void now() {
      std::vector<Waiting*> waiting;
      waiting.reserve(store.size());
      for (auto& [node, w] : store) waiting.push_back(&w);
      std::sort(waiting.begin(), waiting.end(),
                [](const Waiting* a, const Waiting* b) { return a->order < b->order; });
      other.reserve(other.size() + waiting.size());
      for (Waiting* w : waiting) other.push_back(std::move(w->entry));
      store.clear();
    }
    ~Flush() {
      try {
        now();
      } catch (...) {
        store.clear();
      }
    }
  } flush{store, other};
  // Path nodes stay alive while their entries wait in the store.
  std::vector<std::shared_ptr<StatePath>> kept_paths;

  StatePtr s0 = FtpPlanner::initial_state();
  if (!s0 || !set_heuristics(s0.get())) {
    (void)s0.release();  // set_heuristics deleted a dead end
    return;
  }
  push(std::move(s0));

  // Situations already expanded: a state with the future of one of them
  // would add the same transitions again and the same subtree under it.
  const bool deordering = env_.configuration.options().ftp_deordering;
  StateKeySet expanded;

  std::uint64_t expansions = 0, goal_expansions = 0;
  while (!queues.empty()) {
    check_interrupt();
    Queue& q = queues[expansions % queues.size()];
    std::pop_heap(q.heap.begin(), q.heap.end(), q.less);
    Container c = std::move(q.heap.back());
    q.heap.pop_back();
    StatePtr s = c->take();
    if (!s) {
      drop_empty();
      continue;
    }
    if (auto key = state_key(*this, *s, deordering);
        key && !expanded.insert(std::move(*key)).second) {
      drop_empty();
      continue;
    }
    ++expansions;
    if (expansions == expansion_limit || goal_expansions == goal_expansion_limit) {
      flush.now();
      return;
    }

    std::vector<Transition> transitions;
    bool goal_mark = false;
    for (const auto& list : s->todo()) {
      if (list.empty()) continue;
      StatePtr r = get_new_state(*s, list.front(), walker, true);
      if (!r) continue;
      const bool reached = r->goal_eval();
      transitions.emplace_back(reached ? 1.0 : 0.0, get_state_as_float_vec(*r));
      if (reached)
        goal_mark = true;
      else
        push(std::move(r));
    }
    for (const ActionPtr& action : actions_) {
      StatePtr r = get_new_state(*s, action, walker, true);
      if (!r) continue;
      transitions.emplace_back(0.0, get_state_as_float_vec(*r));
      push(std::move(r));
    }
    MemoryEntry entry{get_state_as_float_vec(*s), std::move(transitions)};
    if (goal_mark) {
      ++goal_expansions;
      goal.push_back(std::move(entry));
      // The ancestors, nearest first, the initial state's last.
      const StatePath* node = s->path().get();
      for (const StatePath* p = node == nullptr ? nullptr : node->parent().get();;
           p = p->parent().get()) {
        if (auto it = store.find(p); it != store.end()) {
          goal.push_back(std::move(it->second.entry));
          store.erase(it);
        }
        if (p == nullptr) break;
      }
    } else {
      kept_paths.push_back(s->path());
      store.emplace(s->path().get(), Waiting{stored++, std::move(entry)});
    }
    drop_empty();
  }
  flush.now();
}

std::string RLSimulator::dump_memory_from_a_ftp_run(std::uint64_t expansion_limit,
                                                    std::uint64_t goal_expansion_limit) {
  TrainingMemory goal, other;
  get_memory_from_a_ftp_run(expansion_limit, goal_expansion_limit, goal, other);
  std::ostringstream out;
  dump_memory(out, goal);
  out << '|';
  dump_memory(out, other);
  return out.str();
}

StatePtr RLSimulator::goal_state(const std::shared_ptr<TimeTriggeredPlan>& plan) {
  model::ExpressionFactory& ef = env_.expression_factory;
  const std::shared_ptr<TimeTriggeredPlan> mapped = chain.map_forward(plan);
  StatePtr fresh = FtpPlanner::initial_state();
  if (!fresh) throw TemporalNetworkIsUnsat("");
  auto replay = std::make_unique<SearchState>(*fresh);
  fresh.reset();

  EventInterpreter& interpreter = tn_interpreter();
  const EventInstance origin{start_plan_event(), 0};
  for (const auto& [time, steps] : mapped->get_steps()) {
    const double t = static_cast<double>(time);
    for (const auto& step : steps) {
      const EventInstance start = add_action(*replay, step->action);
      replay->tn().add_le(interpreter, origin, start, -t);
      replay->tn().add_le(interpreter, start, origin, t);
    }
  }
  if (!replay->tn().consistent) throw TemporalNetworkIsUnsat("");

  std::map<rational, std::set<EventInstance>> timeline;
  for (const auto& [instance, time] : replay->tn().get_min_makespan_solution(interpreter))
    timeline[rational(time)].insert(instance);
  for (const auto& [time, instances] : timeline) {
    for (const EventInstance& i : instances)
      if (i.first->kind() == EventKind::START_ACTION) replay->add_to_path(i);
    for (const EventInstance& i : instances) {
      Event* e = i.first;
      if (e->kind() != EventKind::CONDITION) continue;
      if (e->is_durative_condition(ef)) {
        if (replay->is_active_condition(e)) {
          replay->remove_from_active_conditions(e);
          replay->add_to_path(i);
          continue;
        }
        replay->add_active_conditions(e);
      }
      if (!ef.is_start_anchor(e->expression()->children[0]->children[0])) replay->add_to_path(i);
    }
    for (const EventInstance& i : instances) {
      if (i.first->kind() != EventKind::EFFECT) continue;
      tp::apply(env_, *replay, i.first->expression()->children[1], interpretation);
      replay->add_to_path(i);
    }
  }
  return replay;
}

TrainingMemory RLSimulator::get_memory(std::vector<StatePtr> goal_states) {
  TrainingMemory memory;
  for (StatePtr& goal : goal_states) {
    const BooleanOptionScope sequential(env_.configuration.options().simultaneity, false);
    model::ExpressionFreeVars walker(env_);
    StatePtr current = FtpPlanner::initial_state();
    std::vector<EventInstance> path;
    for (const StatePath* p = goal->path().get(); p != nullptr; p = p->parent().get())
      path.push_back(p->event_instance());
    std::reverse(path.begin(), path.end());

    for (const EventInstance& e : path) {
      if (!current) break;
      const Event* wanted = e.first;
      std::vector<Transition> transitions;
      StatePtr next;
      for (const auto& list : current->todo()) {
        if (list.empty()) continue;
        StatePtr r = get_new_state(*current, list.front(), walker, true);
        transitions.push_back(transition_of(r, true));
        const Event* applied = list.front().first;
        if ((wanted->kind() == EventKind::CONDITION || wanted->kind() == EventKind::EFFECT) &&
            applied->expression() == wanted->expression() && applied->action() == wanted->action())
          next = std::move(r);
      }
      for (const ActionPtr& action : actions_) {
        StatePtr r = get_new_state(*current, action, walker, true);
        transitions.push_back(transition_of(r, true));
        if (wanted->kind() == EventKind::START_ACTION && wanted->action() == action)
          next = std::move(r);
      }
      memory.emplace_back(get_state_as_float_vec(*current), std::move(transitions));
      current = std::move(next);
    }
    goal.reset();
  }
  return memory;
}

}  // namespace ruvex::tp::ftp
