// The C functions for plans: building, reading, iterating, printing and
// converting time-triggered and partial-order plans, and reading a plan file.
//
// Plan and step handles hold one shared reference each; a step handle refers
// to the very step object its plan holds. Times cross as exact rational text.
// A time-triggered step iterator is {current time entry, position in that
// entry's step list, the time table}; a partial-order one is {position, set}
// over the step set or a predecessor set. Iterators borrow their plan (they
// are refused once the plan's handle they were made from is destroyed), and
// steps added to it while they walk are walked too (see IterRecord).
#include <fstream>
#include <iterator>
#include <sstream>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/languages/ttplan_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"

using namespace ruvex;
using namespace ruvex::capi;

namespace {

// A planner that finds no plan answers with an error plan handle; reading
// that handle says so after the usual handle text.
template <typename H>
auto found_plan(H plan) {
  // The cell is tested before the usual conversion, so a missing cell and a cell with no object
  // both get the longer text about no plan being found. Readers of a plan go through here;
  // functions that add steps or convert plans use TO_CXX_PTR directly.
  auto* cell = cell_of(plan);
  if (cell == nullptr || !cell->object)
    throw InternalError(std::string(kDerefMessage) +
                        ": an error handle was given for the parameter 'plan'; no plan was found "
                        "(this plan handle is the error a planner returns when it finds none)");
  return TO_CXX_PTR(plan, "plan");
}

// The time entry of the last step given (entries are never removed, so the
// map node stays put) and the index of the next step in its list; steps added
// to that entry or at later times are walked too.
struct TTStepIter : IterBase {
  // Keeps the address of the plan's own map, not a copy. That is why later additions are seen, and
  // why the map must outlive the iterator.
  explicit TTStepIter(const TimeTriggeredPlan::StepMap* map) : steps(map) {}

  // Gives a pointer to the next stored step, or null at the end. With two steps at time 0 and one
  // at time 5, the third call finds position 2 equal to the list size, moves to the entry for 5,
  // resets position to 0 and returns its step. The pointer leads into the plan's list, so copy
  // from it before the plan changes.
  const TimeTriggeredPlan::StepPtr* advance() {
    if (!started) {
      // The first entry is looked up here and not in the constructor. An iterator made on an empty
      // plan stays unstarted, so a step added later is still found by the next call.
      if (steps->empty()) return nullptr;
      entry = steps->begin();
      started = true;
    }
    // A loop and not a single test, so that an entry with an empty list would be passed over too.
    // The size is read afresh on each call, which is how a step appended to the current entry gets
    // noticed.
    while (position == entry->second.size()) {
      auto following = std::next(entry);
      // The end is checked before entry moves. On null, entry still names the last real entry and
      // position its list size, so a later call can resume from there; end() is never stored or
      // dereferenced.
      if (following == steps->end()) return nullptr;
      entry = following;
      position = 0;
    }
    return &entry->second[position++];
  }

