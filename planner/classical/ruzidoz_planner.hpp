// RUzidoz: the classical best-first planner.
//
// The planner compiles the problem into a flat, ground one (flattening,
// quantifiers, free-variable parameters, uncertain durations, grounding of
// the instances a relaxed exploration of the lifted task reaches, and sets,
// each only when needed), numbers the ground fluents that the initial
// assignments set (the interpretation: one value slot per fluent), turns every
// ground action into a classical action, compiles the task (slot tests and
// writes, actions that can never apply dropped: see CompiledTask) and builds
// the heuristic named by the option "ruzidoz-heuristic", or the caller's own,
// over the compiled list.
//
// `solve` is a best-first search on f = (1 - w) g + w h over states that are
// told apart by their values only (stored packed, a few bits per slot that
// some action changes: see StatePacker); each action costs 1. A non-zero `width`
// adds novelty pruning: a successor is kept only when one of the tuples of
// `width` slot values through a slot it changed has not been met before (the
// iterated-width planner runs this with widths 1, 2, ...). A tuple is kept as
// the value ids of its changeable slots (statics hold in every state and add
// nothing), in one flat set per tuple size: the pieces packed side by side,
// a word or a few per tuple, never a node address. The stored-state layout
// is built once per task and shared by the searches of every width. The
// goal state's path becomes a partial-order plan whose precedences follow
// from the fluents each step reads and writes, mapped back through the
// transformations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "planner/classical/classical_action.hpp"
#include "planner/classical/heuristic.hpp"
#include "planner/classical/ruzidoz_state.hpp"
#include "planner/classical/state_registry.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/plans/state_packer.hpp"
#include "planner/transformations/planner.hpp"

namespace ruvex {
class ExpressionEvaluator;
class HAdd;
class POTPlan;
}  // namespace ruvex

namespace ruvex::ruzidoz {

class HLandmarks;
class HMax;

class RUzidozPlanner : public Planner {
 public:
  using CustomHeuristic = std::function<double(const ruvex::SearchState*, const Interpretation&)>;

  // With `prepared`, the problem has been through this planner's chain
  // already (see chain_steps) and is searched as it is.
  RUzidozPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem,
                 std::uint64_t width, CustomHeuristic custom_heuristic, bool prepared = false);

