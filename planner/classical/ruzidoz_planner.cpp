#include "planner/classical/ruzidoz_planner.hpp"

#include <algorithm>
#include <bit>
#include <set>
#include <unordered_set>
#include <utility>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/hadd.hpp"
#include "planner/classical/is_effect.hpp"
#include "planner/classical/ruzidoz_heuristics.hpp"
#include "planner/classical/to_dnf.hpp"
#include "planner/compilers/chain_steps.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/compilers/to_nnf.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/foundation/interrupt.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/types.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex::ruzidoz {

namespace {

// The value of an integer or rational constant as a rational; false when the
// node is neither.
bool numeric_value(model::ExpressionFactory& ef, Node* n, rational& out) {
  if (ef.is_integer_constant(n)) {
    out = rational(ef.get_integer_constant(n));
    return true;
  }
  if (ef.is_rational_constant(n)) {
    out = ef.get_rational_constant(n);
    return true;
  }
  return false;
}

// Whether a value assigned to a fluent of `type` lies outside the type's
// bounds; only integer fluents are checked.
bool out_of_bounds(model::ExpressionFactory& ef, const std::shared_ptr<model::TypeBase>& type,
                   Node* value) {
  if (!type->is_integer()) return false;
  const auto& t = static_cast<const model::IntegerTypeBase&>(*type);
  rational v;
  if (!numeric_value(ef, value, v)) return false;
  if (t.has_lower_bound() && v < rational(t.lower_bound())) return true;
  if (t.has_upper_bound() && v > rational(t.upper_bound())) return true;
  return false;
}

bool enabled(LogLevel level) { return static_cast<int>(level) <= Log::reporting_level_; }

}  // namespace

std::span<const model::TransformationStep> RUzidozPlanner::chain_steps() {
  static constexpr model::TransformationStep kSteps[] = {
      model::steps::kFlatten,       model::steps::kForall,
      model::steps::kFreeVarParams, model::steps::kTemporalUncertainty,
      model::steps::kGroundReachableActions, model::steps::kSets};
  return kSteps;
}

RUzidozPlanner::RUzidozPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> prob,
                               std::uint64_t width_, CustomHeuristic custom_heuristic,
                               bool prepared)
    : Planner(env, std::move(prob)), width(width_) {
  // The chain of transformations, each only when the problem needs it.
  if (!prepared)
    Planner::apply(chain_steps(), model::steps::kClassicalRefusals,
                   static_cast<bool>(custom_heuristic));
  init(std::move(custom_heuristic), nullptr);
}

// What an expansion reads of a list of actions (the task's kept ones, or
// those a heuristic keeps), over the stored words: the writes of each
// compiled action as codes, its tests, and the candidate index. An open
// action has no tests here: it is always a candidate and the evaluator
// decides.
struct RUzidozPlanner::ActionTables {
  WriteCodes writes;
  PackedConjunctions tests;
  std::optional<PackedCandidateIndex> index;
};

struct RUzidozPlanner::Packing {
  std::vector<std::uint32_t> slots;     // the slots some kept action changes
  std::vector<std::uint32_t> position;  // by slot: its place among those
  // Mutable: the codes of a field that takes any value are numbered as the
  // searches meet them. Codes only tell values apart, so a search that
  // finds some numbered already gives the same answers.
  std::optional<StatePacker> packer;
  std::shared_ptr<const ActionTables> tables;  // over the task's kept actions

  Packing(const CompiledTask& task, std::size_t slot_count, const SearchState& initial) {
    position.assign(slot_count, 0);
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
      if (task.static_slots()[slot]) continue;
      position[slot] = static_cast<std::uint32_t>(slots.size());
      slots.push_back(static_cast<std::uint32_t>(slot));
    }
    packer.emplace(slots, task.domains());
    tables = tables_of(task.slot_actions(), initial);
  }
  std::shared_ptr<const ActionTables> tables_of(
      const std::vector<std::optional<SlotAction>>& actions, const SearchState& initial) {
    auto result = std::make_shared<ActionTables>();
    WriteCodes& writes = result->writes;
    std::size_t write_count = 0;
    for (const auto& a : actions)
      if (a) write_count += a->writes.size();
    writes.codes.reserve(write_count);
    writes.begin.reserve(actions.size() + 1);
    writes.begin.assign(1, 0);
    std::vector<std::optional<FieldConjunction>> tests;
    tests.reserve(actions.size());
    for (const auto& a : actions) {
      if (a) {
        for (const SlotTest& w : a->writes) {
          const std::uint32_t field = position[w.slot];
          writes.codes.emplace_back(field, packer->code(field, w.value));
        }
        tests.push_back(field_conjunction(*packer, *a, initial));
      } else {
        tests.emplace_back();
      }
      writes.begin.push_back(static_cast<std::uint32_t>(writes.codes.size()));
    }
    result->tests = PackedConjunctions(*packer, tests);
    result->index.emplace(*packer, tests);
    return result;
  }
};

struct RUzidozPlanner::PreparedTask {
  std::vector<Node*> goals;
  std::vector<Node*> landmarks;
  Interpretation interpretation;
  std::vector<ClassicalAction> grounded;  // the grounder's list, every action included
  CompiledTask task;
  // The planners over this task search one after another, so they share one
  // packing (whose packer numbers values as met: see Packing).
  std::shared_ptr<Packing> packing;
};

RUzidozPlanner::RUzidozPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> prob,
                               std::uint64_t width_, CustomHeuristic custom_heuristic,
                               std::shared_ptr<const PreparedTask> task)
    : Planner(env, std::move(prob)), width(width_) {
  init(std::move(custom_heuristic), std::move(task));
}

