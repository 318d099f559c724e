// Soft formulas: each weighted soft clause is asserted under an id, and the
// soft-constraint manager keeps one pseudo-Boolean sum per id whose value in
// a model is the total weight of the violated soft clauses. At each check
// the manager ties the id's numeric constant to its sum under a private
// backtrack point, so that an ordinary objective over the id constant
// optimises the weighted MaxSMT cost. The sum is encoded with linear
// arithmetic ("la") or with counting circuits grouped by weight ("seq",
// "car").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/opt/circuit.hpp"
#include "solver/opt/engine.hpp"

namespace zelk {
class Symbol;
namespace opt {

// Numbers the manager's fresh names: per environment, so that the same
// input gives the same names whatever ran before in the process.
struct PBCounters {
  std::uint64_t weights = 0;
  std::uint64_t circuits = 0;
};

class PBSum {
 public:
  using SoftClause = std::pair<const Term_*, const Term_*>;  // (literal, weight)
  using List = std::vector<SoftClause>;

  PBSum(OptContext* context, const Term_* id, PBCounters* counters);
  virtual ~PBSum();
  PBSum(const PBSum&) = delete;
  PBSum& operator=(const PBSum&) = delete;

  virtual bool is_empty() const = 0;
  // A mark per open backtrack point; pop takes back what came after it.
  void push();
  virtual void assert_soft_formula(const Term_* clause, const Term_* weight) = 0;
  void pop();
  // The formula tying the id to the sum, and the circuits' constraints.
  virtual bool has_pending_push(const Term_** formula) = 0;

  // Appends every term the sum holds (a collection must keep them).
  virtual void collect_terms(std::vector<const Term_*>& out) const;

  const Term_* get_lower() const { return lower_; }
  const Term_* get_upper() const { return upper_; }
  List::const_iterator begin() const { return clauses_.begin(); }
  List::const_iterator end() const { return clauses_.end(); }
  List::const_reverse_iterator rbegin() const { return clauses_.rbegin(); }
  List::const_reverse_iterator rend() const { return clauses_.rend(); }

 protected:
  struct Encoded {
    const Term_* label = nullptr;
    const Term_* negated = nullptr;
    const Term_* weight_var = nullptr;
    const Term_* definition = nullptr;
  };
  // Checks and labels a soft clause and records it; false when it is
  // dropped (zero weight or the clause true).
  bool do_assert_soft_formula(const Term_* clause, const Term_* weight, Encoded* out);
  virtual void do_push_soft_clause(const SoftClause& c);
  virtual void do_pop_soft_clause(const SoftClause& c);
  bool is_zero_weight(const Term_* w) const;
  bool is_positive_weight(const Term_* w) const;

  // Running sums shared by both encodings.
  void push_running();
  void pop_running();
  void add_running(const Term_* t);

  OptContext* context_;
  TermManager* tm_;
  PBCounters* counters_;
  const Term_* zero_;
  const Term_* minus_one_;
  const Term_* id_;
  List clauses_;
  std::vector<std::uint64_t> marks_;
  bool reduce_vars_;
  bool bidirectional_;
  bool prefer_labels_;
  const Term_* lower_;
  const Term_* upper_;
  const Term_* running_ = nullptr;
  std::vector<const Term_*> saved_running_;
};

// One fresh numeric variable per soft clause: its weight when violated.
class PBSimpleSum : public PBSum {
 public:
  using PBSum::PBSum;
  bool is_empty() const override { return running_ == nullptr; }
  void assert_soft_formula(const Term_* clause, const Term_* weight) override;
  bool has_pending_push(const Term_** formula) override;
};

// Soft clauses of one weight are counted by circuits; the sum adds their
// outputs.
class PBCompositeSum : public PBSum {
 public:
  PBCompositeSum(OptContext* context, const Term_* id, PBCounters* counters);
  ~PBCompositeSum() override;
  bool is_empty() const override { return running_ == nullptr; }
  void assert_soft_formula(const Term_* clause, const Term_* weight) override;
  bool has_pending_push(const Term_** formula) override;
  void collect_terms(std::vector<const Term_*>& out) const override;
  // The circuits of one weight, oldest first (empty when none).
  std::vector<const Circuit*> circuits(const Term_* weight) const;

 protected:
  void do_push_soft_clause(const SoftClause& c) override;
  void do_pop_soft_clause(const SoftClause& c) override;

 private:
  Circuit* new_circuit(const Term_* weight);

  // Keyed by the weight term's id: the order is the same from run to run.
  std::map<std::uint64_t, std::vector<std::unique_ptr<Circuit>>> circuits_;
  int encoding_;  // 1 sequential counters, 2 cardinality networks
  std::uint64_t limit_;
  bool split_;
};

class PBManager : public OptNotify {
 public:
  explicit PBManager(OptContext* context);
  ~PBManager() override;

  // The environment leaves the private point when the next decision needs
  // the ties made again (a change only records until then).
  void notify_assert_formula() override {}
  void notify_assert_soft_formula() override {}
  void notify_push_backtrack_point() override;
  void notify_pop_backtrack_point() override;

  void reset();
  // Ties every id to its sum under the manager's private backtrack point.
  void push();
  // Leaves the private backtrack point.
  void pop();
  // While the private backtrack point is open, the number of backtrack
  // points under it (the caller's); -1 otherwise.
  int private_point_level() const { return pushed_ ? saved_level_ : -1; }
  // Returns the group's id constant.
  const Term_* assert_soft_formula(const Term_* clause, const Term_* weight, const std::string& id);
  // The pending formula of a temporary sum over the clauses, clause i with
  // weight i; null when none.
  const Term_* make_circuit(const std::vector<const Term_*>& clauses,
                            const std::vector<const Term_*>& weights, const Term_* term);
  bool is_tracked_pseudo_boolean(const Term_* term) const;
  // The id constant of the group `id` names (assert_soft_formula's
  // reading of the name); null when no such group is kept.
  const Term_* find_id(const std::string& id) const;
  const PBSum& sum_of(const Term_* term) const;
  PBSum::List::const_iterator softclauses_begin(const Term_* term) const {
    return sum_of(term).begin();
  }
  PBSum::List::const_iterator softclauses_end(const Term_* term) const {
    return sum_of(term).end();
  }
  PBSum::List::const_reverse_iterator softclauses_rbegin(const Term_* term) const {
    return sum_of(term).rbegin();
  }
  PBSum::List::const_reverse_iterator softclauses_rend(const Term_* term) const {
    return sum_of(term).rend();
  }
  // The ids with a sum, in table order.
  std::vector<const Term_*> ids() const;
  // Appends every term the sums hold, ids included: a collection keeps the
  // soft-formula groups.
  void collect_terms(std::vector<const Term_*>& out) const;

 private:
  struct Entry {
    const Term_* id;
    std::unique_ptr<PBSum> sum;
    // Only a symbol the manager declared goes with its sum.
    bool declared;
    // The number of the caller's backtrack points when the id came: the
    // sum goes with the pop of the last of them (a sum can be empty long
    // before, of soft formulas true or of weight zero, while objectives
    // over its id live on).
    int depth;
  };
  std::unique_ptr<PBSum> make_sum(const Term_* id);
  void drop(Entry& e);

  OptContext* context_;
  TermManager* tm_;
  PBCounters counters_;
  std::map<std::uint64_t, Entry> table_;
  bool pushed_ = false;
  int saved_level_ = 0;
  // The user's open backtrack points.
  int depth_ = 0;
};

}  // namespace opt
}  // namespace zelk
