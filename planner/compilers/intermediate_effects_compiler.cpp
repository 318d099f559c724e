/*
 * Cuts each action with intermediate time points into pieces and connectors, and turns plans over
 * the new actions back into plans over the input ones. do_computation reserves the input names,
 * collects each action's time points in a sorted table, then either copies the action or hands it
 * to split_action, which appends new actions, flag fluents and initial values to the caller's
 * lists. Along the way both fill back_, secondary_back_, pieces_ and fresh_fluents_. The map_back
 * functions only read these tables, so the computation has to run before a plan is mapped.
 */
#include "planner/compilers/intermediate_effects_compiler.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <queue>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_parts.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

namespace {

// Thrown by the partial-order mapping when a step's action is in neither back_ nor
// secondary_back_, that is, when the plan was not built from this compiler's actions.
const char* const kIceUnknownAction =
    "Found an action that is unknown to the intermediate effects compiler!";
const char* const kIceUnknownPlan =
    "Unknown plan kind to be converted by intermediate effects compiler";

using IceSubstitution = ExpressionSubstituter::Substitution;
using IceParameters = ModelFactory::ParameterList;

// New parameter objects with the same names and types, in the same order. Each made action and
// each flag fluent gets its own set, and ice_new_piece relies on the order to pair old and new by
// index.
IceParameters ice_parameter_copies(const std::shared_ptr<ActionImpl>& action) {
  IceParameters copies;
  for (const auto& p : action->parameters())
    copies.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
  return copies;
}

std::vector<Node*> ice_references(ExpressionFactory& f, const IceParameters& parameters) {
  std::vector<Node*> refs;
  for (const auto& p : parameters) refs.push_back(f.make_parameter_reference(p));
  return refs;
}

// The duration assignment inside an expression (untimed or timed), or null.
Node* ice_duration_assignment(ExpressionFactory& f, Node* e) {
  // A timed expression holds its interval in child 0 and its body in child 1, so stepping to the
  // body lets one test serve both forms.
  if (f.is_temporal_expression(e)) e = e->children[1];
  if (f.is_assign(e) && f.is_duration_anchor(e->children[0])) return e;
  return nullptr;
}

// Reads only a literal integer or rational and folds nothing itself. A sum such as 4 + 6 gives no
// value until the caller has simplified it.
std::optional<rational> ice_constant_value(ExpressionFactory& f, Node* v) {
  if (f.is_integer_constant(v)) return rational(f.get_integer_constant(v));
  if (f.is_rational_constant(v)) return f.get_rational_constant(v);
  return std::nullopt;
}

bool ice_lower_excluded(const Node* interval) {
  return !static_cast<const IntervalPayload*>(interval->payload)->lower_included;
}

bool ice_upper_excluded(const Node* interval) {
  return !static_cast<const IntervalPayload*>(interval->payload)->upper_included;
}

// One piece of a split action while it is being filled.
struct IcePiece {
  // The name is already reserved when a piece is created, so it can be given to the factory as it
  // is.
  std::string name;
  IceParameters parameters;
  // Maps references to the input action's parameters onto references to this piece's own copies.
  // An expression taken from the action has to pass through it before it joins the piece, or it
  // would still refer to the input action's parameters.
  IceSubstitution parameter_map;
  // Filled over two rounds of split_action: first what holds from the piece's start, then, once
  // the piece has become the current one, what belongs to its end.
  std::vector<Node*> expressions;
};

IcePiece ice_new_piece(ExpressionFactory& f, const std::string& name,
                       const std::shared_ptr<ActionImpl>& action) {
  IcePiece piece{name, ice_parameter_copies(action), {}, {}};
  for (std::size_t i = 0; i < piece.parameters.size(); ++i)
    piece.parameter_map[f.make_parameter_reference(action->parameters()[i])] =
        f.make_parameter_reference(piece.parameters[i]);
  return piece;
}

}  // namespace

IntermediateEffectsCompiler::IntermediateEffectsCompiler(std::shared_ptr<ProblemInstanceImpl> input,
                                                         rational epsilon)
    : BasicTransformer(std::move(input)), epsilon_(std::move(epsilon)) {}

IntermediateEffectsCompiler::~IntermediateEffectsCompiler() = default;