void RUzidozPlanner::init(CustomHeuristic custom_heuristic,
                          std::shared_ptr<const PreparedTask> prepared) {
  Environment& env = env_;
  const bool custom = static_cast<bool>(custom_heuristic);
  model::ExpressionFactory& ef = env.expression_factory;
  if (prepared) {
    goals = prepared->goals;
    landmarks = prepared->landmarks;
    interpretation = prepared->interpretation;
  } else {
    // Goals (required at the end) and landmarks (required at some point).
    {
      model::ExpressionSimplifier simplifier(env);
      model::ToNNF nnf(env);
      for (Node* x : problem->get_expressions()) {
        if (is_effect(ef, x)) continue;
        if (!ef.is_temporal_expression(x)) continue;
        Node* interval = x->children[0];
        Node* body = x->children[1];
        if (ef.is_point_interval(interval) && ef.is_end_anchor(interval->children[0])) {
          goals.push_back(simplifier(nnf(body)));
        } else if (ef.is_contains(interval)) {
          landmarks.push_back(body);
        }
      }
    }

    // One slot per ground fluent that the initial assignments set. A fluent
    // assigned twice keeps its first slot, so every slot stays below the
    // state's width and building the initial state names the fluent.
    {
      model::ExpressionSimplifier simplifier(env);
      initial_effects_.emplace();
      model::ExpressionFactory::NodeList args;
      for (Node* x : problem->get_expressions()) {
        auto effect = get_effect(ef, x, nullptr);
        if (!effect) continue;
        if (!ef.is_start_anchor(effect->timing) && !ef.is_zero(simplifier(effect->timing)))
          throw InternalError("Search planner does not support TILs!");
        args.clear();
        for (Node* a : effect->arguments) args.push_back(simplifier(a));
        interpretation.try_emplace(ef.make_fluent_reference(effect->fluent, args),
                                   interpretation.size());
        initial_effects_->push_back(std::move(effect));
      }
    }

    // The compiled task: the heuristics are built over its list.
    std::vector<ClassicalAction> grounded;
    grounded.reserve(problem->get_actions().size());
    ClassicalActionWalkers walkers(env);
    for (const auto& [name, action] : problem->get_actions())
      grounded.emplace_back(problem, action, walkers);
    std::vector<GroundBody> bodies;
    bodies.reserve(grounded.size());
    for (const ClassicalAction& a : grounded) bodies.push_back(ground_body(a));
    std::unique_ptr<SearchState> initial = make_initial_state(false);
    CompiledTask compiled(ef, interpretation, bodies, *initial);
    auto packing = std::make_shared<Packing>(compiled, interpretation.size(), *initial);
    prepared = std::make_shared<const PreparedTask>(
        PreparedTask{goals, landmarks, interpretation, std::move(grounded), std::move(compiled),
                     std::move(packing)});
  }
  task_ = prepared;
  const CompiledTask& task = prepared->task;
  const std::string heuristic_name = env.configuration.options().ruzidoz_heuristic;

  // Copies share what their actions read off the model: this costs a
  // reference count per action.
  actions.clear();
  actions.reserve(task.kept().size());
  for (std::uint32_t i : task.kept()) actions.push_back(prepared->grounded[i]);
  slot_actions_ = task.slot_actions();
  // Stored states (and the novelty test, which the heuristics' first look at
  // the initial state already runs under a width bound).
  packing_ = prepared->packing;
  packed_slots_ = &packing_->slots;
  packed_position_ = &packing_->position;
  packer_ = &*packing_->packer;
  tables_ = packing_->tables.get();
  // Novelty tuples packed tight: every piece gets as many bits as the
  // largest field number and code need, so a tuple of a few pieces hashes
  // as one word.
  code_bits_ = 0;
  for (std::size_t k = 0; k < packed_slots_->size(); ++k)
    code_bits_ = std::max(code_bits_, packer_->bits(k));
  piece_bits_ = code_bits_ + static_cast<std::uint32_t>(std::bit_width(packed_slots_->size()));
  pieces_per_word_ = piece_bits_ == 0 ? 64 : 64 / piece_bits_;
  const std::size_t task_actions = actions.size();

  if (custom) {
    heuristic = std::make_shared<HCustom>(env, interpretation, std::move(custom_heuristic));
  } else if (heuristic_name == "blind") {
    // no heuristic: uniform-cost search
  } else if (heuristic_name == "hadd" || heuristic_name == "hff") {
    model::ToDNF dnf(env);
    DnfList goal_dnf = dnf(ef.make_and(goals));
    // The relaxed-plan heuristic is an additive one too: it tells the
    // reachable actions itself.
    std::shared_ptr<HAdd> h;
    if (heuristic_name == "hadd")
      h = std::make_shared<HAdd>(env, interpretation, goal_dnf, actions);
    else
      h = std::make_shared<HFF>(env, interpretation, goal_dnf, actions);
    heuristic = h;
    // Keep only the actions reachable from the initial state that can
    // contribute to the goal. Relevance runs over the grounder's list: a
    // dropped action still makes the fluents of its condition relevant.
    std::unique_ptr<SearchState> s(initial_state());
    (*h)(*s, true);
    const auto& reachable = h->reachable();
    const auto useful = HAdd::useful_among(env, goal_dnf, prepared->grounded);
    std::vector<ClassicalAction> kept;
    std::vector<std::optional<SlotAction>> kept_slots;
    kept.reserve(actions.size());
    kept_slots.reserve(actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const auto& action = actions[i].action();
      if (reachable.count(action) == 0 || useful.count(action) == 0) continue;
      kept.push_back(std::move(actions[i]));
      kept_slots.push_back(std::move(slot_actions_[i]));
    }
    actions = std::move(kept);
    slot_actions_ = std::move(kept_slots);
    // The search hands over its states as stored; every slot the packer
    // leaves out keeps its initial value.
    h->read_packed(*packer_, *s);
    if (h->reads_packed()) packed_additive_ = h.get();
  } else if (heuristic_name == "hlandmarks") {
    model::ToDNF dnf(env);
    DnfList goal_dnf = dnf(ef.make_and(goals));
    auto h = std::make_shared<HLandmarks>(env, interpretation, goal_dnf, actions, initial_state());
    heuristic = h;
    h->read_packed(*packer_, *make_initial_state(false));
    if (h->reads_packed()) packed_landmarks_ = h.get();
  } else if (heuristic_name == "hmax") {
    auto h = std::make_shared<HMax>(env, interpretation, goals, landmarks, actions);
    heuristic = h;
    h->read_packed(*packer_, *make_initial_state(false));
    if (h->reads_packed()) packed_max_ = h.get();
  } else {
    throw InternalError("Heuristic not implemented!");
  }
  compile_goals();
  // A heuristic that kept fewer actions than the task has tables of its own.
  if (actions.size() != task_actions) {
    pruned_tables_ = packing_->tables_of(slot_actions_, *make_initial_state(false));
    tables_ = pruned_tables_.get();
  }
}

