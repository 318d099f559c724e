/*
 * Copies, shrinks and compares the states of a forward temporal search. A successor takes over its
 * parent's commitments, and the packed to-do lists are rebuilt in one pass without the applied
 * event. The assign functions do the same work in a state that already exists, reusing its
 * storage. Paths are shared between states through reference counts, so extending or destroying
 * one state leaves the nodes others hold intact.
 */
#include "planner/temporal/ftp_state.hpp"

namespace ruvex::tp::ftp {

// With a chain C, B, A where another state also holds A, destroying C frees B in the loop, then
// stops at A and only drops one reference to it.
StatePath::~StatePath() {
  // Unlink the chain while this node is the only holder of the next one, so
  // each node dies with an empty parent and no destructor recurses.
  std::shared_ptr<StatePath> next = std::move(parent_);
  while (next && next.use_count() == 1) next = std::move(next->parent_);
}

// The span must not point into this object's own entries, since the insertion may move them.
void TodoLists::append(std::span<const EventInstance> list) {
  entries_.insert(entries_.end(), list.begin(), list.end());
  ends_.push_back(static_cast<std::uint32_t>(entries_.size()));
}

SearchState::SearchState(std::size_t num_values, std::size_t num_heuristics)
    : tp::SearchState(num_values, num_heuristics) {}

SearchState::SearchState(const SearchState& other) = default;

SearchState::SearchState(const SearchState& parent, const Event* applied)
    : tp::SearchState(parent),
      next_id_(parent.next_id_),
      tn_(parent.tn_),
      active_conditions_(parent.active_conditions_),
      path_(parent.path_) {
  todo_.assign_without(parent.todo_, applied);
}

// Lists [a] and [b, c] are stored as entries a b c with ends 1 3; applying a leaves entries b c
// with ends 2. `from` must be another object, because this one is cleared first.
void TodoLists::assign_without(const TodoLists& from, const Event* applied) {
  entries_.clear();
  ends_.clear();
  entries_.reserve(from.entries_.size());
  ends_.reserve(from.ends_.size());
  std::size_t begin = 0;
  for (std::uint32_t end : from.ends_) {
    const std::size_t before = entries_.size();
    for (std::size_t i = begin; i < end; ++i) {
      if (from.entries_[i].first != applied) entries_.push_back(from.entries_[i]);
    }
    if (entries_.size() != before) ends_.push_back(static_cast<std::uint32_t>(entries_.size()));
    begin = end;
  }
}

void SearchState::assign_but_values(const SearchState& other, std::size_t num_heuristics) {
  set_g(other.g());
  for (std::size_t i = 0; i < num_heuristics; ++i) set_f(other.f(i), i);
  next_id_ = other.next_id_;
  tn_ = other.tn_;
  todo_.entries_ = other.todo_.entries_;
  todo_.ends_ = other.todo_.ends_;
  active_conditions_ = other.active_conditions_;
  path_ = other.path_;
}

void SearchState::assign_successor(const SearchState& parent, const Event* applied) {
  // The qualified call is needed because this class deletes its own assignment.
  ruvex::SearchState::operator=(parent);
  next_id_ = parent.next_id_;
  tn_ = parent.tn_;
  todo_.assign_without(parent.todo_, applied);
  active_conditions_ = parent.active_conditions_;
  path_ = parent.path_;
}

std::unique_ptr<SearchState> SearchState::packed(const SearchState& other,
                                                 std::size_t num_heuristics) {
  auto s = std::make_unique<SearchState>(0, num_heuristics);
  // Copy assignment into empty vectors allocates their size, no more.
  s->assign_but_values(other, num_heuristics);
  // A waiting state's network is only copied, never searched by id.
  s->tn_.release_id_table();
  return s;
}

SearchState::~SearchState() = default;

bool SearchState::is_active_condition(const Event* closing) const {
  const Event* opening = closing->start_time_point();
  return opening != nullptr && active_conditions_.contains(const_cast<Event*>(opening));
}

void SearchState::remove_from_active_conditions(const Event* closing) {
  const Event* opening = closing->start_time_point();
  if (opening != nullptr) active_conditions_.erase(const_cast<Event*>(opening));
}

void SearchState::add_to_path(const EventInstance& instance) {
  // The old head becomes the new node's parent, so states sharing it see no change.
  path_ = std::make_shared<StatePath>(instance, std::move(path_));
}

std::unordered_map<std::shared_ptr<model::ActionImpl>, unsigned long> SearchState::todo_sizes()
    const {
  std::unordered_map<std::shared_ptr<model::ActionImpl>, unsigned long> sizes;
  for (TodoLists::List list : todo_) {
    if (list.empty()) continue;
    auto action = list.back().first->action();
    // A later list of the same action overwrites the earlier length: 3 then 2 leaves 2.
    if (action) sizes[std::move(action)] = list.size();
  }
  return sizes;
}

bool SearchState::operator==(const SearchState& other) const {
  if (!ruvex::SearchState::operator==(other)) return false;
  if (todo_.size() != other.todo_.size()) return false;
  // The empty test must come first, as front() reads the first list end.
  return todo_.empty() || todo_.front().size() == other.todo_.front().size();
}

// The state must not be null. `state_` is declared before `open_`, so it is already filled when
// the count is read through it. The copied numbers remain readable after take().
StateContainer::StateContainer(StatePtr state, std::size_t n)
    : state_(std::move(state)), open_(state_->open_actions()) {
  f_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) f_.push_back(state_->f(i));
}

}  // namespace ruvex::tp::ftp