  const TimeTriggeredPlan::StepMap* steps;
  // Has no usable value until started is true; advance() sets it before the first read.
  TimeTriggeredPlan::StepMap::const_iterator entry{};
  // Runs from 0 up to the size of the current list; equal to the size means that this entry is
  // used up for now.
  std::size_t position = 0;
  bool started = false;
};

// Time text from the caller: the exact rational text syntax.
rational time_from_text(const char* text, const char* parameter) {
  return rational(copy_string(text, parameter));
}

// The text is built in a local stream that dies on return, so the caller must receive the separate
// copy made by copy_to_c.
char* time_to_text(const rational& value) {
  std::ostringstream out;
  out << value;
  return copy_to_c(out.str());
}

// Serves both plan kinds; all it asks of the type is a const print that writes to a stream.
template <typename Plan>
char* plan_text(const Plan& plan) {
  std::ostringstream out;
  plan.print(out);
  return copy_to_c(out.str());
}

// The expression handle of a node that may be absent (no post-condition).
ruvex_expr optional_node(ruvex_expr handle) { return handle; }
// A null repr is a legal argument here and means that the step has no post-condition, so it is
// sorted out before the conversion is tried.
Node* node_or_null(ruvex_expr handle) {
  return handle.repr == nullptr ? nullptr : TO_CXX_PTR(handle, "post_condition");
}

// Serves the steps of both plan kinds. Indices start at 0: with 2 parameters, 0 and 1 are accepted
// and 2 throws. As the index is unsigned, a negative number from the caller arrives as a huge one
// and fails the same test.
template <typename Step>
Node* parameter_of(const Step& step, unsigned int index) {
  if (index >= step.parameters.size()) {
    throw InvalidParameterError("Parameter index ")
        << index << " is out of range for a step with " << step.parameters.size() << " parameters";
  }
  return step.parameters[index];
}

// Builds a step that belongs to no plan yet; ruvex_ttplan_add_step attaches it. Each argument is
// converted before the step is made, and the order of conversion decides which error is reported
// when several arguments are bad: parameters, instance, post-condition, duration, action, start.
ruvex_ttplan_step new_tt_step(const char* start, ruvex_action action, ruvex_expr* parameters,
                              unsigned int count, const char* duration, ruvex_expr post_condition,
                              const ruvex_instance* instance) {
  std::vector<Node*> values = convert_array(parameters, count, "parameters");
  std::shared_ptr<model::InstanceImpl> object;
  // A null pointer means an action without an object. A pointer to a handle is always converted,
  // so a bad instance handle does not quietly count as absent.
  if (instance != nullptr) object = TO_CXX_PTR(*instance, "instance");
  Node* post = node_or_null(post_condition);
  const rational length = time_from_text(duration, "duration");
  std::shared_ptr<model::ActionImpl> executed = TO_CXX_PTR(action, "action");
  const rational time = time_from_text(start, "start");
  return make_handle<ruvex_ttplan_step>(std::make_shared<TimeTriggeredStep>(
      time, std::move(executed), values, length, post, std::move(object)));
}

// Here the plan creates the step itself, so there is no separate attach call as for time-triggered
// plans. The returned handle shares the object that add_step gives back.
ruvex_potplan_step add_pot_step(ruvex_potplan plan, const char* delay, ruvex_action action,
                                ruvex_expr* parameters, unsigned int count, const char* duration,
                                ruvex_expr post_condition, const ruvex_instance* instance) {
  std::vector<Node*> values = convert_array(parameters, count, "parameters");
  std::shared_ptr<POTPlan> target = TO_CXX_PTR(plan, "plan");
  std::shared_ptr<model::InstanceImpl> object;
  if (instance != nullptr) object = TO_CXX_PTR(*instance, "instance");
  Node* post = node_or_null(post_condition);
  const rational length = time_from_text(duration, "duration");
  std::shared_ptr<model::ActionImpl> executed = TO_CXX_PTR(action, "action");
  const rational wait = time_from_text(delay, "delay");
  // The plan is changed only at this point, after all conversions, so a bad argument leaves it as
  // it was.
  return make_handle<ruvex_potplan_step>(
      target->add_step(wait, std::move(executed), values, length, post, std::move(object)));
}

// The set must be one stored in the plan, not a temporary, because the iterator goes on reading it
// after this call. The plan handle is passed along to tie the iterator to it.
ruvex_potplan_step_iter pot_iter(const POTPlan::StepSet& set, ruvex_potplan plan) {
  return iter_handle<ruvex_potplan_step_iter>(new_iter(set), plan);
}

}  // namespace