void RUzidozPlanner::compile_goals() {
  model::ExpressionFactory& ef = env_.expression_factory;
  auto all = [&](const std::vector<Node*>& conditions) {
    std::optional<std::vector<SlotAction>> result(std::in_place);
    for (Node* c : conditions) {
      SlotAction t;
      if (!slot_conjunction(ef, interpretation, c, t.tests, t.never))
        return std::optional<std::vector<SlotAction>>();
      result->push_back(std::move(t));
    }
    return result;
  };
  slot_goals_ = all(goals);
  slot_landmarks_ = all(landmarks);
  // Slots the packer leaves out keep their initial values.
  std::unique_ptr<SearchState> base = make_initial_state(false);
  auto packed = [&](const std::optional<std::vector<SlotAction>>& list) {
    std::optional<PackedConjunctions> result;
    if (!list) return result;
    std::vector<std::optional<FieldConjunction>> tests;
    for (const SlotAction& c : *list) tests.push_back(field_conjunction(*packer_, c, *base));
    result.emplace(*packer_, tests);
    return result;
  };
  goal_tests_ = packed(slot_goals_);
  landmark_tests_ = packed(slot_landmarks_);
}

void RUzidozPlanner::record_goals_and_landmarks(SearchState& s,
                                                const std::uint64_t* packed) const {
  if (landmark_tests_)
    for (std::size_t i = 0; i < landmark_tests_->size(); ++i)
      if (landmark_tests_->holds(i, packed)) s.set_landmark_achieved(i);
  std::size_t achieved = 0;
  for (std::size_t i = 0; i < goal_tests_->size(); ++i) achieved += goal_tests_->holds(i, packed);
  s.set_achieved_goals(achieved);
}

void RUzidozPlanner::record_goals_and_landmarks(SearchState& s) {
  // The usual case: every goal and landmark reads as slot tests.
  if (slot_goals_ && (slot_landmarks_ || landmarks.empty())) {
    if (slot_landmarks_)
      for (std::size_t i = 0; i < slot_landmarks_->size(); ++i)
        if ((*slot_landmarks_)[i].holds(s)) s.set_landmark_achieved(i);
    std::size_t achieved = 0;
    for (const SlotAction& g : *slot_goals_) achieved += g.holds(s);
    s.set_achieved_goals(achieved);
    return;
  }
  model::ExpressionFactory& ef = env_.expression_factory;
  std::optional<ExpressionEvaluator> evaluator;
  auto holds = [&](Node* condition, const std::optional<std::vector<SlotAction>>& compiled,
                   std::size_t i) {
    if (compiled) return (*compiled)[i].holds(s);
    if (!evaluator) evaluator.emplace(env_, interpretation, s);
    return ef.get_boolean_constant((*evaluator)(condition));
  };
  for (std::size_t i = 0; i < landmarks.size(); ++i)
    if (holds(landmarks[i], slot_landmarks_, i)) s.set_landmark_achieved(i);
  std::size_t achieved = 0;
  for (std::size_t i = 0; i < goals.size(); ++i)
    if (holds(goals[i], slot_goals_, i)) ++achieved;
  s.set_achieved_goals(achieved);
}

RUzidozPlanner::~RUzidozPlanner() = default;

SearchState* RUzidozPlanner::initial_state() { return make_initial_state(true).release(); }

std::unique_ptr<SearchState> RUzidozPlanner::make_initial_state(bool record_tuples) {
  model::ExpressionFactory& ef = env_.expression_factory;
  // The initial state is read from the problem once: every later copy is
  // the same (the reading makes no node the first one did not).
  if (initial_) {
    auto s = std::make_unique<SearchState>(*initial_);
    if (record_tuples && width != 0 &&
        !env_.configuration.options().iw_disable_tuple_computation_in_initial_states)
      add_all_tuple_combinations(s.get(), width, 0, nullptr);
    return s;
  }
  auto s = std::make_unique<SearchState>(interpretation.size());
  {
    ExpressionEvaluator evaluator(env_, interpretation, *s);
    model::ExpressionFactory::NodeList args;
    auto assign = [&](const Effect& effect) {
      if (!ef.is_start_anchor(effect.timing) && !ef.is_zero(evaluator(effect.timing)))
        throw InternalError("Search planner does not support TILs!");
      args.clear();
      for (Node* a : effect.arguments) args.push_back(evaluator(a));
      // One term per statement: the value, then the reference.
      Node* value = evaluator(effect.value);
      Node* reference = ef.make_fluent_reference(effect.fluent, args);
      s->set_value(interpretation, reference, value);
    };
    // The set-up has read the assignments just now unless the task came
    // prepared.
    if (initial_effects_) {
      for (const auto& effect : *initial_effects_) assign(*effect);
      initial_effects_.reset();
    } else {
      for (Node* x : problem->get_expressions())
        if (auto effect = get_effect(ef, x, nullptr)) assign(*effect);
    }
  }
  ExpressionEvaluator evaluator(env_, interpretation, *s);
  for (std::size_t i = 0; i < landmarks.size(); ++i)
    if (ef.get_boolean_constant(evaluator(landmarks[i]))) s->set_landmark_achieved(i);
  std::size_t achieved = 0;
  for (Node* g : goals)
    if (ef.get_boolean_constant(evaluator(g))) ++achieved;
  s->set_achieved_goals(achieved);
  s->set_g(0);
  initial_ = std::make_unique<SearchState>(*s);
  if (record_tuples && width != 0 &&
      !env_.configuration.options().iw_disable_tuple_computation_in_initial_states)
    add_all_tuple_combinations(s.get(), width, 0, nullptr);
  return s;
}

bool RUzidozPlanner::is_applicable(const ClassicalAction& action,
                                   const ExpressionEvaluator& evaluator) const {
  model::ExpressionFactory& ef = env_.expression_factory;
  try {
    for (Node* c : action.conditions())
      if (!ef.get_boolean_constant(evaluator(c))) return false;
  } catch (const OutOfBoundsValue&) {
    return false;
  }
  return true;
}

SearchState* RUzidozPlanner::apply(const ClassicalAction& action, const SearchState* parent,
                                   const ExpressionEvaluator& evaluator) {
  if (!is_applicable(action, evaluator)) return nullptr;
  auto s = std::make_unique<SearchState>(*parent);
  if (!apply_into(action, *parent, evaluator, *s)) return nullptr;
  s->set_last_action(action.action());
  if (!finish_successor(*s, *parent)) return nullptr;
  return s.release();
}

