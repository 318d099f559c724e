// The landmark-counting heuristic.
//
// A landmark is a literal, or a disjunction of literals, that must hold at
// some point of every plan. Once, from the initial state, landmarks are found
// backwards from the goal: the columns of the goal's disjunctive normal form,
// then, for each landmark false initially, the columns of the preconditions
// of its first achievers. First achievers come from a relaxed reachability
// analysis over sets of possible fluent values (the all-values evaluator),
// which also orders landmarks: a landmark that cannot yet hold when another
// becomes achievable is ordered after it.
//
// A state's value counts the landmarks not accepted on the path to it plus
// the accepted ones that must be achieved again (false now, and a goal or
// needed before an unaccepted landmark). A landmark is accepted when it holds
// and every landmark ordered before it was accepted at the parent. The
// concrete heuristics keep the accepted sets per search state, each as a
// record of one bit per landmark: a search keeps one per state it evaluates,
// so the record is small, copied by words and read without a lookup.
//
// A search that stores its states packed (see StatePacker) hands the
// heuristic the stored words: when every landmark is made of slot literals,
// which landmarks hold is then read from the value ids through tables built
// once per task (read_packed), not from value nodes.
//
// As for the max heuristic, the reachability analysis is capped at
// HMax::kMaxNumericPasses passes when a numeric fluent has infinitely many
// values; a landmark still impossible then counts as unreachable.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/classical/all_values_evaluator.hpp"
#include "planner/classical/classical_action.hpp"
#include "planner/classical/heuristic.hpp"

namespace ruvex {

class StatePacker;

class HLandmarks : public Heuristic {
 public:
  // Landmarks and orderings by node identifier: the landmark index is built
  // by walking them, and its positions must follow the input, not addresses.
  struct NodeIdLess {
    bool operator()(const Node* a, const Node* b) const { return a->id < b->id; }
  };
  struct OrderingIdLess {
    bool operator()(const std::pair<Node*, Node*>& a, const std::pair<Node*, Node*>& b) const {
      return a.first->id != b.first->id ? a.first->id < b.first->id : a.second->id < b.second->id;
    }
  };
  using LandmarkSet = std::set<Node*, NodeIdLess>;
  using Ordering = std::pair<Node*, Node*>;  // first before second
  using ValueMap = std::unordered_map<Node*, Node*>;
  // The landmarks accepted on a path: bit i (word i / 64, bit i % 64) stands
  // for the i-th member of `landmarks`, in node-identifier order. A record
  // shorter than record_words() reads as zeros past its end.
  using Record = std::span<const std::uint64_t>;

  HLandmarks(Environment& env, const Interpretation& interpretation, const DnfList& goal,
             const std::vector<ClassicalAction>& actions);
  ~HLandmarks() override;

  double operator()(const SearchState& state) override;

  // The landmarks, orderings and goal landmarks from the initial values.
  void initialize(const ValueMap& initial_values);

  // Column i joins the i-th members of all conjunctions: one member gives
  // itself, several their disjunction.
  std::vector<Node*> landmarks_from_dnf(const DnfList& dnf) const;
  // The actions that first make the landmark possible, as positions in the
  // action list (in list order; an action adding several operands of a
  // disjunction once per operand); records orderings.
  std::vector<std::uint32_t> first_achievers(Node* landmark, const ValueMap& initial_values);
  bool can_be_true(AllValuesEvaluator& evaluator, Node* formula) const;
  bool can_be_true(AllValuesEvaluator& evaluator, const DnfList& dnf) const;
  std::uint64_t get_num_assignments(const PossibleValues& values) const;

  // Packed states: when every landmark reads as slot literals (a variant
  // setting reads_slots_), the tables that tell from a stored slot's value id
  // which landmarks it makes hold; the slots the packer leaves out hold their
  // values in `base`. Call after initialize(). Otherwise reads_packed() stays
  // false.
  void read_packed(const StatePacker& packer, const SearchState& base);
  bool reads_packed() const { return packed_ != nullptr; }
  // The value of operator()(state) for the state `packed` stores; `state`
  // gives only its place on the search path (initial, parent, own record).
  double evaluate_packed(const std::uint64_t* packed, const SearchState& state);

  // The words of a whole record.
  std::size_t record_words() const { return (landmarks.size() + 63) / 64; }
  // The landmarks a record names.
  LandmarkSet landmarks_in(Record record) const;

 protected:
  virtual ValueMap fluents_value(const SearchState& state) const;
  virtual bool is_initial_state(const SearchState& state) const = 0;
  // The parent's record (empty: nothing accepted). It stays valid until the
  // next set_reached().
  virtual Record parent_reached(const SearchState& state) const = 0;
  // `accepted` has record_words() words.
  virtual void set_reached(const SearchState& state, Record accepted) = 0;

  // Set by a variant whose fluents_value() is the plain one: landmarks made of
  // slot literals are then read from the state's slots directly.
  bool reads_slots_ = false;

  Interpretation interpretation;
  DnfList goal_dnf;
  std::vector<ClassicalAction> actions;
  LandmarkSet landmarks;
  std::set<Ordering, OrderingIdLess> orderings;
  std::vector<Node*> goal_landmarks;

 private:
  bool unbounded_ = false;

  // Built at the first evaluation, after initialize(): the landmarks in set
  // order with their predecessors and successors by the orderings, whether
  // each is a goal landmark, and (when every landmark reads so) its slot tests.
  struct Index;
  std::unique_ptr<Index> index_;
  void build_index();
  // The value from the landmarks true and false in the state, as records
  // (index_->truth, index_->falsity); a landmark in neither is neither
  // accepted nor counted again.
  double count(const SearchState& state);

  struct Packed;
  std::unique_ptr<Packed> packed_;

  // The fact form of the actions, for first_achievers: built on first use,
  // null when some action does not fit one (see hlandmarks.cpp).
  struct Facts;
  std::unique_ptr<Facts> facts_;
  bool facts_tried_ = false;
  // first_achievers over facts; false when the landmarks or the initial
  // values do not fit, leaving `result` untouched.
  bool fact_achievers(Node* landmark, const ValueMap& initial_values,
                      std::vector<std::uint32_t>& result);
  // The initial values initialize() is working from, and whether the fact
  // form's levels were found to be from them: while initialize() runs, the
  // values do not change, so they are read as slot values once, not at every
  // landmark.
  const ValueMap* initializing_ = nullptr;
  bool initial_checked_ = false;
};

}  // namespace ruvex