// The returned reference stays valid while more names are added, since an unordered_set does not
// move its elements when it rehashes.
const std::string& IntermediateEffectsCompiler::get_fluent_fresh_name(
    const std::shared_ptr<FluentImpl>& fluent, const char* suffix) {
  std::string base = suffix != nullptr ? std::string("f_") + suffix : fluent->name();
  if (auto [it, fresh] = used_fluent_names_.insert(base); fresh) return *it;
  // The counter is not advanced on success, so it moves only when a number is already taken for
  // this base. With no clashing input names, the first cut gets f_s, f_c, f_e and the second f_s1,
  // f_c1, f_e1; at the third, f_s1 is taken, so the counter steps to 2.
  for (;; ++fluent_counter_) {
    auto [it, fresh] = used_fluent_names_.insert(base + std::to_string(fluent_counter_));
    if (fresh) return *it;
  }
}

const std::string& IntermediateEffectsCompiler::get_action_fresh_name(
    const std::shared_ptr<ActionImpl>& action, const char* suffix) {
  std::string base = action->name() + (suffix != nullptr ? std::string("_") + suffix : "");
  if (auto [it, fresh] = used_action_names_.insert(base); fresh) return *it;
  // Works like the fluent counter, but is shared by all actions. An action a with two points
  // yields a_s, a_c, a_e and then a_c1, a_e1 if those names are free and the counter still stands
  // at 1.
  for (;; ++action_counter_) {
    auto [it, fresh] = used_action_names_.insert(base + std::to_string(action_counter_));
    if (fresh) return *it;
  }
}