bool RUzidozPlanner::apply_into(const ClassicalAction& action, const SearchState& parent,
                                const ExpressionEvaluator& evaluator, SearchState& s) {
  model::ExpressionFactory& ef = env_.expression_factory;
  changed_scratch_.clear();
  try {
    for (const auto& [reference, effect] : action.effects()) {
      // A value out of its fluent's bounds, or an argument out of its
      // parameter's, makes the successor impossible rather than the search
      // fail: it is dropped like any other out-of-bounds successor.
      Node* v = evaluator(effect->value);
      if (!ef.is_fluent_reference(reference))
        throw InternalError("Found an effect over an unknown fluent");
      auto fluent = ef.get_fluent_from_reference(reference);
      if (out_of_bounds(ef, fluent->type(), v)) return false;
      model::ExpressionFactory::NodeList args;
      args.reserve(reference->num_children);
      for (Node* a : *reference) args.push_back(evaluator(a));
      check_fluent_arguments(ef, *fluent, args);
      Node* ground = ef.make_fluent_reference(fluent, args);
      auto slot = interpretation.find(ground);
      // A fluent without a slot is reported by the state itself.
      if (slot != interpretation.end()) changed_scratch_.push_back(slot->second);
      s.override_value(interpretation, ground, v);
    }
  } catch (const OutOfBoundsValue&) {
    return false;
  }

  static const std::vector<Node*> no_parameters;
  for (const auto& simulated : action.simulated_effects()) {
    std::vector<Node*> values = simulated->function()(&parent, interpretation, no_parameters);
    const auto& fluents = simulated->fluents();
    if (values.size() < fluents.size())
      throw InternalError("A simulated effect gave fewer values than it sets fluents");
    for (std::size_t i = 0; i < fluents.size(); ++i)
      s.override_value(interpretation, fluents[i], values[i]);
  }
  return true;
}

void RUzidozPlanner::apply_compiled_into(const SlotAction& a, SearchState& s) {
  changed_scratch_.clear();
  for (const SlotTest& w : a.writes) {
    changed_scratch_.push_back(w.slot);
    s.override_slot(w.slot, w.value);
  }
}

bool RUzidozPlanner::finish_successor(SearchState& s, const SearchState& parent, bool record,
                                      const std::uint64_t* packed) {
  s.set_parent(const_cast<SearchState*>(&parent));
  s.set_g(parent.g() + 1);
  if (record) record_goals_and_landmarks(s);
  // Under a width bound a successor that makes no tuple novel is pruned.
  if (width != 0) {
    if (changed_scratch_.empty()) return false;
    if (packed == nullptr) {
      novelty_words_.resize(packer_->words());
      packer_->pack(s, novelty_words_.data());
      packed = novelty_words_.data();
    }
    // Each changed slot holds its new value in `s`, so its tuples are those
    // through its field with the value id `packed` holds there.
    read_codes(packed);
    // A tuple through two changed fields is met through the first of them;
    // met again through the second it is never new, so that walk leaves it
    // out (and a field written twice is walked once).
    bool novel = false;
    for (std::size_t d : changed_scratch_) {
      const std::size_t at = (*packed_position_)[d];
      if (walked_field_[at]) continue;
      novel = novel_tuples(width, true, at, packer_->get(packed, at)) || novel;
      walked_field_[at] = 1;
    }
    for (std::size_t d : changed_scratch_) walked_field_[(*packed_position_)[d]] = 0;
    if (!novel) return false;
  }
  return true;
}

bool RUzidozPlanner::check(const SearchState* state) const {
  if (slot_goals_) {
    for (const SlotAction& g : *slot_goals_)
      if (!g.holds(*state)) return false;
    return true;
  }
  model::ExpressionFactory& ef = env_.expression_factory;
  ExpressionEvaluator evaluator(env_, interpretation, *state);
  for (Node* g : goals) {
    Node* v = evaluator(g);
    if (!ef.is_boolean_constant(v))
      throw InternalError("Unreachable code, a condition evaluates to ") << print_expression(v);
    if (!ef.get_boolean_constant(v)) return false;
  }
  return true;
}

bool RUzidozPlanner::add_all_tuple_combinations(const SearchState* state, std::size_t w,
                                                std::size_t index, Node* value) {
  // Width 0 has one tuple, of no pieces, and none through a piece.
  if (w == 0) {
    if (value != nullptr) return false;
    const bool fresh = !empty_tuple_seen_;
    empty_tuple_seen_ = true;
    return fresh;
  }
  novelty_words_.resize(packer_->words());
  packer_->pack(*state, novelty_words_.data());
  read_codes(novelty_words_.data());
  if (value == nullptr) return novel_tuples(w, false, 0, 0);
  const std::size_t at = (*packed_position_)[index];
  return novel_tuples(w, true, at, packer_->code(at, value));
}

void RUzidozPlanner::read_codes(const std::uint64_t* packed) {
  novelty_pieces_.resize(packed_slots_->size());
  walked_field_.resize(packed_slots_->size(), 0);
  for (std::size_t k = 0; k < novelty_pieces_.size(); ++k)
    novelty_pieces_[k] = novelty_piece(k, packer_->get(packed, k));
}

bool RUzidozPlanner::novel_tuples(std::size_t w, bool through, std::size_t at,
                                  std::uint32_t code) {
  // A tuple holding static pieces is met exactly when its other pieces are
  // (the statics hold in every state), and those always include the changed
  // piece. So the tuples of width w are new exactly when, for some m with
  // w - statics <= m <= w, the m-tuple of its changeable pieces is new among
  // the m-tuples of changeable slots: one set per m, statics never walked.
  const std::size_t statics = interpretation.size() - packed_slots_->size();
  while (tuples_.size() <= w) tuples_.emplace_back(tuple_word_count(tuples_.size()));
  bool any_new = false;
  if (!through && w <= statics) {
    any_new = !static_tuple_seen_;
    static_tuple_seen_ = true;
  }
  for (std::size_t m = w > statics ? w - statics : 1; m <= w; ++m)
    any_new = record_code_tuples(m, through, at, code) || any_new;
  return any_new;
}