extern "C" {

// The null handle is returned for a file that cannot be opened as well as for other failures. The
// problem is converted first, so a bad problem handle is reported even if the file is missing too.
ruvex_ttplan ruvex_parse_ttplan(ruvex_problem problem, const char* file_name) {
  return guarded(null_handle<ruvex_ttplan>(), [&] {
    std::shared_ptr<model::ProblemInstanceImpl> p = TO_CXX_PTR(problem, "problem");
    TTPParser reader(p->environment(), p);
    const std::string name = copy_string(file_name, "file_name");
    std::ifstream in(name);
    if (!in.is_open()) {
      // Recorded directly instead of thrown, since the function returns normally with the null
      // handle.
      set_missing_file_error(name);
      return null_handle<ruvex_ttplan>();
    }
    // By default, formatted reads of characters drop blanks and line ends. With the flag cleared,
    // the reader receives them as well.
    in.unsetf(std::ios::skipws);
    return make_handle<ruvex_ttplan>(reader.parse(in));
  });
}

ruvex_ttplan ruvex_ttplan_new(ruvex_env env) {
  return guarded(null_handle<ruvex_ttplan>(), [&] {
    return make_handle<ruvex_ttplan>(std::make_shared<TimeTriggeredPlan>(TO_CXX_PTR(env, "env")));
  });
}

ruvex_ttplan_step ruvex_ttplan_step_new(const char* start, ruvex_action action,
                                        ruvex_expr* parameters, unsigned int count,
                                        const char* duration, ruvex_expr post_condition) {
  return guarded(null_handle<ruvex_ttplan_step>(), [&] {
    return new_tt_step(start, action, parameters, count, duration, post_condition, nullptr);
  });
}

ruvex_ttplan_step ruvex_ttplan_step_new_object_action(const char* start, ruvex_action action,
                                                      ruvex_expr* parameters, unsigned int count,
                                                      const char* duration,
                                                      ruvex_expr post_condition,
                                                      ruvex_instance instance) {
  // The address is that of this function's own by-value argument, which is valid for the whole
  // call.
  return guarded(null_handle<ruvex_ttplan_step>(), [&] {
    return new_tt_step(start, action, parameters, count, duration, post_condition, &instance);
  });
}

// Returns 0 on success and -1 on failure. The plan receives the shared step object, so the
// caller's step handle and the plan refer to the same step.
int ruvex_ttplan_add_step(ruvex_ttplan plan, ruvex_ttplan_step step) {
  return guarded(-1, [&] {
    std::shared_ptr<TimeTriggeredPlan> p = TO_CXX_PTR(plan, "plan");
    p->add_step(TO_CXX_PTR(step, "step"));
    return 0;
  });
}

// An empty plan gives 0, so -1 stays free to mean failure, including the handle of a search that
// found no plan.
int ruvex_ttplan_get_size(ruvex_ttplan plan) {
  return guarded(-1, [&] { return static_cast<int>(found_plan(plan)->size()); });
}

char* ruvex_ttplan_get_string(ruvex_ttplan plan) {
  return guarded<char*>(nullptr, [&] { return plan_text(*found_plan(plan)); });
}

ruvex_ttplan_step_iter ruvex_ttplan_get_steps(ruvex_ttplan plan) {
  return guarded(null_handle<ruvex_ttplan_step_iter>(), [&] {
    // The shared reference from found_plan ends with this statement. Afterwards the map lives only
    // as long as something else holds the plan, hence the plan handle given to iter_handle.
    return iter_handle<ruvex_ttplan_step_iter>(
        iter_repr(new TTStepIter(&found_plan(plan)->get_steps())), plan);
  });
}

// The null handle stands for the end of the walk as well as for a failure. The end is not final:
// if a step is added at the last time or later, the next call returns it.
ruvex_ttplan_step ruvex_ttplan_step_iter_next(ruvex_ttplan_step_iter it) {
  return guarded(null_handle<ruvex_ttplan_step>(), [&] {
    auto* record = iter_record<TTStepIter>(it);
    const TimeTriggeredPlan::StepPtr* step = record->advance();
    if (step == nullptr) return null_handle<ruvex_ttplan_step>();
    return make_handle<ruvex_ttplan_step>(*step);
  });
}

char* ruvex_ttplan_step_get_start_time(ruvex_ttplan_step step) {
  return guarded<char*>(nullptr,
                        [&] { return time_to_text(TO_CXX_PTR(step, "step")->start_time); });
}

char* ruvex_ttplan_step_get_duration(ruvex_ttplan_step step) {
  return guarded<char*>(nullptr, [&] { return time_to_text(TO_CXX_PTR(step, "step")->duration); });
}

ruvex_action ruvex_ttplan_step_get_action(ruvex_ttplan_step step) {
  return guarded(null_handle<ruvex_action>(),
                 [&] { return make_handle<ruvex_action>(TO_CXX_PTR(step, "step")->action); });
}

int ruvex_ttplan_step_get_num_parameters(ruvex_ttplan_step step) {
  return guarded(-1, [&] { return static_cast<int>(TO_CXX_PTR(step, "step")->parameters.size()); });
}

ruvex_expr ruvex_ttplan_step_get_parameter(ruvex_ttplan_step step, unsigned int i) {
  return guarded(null_handle<ruvex_expr>(),
                 [&] { return ruvex_expr{parameter_of(*TO_CXX_PTR(step, "step"), i)}; });
}

// A step without a post-condition yields a handle with a null repr, the same form that the step
// constructors accept for none.
ruvex_expr ruvex_ttplan_step_get_post_condition(ruvex_ttplan_step step) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    return optional_node(ruvex_expr{TO_CXX_PTR(step, "step")->post_condition});
  });
}