void IntermediateEffectsCompiler::do_computation() {
  Environment& env = problem->environment();
  ExpressionFactory& f = env.expression_factory;

  require_flat(*problem,
               "The compile away intermediate effects phase can be only applied to flattened "
               "models!");
  if (!problem->get_metrics().empty())
    // The user's input, not a fault of the chain (as in the free var params
    // compiler, which the planners run first).
    throw InvalidParameterError(
        "The intermediate effects compiler does not support metrics: leave the metric (the ANML "
        "\"metric\" annotation) out of the problem");
  log_debug("Intermediate effects compiler started!");

  // All input names are registered before any fresh one is asked for. Otherwise a generated name
  // could take that of an input fluent or action not yet visited.
  for (const auto& [name, fluent] : problem->get_fluents()) get_fluent_fresh_name(fluent, nullptr);
  for (const auto& [name, action] : problem->get_actions()) get_action_fresh_name(action, nullptr);
  log_debug("--> Re-introduce the top-level types, instances, fluents and constants");
  // The parts start out as those of the input problem. Fluents are extended in place by
  // split_action, while the action list is replaced as a whole further down.
  ProblemParts parts = ProblemParts::of(*problem);

  log_debug("--> Re-introduce the actions compiling away the intermediate effects");
  std::vector<std::shared_ptr<ActionImpl>> actions;
  std::vector<Node*> initial_flags;
  ExpressionSimplifier simplify(env);
  for (const auto& named_action : problem->get_actions()) {
    // A plain reference: the lambdas below capture it, and clang 14 cannot
    // capture a structured binding.
    const auto& action = named_action.second;
    if (!action->simulated_effects().empty())
      throw InternalError("ICE compiler cannot be applied to problem with simulated effects");
    // Stays null for an action without a duration assignment; a second assignment is refused,
    // because the cuts are measured against a single length.
    Node* duration = nullptr;
    for (Node* e : action->get_expressions()) {
      if (Node* d = ice_duration_assignment(f, e)) {
        if (duration != nullptr)
          throw InternalError("Found two different duration assignments for the same action!");
        duration = d->children[1];
      }
    }
    // Bounds are turned into distances from the action's start: start becomes 0 and end becomes
    // the duration. With a duration of 10, start + 3 gives 3 and end - 2 gives 8. Without a
    // duration the end anchor stays in the expression, so a bound built on it does not become a
    // number.
    IceSubstitution anchors{{f.make_start_anchor(), f.make_rational_constant(rational(0))}};
    if (duration != nullptr) anchors[f.make_end_anchor()] = duration;
    ExpressionSubstituter fix_anchors(env, anchors, {}, false);
    auto value_of = [&](Node* bound) {
      return ice_constant_value(f, simplify(fix_anchors(bound)));
    };
    // Empty also when the duration is not a constant, for instance when it reads a parameter.
    // Points counted from the start can still be cut then, but the check against the action's
    // length is left out.
    const std::optional<rational> length = duration ? value_of(duration) : std::nullopt;

    // The time-point table, each key's expressions in the action's order.
    std::map<rational, std::vector<Node*>> table;
    // Files one expression under the time of one of its bounds. The map sorts the points and
    // merges bounds written differently: with a duration of 10, start + 3 and end - 7 share the
    // key 3 and cause a single cut.
    auto add_key = [&](Node* bound, Node* e) {
      std::optional<rational> key = value_of(bound);
      // A time point read from the state (a duration := spd, a start + k
      // with k a fluent) has no one place to cut the action at: the user's
      // problem, which the pieces cannot express.
      if (!key) {
        InvalidParameterError error("An intermediate time point is not a fixed time of its action: ");
        error << print_expression(bound) << " in action " << action->name();
        if (duration != nullptr) error << ", which lasts " << print_expression(duration);
        else error << ", which has no duration";
        throw error;
      }
      // A key outside the action would make a piece of negative duration:
      // the user's problem asks for a time the action never reaches, which
      // no cut into pieces can express.
      if (*key < rational(0) || (length && *key > *length)) {
        InvalidParameterError error("An intermediate time point lies outside its action: ");
        error << print_expression(bound) << " in action " << action->name();
        if (length) error << ", which lasts " << *length;
        throw error;
      }
      auto& entries = table[*key];
      // A condition whose two bounds fall on the same point is entered once. Looking at the last
      // entry is enough for this, as the two calls for one expression follow each other directly.
      if (entries.empty() || entries.back() != e) entries.push_back(e);
    };
    // Used only as a filter. The loop below walks get_expressions instead, which is what keeps the
    // table's entries in the action's order.
    const ActionImpl::NodeSet intermediate = action->intermediate_expressions();
    for (Node* e : action->get_expressions()) {
      if (intermediate.count(e) == 0) continue;
      Node* interval = e->children[0];
      // An effect happens at one point, so only the lower bound of its interval is read.
      if (f.is_assign(e->children[1])) {
        add_key(interval->children[0], e);
        continue;
      }
      // Its window is not a time span the pieces could share out.
      if (f.is_contains(interval))
        throw InvalidParameterError(
            "A contains condition of an action cannot be split at time points: in action ")
            << action->name() << ": " << print_expression(e);
      // A bound that is exactly the start or end anchor needs no cut. A condition from start to
      // start + 3 therefore adds the key 3 alone.
      Node* lower = interval->children[0];
      if (!f.is_start_anchor(lower) && !f.is_end_anchor(lower)) add_key(lower, e);
      if (interval->num_children > 1) {
        Node* upper = interval->children[1];
        if (!f.is_start_anchor(upper) && !f.is_end_anchor(upper)) add_key(upper, e);
      }
    }

    // The copy keeps the input's name, which was reserved above and must not be asked for again.
    // It still gets its own parameters, so its expressions are renamed like those of a piece, and
    // it goes into back_ but not into pieces_, which tells map_back that its steps carry their own
    // duration.
    if (table.empty()) {
      IcePiece copy = ice_new_piece(f, action->name(), action);
      ExpressionSubstituter rename(env, copy.parameter_map, {}, false);
      for (Node* e : action->get_expressions()) copy.expressions.push_back(rename(e));
      auto made = env.model_factory->make_action(copy.name, {}, action->is_process(),
                                                 copy.parameters, copy.expressions, {});
      actions.push_back(made);
      back_[made] = action;
      continue;
    }
    // The sorted table becomes a vector so that split_action can go through the points by index
    // and tell the first and the last one apart.
    std::vector<std::pair<rational, std::vector<Node*>>> keys(table.begin(), table.end());
    split_action(action, duration, keys, actions, parts.fluents, initial_flags);
  }
  parts.actions = std::move(actions);

  log_debug("--> Re-introduce all the expressions");
  // The flags' initial values come before the expressions of the input problem, whose own order is
  // unchanged.
  initial_flags.insert(initial_flags.end(), parts.expressions.begin(), parts.expressions.end());
  parts.expressions = std::move(initial_flags);
  new_problem = env.model_factory->make_problem_instance(parts);
  log_debug("Intermediate effects compiling completed!");
}

