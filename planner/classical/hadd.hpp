// Additive and relaxed-plan heuristics.
//
// HAdd propagates costs of predicates through the classical actions while
// ignoring what actions undo: a predicate that holds in the state costs 0, an
// action applies at the cost of its cheapest condition disjunct (the sum of
// its predicates' costs) and gives every literal it adds that cost plus 1.
// The value is the cost of the cheapest goal disjunct, -1 when none is
// reachable.
//
// The costs are the least fixpoint of these equations. The reference
// exploration reaches it in Jacobi passes: a pass re-examines the actions
// indexed under predicates whose cost dropped in the previous one (and the
// unconditioned actions). Where every action's indexed predicates are exactly
// those of its disjuncts, there is no complex predicate and costs are not
// negative, the same fixpoint is reached by one ordered exploration instead:
// predicates leave a heap cheapest first, each disjunct counts its predicates
// not yet settled, and a disjunct whose count reaches 0 offers its action's
// cost once. The heap orders by (cost, pass), the pass being the one in which
// the Jacobi exploration would settle that cost, so that of equal offers the
// one the passes would keep (earliest pass, then earliest action, then
// earliest disjunct) holds the support. With whole action costs (the usual
// case) the costs are 32-bit integers and the queue is one bucket per cost;
// an evaluation whose costs outgrow the buckets is done again over doubles.
//
// A complex predicate (anything but f, not f and f == instance) cannot be
// added by an action: it starts at 0 or 1 by its truth in the state, and
// either way the actions indexed under it are examined in the first pass.
//
// The expressions are read once, at construction: every predicate becomes
// an integer proposition, every action a range of disjuncts over
// propositions and a range of added propositions, and a state literal is
// found from its slot. An evaluation then works on arrays sized once, resets
// only the propositions the previous one reached and allocates nothing; only
// the complex predicates go through the expression evaluator.
//
// Over whole costs, slots that keep one value in most states (the tokens of
// the temporal relaxation) can be made a base: their literals are settled at
// 0 once, with what that settling offers, and an evaluation reads only the
// base slots it is told have moved (set_base, evaluate_moved).
//
// A search that stores its states packed (see StatePacker) can have them
// evaluated as they are stored: each stored slot's value id selects, from a
// table built once, the literals it makes hold, and the slots the packer does
// not store (static ones, holding their initial values in every state) are
// made a base once, so an evaluation neither reads value nodes nor settles
// the static literals again (read_packed, evaluate_packed).
//
// HFF reads a relaxed plan back from the supporters of its own additive
// exploration and counts its distinct actions.
//
// Used once before search with `record` set, HAdd also tells which actions
// are reachable from a state (reachable()) and, by relevance of the fluents
// they change, which actions can contribute to the goal (useful_actions()).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/classical/classical_action.hpp"
#include "planner/classical/heuristic.hpp"
#include "planner/plans/state_packer.hpp"

namespace ruvex {

class ExpressionEvaluator;

namespace model {
class ExpressionFreeVars;
class FluentImpl;
}  // namespace model

// f, not f, or f == instance, over at most one fluent reference: the
// conditions both relaxed explorations cost by a single lookup.
bool is_simple_literal(model::ExpressionFactory& f, model::ExpressionFreeVars& fluents_of, Node* p);

class HAdd : public Heuristic {
 public:
  using ActionSet = std::unordered_set<std::shared_ptr<model::ActionImpl>>;

  HAdd(Environment& env, const Interpretation& interpretation, const DnfList& goal,
       const std::vector<ClassicalAction>& actions);
  ~HAdd() override;

  double operator()(const SearchState& state) override { return (*this)(state, false); }
  // With `record` set, every action found applicable joins reachable().
  double operator()(const SearchState& state, bool record);