ruvex_instance ruvex_ttplan_step_get_instance(ruvex_ttplan_step step) {
  return guarded(null_handle<ruvex_instance>(),
                 [&] { return make_handle<ruvex_instance>(TO_CXX_PTR(step, "step")->instance); });
}

ruvex_potplan ruvex_potplan_new(ruvex_env env) {
  return guarded(null_handle<ruvex_potplan>(), [&] {
    return make_handle<ruvex_potplan>(std::make_shared<POTPlan>(TO_CXX_PTR(env, "env")));
  });
}

ruvex_potplan_step ruvex_potplan_add_step(ruvex_potplan plan, const char* delay,
                                          ruvex_action action, ruvex_expr* parameters,
                                          unsigned int count, const char* duration,
                                          ruvex_expr post_condition) {
  return guarded(null_handle<ruvex_potplan_step>(), [&] {
    return add_pot_step(plan, delay, action, parameters, count, duration, post_condition, nullptr);
  });
}

ruvex_potplan_step ruvex_potplan_add_step_object_action(ruvex_potplan plan, const char* delay,
                                                        ruvex_action action, ruvex_expr* parameters,
                                                        unsigned int count, const char* duration,
                                                        ruvex_expr post_condition,
                                                        ruvex_instance instance) {
  return guarded(null_handle<ruvex_potplan_step>(), [&] {
    return add_pot_step(plan, delay, action, parameters, count, duration, post_condition,
                        &instance);
  });
}

int ruvex_potplan_get_size(ruvex_potplan plan) {
  return guarded(-1, [&] { return static_cast<int>(found_plan(plan)->size()); });
}

char* ruvex_potplan_get_string(ruvex_potplan plan) {
  return guarded<char*>(nullptr, [&] { return plan_text(*found_plan(plan)); });
}

ruvex_potplan_step_iter ruvex_potplan_get_steps(ruvex_potplan plan) {
  return guarded(null_handle<ruvex_potplan_step_iter>(),
                 [&] { return pot_iter(found_plan(plan)->get_steps(), plan); });
}