// Round i finishes p, the piece that ends at point t, and opens q, the piece that starts there; q
// then becomes p for the next round. So n points give n + 1 pieces, n connectors and 3n flags.
// Points 3 and 7 in an action of length 10 give pieces of 3, 4 and 3. The keys must be in
// ascending order and not empty.
void IntermediateEffectsCompiler::split_action(
    const std::shared_ptr<ActionImpl>& action, Node* duration,
    const std::vector<std::pair<rational, std::vector<Node*>>>& keys,
    std::vector<std::shared_ptr<ActionImpl>>& actions,
    std::vector<std::shared_ptr<FluentImpl>>& fluents, std::vector<Node*>& initial_flags) {
  Environment& env = problem->environment();
  ExpressionFactory& f = env.expression_factory;
  ModelFactory& mf = *env.model_factory;
  ExpressionSimplifier simplify(env);
  IceSubstitution anchors{{f.make_start_anchor(), f.make_rational_constant(rational(0))}};
  if (duration != nullptr) anchors[f.make_end_anchor()] = duration;
  ExpressionSubstituter fix_anchors(env, anchors, {}, false);
  // Must agree with the evaluation in do_computation, since its results are compared with the keys
  // for equality. A bound without a constant value was already refused there, hence the internal
  // error.
  auto value_of = [&](Node* bound) {
    auto value = ice_constant_value(f, simplify(fix_anchors(bound)));
    if (!value)
      throw InternalError(
          "The value of the bounds interval of an intermediate condition must be a constant!");
    return *value;
  };
  Node* start = f.make_start_anchor();
  Node* end = f.make_end_anchor();
  auto at_start = [&](Node* e) {
    return f.make_temporal_expression(f.make_point_interval(start), e);
  };
  auto at_end = [&](Node* e) { return f.make_temporal_expression(f.make_point_interval(end), e); };
  // Spans the whole piece with the given open ends. At a cut inside a condition's range the end is
  // closed, so the condition is also checked at the cut itself.
  auto whole = [&](bool lower_open, bool upper_open) {
    if (lower_open && upper_open) return f.make_open_interval(start, end);
    if (lower_open) return f.make_left_open_interval(start, end);
    if (upper_open) return f.make_right_open_interval(start, end);
    return f.make_closed_interval(start, end);
  };
  auto boolean = mf.make_boolean_type();
  const bool lifted = action->has_parameters();
  const std::size_t n = keys.size();

  IcePiece p = ice_new_piece(f, get_action_fresh_name(action, "s"), action);
  bool first = true;
  rational prev(0);
  for (std::size_t i = 1; i <= n; ++i) {
    const rational& t = keys[i - 1].first;
    const std::vector<Node*>& at_key = keys[i - 1].second;
    ExpressionSubstituter sub_p(env, p.parameter_map, {}, false);
    const std::string connector_name = get_action_fresh_name(action, "c");
    const IceParameters connector_parameters = ice_parameter_copies(action);
    IcePiece q = ice_new_piece(f, get_action_fresh_name(action, "e"), action);
    ExpressionSubstituter sub_q(env, q.parameter_map, {}, false);

    // Index 0 is set when p ends, index 1 is held by the connector, and index 2 is set when q
    // starts. The flags take the action's parameters as arguments, so occurrences with different
    // arguments do not disturb each other.
    std::shared_ptr<FluentImpl> flags[3];
    const char* const suffixes[3] = {"s", "c", "e"};
    for (int k = 0; k < 3; ++k) {
      flags[k] = mf.make_fluent(get_fluent_fresh_name(nullptr, suffixes[k]), boolean, {},
                                ice_parameter_copies(action));
      fluents.push_back(flags[k]);
      // Remembered so that filtered_post_condition can drop these fluents, which the input problem
      // does not know.
      fresh_fluents_.insert(flags[k]);
    }
    auto flag = [&](int k, const IceParameters& over) {
      return f.make_fluent_reference(flags[k], ice_references(f, over));
    };
    Node* before_p = flag(0, p.parameters);
    Node* before_c = flag(0, connector_parameters);
    Node* window_p = flag(1, p.parameters);
    Node* window_c = flag(1, connector_parameters);
    Node* window_q = flag(1, q.parameters);
    Node* after_c = flag(2, connector_parameters);
    Node* after_q = flag(2, q.parameters);
    // The reference is built without arguments, which fits only flags of an action without
    // parameters.
    if (!lifted) {
      for (int k = 0; k < 3; ++k) {
        Node* off = f.make_boolean_constant(false);
        initial_flags.push_back(at_start(f.make_assign(f.make_fluent_reference(flags[k]), off)));
      }
    }
    // The piece can end only while the window flag is true, so its end must fall inside a running
    // connector; ending then raises the before flag.
    p.expressions.push_back(at_end(f.make_assign(before_p, f.make_boolean_constant(true))));
    p.expressions.push_back(at_end(window_p));

    // With an epsilon of 1/100 the connector lasts 1/50, and that is the whole room in which the
    // two pieces have to meet.
    Node* connector_duration = f.make_rational_constant(rational(2) * epsilon_);
    // The start opens the window, which must hold throughout the inside. The end requires both the
    // before and after flags, so the connector cannot finish unless p has ended and q has started.
    // It then clears all three flags, so a later occurrence with the same arguments has to meet
    // anew and cannot profit from old values.
    std::vector<Node*> connector{
        f.make_assign(f.make_duration_anchor(), connector_duration),
        at_start(f.make_assign(window_c, f.make_boolean_constant(true))),
        at_end(f.make_assign(before_c, f.make_boolean_constant(false))),
        at_end(f.make_assign(window_c, f.make_boolean_constant(false))),
        at_end(f.make_assign(after_c, f.make_boolean_constant(false))),
        f.make_temporal_expression(f.make_open_interval(start, end), window_c),
        at_end(f.make_and(before_c, after_c))};
    auto made_connector = mf.make_action(connector_name, {}, action->is_process(),
                                         connector_parameters, connector, {});
    actions.push_back(made_connector);
    secondary_back_[made_connector] = action;

    // The mirror image of p's end: q starts only within the window and raises the after flag that
    // the connector waits for.
    q.expressions.push_back(at_start(f.make_assign(after_q, f.make_boolean_constant(true))));
    q.expressions.push_back(at_start(window_q));

    // P's own substitution with bounds sent to its anchors.
    auto with_bounds = [&](Node* x, std::initializer_list<std::pair<Node*, Node*>> entries) {
      IceSubstitution map = p.parameter_map;
      for (const auto& [from, to] : entries) map[from] = to;
      return ExpressionSubstituter(env, map, {}, false)(x);
    };

    for (Node* x : action->get_expressions()) {
      if (ice_duration_assignment(f, x) != nullptr) {
        // Each piece lasts from its point to the next; a timed duration
        // assignment is shared the same way as an untimed one.
        Node* segment = f.make_rational_constant(t - prev);
        // Each round gives p the distance from the previous point. The piece opened here gets its
        // own duration in the next round, when it is p, except after the last point, where no
        // round follows.
        p.expressions.push_back(f.make_assign(f.make_duration_anchor(), segment));
        if (i == n) {
          // What remains after the last point, such as 10 - 7 = 3. It may still read parameters
          // when the duration does, which is why it is renamed to q's copies before being
          // simplified.
          Node* rest = simplify(sub_q(f.make_minus(duration, f.make_rational_constant(t))));
          q.expressions.push_back(f.make_assign(f.make_duration_anchor(), rest));
        }
        continue;
      }
      if (!f.is_temporal_expression(x)) continue;
      Node* interval = x->children[0];
      Node* e = x->children[1];
      Node* lower = interval->children[0];
      Node* upper = interval->num_children > 1 ? interval->children[1] : nullptr;
      const bool lower_open = ice_lower_excluded(interval);
      const bool upper_open = ice_upper_excluded(interval);
      if (f.is_assign(e)) {
        if (f.is_start_anchor(lower)) {
          // Start effects belong to the first piece alone; repeating them in later pieces would
          // apply them again at every cut.
          if (i == 1) p.expressions.push_back(sub_p(x));
        } else if (f.is_end_anchor(lower)) {
          if (i == n) q.expressions.push_back(sub_q(x));
        } else if (std::find(at_key.begin(), at_key.end(), x) != at_key.end()) {
          // An effect at a cut goes to the start of q and not also to the end of p, so it is
          // applied once. Membership in the key's entries tells whether it belongs to this point.
          q.expressions.push_back(at_start(sub_q(e)));
        }
        continue;
      }
      if (upper == nullptr) {
        if (f.is_start_anchor(lower)) {
          if (i == 1) p.expressions.push_back(sub_p(x));
        } else if (f.is_end_anchor(lower)) {
          if (i == n) q.expressions.push_back(sub_q(x));
        } else if (value_of(lower) == t) {
          // Unlike an effect, a condition at a cut is asked of both neighbours, at the end of p
          // and at the start of q, since the two do not have to meet at exactly the same instant.
          p.expressions.push_back(at_end(sub_p(e)));
          q.expressions.push_back(at_start(sub_q(e)));
        }
        continue;
      }
      const bool from_start = f.is_start_anchor(lower);
      const bool to_end = f.is_end_anchor(upper);
      if (from_start && to_end) {
        // The anchors in x now mean those of the piece, so a condition over the whole action
        // becomes one over the whole of each piece. Every round serves p, and the last round also
        // serves q, which no later round will reach.
        p.expressions.push_back(sub_p(x));
        if (i == n) q.expressions.push_back(sub_q(x));
      } else if (from_start) {
        // Covers the pieces up to u, and later rounds add nothing. With points 3 and 7, a
        // condition over (start, start + 7] becomes (start, end] on the first piece and [start,
        // end] on the second: the original open or closed end is kept only at the outer bounds.
        const rational u = value_of(upper);
        if (i == 1 && u == t) {
          p.expressions.push_back(with_bounds(x, {{upper, end}}));
        } else if (i == 1 && u > t) {
          p.expressions.push_back(f.make_temporal_expression(whole(lower_open, false), sub_p(e)));
        } else if (i > 1 && u > t) {
          p.expressions.push_back(f.make_temporal_expression(whole(false, false), sub_p(e)));
        } else if (i > 1 && u == t) {
          p.expressions.push_back(f.make_temporal_expression(whole(false, upper_open), sub_p(e)));
        }
      } else if (to_end) {
        // Filled from q's side, because the range begins at a cut and runs on to the last piece.
        // With points 3 and 7, [start + 3, end) gives [start, end] on the piece from 3 to 7 and
        // [start, end) on the last one.
        const rational l = value_of(lower);
        if (i == n && l == t) {
          // The bound is replaced before the parameters are renamed, as it has to be found in the
          // form in which the action wrote it.
          ExpressionSubstituter shift(env, {{lower, start}}, {}, false);
          q.expressions.push_back(sub_q(shift(x)));
        } else if (i == n && l < t) {
          q.expressions.push_back(f.make_temporal_expression(whole(false, upper_open), sub_q(e)));
        } else if (i < n && l < t) {
          q.expressions.push_back(f.make_temporal_expression(whole(false, false), sub_q(e)));
        } else if (i < n && l == t) {
          q.expressions.push_back(f.make_temporal_expression(whole(lower_open, false), sub_q(e)));
        }
      } else {
        // Both bounds are keys of the table, so a piece lies either wholly inside the range or
        // wholly outside. With points 2, 5 and 7, (start + 2, start + 7] adds nothing to the first
        // piece, (start, end] to the one from 2 to 5 and [start, end] to the one from 5 to 7.
        const rational l = value_of(lower);
        const rational u = value_of(upper);
        if (l == prev && u == t) {
          p.expressions.push_back(with_bounds(x, {{lower, start}, {upper, end}}));
        } else if (l < prev && u > t) {
          p.expressions.push_back(f.make_temporal_expression(whole(false, false), sub_p(e)));
        } else if (l < prev && u == t) {
          p.expressions.push_back(f.make_temporal_expression(whole(false, upper_open), sub_p(e)));
        } else if (l == prev && u > t) {
          p.expressions.push_back(f.make_temporal_expression(whole(lower_open, false), sub_p(e)));
        }
      }
    }

    // p is built only now, after the loop has given it the conditions and duration of its end.
    auto made = mf.make_action(p.name, {}, action->is_process(), p.parameters, p.expressions, {});
    actions.push_back(made);
    (first ? back_ : secondary_back_)[made] = action;
    // Only the first piece is entered in back_, so an occurrence maps back to one input step
    // however many pieces it has.
    pieces_[made] = {action, false};
    first = false;
    // q already holds what belongs to its start. The previous point must move along with it, as
    // the next segment and the range tests are measured from there.
    p = std::move(q);
    prev = t;
  }
  // The piece after the last point was completed in the final round. There is at least one point,
  // so it is never also the first piece and belongs in secondary_back_.
  auto last = mf.make_action(p.name, {}, action->is_process(), p.parameters, p.expressions, {});
  actions.push_back(last);
  secondary_back_[last] = action;
  // The mark lets the time-triggered mapping find where an occurrence ends.
  pieces_[last] = {action, true};
}