  // Base slots: slots that keep one truth value (their value in `base`) in
  // most states to come. Their held literals are applied once, here, so that
  // evaluate_moved() pays only for the other slots and the listed ones. Only
  // over whole costs (see whole_); otherwise evaluate_moved() is operator().
  void set_base(const SearchState& base, const std::vector<std::size_t>& slots);
  // The value of operator()(state) for a state whose base slots hold their
  // base values, but those listed in `moved` (which may hold any value).
  // Values are remembered by what decides them (see memo_key_), so a state
  // seen before costs no exploration.
  double evaluate_moved(const SearchState& state, const std::uint32_t* moved, std::size_t count);
  // The most words of keys the remembered values may hold before they are
  // all forgotten (and remembering starts again).
  void set_memo_limit(std::size_t words) { memo_limit_ = std::min<std::size_t>(words, UINT32_MAX); }

  // Evaluations of states as `packer` stores them: every slot it does not
  // store keeps its value in `base` in every state evaluated so. Only over
  // whole costs (see whole_), where the static Boolean literals become a
  // base; otherwise nothing is built and reads_packed() stays false. Replaces
  // any base set before.
  void read_packed(const StatePacker& packer, const SearchState& base);
  bool reads_packed() const { return packer_ != nullptr; }
  // The value of operator()(state) for the state `packed` stores (after
  // read_packed).
  virtual double evaluate_packed(const std::uint64_t* packed) { return explore_packed(packed); }

  ActionSet& reachable() { return reached; }
  ActionSet useful_actions() { return useful_among(env_, goal_dnf, actions); }
  // The actions of `actions` that change a fluent relevant to `goal`: a
  // fluent the goal mentions, or one the condition of such an action does.
  static ActionSet useful_among(Environment& env, const DnfList& goal,
                                const std::vector<ClassicalAction>& actions);

 protected:
  // A list of ranges over one flat array: range i is
  // items[first[i]] .. items[first[i + 1]].
  struct Ranges {
    std::vector<std::uint32_t> first{0};
    std::vector<std::uint32_t> items;
    void close() { first.push_back(static_cast<std::uint32_t>(items.size())); }
    std::size_t size() const { return first.size() - 1; }
    const std::uint32_t* begin(std::size_t i) const { return items.data() + first[i]; }
    const std::uint32_t* end(std::size_t i) const { return items.data() + first[i + 1]; }
  };

  // The cheapest reachable disjunct of disjuncts [from, to) (earliest on
  // ties) and its cost; (0, 0) for no disjunct, (0, -1) when none is
  // reachable.
  std::pair<std::size_t, double> cheapest(std::size_t from, std::size_t to) const;
  template <class Cost>
  std::pair<std::size_t, double> cheapest_of(const Cost& cost, std::size_t from,
                                             std::size_t to) const;
  // The two explorations from the seeded costs (frontier_ holds the
  // predicates at 0).
  void explore_passes(bool forced, bool record);
  void explore_ordered(bool forced);
  template <bool kPasses>
  void explore_ordered_as(bool forced);
  // The ordered exploration over whole costs (see whole_); false when a cost
  // reached kBuckets, and the evaluation must be redone by explore_ordered.
  // `kTies`: every offer at a proposition's final cost is listed (ties_), for
  // HFF to find supporters afterwards. `kBased`: counter_ and `goal_waiting`
  // already account for the base literals, which are settled at 0 and offer
  // from there (a template argument, so that the plain evaluation tests
  // nothing about a base). `kFlagged`: some action or proposition offers in
  // full (full_adds_, full_unary_); without, nothing tests the flags.
  template <bool kTies, bool kBased, bool kFlagged>
  bool explore_whole(bool forced, std::uint32_t goal_waiting);
  // explore_whole without a base when pass_is_cost_ holds: every offer is
  // one above the cost of the proposition making it, so a plain queue
  // settles propositions in cost order.
  bool explore_unit(bool forced);
  // The cheapest goal disjunct after an evaluation from the base.
  std::pair<std::size_t, double> cheapest_goal_based();
  // evaluate_moved() without remembering its value; when memo_hit_ is set
  // afterwards, the value was remembered and nothing was explored (costs
  // and supports are not those of the state).
  double explore_moved(const SearchState& state, const std::uint32_t* moved, std::size_t count);
  // The additive value of the state `packed` stores, from the base of the
  // static literals; when the evaluation had to be redone in full (costs past
  // the buckets), base_applied_ is left unset.
  double explore_packed(const std::uint64_t* packed);
  void start_from_base();
  // Whether the unconditioned actions get their first pass in the state
  // `packed` stores when nothing holds there (see operator()).
  bool packed_forced(const std::uint64_t* packed) const;
  // Remembers `value` under the key of the last explore_moved().
  void memo_store(double value);
  // Resets wcost_ to unreached everywhere, base literals included.
  void drop_base();

