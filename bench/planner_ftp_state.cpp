// The forward temporal planner's state: what a successor costs against the
// size of its network, its to-do lists and its values, and checking and
// applying event bodies through the evaluator against their compiled form.
//
// A successor copies its values, its to-do lists and the two flat maps of its
// network, and shares every constraint node: at a fixed number of time points
// its cost must not grow with the number of constraints.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/temporal/ftp_state.hpp"

namespace {

using ruvex::Node;
using ruvex::tp::Event;
using ruvex::tp::EventInstance;
using ruvex::tp::ftp::EventInterpreter;
using ruvex::tp::ftp::SearchState;

// A state whose network has `points` time points in a chain (each at least 1
// after the previous) with `per_point` constraints leaving each point, and
// `lists` to-do lists of four instances each (four more points each) over
// `slots` value slots.
struct Fixture {
  Fixture(long points, long per_point, long lists, long slots)
      : events(static_cast<std::size_t>(lists * 4 + 1)), state(std::size_t(slots), 1) {
    for (long i = 1; i < points; ++i) {
      EventInstance a{&events[0], static_cast<unsigned long>(i - 1)};
      EventInstance b{&events[0], static_cast<unsigned long>(i)};
      state.tn().add_le(in, a, b, -1.0);
      // Looser links backwards: each a new constraint in b's list.
      for (long k = 1; k < per_point && k <= i; ++k)
        state.tn().add_le(in, b, {&events[0], static_cast<unsigned long>(i - k)},
                          static_cast<double>(10 * k));
    }
    for (long l = 0; l < lists; ++l) {
      std::vector<EventInstance> list;
      // Pinned when the action opened, as the planner pins every instance of
      // a to-do list: applying one later adds constraints, not points.
      for (long j = 0; j < 4; ++j) {
        list.push_back({&events[std::size_t(1 + 4 * l + j)], state.fresh_id()});
        state.tn().add_le(in, {&events[0], 0}, list.back(), 0.0);
      }
      state.insert_in_todo(list);
    }
  }
  std::vector<Event> events;
  EventInterpreter in;
  SearchState state;
};

// Builds the successor by the front of the first list and adds the one
// constraint that applying it adds.
void successor_step(benchmark::State& st, Fixture& fx) {
  const EventInstance front = fx.state.todo().front().front();
  const EventInstance last{&fx.events[0], 0};
  for (auto _ : st) {
    SearchState next(fx.state, front.first);
    next.tn().add_le(fx.in, last, front, 0.0);
    next.add_to_path(front);
    benchmark::DoNotOptimize(next.tn().consistent);
  }
}

void BM_SuccessorByPoints(benchmark::State& st) {
  Fixture fx(st.range(0), 2, 4, 64);
  successor_step(st, fx);
  st.counters["points"] = double(fx.state.tn().num_points());
}
BENCHMARK(BM_SuccessorByPoints)->RangeMultiplier(4)->Range(16, 4096);

// Same number of points, ever more constraints: the cost stays flat.
void BM_SuccessorByConstraints(benchmark::State& st) {
  Fixture fx(256, st.range(0), 4, 64);
  successor_step(st, fx);
}
BENCHMARK(BM_SuccessorByConstraints)->RangeMultiplier(4)->Range(1, 64);

void BM_SuccessorByLists(benchmark::State& st) {
  Fixture fx(64, 2, st.range(0), 64);
  successor_step(st, fx);
}
BENCHMARK(BM_SuccessorByLists)->RangeMultiplier(4)->Range(1, 256);

void BM_SuccessorBySlots(benchmark::State& st) {
  Fixture fx(64, 2, 4, st.range(0));
  successor_step(st, fx);
}
BENCHMARK(BM_SuccessorBySlots)->RangeMultiplier(8)->Range(8, 32768);

// A conjunction of 8 Boolean literals and an effect of 4 assignments over 64
// slots, through the evaluator (arg 0) and compiled (arg 1).
struct Bodies {
  Bodies() {
    auto& mf = *env.model_factory;
    auto& ef = env.expression_factory;
    for (int i = 0; i < 64; ++i) {
      // Named through a stream: "f" + to_string trips a false -Wrestrict of g++ 12.
      std::ostringstream name;
      name << 'f' << i;
      auto f = mf.make_fluent(name.str(), mf.make_boolean_type(), {}, {});
      fluents.push_back(f);
      Node* r = ef.make_fluent_reference(f);
      slots.emplace(r, slots.size());
      refs.push_back(r);
    }
    std::vector<Node*> literals, writes;
    for (int i = 0; i < 8; ++i)
      literals.push_back(i % 2 ? refs[std::size_t(i)] : ef.make_not(refs[std::size_t(i)]));
    for (int i = 0; i < 4; ++i)
      writes.push_back(ef.make_assign(refs[std::size_t(10 + i)], ef.make_boolean_constant(true)));
    condition = ef.make_and(literals);
    effect = ef.make_and(writes);
    for (std::size_t i = 0; i < refs.size(); ++i)
      state.override_slot(i, ef.make_boolean_constant(i % 2 == 1));
  }
  ruvex::Environment env;
  std::vector<std::shared_ptr<ruvex::model::FluentImpl>> fluents;
  std::vector<Node*> refs;
  ruvex::Interpretation slots;
  Node* condition = nullptr;
  Node* effect = nullptr;
  SearchState state{64, 1};
};

void BM_CheckCondition(benchmark::State& st) {
  Bodies b;
  ruvex::CompiledCondition compiled(b.env, b.condition, b.slots);
  for (auto _ : st) {
    bool holds = st.range(0) ? compiled.check(b.env, b.state, b.slots)
                             : ruvex::evaluate_condition(b.env, b.state, b.condition, b.slots);
    benchmark::DoNotOptimize(holds);
  }
}
BENCHMARK(BM_CheckCondition)->Arg(0)->Arg(1);

void BM_ApplyEffect(benchmark::State& st) {
  Bodies b;
  ruvex::CompiledEffect compiled(b.env, b.effect, b.slots);
  for (auto _ : st) {
    bool applied = st.range(0) ? compiled.apply(b.state)
                               : ruvex::tp::apply(b.env, b.state, b.effect, b.slots);
    benchmark::DoNotOptimize(applied);
  }
}
BENCHMARK(BM_ApplyEffect)->Arg(0)->Arg(1);

}  // namespace