Node* IntermediateEffectsCompiler::filtered_post_condition(Node* post_condition) const {
  if (post_condition == nullptr) return nullptr;
  ExpressionFactory& f = problem->environment().expression_factory;
  std::vector<Node*> kept;
  for (Node* c : *post_condition) {
    // A conjunct is judged by its first child alone, as in a comparison with the flag on its left;
    // one without children is kept.
    Node* head = c->num_children > 0 ? c->children[0] : nullptr;
    if (head != nullptr && f.is_fluent_reference(head) &&
        fresh_fluents_.count(f.get_fluent_from_reference(head)) != 0)
      continue;
    kept.push_back(c);
  }
  return f.make_and(kept);
}

namespace {

// The value of the action's last duration assignment written as a constant.
std::optional<rational> ice_written_duration(ExpressionFactory& f,
                                             const std::shared_ptr<ActionImpl>& action) {
  std::optional<rational> result;
  for (Node* e : action->get_expressions())
    if (Node* d = ice_duration_assignment(f, e))
      if (auto v = ice_constant_value(f, d->children[1])) result = v;
  // Does not simplify, so only a duration written as a plain number counts. For anything else
  // map_back_time_triggered falls back on the times in the plan.
  return result;
}

}  // namespace

std::shared_ptr<Plan> IntermediateEffectsCompiler::map_back(
    const std::shared_ptr<Plan>& plan) const {
  if (auto pot = std::dynamic_pointer_cast<POTPlan>(plan)) return map_back_partial_order(*pot);
  if (auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan))
    return map_back_time_triggered(*tt);
  throw InternalError(kIceUnknownPlan);
}