  DnfList goal_dnf;
  Interpretation interpretation;
  std::vector<ClassicalAction> actions;
  ActionSet reached;

  // The compiled relaxed task.
  Ranges disjuncts;                           // disjunct -> propositions
  std::vector<std::uint32_t> first_disjunct;  // action -> its disjuncts (n + 1 entries)
  std::size_t goal_first = 0;                 // the goal's disjuncts: [goal_first, size)
  Ranges adds;                                // action -> propositions it adds
  Ranges achievers_of;                        // proposition -> actions indexed under it
  std::int64_t unconditioned = -1;            // the proposition of the constant true
  struct SlotLiterals {
    std::int64_t if_true = -1, if_false = -1;
    // instance -> proposition, sorted by instance (a state's value is looked
    // up, not compared with every instance something reads)
    std::vector<std::pair<Node*, std::uint32_t>> equal_to;
  };
  std::vector<SlotLiterals> slot_literals;  // by slot
  std::vector<std::size_t> literal_slots;   // the slots with a listed literal
  std::vector<std::pair<std::uint32_t, Node*>> complex_predicates;

  // Evaluation buffers, sized once: a cost below 0 means not reached.
  std::vector<double> cost_;
  std::vector<std::uint32_t> touched_;
  std::vector<std::uint32_t> frontier_;
  std::vector<std::uint32_t> visit_;
  std::vector<std::uint64_t> visit_mark_;
  std::vector<double> staged_;
  std::vector<std::uint64_t> staged_mark_;
  std::vector<std::uint32_t> staged_list_;
  std::uint64_t stamp_ = 0;

  // The ordered exploration (when `ordered_` holds).
  struct Offer {
    double cost;
    std::uint32_t pass;
    std::uint32_t proposition;
  };
  bool ordered_ = false;
  Ranges occurs_in_;                            // proposition -> disjuncts holding it
  std::vector<std::uint32_t> disjunct_action_;  // disjunct -> action (kGoal for the goal's)
  std::vector<std::uint32_t> disjunct_size_;
  std::vector<std::uint32_t> unconditioned_actions_;
  std::uint32_t goal_waiting_ = 0;  // goal disjuncts with a predicate
  std::vector<std::uint32_t> missing_;
  std::vector<std::uint32_t> pass_;  // by proposition, valid where cost_ >= 0
  std::vector<std::uint64_t> settled_;
  std::vector<Offer> heap_;
  // Costs below kBuckets of whole-cost tasks go to buckets by cost instead.
  static constexpr std::size_t kBuckets = std::size_t{1} << 16;
  bool bucketed_ = false;
  std::vector<std::vector<std::uint32_t>> buckets_;
  std::size_t bucket_top_ = 0;
  static constexpr std::uint32_t kGoal = UINT32_MAX;

