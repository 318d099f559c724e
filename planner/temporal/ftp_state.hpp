// The search state of the forward temporal planner, its path, and the
// open-list entries, order, hash and equality the planner's search uses.
//
// A state joins the fluent values reached so far with the temporal
// commitments made on the way: the to-do lists (for every opened action, and
// for the problem's own timed events, the event instances still to apply, in
// order; only the front of a list can be applied next), the opening events of
// the conditions over intervals that are active, the path of applied event
// instances and a simple temporal network over the time points of those
// instances.
//
// A state is built for every expansion, so it is plain data that copies
// cheaply:
// - the to-do lists are packed into one vector of instances and one vector of
//   list ends (`TodoLists`), two copies however many lists there are;
// - the active conditions are one sorted vector of event addresses;
// - the path is a persistent list (`StatePath`): a successor shares its
//   parent's node and puts its own in front, so the paths of one search form
//   a tree whose nodes die with the last state that reaches them;
// - the network is held by value: a copy copies its point array (time and
//   list head per point) and shares every constraint node with the network
//   it was copied from, so constraints added to a successor never reach its
//   parent.
//
// Ownership: the run that makes a state owns it through a unique_ptr; an
// open-list entry owns the state it waits with (or, in the planner's search,
// a share of the parent it is made again from) until the search takes it
// out, so whatever leaves the search (a plan, no plan, an error) frees every
// state still queued.
//
// Identity for the closed set: the values, the number of to-do lists and the
// length of the first one; neither g, f, the network, the active conditions
// nor the path count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <boost/container/flat_set.hpp>
#include <boost/container/small_vector.hpp>

#include "planner/plans/temporal_network.hpp"
#include "planner/temporal/event.hpp"
#include "planner/temporal/temporal_state.hpp"

namespace ruvex::tp::ftp {

// The network of a state: time points are event instances, distances doubles.
using EventNetwork = TemporalNetwork<EventInstance, double>;
using EventInterpreter = EventNetwork::Interpreter;

// One node of a state's path: the instance applied and the path before it.
class StatePath {
 public:
  StatePath(const EventInstance& instance, std::shared_ptr<StatePath> parent)
      : event_instance_(instance), parent_(std::move(parent)) {}
  StatePath(const StatePath&) = delete;
  StatePath& operator=(const StatePath&) = delete;
  // Frees a chain of nodes that only this one holds without recursing once
  // per node (a plan may apply many thousands of events).
  ~StatePath();

  std::shared_ptr<StatePath> parent() const { return parent_; }
  const EventInstance& event_instance() const { return event_instance_; }

 private:
  EventInstance event_instance_;
  std::shared_ptr<StatePath> parent_;
};

// The to-do lists of a state, packed: list i is entries[ends[i-1], ends[i]).
// Lists read as spans; the planner applies the front of a list.
class TodoLists {
 public:
  using List = std::span<const EventInstance>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = List;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = List;

    const_iterator() = default;
    const_iterator(const TodoLists* lists, std::size_t i) : lists_(lists), i_(i) {}
    List operator*() const { return (*lists_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const TodoLists* lists_ = nullptr;
    std::size_t i_ = 0;
  };

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  List operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return List(entries_.data() + begin, ends_[i] - begin);
  }
  List front() const { return (*this)[0]; }
  List back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  // The instances of every list, in list order.
  std::span<const EventInstance> entries() const { return entries_; }

 private:
  friend class SearchState;

  void append(std::span<const EventInstance> list);
  // These lists without any instance of `applied`, lists left empty dropped.
  void assign_without(const TodoLists& from, const Event* applied);

  std::vector<EventInstance> entries_;
  std::vector<std::uint32_t> ends_;
};

// The opening events of the active conditions over intervals, ordered by
// address.
using ActiveConditions = boost::container::flat_set<Event*>;

class SearchState : public tp::SearchState {
 public:
  // An initial state: empty value slots, heuristic values 0, g 0, instance
  // ids from 2, an empty consistent network, no to-do lists, no active
  // conditions, no path.
  SearchState(std::size_t num_values, std::size_t num_heuristics);
  // The successor of `parent` by `applied`: a copy in which every instance of
  // `applied`, whatever its id, has left the to-do lists, and lists left
  // empty are dropped (the others keep their order). The planner then
  // applies the event, adds its constraints, extends the path and sets g.
  SearchState(const SearchState& parent, const Event* applied);
  // A full copy, every to-do list kept.
  SearchState(const SearchState& other);
  SearchState& operator=(const SearchState&) = delete;
  // Makes this state what the copy constructor would make but for the
  // values, which stay as they were until the caller assigns them
  // (`num_heuristics`: the heuristic values states carry), or what the
  // successor constructor would make, in the storage this state already has.
  void assign_but_values(const SearchState& other, std::size_t num_heuristics);
  void assign_successor(const SearchState& parent, const Event* applied);
  // A copy without values, in storage of its exact size: the form a state
  // takes while it waits as the parent of queued states (the values are
  // kept elsewhere by their number and given back with assign_values; the
  // network's id table is made again when it is next needed).
  // `num_heuristics`: the number of heuristic values states carry.
  static std::unique_ptr<SearchState> packed(const SearchState& other, std::size_t num_heuristics);
  ~SearchState() override;