// Keeps the steps found in back_ at their original times and drops connectors and later pieces.
// The duration comes from the input action if it is written as a constant, otherwise from the
// matching last piece for a split action, or from the step itself for a copied one.
std::shared_ptr<Plan> IntermediateEffectsCompiler::map_back_time_triggered(
    const TimeTriggeredPlan& plan) const {
  ExpressionFactory& f = problem->environment().expression_factory;
  auto result = std::make_shared<TimeTriggeredPlan>(plan.environment());
  // Each last piece may close one occurrence only. Without this, two overlapping occurrences with
  // equal arguments could both take the earlier end.
  std::unordered_set<const TimeTriggeredStep*> closing_used;
  for (const auto& [time, steps] : plan.get_steps()) {
    for (const auto& step : steps) {
      auto it = back_.find(step->action);
      if (it == back_.end()) continue;
      const auto& input = it->second;
      rational duration = step->duration;
      if (auto written = ice_written_duration(f, input)) {
        duration = *written;
      } else if (pieces_.count(step->action) != 0) {
        // The occurrence lasts until its last piece ends: the earliest unused
        // last piece of the same action and arguments from this time on.
        const TimeTriggeredStep* closing = nullptr;
        // The search begins at the step's own time, that time included, and goes forward in time
        // order, so the first match is the earliest one.
        for (auto later = plan.get_steps().lower_bound(time);
             later != plan.get_steps().end() && closing == nullptr; ++later) {
          for (const auto& candidate : later->second) {
            auto piece = pieces_.find(candidate->action);
            if (piece == pieces_.end() || !piece->second.last_piece ||
                piece->second.input != input || candidate->parameters != step->parameters ||
                !candidate->has_duration || closing_used.count(candidate.get()) != 0)
              continue;
            closing = candidate.get();
            break;
          }
        }
        if (closing == nullptr)
          throw InternalError("The plan holds no last piece for the step of ")
              << input->name() << " at " << time;
        closing_used.insert(closing);
        // Measured from the start of the first piece to the end of the last: a start at 5 and a
        // last piece starting at 12 and lasting 4 give 12 + 4 - 5 = 11. Any slack spent inside the
        // connectors is part of it.
        duration = closing->start_time + closing->duration - time;
      }
      result->add_step(std::make_shared<TimeTriggeredStep>(
          time, input, step->parameters, duration, filtered_post_condition(step->post_condition),
          nullptr));
    }
  }
  return result;
}