  // Whole costs: with every action cost a whole number in [1, kBuckets),
  // evaluations (but the recording one) explore over 32-bit costs, with the
  // buckets as singly linked lists in one reused array. A disjunct of one
  // proposition needs no counter: settling that proposition offers its
  // action's adds at once, so each proposition lists those offers directly
  // (one entry per add); it counts only the disjuncts of several
  // propositions and the goal's.
  static constexpr std::uint32_t kUnreached = UINT32_MAX;
  struct UnaryOffer {
    std::uint32_t adds;  // the proposition offered
    std::uint32_t cost;  // the action's cost
    std::uint32_t action;
    std::uint32_t disjunct;
  };
  struct BucketEntry {
    std::uint32_t proposition;
    std::uint32_t next;  // kUnreached ends the bucket
  };
  bool whole_ = false;
  bool whole_costs_ = false;             // the last evaluation's costs are in wcost_
  std::vector<std::uint32_t> wcost_;     // by proposition, kUnreached when not reached
  std::vector<std::uint32_t> wtouched_;  // the propositions wcost_ holds
  std::size_t wtouched_size_ = 0;
  std::vector<std::uint32_t> action_cost_;
  // By proposition: whether the goal needs it (see the constructor); the
  // others are never held, offered or counted over whole costs.
  std::vector<std::uint8_t> relevant_;
  Ranges whole_adds_;                       // action -> the needed propositions it adds
  Ranges counted_in_;                       // proposition -> disjuncts counting it (see above)
  std::vector<std::uint32_t> unary_first_;  // proposition -> its range of unary_
  std::vector<UnaryOffer> unary_;
  struct UnaryCost {
    std::uint32_t adds;
    std::uint32_t cost;
  };
  std::vector<UnaryCost> unary_costs_;      // unary_ without action and disjunct
  // By disjunct, during explore_whole: the propositions it still misses (low
  // half) and the cost sum of those settled so far (high half), from
  // size_counter_ (its size, sum 0) or base_counter_ (after the base).
  std::vector<std::uint64_t> counter_;
  std::vector<std::uint64_t> size_counter_;
  std::vector<std::uint64_t> base_counter_;
  std::vector<std::uint32_t> bucket_head_;  // by cost
  std::vector<BucketEntry> bucket_entries_;
  std::uint32_t bucket_last_ = 0;  // the highest bucket the last evaluation used
  // Every action costs 1 and reads at most one proposition per disjunct:
  // the pass that settles a cost is that cost, so of the offers giving a
  // proposition its cost the earliest (action, disjunct) holds the support,
  // and HFF finds it afterwards, for its relaxed plan's propositions only,
  // instead of the exploration tracking it for every proposition.
  bool pass_is_cost_ = false;
  // Over whole costs with supporters, the offers of one evaluation that met
  // a proposition's cost when it was made: tie_head_ (by proposition, valid
  // where wcost_ is reached above 0) starts a list through ties_, latest
  // first, ending at the offer that set the cost. Which of them the passes would keep (earliest
  // pass, then earliest action, then disjunct) is asked by HFF only for the
  // propositions of its relaxed plan (see HFF::support_of), instead of every
  // counted proposition carrying its pass through the exploration.
  struct Tie {
    std::uint32_t action;
    std::uint32_t disjunct;  // kNoDisjunct for an action without one
    std::uint32_t next;      // kUnreached ends the list
  };
  std::vector<std::uint32_t> tie_head_;
  std::vector<Tie> ties_;

