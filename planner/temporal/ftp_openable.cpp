// Which actions the search may open in one step, and which are running.
#include <deque>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/model/action.hpp"
#include "planner/temporal/ftp_planner.hpp"

namespace ruvex::tp::ftp {

namespace {

// A level passes when its number is at most the reporting level; callers ask first so that no text
// is built for nothing.
bool ftp_log_enabled(LogLevel level) { return static_cast<int>(level) <= Log::reporting_level_; }

// The standard library has no hash for a pair. The key is two addresses, so it holds only while
// both actions live.
struct ActionPairHash {
  std::size_t operator()(const std::pair<model::ActionImpl*, model::ActionImpl*>& p) const {
    return static_cast<std::size_t>(hash_parts(reinterpret_cast<std::uintptr_t>(p.first),
                                               reinterpret_cast<std::uintptr_t>(p.second)));
  }
};

}  // namespace

// Steps past the smaller id each time, so both lists must be sorted by ascending id. With ids {2,
// 5, 9} and {3, 5} it passes 2, then 3, and returns the node with id 5; an empty list gives null.
Node* first_shared_fluent(const std::vector<Node*>& a, const std::vector<Node*>& b) {
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if ((*i)->id < (*j)->id)
      ++i;
    else if ((*j)->id < (*i)->id)
      ++j;
    else
      return *i;
  }
  return nullptr;
}

// Collects the sets of actions that are pairwise not mutex, up to the size limit: a negative limit
// turns this off and 0 leaves the size unbounded. Three compatible candidates give 6 sets at limit
// 2 and 7 at limit 0, so the count can grow exponentially.
void FtpPlanner::build_openable_sets() {
  const std::int64_t limit = env_.configuration.options().ftp_diamond;
  if (limit < 0) return;
  if (ftp_log_enabled(LogLevel::INFO)) {
    Log line(LogLevel::INFO);
    line.stream() << " -> FTP Diamond is enabled!";
  }
  model::ExpressionFreeVars walker(env_);
  std::unordered_map<std::pair<model::ActionImpl*, model::ActionImpl*>, bool, ActionPairHash> memo;
  const std::vector<ActionPtr> candidates(actions.begin(), actions.end());
  const std::size_t n = candidates.size();
  // A stack of (set, next candidate): every set is followed by all its
  // extensions before the next seed.
  std::deque<std::pair<ActionSet, std::size_t>> stack;
  for (std::size_t i = 0; i < n; ++i) stack.emplace_back(ActionSet{candidates[i]}, i + 1);
  const std::size_t d = static_cast<std::size_t>(limit);
  while (!stack.empty()) {
    auto [set, next] = std::move(stack.back());
    stack.pop_back();
    openable_sets_.push_back(set);
    if (d != 0 && set.size() >= d) continue;
    // Extending only with later candidates builds each set once: {0, 1} comes from {0}, never from
    // {1}. The members already passed this test against each other, so only the new one is
    // checked.
    for (std::size_t j = next; j < n; ++j) {
      const ActionPtr& b = candidates[j];
      bool mutex = false;
      for (const ActionPtr& s : set) {
        // The key is always (earlier, later) candidate, so a pair is compared once however many
        // sets contain it.
        auto [it, inserted] = memo.try_emplace({s.get(), b.get()}, false);
        if (inserted) it->second = action_mutex_relation(s, b, walker);
        if (it->second) {
          mutex = true;
          break;
        }
      }
      if (mutex) continue;
      ActionSet bigger = set;
      bigger.insert(b);
      stack.emplace_back(std::move(bigger), j + 1);
    }
  }
  if (ftp_log_enabled(LogLevel::INFO)) {
    Log line(LogLevel::INFO);
    line.stream() << " -> The compressed branching factor for action opening will be "
                  << openable_sets_.size() << ".";
  }
}

// Merges the two event lists by offset from the start, which relies on those offsets ascending
// within each list. For offsets {0, 2} and {1, 2} it passes 0, then 1, and compares the fluents at
// 2.
bool FtpPlanner::action_mutex_relation(const ActionPtr& a, const ActionPtr& b,
                                       model::ExpressionFreeVars&) const {
  const bool debug = ftp_log_enabled(LogLevel::DEBUG);
  if (debug) {
    Log line(LogLevel::DEBUG);
    line.stream() << "   -> Comparing actions " << a->name() << " and " << b->name();
  }
  const std::vector<Event*>& as = action_events_.at(a);
  const std::vector<Event*>& bs = action_events_.at(b);
  std::size_t i = 0;
  std::size_t j = 0;
  // Only events counted from the starts are compared, and of those only
  // effects at equal offsets; a durative condition's closing event is timed
  // by its interval's first point here.
  auto first_point = [](const Event* e) -> std::pair<bool, const rational*> {
    const EventInfo& inf = info(e);
    // Points at the offset in the event's info instead of copying the rational. A closing event
    // must have its opening event set, as it is read unchecked.
    return {inf.durative && !e->is_start_durative() ? info(e->start_time_point()).from_start
                                                    : inf.from_start,
            inf.durative && !e->is_start_durative() ? &info(e->start_time_point()).offset
                                                    : &inf.offset};
  };
  while (i < as.size() && j < bs.size()) {
    auto [fa, oa] = first_point(as[i]);
    auto [fb, ob] = first_point(bs[j]);
    if (fa && fb) {
      if (*oa == *ob) {
        if (as[i]->kind() == EventKind::EFFECT && bs[j]->kind() == EventKind::EFFECT) {
          if (Node* shared = first_shared_fluent(info(as[i]).fluents, info(bs[j]).fluents)) {
            if (debug) {
              Log line(LogLevel::DEBUG);
              line.stream() << "     -> They are mutex because of " << print_expression(shared)
                            << " is affected at time ["
                            << print_expression(as[i]->expression()->children[0]->children[0])
                            << "]";
            }
            return true;
          }
        }
        ++i;
        ++j;
      } else if (*oa < *ob) {
        ++i;
      } else {
        ++j;
      }
    } else if (fa) {
      // Only a's event counts from the start, so b's is passed over while a's waits for the next
      // one.
      ++j;
    } else if (fb) {
      ++i;
    } else {
      ++i;
      ++j;
    }
  }
  if (debug) {
    Log line(LogLevel::DEBUG);
    line.stream() << "   -> They are NOT mutex!";
  }
  return false;
}

// An action is running while a to-do list of its own remains. The first instance with an owner
// decides for the whole list, so a list must not mix actions; a list without any owner matches no
// action.
bool FtpPlanner::is_parallel_action(const SearchState& state, const ActionPtr& action) const {
  // Called for every candidate at every expansion: the owners are read as
  // plain pointers, without taking a share of each action.
  for (const auto& list : state.todo()) {
    const model::ActionImpl* owner = nullptr;
    for (const EventInstance& instance : list) {
      owner = info(instance.first).owner;
      if (owner != nullptr) break;
    }
    if (owner == action.get()) return true;
  }
  return false;
}

// Returns a reference to the list kept in the event's info, so the walker is not consulted.
const std::vector<Node*>& FtpPlanner::get_fluents(const Event* event, model::ExpressionFreeVars&) {
  return info(event).fluents;
}

}  // namespace ruvex::tp::ftp
