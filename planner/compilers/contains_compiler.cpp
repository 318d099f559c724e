#include "planner/compilers/contains_compiler.hpp"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/problem_parts.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

ContainsCompiler::ContainsCompiler(std::shared_ptr<ProblemInstanceImpl> input)
    : BasicTransformer(std::move(input)) {}

ContainsCompiler::~ContainsCompiler() = default;

void ContainsCompiler::do_computation() {
  Environment& env = problem->environment();
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;
  ProblemParts parts = ProblemParts::of(*problem);

  auto is_contains = [&](Node* e) {
    return f.is_temporal_expression(e) && f.is_contains(e->children[0]);
  };
  // Numbers whose names an input object already holds are skipped.
  std::unordered_set<std::string> taken;
  for (const auto& name : problem_names(*problem)) taken.insert(name);
  auto numbered = [](const char* prefix, int n) { return prefix + std::to_string(n); };

  struct Compiled {
    int number;
    Node* window;
    Node* done;
  };
  std::unordered_map<Node*, Compiled, NodePtrHash> compiled;
  std::vector<std::shared_ptr<FluentImpl>> fluents;
  auto boolean = mf.make_boolean_type();
  int n = 0;
  // The window and done fluents of the next free number n, whose action
  // name is free too.
  auto fresh_window_fluents = [&] {
    while (taken.count(numbered("__contains_active_", n)) != 0 ||
           taken.count(numbered("__contains_goal_", n)) != 0 ||
           taken.count(numbered("__contains_action_", n)) != 0)
      ++n;
    auto active = mf.make_fluent(numbered("__contains_active_", n), boolean, {}, {});
    auto goal = mf.make_fluent(numbered("__contains_goal_", n), boolean, {}, {});
    fluents.push_back(active);
    fluents.push_back(goal);
    return std::make_pair(active, goal);
  };
  for (Node* e : parts.expressions) {
    if (!is_contains(e)) continue;
    Node* window = e->children[0]->children[0];
    if (window->num_children < 2)
      throw InternalError("A contains window needs a lower and an upper bound!");
    const auto fresh = fresh_window_fluents();
    const auto& active = fresh.first;
    const auto& goal = fresh.second;
    Compiled entry{n, f.make_fluent_reference(active), f.make_fluent_reference(goal)};
    fresh_references_.insert(entry.window);
    fresh_references_.insert(entry.done);
    compiled.emplace(e, entry);
    ++n;
  }

  std::unordered_map<std::string, Node*> done_by_label;
  for (Node* e : parts.expressions) {
    if (!is_contains(e)) continue;
    const std::string& label = f.get_label_from_contains(e->children[0]);
    done_by_label[label] = compiled.at(e).done;
  }
  // The done fluent of the contains expression in an ordering.
  auto done_of = [&](Node* member) {
    auto it = compiled.find(member);
    if (it == compiled.end())
      throw InternalError("A label ordering names no contains expression of the problem!");
    return it->second.done;
  };
  auto done_of_label = [&](Node* label_reference) {
    const std::string& name = f.get_name_from_label_reference(label_reference);
    auto it = done_by_label.find(name);
    if (name.empty() || it == done_by_label.end())
      throw InternalError("The label '") << name << "' names no contains expression!";
    return it->second;
  };

  Node* start = f.make_start_anchor();
  Node* end = f.make_end_anchor();
  auto at = [&](Node* point, Node* e) {
    return f.make_temporal_expression(f.make_point_interval(point), e);
  };
  std::vector<Node*> expressions;
  std::vector<std::shared_ptr<ActionImpl>> actions;
  for (Node* e : parts.expressions) {
    if (!is_contains(e)) continue;
    const Compiled& entry = compiled.at(e);
    Node* window = e->children[0]->children[0];
    Node* lo = window->children[0];
    Node* hi = window->children[1];
    expressions.push_back(at(lo, f.make_assign(entry.window, f.make_boolean_constant(true))));
    expressions.push_back(at(hi, f.make_assign(entry.window, f.make_boolean_constant(false))));
    if (!f.is_start_anchor(lo) && !f.is_zero(lo))
      expressions.push_back(at(start, f.make_assign(entry.window, f.make_boolean_constant(false))));
    expressions.push_back(at(start, f.make_assign(entry.done, f.make_boolean_constant(false))));
    expressions.push_back(at(end, entry.done));

    std::vector<Node*> condition{entry.window, f.make_not(entry.done), e->children[1]};
    for (const auto& [before, after] : parts.orderings)
      if (after == e) condition.push_back(done_of(before));
    Node* ready = at(start, f.make_and(condition));
    Node* marks_done = at(start, f.make_assign(entry.done, f.make_boolean_constant(true)));
    Node* one = f.make_integer_constant(integer(1));
    Node* lasts_one = f.make_assign(f.make_duration_anchor(), one);
    auto action = mf.make_action(numbered("__contains_action_", entry.number), {}, false, {},
                                 {ready, marks_done, lasts_one}, {});
    actions.push_back(action);
    fresh_actions_.insert(action);
  }

  for (Node* x : parts.expressions) {
    if (is_contains(x)) continue;
    if (f.is_temporal_expression(x) && !f.is_contains(x->children[0]) &&
        x->children[0]->num_children == 2) {
      Node* interval = x->children[0];
      Node* lower = interval->children[0];
      Node* upper = interval->children[1];
      if (f.is_label_reference(lower) || f.is_label_reference(upper)) {
        std::vector<Node*> disjuncts;
        if (f.is_label_reference(lower)) {
          disjuncts.push_back(f.make_not(done_of_label(lower)));
          lower = start;
        }
        if (f.is_label_reference(upper)) {
          disjuncts.push_back(done_of_label(upper));
          upper = end;
        }
        disjuncts.push_back(x->children[1]);
        Node* any = f.make_or(disjuncts);
        expressions.push_back(f.make_temporal_expression(f.make_closed_interval(lower, upper), any));
        continue;
      }
    }
    expressions.push_back(x);
  }

  std::vector<std::pair<Node*, Node*>> orderings;
  for (const auto& [before, after] : parts.orderings)
    orderings.emplace_back(done_of(before), done_of(after));

  // Contains conditions of the actions: each run of the action opens the
  // window and must find the body true in it, which a fresh action of no
  // duration witnesses. An action with parameters keeps them (the planners
  // that compile them ground their actions first).
  Node* no_duration = f.make_assign(f.make_duration_anchor(), f.make_integer_constant(integer(0)));
  auto assign = [&](Node* point, Node* fluent, bool value) {
    return at(point, f.make_assign(fluent, f.make_boolean_constant(value)));
  };
  CheckContainsWalker names_duration(env, ExpressionKind::DURATION_ANCHOR);
  // The times of a window's bounds counted from the action's start, for a
  // run lasting `length`. Two bounds counted from one anchor keep their
  // order whatever the length; when it is not known, they are placed as for
  // a run lasting 0.
  using Places = std::pair<rational, rational>;
  auto places = [&](Node* lo, Node* hi, const std::optional<rational>& length) {
    const auto a = anchored_timing(f, lo);
    const auto b = anchored_timing(f, hi);
    std::optional<Places> none;
    if (!a || !b) return none;
    if (!length && a->first != b->first) return none;
    const rational d = length ? *length : rational(0);
    return std::optional<Places>(
        Places{a->first ? a->second : d - a->second, b->first ? b->second : d - b->second});
  };
  // The lengths at which a window's bounds fall on one instant, or its
  // lower bound counted from the end falls on the start.
  auto meeting_lengths = [&](const ActionImpl& input) {
    std::set<rational> found;
    for (Node* x : input.get_expressions()) {
      if (!is_contains(x)) continue;
      Node* window = x->children[0]->children[0];
      if (window->num_children < 2) continue;
      const auto a = anchored_timing(f, window->children[0]);
      const auto b = anchored_timing(f, window->children[1]);
      if (!a || !b) continue;
      if (a->first != b->first && a->second + b->second >= rational(0))
        found.insert(a->second + b->second);
      if (!a->first && a->second >= rational(0)) found.insert(a->second);
    }
    return found;
  };
  // A duration constraint as the condition that a run lasting `length`
  // meets it; null for a form that is not a comparison of the duration.
  auto meets_length = [&](auto&& self, Node* e, Node* length) -> Node* {
    if (f.is_and(e)) {
      std::vector<Node*> all;
      for (Node* operand : *e) {
        Node* c = self(self, operand, length);
        if (c == nullptr) return nullptr;
        all.push_back(c);
      }
      return f.make_and(all);
    }
    if (e->num_children != 2 || !f.is_duration_anchor(e->children[0])) return nullptr;
    Node* r = e->children[1];
    if (f.is_assign(e) || f.is_equals(e)) return f.make_equals(length, r);
    if (f.is_le(e)) return f.make_le(length, r);
    if (f.is_lt(e)) return f.make_lt(length, r);
    if (f.is_ge(e)) return f.make_ge(length, r);
    if (f.is_gt(e)) return f.make_gt(length, r);
    return nullptr;
  };
  std::vector<std::shared_ptr<ActionImpl>> carried;
  // The input action rebuilt under `name` without its contains conditions,
  // for runs lasting `length` when that is known; `own` holds the
  // statements it starts with.
  auto rebuild = [&](const std::shared_ptr<ActionImpl>& input,
                     const std::optional<rational>& length, bool keep_duration,
                     std::vector<Node*> own, const std::string& name) {
    for (Node* x : input->get_expressions()) {
      if (!is_contains(x)) {
        if (keep_duration || !names_duration(x)) own.push_back(x);
        continue;
      }
      Node* contains = x->children[0];
      // What a duration asks of the window is not compiled here; planned
      // without it, the plan could break it.
      if (contains->num_children > 1 && contains->children[1] != nullptr)
        throw InvalidParameterError(
            "A contains condition with a duration is not planned: in action ")
            << input->name() << ": " << print_expression(x);
      Node* window = contains->children[0];
      if (window->num_children < 2)
        throw InternalError("A contains window needs a lower and an upper bound!");
      Node* lo = window->children[0];
      Node* hi = window->children[1];
      Node* body = x->children[1];
      const bool closed = f.is_closed_interval(window);
      if (const auto p = places(lo, hi, length)) {
        // Bounds on one instant: the window is that instant when closed,
        // as the validator reads it, and holds no instant otherwise; so do
        // crossed bounds. Compiled as a window, its opening and its check
        // would fall on one instant, where the search cannot order them.
        if (p->first >= p->second) {
          own.push_back(p->first == p->second && closed
                            ? at(lo, body)
                            : at(start, f.make_boolean_constant(false)));
          continue;
        }
        // A lower bound on the start is the start, for the same reason.
        if (length && p->first == rational(0)) lo = start;
      }
      if (lo == hi) {
        // A window of one point: the body must hold there.
        own.push_back(at(lo, body));
        continue;
      }
      const auto fresh = fresh_window_fluents();
      const auto& active = fresh.first;
      const auto& goal = fresh.second;
      Node* open = f.make_fluent_reference(active);
      Node* done = f.make_fluent_reference(goal);
      fresh_references_.insert(open);
      fresh_references_.insert(done);
      expressions.push_back(assign(start, open, false));
      expressions.push_back(assign(start, done, false));
      // Cleared at the start, the done fluent can only be set by this run:
      // at a closed lower bound by the body as it holds there, before the
      // effects of that instant (which the action's own effects there read
      // alike), later by the witness. Closed until the lower bound, the
      // window cannot be met before it, even when the bounds cross for a
      // short duration.
      const bool from_lo = closed || f.is_right_open_interval(window);
      own.push_back(f.is_start_anchor(lo) && from_lo ? at(start, f.make_assign(done, body))
                                                     : assign(start, done, false));
      own.push_back(assign(start, open, f.is_start_anchor(lo)));
      if (!f.is_start_anchor(lo)) {
        own.push_back(assign(lo, open, true));
        if (from_lo) own.push_back(at(lo, f.make_assign(done, body)));
      }
      own.push_back(assign(hi, open, false));
      own.push_back(at(hi, done));
      Node* ready = at(start, f.make_and({open, f.make_not(done), body}));
      auto witness = mf.make_action(numbered("__contains_action_", n), {}, false, {},
                                    {ready, assign(start, done, true), no_duration}, {});
      actions.push_back(witness);
      fresh_actions_.insert(witness);
      ++n;
    }
    auto rebuilt =
        mf.make_action(name, {}, input->is_process(), {}, own, input->simulated_effects());
    rebuilt_.emplace(rebuilt, input);
    carried.push_back(rebuilt);
  };
  for (const auto& input : parts.actions) {
    bool has_own = false;
    if (!input->has_parameters())
      for (Node* x : input->get_expressions()) has_own = has_own || is_contains(x);
    if (!has_own) {
      carried.push_back(input);
      continue;
    }
    const auto bounds = constant_duration_bounds(env, *input);
    if (bounds && bounds->first.value == bounds->second.value && !bounds->first.strict &&
        !bounds->second.strict) {
      rebuild(input, bounds->first.value, true, {}, input->name());
      continue;
    }
    rebuild(input, std::nullopt, true, {}, input->name());
    // Where the length is chosen or read at the start, a run may last just
    // as long as puts a window's bounds on one instant, which the window
    // form cannot meet: a copy of the action runs exactly that long.
    for (const rational& length : meeting_lengths(*input)) {
      Node* value = f.make_rational_constant(length);
      std::vector<Node*> own{f.make_assign(f.make_duration_anchor(), value)};
      if (bounds) {
        const auto& [lower, upper] = *bounds;
        const bool above = length > lower.value || (length == lower.value && !lower.strict);
        const bool below = upper.value == rational(-1) || length < upper.value ||
                           (length == upper.value && !upper.strict);
        if (!above || !below) continue;
      } else {
        bool readable = true;
        for (Node* x : input->get_expressions()) {
          if (is_contains(x) || !names_duration(x)) continue;
          Node* c =
              meets_length(meets_length, f.is_temporal_expression(x) ? x->children[1] : x, value);
          if (c == nullptr) {
            readable = false;
            break;
          }
          own.push_back(at(start, c));
        }
        if (!readable) continue;
      }
      int k = 0;
      std::string name;
      do {
        name = input->name() + "__contains_length_" + std::to_string(k++);
      } while (taken.count(name) != 0);
      taken.insert(name);
      rebuild(input, length, false, own, name);
    }
  }

  fluents.insert(fluents.end(), parts.fluents.begin(), parts.fluents.end());
  actions.insert(actions.end(), carried.begin(), carried.end());
  parts.fluents = std::move(fluents);
  parts.actions = std::move(actions);
  parts.expressions = std::move(expressions);
  parts.orderings = std::move(orderings);
  new_problem = mf.make_problem_instance(parts);
}