  // The next instance id, which is then used up.
  unsigned long fresh_id() { return next_id_++; }
  unsigned long next_id() const { return next_id_; }

  EventNetwork& tn() { return tn_; }
  const EventNetwork& tn() const { return tn_; }

  const TodoLists& todo() const { return todo_; }
  // Appends a copy of `list` as a new to-do list (an empty one too: callers
  // that must not leave empty lists do not pass them).
  void insert_in_todo(std::span<const EventInstance> list) { todo_.append(list); }

  const ActiveConditions& active_conditions() const { return active_conditions_; }
  void add_active_conditions(Event* opening) { active_conditions_.insert(opening); }
  // Whether the condition that `closing` ends is active (a point condition,
  // having no opening event, never is).
  bool is_active_condition(const Event* closing) const;
  void remove_from_active_conditions(const Event* closing);

  // The node of the last applied instance; null in an initial state.
  const std::shared_ptr<StatePath>& path() const { return path_; }
  void add_to_path(const EventInstance& instance);
  // Puts back the node a state made again had the first time: the nodes
  // are equal in what they hold, and the first one is the one known by
  // whatever kept a record under it.
  void set_path(std::shared_ptr<StatePath> path) { path_ = std::move(path); }

  std::size_t open_actions() const override { return todo_.size(); }
  // For each action, the length of the last non-empty to-do list whose last
  // event is the action's; the problem's own lists are left out.
  std::unordered_map<std::shared_ptr<model::ActionImpl>, unsigned long> todo_sizes() const override;

  // Nothing pending: no to-do list, no active condition.
  bool goal_eval() const { return todo_.empty() && active_conditions_.empty(); }

  // Of the values only; 0 for a state without value slots.
  std::size_t hash() const { return ruvex::SearchState::hash(); }
  // Equal values (slot by slot, nodes by identity), as many to-do lists and,
  // when there are any, first lists of equal length.
  bool operator==(const SearchState& other) const;

 private:
  unsigned long next_id_ = 2;
  EventNetwork tn_;
  TodoLists todo_;
  ActiveConditions active_conditions_;
  std::shared_ptr<StatePath> path_;
};

using StatePtr = std::unique_ptr<SearchState>;

// An entry of an open list: the state it owns until the search takes it out,
// and a snapshot of its first n heuristic values and of its number of to-do
// lists, so that ordering a queue reads nothing from the states.
class StateContainer {
 public:
  StateContainer(StatePtr state, std::size_t n);
  StateContainer(const StateContainer&) = delete;
  StateContainer& operator=(const StateContainer&) = delete;

  // The state waiting in this entry; null once taken.
  SearchState* state() const { return state_.get(); }
  // Takes the state out; the entry is left empty.
  StatePtr take() { return std::move(state_); }

  double f(std::size_t i) const { return f_[i]; }
  std::size_t num_f() const { return f_.size(); }
  std::uint64_t open() const { return open_; }

 private:
  StatePtr state_;
  boost::container::small_vector<double, 2> f_;
  std::uint64_t open_;
};

// Less-than of a max-heap whose top is the entry with the smallest value of
// heuristic `index`; values closer than `kTie` tie, and then fewer open
// to-do lists come first. A NaN difference orders neither entry first.
class SearchStateContainerLt {
 public:
  // 1e-7 in single precision, widened.
  static constexpr double kTie = static_cast<double>(1e-7f);

  explicit SearchStateContainerLt(std::size_t index) : index_(index) {}
  bool operator()(const std::shared_ptr<StateContainer>& a,
                  const std::shared_ptr<StateContainer>& b) const {
    return less(*a, *b);
  }
  bool less(const StateContainer& a, const StateContainer& b) const {
    return after(a.f(index_), a.open(), b.f(index_), b.open());
  }
  // The same order over a value and a number of open to-do lists per entry.
  static bool after(double fa, std::uint64_t open_a, double fb, std::uint64_t open_b) {
    const double d = fa - fb;
    if (d >= kTie) return true;
    if (d < kTie && d > -kTie) return open_a > open_b;
    return false;
  }

 private:
  std::size_t index_;
};

// Hash and equality of the closed set, over raw or owning pointers (both
// transparent, so a set of owning pointers can be searched with a raw one).
struct SearchStateHasher {
  using is_transparent = void;
  std::size_t operator()(const SearchState* s) const { return s->hash(); }
  std::size_t operator()(const StatePtr& s) const { return s->hash(); }
};

struct SearchStateEquality {
  using is_transparent = void;
  bool operator()(const SearchState* a, const SearchState* b) const { return *a == *b; }
  bool operator()(const StatePtr& a, const StatePtr& b) const { return *a == *b; }
  bool operator()(const StatePtr& a, const SearchState* b) const { return *a == *b; }
  bool operator()(const SearchState* a, const StatePtr& b) const { return *a == *b; }
};

}  // namespace ruvex::tp::ftp