  // The base (set_base). Between evaluations from it (base_applied_), the
  // base literals hold cost 0 in wcost_, but those in unheld_ (literals the
  // last evaluation's moved slots did not hold), restored by the next one.
  bool based_ = false;
  bool base_applied_ = false;
  std::vector<std::uint8_t> base_slot_;     // by slot
  std::vector<std::int64_t> base_literal_;  // by slot: the literal its base value holds, -1
  // The literal slots outside the base, with their Boolean literals.
  struct PlainSlot {
    std::uint32_t slot;
    std::int32_t if_true, if_false;  // -1: none
    bool equal;                      // equal_to is not empty
  };
  std::vector<PlainSlot> plain_;
  std::vector<std::uint32_t> held_;  // by evaluation: the propositions held outside the base
  Node* true_node_ = nullptr;
  Node* false_node_ = nullptr;
  std::vector<std::uint32_t> base_literals_;
  std::vector<std::uint32_t> base_missing_;  // missing_ after settling the base literals
  std::uint32_t base_goal_waiting_ = 0;
  std::vector<std::uint32_t> base_complete_;  // action disjuncts the base literals complete
  struct BaseOffer {
    std::uint32_t from;  // the base literal
    UnaryOffer offer;
  };
  std::vector<BaseOffer> base_unary_;
  Ranges goal_rest_;  // goal disjunct - goal_first -> its propositions outside the base
  std::vector<std::uint32_t> unheld_;
  // What offers can change: held base literals are at 0 already, so the
  // adds (by action) and the one-proposition offers (by proposition) without
  // them. An action or proposition that offers to an unheld literal is
  // flagged for the evaluation and offers in full.
  Ranges base_adds_;
  std::vector<std::uint32_t> base_unary_first_;
  std::vector<UnaryOffer> base_unary_offers_;
  std::vector<UnaryCost> base_unary_costs_;  // base_unary_offers_ without action and disjunct
  std::vector<std::uint32_t> base_index_;    // by proposition: its index in base_literals_
  Ranges adders_of_base_;                    // base literal index -> actions adding it
  Ranges unary_to_base_;                     // base literal index -> propositions offering it alone
  std::vector<std::uint8_t> full_adds_;      // by action
  std::vector<std::uint8_t> full_unary_;     // by proposition
  std::vector<std::uint32_t> flagged_actions_, flagged_propositions_;
  std::vector<std::uint64_t> goal_extra_;  // per goal disjunct: what its unheld literals cost
  std::vector<std::uint32_t> goal_items_;

  // Packed states (read_packed). Each slot of plain_ (the literal slots
  // outside the base), in the same order, reads its literals from a table
  // by value id: `codes` starts its range of packed_first_, one entry per
  // value id (one for a static slot) giving a range of packed_holds_. A
  // field whose values are numbered as they come (StatePacker::open) gives
  // its value node to the slot's literals instead.
  enum class PackedKind : std::uint8_t { kStored, kStatic, kOpen };
  struct PackedSlot {
    std::uint32_t slot;
    std::uint32_t field;
    std::uint32_t codes;
    PackedKind kind;
    StatePacker::Place place;  // of `field`, read without the packer
  };
  const StatePacker* packer_ = nullptr;
  std::vector<PackedSlot> packed_slots_;
  // Stored one-bit fields whose two codes hold at most one literal between
  // them (a Boolean slot read only as f, or only as not f) are not in
  // packed_slots_: by word, the bits whose being set (bit_when_set_) or clear
  // (bit_when_clear_) makes hold the literal bit_holds_ gives by word * 64 +
  // bit, so that a state's few held literals cost a scan of its words.
  std::vector<std::uint64_t> bit_when_set_, bit_when_clear_;
  std::vector<std::uint32_t> bit_holds_;
  std::vector<std::uint32_t> packed_first_;
  std::vector<std::uint32_t> packed_holds_;
  bool static_value_held_ = false;            // a static slot holds a Boolean or an instance
  std::unique_ptr<SearchState> packed_base_;  // unpacked into for a full evaluation

  // Remembered values of evaluations from the base. An evaluation is decided
  // by the propositions it starts from and by whether the unconditioned
  // actions are forced: its key lists the held propositions outside the base
  // (those of the moved base slots sorted, then those of the other slots in
  // slot order, which is fixed), kMemoSeparator, the base literals not held
  // (sorted), and the forced flag. Each record in memo_words_ is the key's
  // size, the value (two words) and the key. The table is open addressing
  // over a power of two of 8-byte entries, the high half of the key's hash
  // and 1 + the record's position (0: free), so that a probe for a new key
  // reads one small table only. Past memo_limit_ words of records (64 MB;
  // floor-tile keys run to ~95 words, and at half the limit its second
  // instance found 36% of its evaluations remembered instead of 44%)
  // everything is forgotten at once. The table comes on top: at most half
  // full, it takes 16 to 32 bytes per record, as much again as the records
  // when keys are short.
  static constexpr std::uint32_t kMemoSeparator = UINT32_MAX;
  static constexpr std::size_t kMemoHeader = 3;
  std::vector<std::uint64_t> memo_table_;
  std::vector<std::uint32_t> memo_words_;
  std::size_t memo_count_ = 0;
  std::size_t memo_limit_ = std::size_t{1} << 24;
  std::vector<std::uint32_t> memo_key_;
  std::uint64_t memo_hash_ = 0;
  bool memo_hit_ = false;