// Works in two passes. The first makes an input step for each step in back_, and the second
// carries over the precedences, which needs all images to exist because a piece is traced to its
// occurrence through them.
std::shared_ptr<Plan> IntermediateEffectsCompiler::map_back_partial_order(
    const POTPlan& plan) const {
  ExpressionFactory& f = problem->environment().expression_factory;
  ExpressionSimplifier simplify(problem->environment());
  auto result = std::make_shared<POTPlan>(plan.environment());
  std::unordered_map<POTPlan::StepPtr, POTPlan::StepPtr> images;
  std::unordered_map<std::shared_ptr<ActionImpl>, std::size_t> occurrences;
  std::unordered_map<std::shared_ptr<ActionImpl>, POTPlan::StepPtr> last_made;
  for (const auto& step : plan.get_steps()) {
    auto it = back_.find(step->action);
    if (it == back_.end()) continue;
    const auto& input = it->second;
    Node* duration = nullptr;
    for (Node* e : input->get_expressions())
      if (Node* d = ice_duration_assignment(f, e)) duration = d->children[1];
    Node* post = filtered_post_condition(step->post_condition);
    POTPlan::StepPtr made;
    if (duration != nullptr) {
      // The step's arguments are not put into the duration, so it has to become a constant by
      // simplification alone; one that still reads a parameter is refused.
      Node* value = simplify(duration);
      auto constant = ice_constant_value(f, value);
      if (!constant)
        throw InternalError("Found a duration assignment forbidden: ") << print_expression(value);
      made = result->add_step(step->delay, input, step->parameters, *constant, post, nullptr);
    } else {
      made = std::make_shared<POTStep>(result->size() + 1, step->delay, input, step->parameters,
                                       post, nullptr);
      result->add_step(made);
    }
    // The image table serves the precedence pass, while the count and the last step made support
    // the fallback for actions that occur only once.
    images[step] = made;
    ++occurrences[input];
    last_made[input] = made;
  }

  // A piece or connector belongs to the occurrence of its action that it
  // follows most closely; with a single occurrence that one.
  auto image_of = [&](const POTPlan::StepPtr& step, bool required) -> POTPlan::StepPtr {
    // Steps with an image are answered directly. For others, required decides what an unknown
    // action means: an error for a step of the plan, null for a predecessor, whose precedence is
    // then left out.
    if (auto it = images.find(step); it != images.end()) return it->second;
    auto secondary = secondary_back_.find(step->action);
    if (secondary == secondary_back_.end()) {
      if (required) throw InternalError(kIceUnknownAction);
      return nullptr;
    }
    const auto& input = secondary->second;
    // A breadth-first walk back through the predecessors, so the nearest occurrence with the same
    // input action and arguments wins. The seen set starts with the step itself and keeps shared
    // predecessors from being visited twice.
    std::unordered_set<POTPlan::StepPtr> seen{step};
    std::queue<POTPlan::StepPtr> open;
    open.push(step);
    while (!open.empty()) {
      POTPlan::StepPtr current = open.front();
      open.pop();
      for (const auto& predecessor : plan.get_predecessors(current)) {
        if (!seen.insert(predecessor).second) continue;
        auto image = images.find(predecessor);
        if (image != images.end() && image->second->action == input &&
            predecessor->parameters == step->parameters)
          return image->second;
        open.push(predecessor);
      }
    }
    // Reached when no predecessor leads to an occurrence. If the plan has exactly one, the piece
    // can only belong to it; with none or several the owner is unclear and the mapping stops.
    if (occurrences[input] == 1) return last_made[input];
    throw InternalError("Found a piece of ")
        << input->name() << " that follows no occurrence of it in the plan!";
  };
  for (const auto& step : plan.get_steps()) {
    POTPlan::StepPtr successor = image_of(step, true);
    for (const auto& predecessor : plan.get_predecessors(step)) {
      POTPlan::StepPtr image = image_of(predecessor, false);
      // Precedences between parts of the same occurrence would become a step before itself and are
      // dropped. If a_s precedes a_e and a_e precedes b, the first pair vanishes and the second
      // becomes a before b.
      if (image != nullptr && image != successor) result->add_precedence(image, successor);
    }
  }
  return result;
}

// This overload and both map_forward overloads throw for every input; only whole plans can be
// mapped, through the map_back that takes a plan.
ActionInstance IntermediateEffectsCompiler::map_back(std::shared_ptr<InstanceImpl>,
                                                     std::shared_ptr<ActionImpl>,
                                                     std::vector<Node*>) const {
  throw InternalError("Not supported!");
}

std::vector<MappedActionInstance> IntermediateEffectsCompiler::map_forward(
    std::shared_ptr<InstanceImpl>, std::shared_ptr<ActionImpl>, std::vector<Node*>) const {
  throw InternalError("Not supported!");
}

std::shared_ptr<TimeTriggeredPlan> IntermediateEffectsCompiler::map_forward(
    const std::shared_ptr<TimeTriggeredPlan>&) const {
  throw InternalError("Not supported!");
}

}  // namespace ruvex::model