bool RUzidozPlanner::record_code_tuples(std::size_t m, bool through, std::size_t at,
                                        std::uint32_t code) {
  const std::uint64_t* pieces = novelty_pieces_.data();
  const std::uint64_t given = novelty_piece(at, code);
  if (through && novelty_pieces_.empty()) return false;
  StateRegistry& met = tuples_[m];
  const std::size_t k = through ? m - 1 : m;  // a tuple through the piece takes m - 1 others
  // The piece alone needs no walk.
  if (through && k == 0) return met.insert(&given).second;
  // The fields a tuple may take besides the given piece: every one but
  // `at` and those walked already (see finish_successor).
  std::vector<std::uint32_t>& others = tuple_fields_;
  others.clear();
  for (std::size_t field = 0; field < novelty_pieces_.size(); ++field)
    if (!(through && field == at) && !walked_field_[field])
      others.push_back(static_cast<std::uint32_t>(field));
  const std::size_t n = others.size();
  if (k > n) return false;  // no set of that many fields exists
  bool any_new = false;
  // The piece with each other field in turn, without the subset walk.
  if (through && k == 1) {
    const std::uint32_t shift = pieces_per_word_ >= 2 ? piece_bits_ : 0;
    for (std::uint32_t field : others) {
      const std::uint64_t lo = field < at ? pieces[field] : given;
      const std::uint64_t hi = field < at ? given : pieces[field];
      // One word when two pieces fit in it, else one each.
      const std::uint64_t pair[2] = {shift != 0 ? lo | (hi << shift) : lo, hi};
      any_new = met.insert(pair).second || any_new;
    }
    return any_new;
  }
  std::vector<std::size_t>& c = tuple_scratch_;
  c.resize(k);
  for (std::size_t i = 0; i < k; ++i) c[i] = i;
  tuple_words_.resize(tuple_word_count(m));
  while (true) {
    // The pieces in field order, the given one at its place, each word
    // filled before the next.
    std::uint64_t* word = tuple_words_.data();
    std::uint32_t shift = 0;
    std::uint32_t room = pieces_per_word_;
    // Every word takes a piece, the first one setting it: no clearing call
    // per tuple.
    auto put = [&](std::uint64_t piece) {
      *word = shift == 0 ? piece : *word | (piece << shift);
      shift += piece_bits_;
      if (--room == 0) {
        ++word;
        shift = 0;
        room = pieces_per_word_;
      }
    };
    bool placed = !through;
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t field = others[c[i]];
      if (!placed && field > at) {
        put(given);
        placed = true;
      }
      put(pieces[field]);
    }
    if (!placed) put(given);
    any_new = met.insert(tuple_words_.data()).second || any_new;

    // The next k-subset in lexicographic order: the rightmost position that
    // can grow.
    std::size_t j = k;
    while (j > 0 && c[j - 1] >= n - k + (j - 1)) --j;
    if (j == 0) break;
    c[j - 1] += 1;
    for (std::size_t i = j; i < k; ++i) c[i] = c[i - 1] + 1;
  }
  return any_new;
}

void RUzidozPlanner::reset_novelty() {
  for (std::size_t m = 0; m < tuples_.size(); ++m) tuples_[m] = StateRegistry(tuple_word_count(m));
  static_tuple_seen_ = false;
  empty_tuple_seen_ = false;
}

// What one search knows about the states of its registry, in side tables
// indexed by id, and its open list: a heap of ids on f.
struct RUzidozPlanner::Search {
  enum Status : std::uint8_t { kNew, kOpen, kClosed };

  Search(StatePacker& packer_, std::size_t landmarks)
      : packer(packer_), registry(packer.words()), words((landmarks + 63) / 64) {}

  // Side-table entries for the states the registry has just given (one at
  // a time, so appending is the cheap way).
  void grow_to(std::size_t n) {
    while (g.size() < n) {
      g.push_back(0);
      f.push_back(0);
      parent.push_back(kNoState);
      action.push_back(kNoState);
      goals.push_back(0);
      status.push_back(kNew);
      for (std::size_t k = 0; k < words; ++k) landmarks.push_back(0);
    }
  }
  // The state's record of what it met, from `s`.
  void record(StateId id, const SearchState& s) {
    g[id] = s.g();
    f[id] = s.f(0);
    goals[id] = static_cast<std::uint32_t>(s.achieved_goals());
    s.achieved_landmarks().copy_to(landmarks.data() + static_cast<std::size_t>(id) * words, words);
  }
  // State `id` into `s` (whose statics are in place).
  void read(StateId id, SearchState& s) const {
    packer.unpack(registry.words_of(id), s);
    read_record(id, s);
  }
  // What the search recorded of state `id` into `s`, its values left as
  // they are.
  void read_record(StateId id, SearchState& s) const {
    s.set_id(id);
    s.set_g(g[id]);
    s.set_f(f[id], 0);
    s.set_achieved_goals(goals[id]);
    if (words != 0)
      s.achieved_landmarks().assign(landmarks.data() + static_cast<std::size_t>(id) * words, words);
  }

  bool later(StateId a, StateId b) const { return f[a] > f[b]; }
  void push(StateId id) {
    status[id] = kOpen;
    open.push_back(id);
    std::push_heap(open.begin(), open.end(), [this](StateId a, StateId b) { return later(a, b); });
  }
  StateId pop() {
    std::pop_heap(open.begin(), open.end(), [this](StateId a, StateId b) { return later(a, b); });
    StateId id = open.back();
    open.pop_back();
    return id;
  }
  void clear_open() {
    for (StateId id : open) status[id] = kNew;
    open.clear();
  }

  StatePacker& packer;
  StateRegistry registry;
  std::size_t words;  // landmark bits per state, in 64-bit words
  std::vector<double> g, f;
  std::vector<StateId> parent;
  std::vector<std::uint32_t> action;  // index into the planner's actions
  std::vector<std::uint32_t> goals;
  std::vector<std::uint64_t> landmarks;
  std::vector<Status> status;
  std::vector<StateId> open;
  std::size_t closed = 0;
};

