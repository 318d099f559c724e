// Counting circuits: each receives literals that are true exactly when a
// soft clause is violated and ties its output constant g to w times the
// number of true literals. The sequential counter defines its rows as it
// grows; the cardinality network sorts its inputs with odd-even merging and
// is rebuilt with fresh comparators whenever its inputs change. The bound
// and the output constraints live only in the pending formula, which the
// soft-constraint manager asserts at each check.
#pragma once

#include <cstdint>
#include <vector>

namespace zelk {
class TermManager;
class TerminationTest;
class Term_;
namespace opt {

class OptContext;

class Circuit {
 public:
  Circuit(OptContext* context, const Term_* output, const Term_* weight);
  virtual ~Circuit();
  Circuit(const Circuit&) = delete;
  Circuit& operator=(const Circuit&) = delete;

  virtual std::size_t size() const = 0;
  bool is_empty() const { return size() == 0; }
  virtual void push_clause(const Term_* literal) = 0;
  virtual void pop_clause() = 0;
  // The bound and output constraints over the current inputs; false when
  // the circuit has no input.
  virtual bool has_pending_push(const Term_** formula) = 0;

  // 0 <= g <= k*w for a non-negative weight, k*w <= g <= 0 otherwise.
  const Term_* make_circuit_bounded(std::uint64_t k) const;
  const Term_* output() const { return g_; }
  const Term_* weight() const { return w_; }
  // Appends every term the circuit holds (a collection must keep them).
  virtual void collect_terms(std::vector<const Term_*>& out) const;

 protected:
  // y[i] is true exactly when at least i+1 literals are true; g follows.
  const Term_* circuit_connector(const std::vector<const Term_*>& y, std::size_t first,
                                 std::size_t count, const Term_* formula) const;
  const Term_* fresh_bool(const char* name) const;

  OptContext* context_;
  TermManager* tm_;
  const Term_* g_;
  const Term_* w_;
  const Term_* zero_;
  bool non_negative_;
};

class SeqCounter : public Circuit {
 public:
  SeqCounter(OptContext* context, const Term_* output, const Term_* weight);
  std::size_t size() const override { return n_; }
  void push_clause(const Term_* literal) override;
  void pop_clause() override;
  bool has_pending_push(const Term_** formula) override;
  void collect_terms(std::vector<const Term_*>& out) const override;
  // Fresh row variables currently in the table.
  std::size_t num_row_variables() const { return table_.empty() ? 0 : table_.size() - 1; }

 private:
  std::uint64_t n_ = 0;
  const Term_* cache_ = nullptr;
  // Row k (from 1) starts at k(k-1)/2 and holds k terms.
  std::vector<const Term_*> table_;
};

class CardConstr : public Circuit {
 public:
  CardConstr(OptContext* context, const Term_* output, const Term_* weight);
  std::size_t size() const override { return inputs_.size(); }
  void push_clause(const Term_* literal) override;
  void pop_clause() override;
  bool has_pending_push(const Term_** formula) override;
  void collect_terms(std::vector<const Term_*>& out) const override;
  // Comparators of the last build.
  std::size_t num_comparators() const { return comparators_; }

 private:
  using Terms = std::vector<const Term_*>;
  void two_comparator(const Term_* a, const Term_* b, Terms* out, const Term_** f);
  void merge_network(const Terms& a, const Terms& b, Terms* out, const Term_** f);
  void sorting_network(const Terms& in, Terms* out, const Term_** f);

  Terms inputs_;
  const Term_* cache_ = nullptr;
  std::size_t comparators_ = 0;
  // Polled once per comparator while a network is built.
  const TerminationTest* stop_ = nullptr;
};

}  // namespace opt
}  // namespace zelk