std::shared_ptr<ActionImpl> ContainsCompiler::input_action(
    const std::shared_ptr<ActionImpl>& action) const {
  auto it = rebuilt_.find(action);
  return it == rebuilt_.end() ? action : it->second;
}

Node* ContainsCompiler::filtered_post_condition(Node* post_condition) const {
  if (post_condition == nullptr) return nullptr;
  ExpressionFactory& f = problem->environment().expression_factory;
  std::vector<Node*> kept;
  for (Node* c : *post_condition) {
    if (c->num_children == 0)
      throw InternalError("A post-condition operand without operands cannot be mapped back!");
    if (fresh_references_.count(c->children[0]) == 0) kept.push_back(c);
  }
  return f.make_and(kept);
}

std::shared_ptr<Plan> ContainsCompiler::map_back(const std::shared_ptr<Plan>& plan) const {
  if (auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan)) {
    auto result = std::make_shared<TimeTriggeredPlan>(tt->environment());
    for (const auto& [time, steps] : tt->get_steps()) {
      for (const auto& step : steps) {
        if (fresh_actions_.count(step->action) != 0) continue;
        Node* post = filtered_post_condition(step->post_condition);
        const auto action = input_action(step->action);
        result->add_step(step->has_duration
                             ? std::make_shared<TimeTriggeredStep>(time, action, step->parameters,
                                                                   step->duration, post,
                                                                   step->instance)
                             : std::make_shared<TimeTriggeredStep>(time, action, step->parameters,
                                                                   post, step->instance));
      }
    }
    return result;
  }
  if (auto pot = std::dynamic_pointer_cast<POTPlan>(plan)) {
    auto result = std::make_shared<POTPlan>(pot->environment());
    std::unordered_map<POTPlan::StepPtr, POTPlan::StepPtr> images;
    for (const auto& step : pot->get_steps()) {
      if (fresh_actions_.count(step->action) != 0) continue;
      Node* post = filtered_post_condition(step->post_condition);
      const std::uint64_t id = result->size() + 1;
      const auto action = input_action(step->action);
      auto made = step->has_duration
                      ? std::make_shared<POTStep>(id, step->delay, action, step->parameters,
                                                  step->duration, post, step->instance)
                      : std::make_shared<POTStep>(id, step->delay, action, step->parameters, post,
                                                  step->instance);
      result->add_step(made);
      images[step] = made;
    }
    // In the plan's step order (the images' table would follow addresses).
    for (const auto& step : pot->get_steps()) {
      auto made = images.find(step);
      if (made == images.end()) continue;
      for (const auto& predecessor : pot->get_predecessors(step))
        if (auto it = images.find(predecessor); it != images.end())
          result->add_precedence(it->second, made->second);
    }
    return result;
  }
  throw InternalError("Unknown plan kind to be converted by the transformer");
}

ActionInstance ContainsCompiler::map_back(std::shared_ptr<InstanceImpl>,
                                          std::shared_ptr<ActionImpl>, std::vector<Node*>) const {
  throw InternalError("Not implemented yet!");
}

std::vector<MappedActionInstance> ContainsCompiler::map_forward(std::shared_ptr<InstanceImpl>,
                                                                std::shared_ptr<ActionImpl>,
                                                                std::vector<Node*>) const {
  throw InternalError("Not implemented yet!");
}

std::shared_ptr<TimeTriggeredPlan> ContainsCompiler::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>&) const {
  throw InternalError("Not supported!");
}

}  // namespace ruvex::model