std::shared_ptr<Plan> RUzidozPlanner::solve() {
  if (enabled(LogLevel::DEBUG)) {
    Log(LogLevel::DEBUG).stream() << "Start Ruzidoz";
    Log(LogLevel::DEBUG).stream() << "Goals " << goals.size();
    Log(LogLevel::DEBUG).stream() << "Landmarks " << landmarks.size();
  }

  Search space(*packer_, landmarks.size());
  const WriteCodes& writes = tables_->writes;
  const PackedConjunctions& tests = tables_->tests;
  // The packed form of the state read (`cur` below) and of the successor
  // being built.
  std::vector<std::uint64_t> cur_words(space.packer.words());
  std::vector<std::uint64_t> succ_words(space.packer.words());
  std::unique_ptr<SearchState> s0(initial_state());
  {
    space.packer.pack(*s0, cur_words.data());
    const StateId id = space.registry.insert(cur_words.data()).first;
    space.grow_to(1);
    s0->set_id(id);
  }
  // A heuristic that reads stored states is given the packed words; `s`
  // then serves only for what the search records on its path.
  auto evaluate = [this](const SearchState& s, const std::uint64_t* words) {
    if (packed_additive_) return packed_additive_->evaluate_packed(words);
    if (packed_max_) return packed_max_->evaluate_packed(words, s);
    if (packed_landmarks_) return packed_landmarks_->evaluate_packed(words, s);
    return (*heuristic)(s);
  };
  double h0 = 0;
  double w = 0;
  if (heuristic) {
    h0 = evaluate(*s0, cur_words.data());
    w = heuristic->weight();
  }
  s0->set_f(h0 * w, 0);
  if (enabled(LogLevel::INFO)) Log(LogLevel::INFO).stream() << "Initial H=" << h0;
  space.record(0, *s0);
  space.push(0);

  // The states read and built by the search: every slot no action changes
  // keeps the initial value written here once. The search itself reads the
  // packed words (`cur_words`, `succ_words`); the value nodes of `cur` and
  // `succ` are kept only where something reads them: for every state when
  // the goals or landmarks need the evaluator or the heuristic reads full
  // states, else only when an open action meets the evaluator (`cur` is
  // unpacked then, and `succ` given its values).
  SearchState cur(*s0);
  SearchState succ(*s0);
  const bool slot_records = goal_tests_ && (landmark_tests_ || landmarks.empty());
  const bool full_states = !slot_records || (heuristic && packed_additive_ == nullptr &&
                                             packed_max_ == nullptr && packed_landmarks_ == nullptr);
  bool cur_values = true;   // `cur` holds the values of `cur_words`
  bool succ_values = true;  // `succ` holds the values of `cur`
  auto unpack_cur = [&]() {
    if (cur_values) return;
    space.packer.unpack(cur_words.data(), cur);
    cur_values = true;
  };
  auto give_succ_values = [&]() {
    unpack_cur();
    if (succ_values) return;
    for (std::uint32_t slot : *packed_slots_) succ.override_slot(slot, cur.value(slot));
    succ_values = true;
  };

  const bool serialise = env_.configuration.options().ruzidoz_goals_serialization;
  const bool initial_tuples =
      !env_.configuration.options().iw_disable_tuple_computation_in_initial_states;
  std::size_t expanded = 0;

  // The progress fields; H is given back from f, and is 0 when the heuristic
  // has no weight (blind search has no heuristic value to give back).
  auto progress = [&](std::ostream& out, const SearchState& s) {
    const double closed = static_cast<double>(space.closed);
    const double ratio = closed == 0 ? 0 : static_cast<double>(space.open.size()) / closed;
    const double h = w == 0 ? 0 : (s.f(0) - s.g() * (1 - w)) / w;
    out << s.g() << ", Open size: " << space.open.size() << ", Closed size: " << space.closed
        << ", Ratio: " << ratio << ", H: " << h;
  };

  while (!space.open.empty()) {
    check_interrupt();
    const StateId id = space.pop();
    if (space.status[id] == Search::kClosed) continue;
    ++expanded;
    space.status[id] = Search::kClosed;
    ++space.closed;
    space.read_record(id, cur);
    for (std::size_t k = 0; k < cur_words.size(); ++k) cur_words[k] = space.registry.words_of(id)[k];
    cur_values = succ_values = false;
    if (full_states) give_succ_values();

    if (expanded % 1000 == 0 && enabled(LogLevel::INFO)) {
      progress(Log(LogLevel::INFO).stream() << "Current depth: ", cur);
      if (enabled(LogLevel::TRACE)) {
        unpack_cur();
        Log(LogLevel::TRACE).stream()
            << "Current state:\n"
            << print_expression(cur.as_expression(interpretation, env_.expression_factory, 0));
      }
    }

    bool goal = true;
    if (goal_tests_) {
      for (std::size_t g = 0; g < goal_tests_->size() && goal; ++g)
        goal = goal_tests_->holds(g, cur_words.data());
    } else {
      unpack_cur();
      goal = check(&cur);
    }
    if (goal) {
      if (enabled(LogLevel::INFO)) progress(Log(LogLevel::INFO).stream() << "Final depth: ", cur);
      if (enabled(LogLevel::DEBUG)) {
        Log(LogLevel::DEBUG).stream() << "Plan Found!";
        Log(LogLevel::DEBUG).stream() << "Explored " << expanded << " states";
      }
      std::shared_ptr<Plan> plan = build_plan(space, id, *s0);
      return map_back(plan);
    }

    const StateId up = space.parent[id];
    if (serialise && up != kNoState && space.goals[id] > space.goals[up]) {
      reset_novelty();
      space.clear_open();
      if (width != 0 && initial_tuples) {
        read_codes(cur_words.data());
        novel_tuples(width, false, 0, 0);
      }
    }

    // Only actions without a slot form go through the evaluator.
    std::optional<ExpressionEvaluator> evaluator;
    auto evaluator_of_cur = [&]() -> const ExpressionEvaluator& {
      unpack_cur();
      if (!evaluator) evaluator.emplace(env_, interpretation, cur);
      return *evaluator;
    };
    tables_->index->candidates(cur_words.data(), candidates_);
    // When `succ` holds the current state's values, each successor writes a
    // few slots (every stored one, for an action without a slot form) and
    // gives them back after. Goals and landmarks that read as slot tests are
    // only counted for a state the search keeps (nothing else reads them);
    // the evaluator, which builds nodes, still sees every successor as it
    // always did.
    auto generate = [&](std::uint32_t i) {
      const ClassicalAction& action = actions[i];
      const auto& slot_action = slot_actions_[i];
      if (!landmarks.empty()) succ.set_achieved_landmarks(cur.achieved_landmarks());
      // A state is a word or two: a loop beats a call to memmove.
      for (std::size_t k = 0; k < cur_words.size(); ++k) succ_words[k] = cur_words[k];
      if (slot_action) {
        if (full_states) {
          apply_compiled_into(*slot_action, succ);
        } else {
          changed_scratch_.clear();
          for (const SlotTest& t : slot_action->writes) changed_scratch_.push_back(t.slot);
        }
        for (std::uint32_t k = writes.begin[i]; k < writes.begin[i + 1]; ++k)
          space.packer.set(succ_words.data(), writes.codes[k].first, writes.codes[k].second);
      } else {
        const ExpressionEvaluator& evaluator_of_action = evaluator_of_cur();
        give_succ_values();
        if (!apply_into(action, cur, evaluator_of_action, succ)) return;
        space.packer.pack(succ, succ_words.data());
      }
      if (!finish_successor(succ, cur, !slot_records, succ_words.data())) return;
      const auto [next, fresh] = space.registry.insert(succ_words.data());
      if (fresh) space.grow_to(space.registry.size());
      if (space.status[next] != Search::kNew) return;
      if (slot_records) record_goals_and_landmarks(succ, succ_words.data());
      succ.set_id(next);
      double h = 0;
      if (heuristic) {
        h = evaluate(succ, succ_words.data());
        if (!(h >= 0)) return;  // a dead end (negative or not a number)
      }
      succ.set_f(succ.g() * (1 - w) + h * w, 0);
      space.record(next, succ);
      space.parent[next] = id;
      space.action[next] = i;
      space.push(next);
    };
    for (std::uint32_t i : candidates_) {
      const bool compiled = slot_actions_[i].has_value();
      if (compiled ? !tests.holds(i, cur_words.data())
                   : !is_applicable(actions[i], evaluator_of_cur()))
        continue;
      generate(i);
      if (compiled) {
        if (full_states)
          for (std::size_t slot : changed_scratch_) succ.override_slot(slot, cur.value(slot));
      } else if (succ_values) {
        for (std::uint32_t slot : *packed_slots_) succ.override_slot(slot, cur.value(slot));
      }
    }
  }

  if (enabled(LogLevel::DEBUG)) {
    Log(LogLevel::DEBUG).stream() << "No Plan Exists!";
    Log(LogLevel::DEBUG).stream() << "Explored " << expanded << " states";
  }
  return nullptr;
}