  // Supporters, recorded when `track_supporters_` is set: for a proposition
  // whose cost an action gave in the last evaluation (supported_ holds that
  // evaluation's number; over whole costs, every reached proposition above
  // 0), the action and the absolute index of the disjunct its cost came
  // from (kNoDisjunct for an action without one).
  static constexpr std::uint32_t kNoDisjunct = UINT32_MAX;
  bool track_supporters_ = false;
  std::uint64_t evaluation_ = 0;
  std::vector<std::uint64_t> supported_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> supporter_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> staged_supporter_;
};

// HFF reads its relaxed plan from the supporters its own additive
// evaluation records: the action that gave each proposition its cost and the
// disjunct that cost came from. Of several actions giving a proposition the
// same cost in one pass, the earliest in the action list holds the support.
// Over whole costs the exploration lists the offers at each proposition's
// cost, and the supporter is chosen among them for the relaxed plan's
// propositions only (support_of).
class HFF : public HAdd {
 public:
  HFF(Environment& env, const Interpretation& interpretation, const DnfList& goal,
      const std::vector<ClassicalAction>& actions);
  ~HFF() override;

  double operator()(const SearchState& state) override;
  // The relaxed plan's cost for a state given as for HAdd::evaluate_moved.
  double evaluate_moved(const SearchState& state, const std::uint32_t* moved, std::size_t count);
  double evaluate_packed(const std::uint64_t* packed) override;

 private:
  // The relaxed plan of the last evaluation (value h) from the goal's
  // propositions [goal, goal_end).
  double relaxed_plan(const std::uint32_t* goal, const std::uint32_t* goal_end);
  std::vector<std::uint32_t> stack_;
  std::vector<std::uint64_t> expanded_;  // by proposition: stamp of the walk
  std::vector<std::uint64_t> in_plan_;   // by action: stamp of the walk
  // When pass_is_cost_ holds: the offers that can give each proposition its
  // cost, in (action, disjunct) order, by the proposition they come from
  // (kUnreached for an action without condition, offering from cost 0).
  struct UnitOffer {
    std::uint32_t from;
    std::uint32_t action;
    std::uint32_t disjunct;
  };
  std::vector<std::uint32_t> unit_first_;  // proposition -> its range of unit_offers_
  std::vector<UnitOffer> unit_offers_;
  double walk_unit(const std::uint32_t* goal, const std::uint32_t* goal_end);
  // The relaxed plan after explore_moved() gave the additive value `h`.
  double relaxed_plan_moved(double h);
  std::uint64_t walk_ = 0;
  // Over whole costs, the supporter of reached proposition `p` above 0: of
  // its ties, the one whose disjunct's latest layer is earliest, then the
  // earliest action and disjunct, as the passes would keep it (a single tie
  // needs no layer). A proposition's layer is 0 at cost 0, else one above
  // its supporter's disjunct's latest (1 for an action without condition);
  // each is found once per walk (layer_walk_), its disjunct's propositions
  // first.
  std::pair<std::uint32_t, std::uint32_t> support_of(std::uint32_t p);
  std::vector<std::uint32_t> layer_;
  std::vector<std::uint64_t> layer_walk_;
  std::vector<std::uint32_t> pending_;
};

}  // namespace ruvex