// The iterator is tied to the plan's handle, not to the step's.
ruvex_potplan_step_iter ruvex_potplan_get_predecessors(ruvex_potplan plan,
                                                       ruvex_potplan_step step) {
  return guarded(null_handle<ruvex_potplan_step_iter>(), [&] {
    std::shared_ptr<POTPlan> p = found_plan(plan);
    return pot_iter(p->get_predecessors(TO_CXX_PTR(step, "step")), plan);
  });
}

// Serves the iterators of both ruvex_potplan_get_steps and ruvex_potplan_get_predecessors, since
// pot_iter builds each over the same set type.
ruvex_potplan_step ruvex_potplan_step_iter_next(ruvex_potplan_step_iter it) {
  return guarded(null_handle<ruvex_potplan_step>(), [&] {
    return iter_next<POTPlan::StepSet, ruvex_potplan_step>(
        it, [](const POTPlan::StepPtr& s) { return make_handle<ruvex_potplan_step>(s); });
  });
}

char* ruvex_potplan_step_get_delay_time(ruvex_potplan_step step) {
  return guarded<char*>(nullptr, [&] { return time_to_text(TO_CXX_PTR(step, "step")->delay); });
}

char* ruvex_potplan_step_get_duration(ruvex_potplan_step step) {
  return guarded<char*>(nullptr, [&] { return time_to_text(TO_CXX_PTR(step, "step")->duration); });
}

ruvex_action ruvex_potplan_step_get_action(ruvex_potplan_step step) {
  return guarded(null_handle<ruvex_action>(),
                 [&] { return make_handle<ruvex_action>(TO_CXX_PTR(step, "step")->action); });
}

int ruvex_potplan_step_get_num_parameters(ruvex_potplan_step step) {
  return guarded(-1, [&] { return static_cast<int>(TO_CXX_PTR(step, "step")->parameters.size()); });
}

ruvex_expr ruvex_potplan_step_get_parameter(ruvex_potplan_step step, unsigned int i) {
  return guarded(null_handle<ruvex_expr>(),
                 [&] { return ruvex_expr{parameter_of(*TO_CXX_PTR(step, "step"), i)}; });
}

ruvex_expr ruvex_potplan_step_get_post_condition(ruvex_potplan_step step) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    return optional_node(ruvex_expr{TO_CXX_PTR(step, "step")->post_condition});
  });
}

ruvex_instance ruvex_potplan_step_get_instance(ruvex_potplan_step step) {
  return guarded(null_handle<ruvex_instance>(),
                 [&] { return make_handle<ruvex_instance>(TO_CXX_PTR(step, "step")->instance); });
}

long ruvex_potplan_step_get_id(ruvex_potplan_step step) {
  // Unguarded: an error handle or an empty cell gives -1 (ids start at 1) and
  // leaves the last error message alone.
  // A destroyed handle is refused with its message (nothing is read).
  if (step.repr == nullptr) return -1;
  return guarded(-1L, [&] {
    // The cell is read directly, because TO_CXX_PTR would treat an empty cell as an error instead
    // of letting the next line answer -1.
    auto* cell = cell_of(step);
    return cell->object ? static_cast<long>(cell->object->id) : -1L;
  });
}

ruvex_potplan ruvex_potplan_from_ttplan(ruvex_ttplan plan) {
  return guarded(null_handle<ruvex_potplan>(), [&] {
    // Held as the base type so that the constructor taking any Plan is used. The result is a new
    // plan object, and the source handle stays with the caller.
    std::shared_ptr<Plan> source = TO_CXX_PTR(plan, "plan");
    return make_handle<ruvex_potplan>(std::make_shared<POTPlan>(source));
  });
}

ruvex_ttplan ruvex_ttplan_from_potplan(ruvex_potplan plan) {
  return guarded(null_handle<ruvex_ttplan>(), [&] {
    std::shared_ptr<Plan> source = TO_CXX_PTR(plan, "plan");
    return make_handle<ruvex_ttplan>(std::make_shared<TimeTriggeredPlan>(source));
  });
}

}  // extern "C"