std::shared_ptr<POTPlan> RUzidozPlanner::build_plan(const Search& search, StateId goal,
                                                    const SearchState& base) const {
  // The path as plain states linked by parent, the root first.
  std::vector<StateId> ids;
  for (StateId id = goal; id != kNoState; id = search.parent[id]) ids.push_back(id);
  std::reverse(ids.begin(), ids.end());
  // Successive states differ in a few fields: each state is its parent with
  // the fields whose codes changed read again, and those slots are what
  // its step's conjunction has to make again (see the other build_plan).
  const StatePacker& packer = search.packer;
  std::vector<std::vector<std::uint32_t>> fields_in_word(packer.words());
  for (std::size_t k = 0; k < packer.slots().size(); ++k)
    fields_in_word[packer.place(k).word].push_back(static_cast<std::uint32_t>(k));
  std::vector<std::unique_ptr<SearchState>> path;
  std::vector<const ClassicalAction*> known;
  std::vector<std::vector<std::uint32_t>> changed;  // by step, from the second on
  for (StateId id : ids) {
    if (path.empty()) {
      path.push_back(std::make_unique<SearchState>(base));
      search.read(id, *path.back());
      continue;
    }
    const SearchState& up = *path.back();
    auto s = std::make_unique<SearchState>(up);
    search.read_record(id, *s);
    const std::uint64_t* was = search.registry.words_of(up.id());
    const std::uint64_t* now = search.registry.words_of(id);
    std::vector<std::uint32_t> slots;
    for (std::size_t w = 0; w < packer.words(); ++w) {
      if (was[w] == now[w]) continue;
      for (std::uint32_t k : fields_in_word[w]) {
        const std::uint32_t code = packer.get(now, k);
        if (code == packer.get(was, k)) continue;
        s->override_slot(packer.slots()[k], packer.value(k, code));
        slots.push_back(packer.slots()[k]);
      }
    }
    if (!known.empty()) changed.push_back(std::move(slots));
    s->set_parent(path.back().get());
    s->set_last_action(actions[search.action[id]].action());
    known.push_back(&actions[search.action[id]]);
    path.push_back(std::move(s));
  }
  return build_plan(path.back().get(), &known, &changed);
}

std::shared_ptr<POTPlan> RUzidozPlanner::build_plan(const SearchState* goal_state) const {
  return build_plan(goal_state, nullptr, nullptr);
}

