// Between the optimising environment and the objective searches: the
// factory turns a request (minimise or maximise a term, or the min-max or
// max-min of a list) into a ready search with its cost constant and the
// definition that ties the constant to the objective; the stack keeps the
// asserted searches, one reference each, with marks that follow the
// environment's backtrack points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "solver/objectives/objective.hpp"

namespace zelk {

class OptModelFoundHook;
class TermManager;
class Term_;
class Type;

namespace opt {

class OptContext;
class OptSearch;

class OptSearchFactory {
 public:
  explicit OptSearchFactory(OptContext* context);

  // Each returns a new search with one reference, owned by the caller.
  OptSearch* make_minimize(const Term_* term, const std::string& id, bool is_signed);
  OptSearch* make_maximize(const Term_* term, const std::string& id, bool is_signed);
  OptSearch* make_minmax(const std::vector<const Term_*>& terms, const std::string& id,
                         bool is_signed);
  OptSearch* make_maxmin(const std::vector<const Term_*>& terms, const std::string& id,
                         bool is_signed);
  OptSearch* do_make_optsearch(Objective::goal goal, const Term_* term, const std::string& id,
                               bool is_signed, const Term_* extra);
  const Term_* make_cost_var(const Type* sort, const std::string& id);
  bool have_compatible_type(const Type* sort, const std::vector<const Term_*>& terms) const;

  void set_partial_model_handler(const OptModelFoundHook* hook) { handler_ = hook; }
  const OptModelFoundHook* get_partial_model_handler() const { return handler_; }

 private:
  OptSearch* do_make_la_optsearch(Objective::goal goal, const Term_* term, const std::string& id,
                                  const Term_* extra);
  OptSearch* do_make_fp_optsearch(Objective::goal goal, const Term_* term, const std::string& id,
                                  const Term_* extra);
  // The cost term k and definition d shared by the typed builders.
  struct CostParts {
    const Term_* cost;
    const Term_* definition;
  };
  // With `constant_itself` a user constant stands for itself in the cuts
  // and bit preferences (arithmetic objectives); otherwise the cost
  // constant stands for every objective.
  CostParts make_cost_parts(const Term_* term, const std::string& id, const Term_* extra,
                            bool constant_itself);
  OptSearch* do_make_bv_optsearch(Objective::goal goal, const Term_* term, const std::string& id,
                                  bool is_signed, const Term_* extra);
  OptSearch* make_bounded(bool minmax, const std::vector<const Term_*>& terms,
                          const std::string& id, bool is_signed);

  OptContext* context_;
  TermManager* tm_;
  const Term_* true_term_;
  const OptModelFoundHook* handler_ = nullptr;
};

class OptSearchStack {
 public:
  OptSearchStack() = default;
  virtual ~OptSearchStack();
  OptSearchStack(const OptSearchStack&) = delete;
  OptSearchStack& operator=(const OptSearchStack&) = delete;

  void assert_optsearch(OptSearch* search);
  void push_backtrack_point() { marks_.push_back(searches_.size()); }
  void pop_backtrack_point();
  void reset();

  const std::vector<OptSearch*>& searches() const { return searches_; }
  OptSearch* const* begin() const { return searches_.data(); }
  OptSearch* const* end() const { return searches_.data() + searches_.size(); }
  std::size_t num_marks() const { return marks_.size(); }

 private:
  std::vector<OptSearch*> searches_;
  std::vector<std::uint64_t> marks_;
};

}  // namespace opt
}  // namespace zelk