  // What searches of one problem under different width bounds share: goals,
  // landmarks, slots and the compiled task (see prepared_task()).
  struct PreparedTask;
  // Searches `problem` (through this planner's chain already) over `task`,
  // the prepared task of another planner of the same problem.
  RUzidozPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem,
                 std::uint64_t width, CustomHeuristic custom_heuristic,
                 std::shared_ptr<const PreparedTask> task);
  const std::shared_ptr<const PreparedTask>& prepared_task() const { return task_; }

  // The planner's table of transformation steps, followed by the search
  // refusals (model::steps::kClassicalRefusals): flattening, quantifiers,
  // free-variable parameters, uncertain durations, action grounding, sets.
  static std::span<const model::TransformationStep> chain_steps();
  ~RUzidozPlanner() override;

  std::string name() const override { return "RUzidoz"; }
  std::shared_ptr<Plan> solve() override;

  // A new initial state, owned by the caller.
  SearchState* initial_state();
  bool is_applicable(const ClassicalAction& action, const ExpressionEvaluator& evaluator) const;
  // The successor of `parent` by `action`, owned by the caller, or null when
  // the action does not apply, an assigned value is out of bounds, or the
  // successor is not novel.
  SearchState* apply(const ClassicalAction& action, const SearchState* parent,
                     const ExpressionEvaluator& evaluator);
  // The goal test.
  bool check(const SearchState* state) const;
  // Records the state's tuples of `width` pieces (through slot `index` with
  // `value` when a value is given) and answers whether one was new.
  bool add_all_tuple_combinations(const SearchState* state, std::size_t width, std::size_t index,
                                  Node* value);
  std::shared_ptr<POTPlan> build_plan(const SearchState* goal_state) const;

  const std::vector<Node*>& get_goals() const { return goals; }
  const std::vector<Node*>& get_landmarks() const { return landmarks; }
  const std::vector<ClassicalAction>& get_actions() const { return actions; }
  const Interpretation& get_interpretation() const { return interpretation; }
  const std::shared_ptr<Heuristic>& get_heuristic() const { return heuristic; }

 private:
  // The problem's initial assignments, in expression order, with the error
  // for one timed after the start.
  void check_initial_time(Node* timing, Node* evaluated) const;
  // The rest of construction, over `task` or, when null, over a task
  // compiled here.
  void init(CustomHeuristic custom_heuristic, std::shared_ptr<const PreparedTask> task);
  std::shared_ptr<const PreparedTask> task_;

  std::vector<Node*> goals;
  std::vector<Node*> landmarks;
  std::vector<ClassicalAction> actions;
  Interpretation interpretation;
  std::shared_ptr<Heuristic> heuristic;
  // `heuristic` when it evaluates states as they are stored (see
  // HAdd::read_packed, HMax::read_packed and HLandmarks::read_packed), else
  // null.
  HAdd* packed_additive_ = nullptr;
  HMax* packed_max_ = nullptr;
  HLandmarks* packed_landmarks_ = nullptr;
  std::size_t width;
  std::vector<std::size_t> tuple_scratch_;    // reused by the novelty test
  std::vector<std::size_t> changed_scratch_;  // slots changed by one apply

  using SlotAction = CompiledTask::SlotAction;
  // A new initial state; its tuples are recorded under a width bound when
  // `record_tuples` is set.
  std::unique_ptr<SearchState> make_initial_state(bool record_tuples);
  std::unique_ptr<SearchState> initial_;  // the first one made
  // The initial assignments the set-up has just read, in the problem's
  // order, for the first make_initial_state (gone once it has read them).
  std::optional<std::vector<std::shared_ptr<Effect>>> initial_effects_;
  // The slot form of the goals and landmarks, where they have one.
  void compile_goals();
  // The successor of `parent` by `action` into `s`, which holds the
  // parent's values on entry; false when the action does not apply or an
  // assigned value is out of bounds. The slots written go to changed_scratch_.
  bool apply_into(const ClassicalAction& action, const SearchState& parent,
                  const ExpressionEvaluator& evaluator, SearchState& s);
  // The same for an action of slot form `a` known to apply.
  void apply_compiled_into(const SlotAction& a, SearchState& s);
  // The goals and landmarks met by a state, into its record.
  void record_goals_and_landmarks(SearchState& s);
  // The same for a state packed as `packed` (when goals and landmarks read
  // as slot tests: see goal_tests_).
  void record_goals_and_landmarks(SearchState& s, const std::uint64_t* packed) const;
  // The common end of every successor: links `s` (with its changed slots in
  // changed_scratch_) below `parent`, records what it meets and applies the
  // width bound; false when pruned. The action is left to the caller: the
  // search keeps it in its own table, apply() on the state. Without
  // `record`, the caller records goals and landmarks itself.
  // `packed`, when given, is `s` packed (else it is packed here when the
  // width bound needs it).
  bool finish_successor(SearchState& s, const SearchState& parent, bool record = true,
                        const std::uint64_t* packed = nullptr);
  // The plan read back from registry entry `goal` along the recorded parents;
  // `base` holds every slot no action changes.
  struct Search;
  std::shared_ptr<POTPlan> build_plan(const Search& search, std::uint32_t goal,
                                      const SearchState& base) const;
  // The plan of the path ending in `goal_state`; `step_actions`, when given,
  // holds the planner's classical action of each step in path order, and
  // `changed_slots`, when given, the slots each step from the second on may
  // have changed against the step before (every other slot keeps its value).
  std::shared_ptr<POTPlan> build_plan(
      const SearchState* goal_state, const std::vector<const ClassicalAction*>* step_actions,
      const std::vector<std::vector<std::uint32_t>>* changed_slots) const;

  std::vector<std::optional<SlotAction>> slot_actions_;  // parallel to `actions`
  // The (field, code) of each compiled action's writes: those of action i
  // from begin[i] to begin[i + 1].
  struct WriteCodes {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> codes;
    std::vector<std::uint32_t> begin;
  };
  // The stored-state layout of one task and the tables over its kept
  // actions (see PreparedTask): built by the first planner over the task,
  // shared by the planners of the later width bounds.
  struct Packing;
  std::shared_ptr<Packing> packing_;
  // Of packing_, read at every expansion.
  const std::vector<std::uint32_t>* packed_slots_ = nullptr;     // the slots some action changes
  const std::vector<std::uint32_t>* packed_position_ = nullptr;  // by slot: its place among those
  StatePacker* packer_ = nullptr;                                // over packed_slots_
  // The compiled actions' writes as codes, their tests over the stored
  // words, and the index of candidates (see ActionTables): the task's, or
  // the planner's own when a heuristic keeps fewer actions than the task.
  struct ActionTables;
  const ActionTables* tables_ = nullptr;
  std::shared_ptr<const ActionTables> pruned_tables_;
  // Novelty over the changeable slots: set m holds the m-tuples met, each
  // as its m pieces (field << code bits | value id) in field order, packed
  // side by side into as few words as hold them (see
  // add_all_tuple_combinations).
  std::vector<StateRegistry> tuples_;
  std::uint32_t piece_bits_ = 0;       // bits per piece: those of a field and of a code
  std::uint32_t code_bits_ = 0;        // the most bits of any field's codes
  std::uint32_t pieces_per_word_ = 1;  // pieces of a tuple in one word
  std::size_t tuple_word_count(std::size_t m) const {
    return (m + pieces_per_word_ - 1) / pieces_per_word_;
  }
  bool static_tuple_seen_ = false;            // the tuple of statics only
  bool empty_tuple_seen_ = false;             // the tuple of width 0
  std::vector<std::uint64_t> novelty_words_;  // a state packed for the novelty test
  std::vector<std::uint64_t> novelty_pieces_;  // its pieces, by field
  std::uint64_t novelty_piece(std::size_t field, std::uint32_t code) const {
    return (static_cast<std::uint64_t>(field) << code_bits_) | code;
  }
  std::vector<std::uint64_t> tuple_words_;    // one tuple being recorded
  std::vector<std::uint32_t> tuple_fields_;   // the fields a tuple may take
  // By field: set while finish_successor walks the changed fields after it.
  std::vector<std::uint8_t> walked_field_;
  // The pieces of the state packed as `packed` into novelty_pieces_.
  void read_codes(const std::uint64_t* packed);
  // The novelty test of add_all_tuple_combinations over the state read by
  // read_codes; `at` (a field) and `code` give the piece every tuple holds,
  // when `through` is set.
  bool novel_tuples(std::size_t width, bool through, std::size_t at, std::uint32_t code);
  // Records in set m the m-tuples of novelty_pieces_ (through the piece when
  // `through` is set) and answers whether one was new.
  bool record_code_tuples(std::size_t m, bool through, std::size_t at, std::uint32_t code);
  // Forgets every tuple met.
  void reset_novelty();
  std::vector<std::uint32_t> candidates_;       // reused per expansion
  std::optional<std::vector<SlotAction>> slot_goals_;
  std::optional<std::vector<SlotAction>> slot_landmarks_;
  // The same over the stored words, when they have a slot form (tests of
  // static slots decided once).
  std::optional<PackedConjunctions> goal_tests_;
  std::optional<PackedConjunctions> landmark_tests_;
};

}  // namespace ruvex::ruzidoz