std::shared_ptr<POTPlan> RUzidozPlanner::build_plan(
    const SearchState* goal_state, const std::vector<const ClassicalAction*>* step_actions,
    const std::vector<std::vector<std::uint32_t>>* changed_slots) const {
  model::ExpressionFactory& ef = env_.expression_factory;
  auto plan = std::make_shared<POTPlan>(env_);

  std::vector<const SearchState*> path;
  const SearchState* previous = goal_state;
  for (const SearchState* s = goal_state; s != nullptr; s = s->parent()) {
    if (s->last_action())
      path.push_back(s);
    else
      previous = s;
  }
  std::reverse(path.begin(), path.end());

  using ReadSet = std::unordered_set<Node*>;
  std::vector<POTPlan::StepPtr> steps;
  model::ExpressionSimplifier simplifier(env_);
  model::ExpressionFreeVars free_vars(env_);

  // What the earlier steps wrote and read, as the orderings below ask it:
  // the latest writer of each fluent and of each reference, and the readers
  // of each reference in step order. A step's own writes and reads join
  // them once it is ordered.
  std::unordered_map<const model::FluentImpl*, std::uint32_t> fluent_writer;
  std::unordered_map<Node*, std::uint32_t> reference_writer;
  std::unordered_map<Node*, std::vector<std::uint32_t>> readers;
  std::vector<std::pair<const model::FluentImpl*, Node*>> step_writes;

  // The latest earlier step that writes `fluent`, or -1.
  auto latest_writer = [&](const model::FluentImpl* fluent) -> long {
    auto it = fluent_writer.find(fluent);
    return it == fluent_writer.end() ? -1 : static_cast<long>(it->second);
  };

  // Each step's state as one conjunction (what SearchState::as_expression
  // builds): fluent = value per slot in the interpretation's order, then
  // the tag. Successive states differ in a few slots, so each slot's
  // equality is made again only when its value changed; with
  // `changed_slots`, only the slots it names for a step (after the first)
  // are looked at, in the interpretation's order as well.
  std::vector<std::pair<Node*, std::size_t>> slots(interpretation.begin(), interpretation.end());
  std::vector<Node*> conjuncts(slots.size(), nullptr);
  std::vector<Node*> conjunct_value(slots.size(), nullptr);
  std::vector<std::uint32_t> place_of_slot;  // slot -> its place in `slots`
  if (changed_slots != nullptr) {
    constexpr std::uint32_t kNone = UINT32_MAX;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (slots[k].second >= place_of_slot.size()) place_of_slot.resize(slots[k].second + 1, kNone);
      if (place_of_slot[slots[k].second] != kNone) changed_slots = nullptr;  // a shared slot
      place_of_slot[slots[k].second] = static_cast<std::uint32_t>(k);
    }
  }
  std::vector<std::uint32_t> places;
  auto update_conjunct = [&](const SearchState& state, std::size_t k) {
    Node* v = state.value(slots[k].second);
    if (v == nullptr)
      throw InternalError("Found an uninitialized fluent: ") << print_expression(slots[k].first);
    if (conjunct_value[k] != v) {
      conjuncts[k] = ef.make_equals(slots[k].first, v);
      conjunct_value[k] = v;
    }
  };
  auto state_expression = [&](const SearchState& state, int tag) {
    if (tag == 0 || changed_slots == nullptr) {
      for (std::size_t k = 0; k < slots.size(); ++k) update_conjunct(state, k);
    } else {
      places.clear();
      for (std::uint32_t slot : (*changed_slots)[static_cast<std::size_t>(tag) - 1])
        if (slot < place_of_slot.size() && place_of_slot[slot] != UINT32_MAX)
          places.push_back(place_of_slot[slot]);
      std::sort(places.begin(), places.end());
      for (std::uint32_t k : places) update_conjunct(state, k);
    }
    Node* c = ef.make_integer_constant(integer(tag));
    conjuncts.push_back(ef.make_equals(c, c));
    Node* all = ef.make_and(conjuncts);
    conjuncts.pop_back();
    return all;
  };

  int tag = 0;
  for (const SearchState* s : path) {
    std::shared_ptr<model::ActionImpl> a = s->last_action();
    ReadSet r_set;
    step_writes.clear();

    // The duration: a constant one first, else the value its assignment
    // takes in the state the step starts from.
    rational duration;
    bool known = false;
    for (Node* x : a->get_expressions()) {
      if ((ef.is_assign(x) || ef.is_equals(x)) && ef.is_duration_anchor(x->children[0])) {
        known = numeric_value(ef, simplifier(x->children[1]), duration);
        break;
      }
    }
    if (!known) {
      ExpressionEvaluator evaluator(env_, interpretation, *previous);
      // An equality counts as an assignment: PDDL writes a duration given by
      // a function so, `(= ?duration (slew_time ?from ?to))`.
      for (Node* x : a->get_expressions()) {
        if ((ef.is_assign(x) || ef.is_equals(x)) && ef.is_duration_anchor(x->children[0])) {
          for (Node* r : free_vars(x->children[1])) r_set.insert(r);
          known = numeric_value(ef, evaluator(x->children[1]), duration);
          break;
        }
      }
    }
    // An action written without a duration takes place at one instant.
    if (!known && has_no_duration(env_, *a)) {
      duration = rational(0);
      known = true;
    }
    if (!known) throw InternalError("Actions duration not specified!");

    auto step = plan->add_step(rational(0), a, {}, duration, state_expression(*s, tag), nullptr);
    const auto index = static_cast<std::uint32_t>(steps.size());

    std::optional<ClassicalAction> made;
    if (step_actions == nullptr) made.emplace(problem, a);
    const ClassicalAction& ca =
        step_actions != nullptr ? *(*step_actions)[static_cast<std::size_t>(tag)] : *made;
    for (Node* r : free_vars(ef.make_and(ca.conditions()))) r_set.insert(r);

    // A writer follows the latest earlier writer of its fluent and every
    // earlier reader of the reference it writes. Readers before the latest
    // earlier writer of that very reference already precede that writer; a
    // writer of another reference of the same fluent orders nothing about
    // this reference's readers, so the search cannot start there.
    auto order_writer = [&](Node* reference) {
      const model::FluentImpl* fluent = ef.get_fluent_from_reference(reference).get();
      step_writes.emplace_back(fluent, reference);
      long j = latest_writer(fluent);
      if (j >= 0) plan->add_precedence(steps[j], step);
      auto w = reference_writer.find(reference);
      const std::uint32_t from = w == reference_writer.end() ? 0 : w->second;
      auto r = readers.find(reference);
      if (r == readers.end()) return;
      const std::vector<std::uint32_t>& by = r->second;
      for (auto k = std::lower_bound(by.begin(), by.end(), from); k != by.end(); ++k)
        plan->add_precedence(steps[*k], step);
    };
    for (const auto& [reference, effect] : ca.effects()) {
      order_writer(reference);
      for (Node* r : free_vars(effect->value)) r_set.insert(r);
    }
    for (const auto& simulated : ca.simulated_effects())
      for (Node* reference : simulated->fluents()) order_writer(reference);
    for (Node* r : r_set) {
      long j = latest_writer(ef.get_fluent_from_reference(r).get());
      if (j >= 0) plan->add_precedence(steps[j], step);
    }

    steps.push_back(step);
    for (const auto& [fluent, reference] : step_writes) {
      fluent_writer[fluent] = index;
      reference_writer[reference] = index;
    }
    for (Node* r : r_set) readers[r].push_back(index);
    previous = s;
    ++tag;
  }
  return plan;
}

}  // namespace ruvex::ruzidoz
