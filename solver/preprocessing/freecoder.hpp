#pragma once
// The free-input eliminator.
//
// A subterm whose value can be chosen freely, because enough of its operands
// are inputs that occur nowhere else, is replaced by a fresh constant of its
// sort (its proxy, named .free_<id>_). Which operators qualify with which
// free operands is the tests' decision (unconstrained_tests.hpp).
// Replacement works bottom-up through a work queue and nests: a replaced
// term is a free operand of the term above it. The result is equisatisfiable:
// whatever value a proxy takes, the free operands can be chosen so that the
// replaced term takes it; each replacement is an ad hoc rewrite step from
// which a model computes those operands.
//
// Across assertions an input that was free in one may occur in a later one;
// the replacements that relied on it then lost their justification, and the
// eliminator hands back, for each, the constraint that the proxy equals the
// term it stands for. One session per asserted formula; everything is undone
// by pops through a trail of undo records.
//
// Parents are counted per operand (linked parents and the XOR of their
// addresses, which is the parent itself when only one is linked), and the
// linked flags live in one table keyed by (operand, parent), so every test
// is constant time however many parents an input has.

#include <cstdint>
#include <deque>
#include <vector>

#include "solver/simplification/rewrite_stack.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class Logger;
class TermManager;

// An (operand, parent) edge of the formula being processed.
struct FreeCoderEdge {
  const Term_* child;
  const Term_* parent;
  bool operator==(const FreeCoderEdge& o) const { return child == o.child && parent == o.parent; }
};
template <>
struct Hasher<FreeCoderEdge> {
  uint64_t operator()(const FreeCoderEdge& e) const {
    return (e.child->get_id() << 32) ^ e.parent->get_id();
  }
};

class FreeCoder {
 public:
  using TermSet = hsh::HashSet<const Term_*>;
  using TermMap = hsh::HashMap<const Term_*, const Term_*>;

  // Decides whether a term's value can be chosen freely given its operands.
  class test_fun {
   public:
    virtual ~test_fun() = default;
    virtual bool operator()(const Term_* term, bool find_mode) = 0;
  };

  enum UndoKind : int32_t {
    UNDO_PROXY = 0,
    UNDO_RESTORED = 1,
    UNDO_APPEARED = 2,
    UNDO_BT_POINT = 3
  };
  struct UndoStep {
    int32_t kind;
    const Term_* term;
  };

  // The proxy stands for dst(); a model computes the free operands of dst()
  // from the proxy's value, until the proxy's constraint is restored.
  class FreeCodeRewriteStep : public RewriteStep {
   public:
    FreeCodeRewriteStep(FreeCoder* owner, const Term_* proxy) : owner_(owner), proxy_(proxy) {}
    void undo() override {}
    const Term_* src() const override { return proxy_; }
    const Term_* dst() const override { return owner_->proxied_term_.find(proxy_)->second; }
    RewriteStep* new_copy() const override { return new FreeCodeRewriteStep(owner_, proxy_); }
    void destroy() override { delete this; }
    bool is_adhoc() const override { return true; }
    bool is_active() const override { return !owner_->has_its_unconstraint_part_restored(proxy_); }

   private:
    FreeCoder* owner_;
    const Term_* proxy_;
  };

  FreeCoder(TermManager* tm, RewriteStack* stack);
  virtual ~FreeCoder();
  FreeCoder(const FreeCoder&) = delete;
  FreeCoder& operator=(const FreeCoder&) = delete;

  void set_logger(Logger* logger);
  void open_session();
  // One elimination pass over the session's formula.
  const Term_* operator()(const Term_* formula);
  // Hands out the constraints restored in the session and ends it.
  void close_session(const Term_*& constraints);
  void push_backtrack_point();
  void pop_backtrack_point();

  virtual bool is_proxy_for_unconstrained_term(const Term_* t) const {
    return proxied_term_.find(t) != proxied_term_.end();
  }

  // ---- Predicates (the tests ask them) ---------------------------------
  bool is_replaceable(const Term_* t) const;
  bool has_lt_two_parents_in_this_session(const Term_* t, const Term_** out);
  bool is_free_in_this_session(const Term_* t);
  bool is_still_a_child_of_term_in_this_session(const Term_* c, const Term_* p) const;
  void remove_from_parent_list_for_this_session(const Term_* c, const Term_* p);
  bool can_be_declared_replaceable(const Term_* t);
  bool child_still_frees_parent_in_current_session(const Term_* c, const Term_* parent) const;
  bool has_not_previously_appeared(const Term_* t) const {
    return previously_appeared_.find(t) == previously_appeared_.end();
  }
  bool has_its_unconstraint_part_restored(const Term_* t) const {
    return restored_.find(t) != restored_.end();
  }
  bool is_in_queue(const Term_* t) const { return queued_.find(t) != queued_.end(); }

  const Term_* return_proxy_for_unconstrained_term(const Term_* t);
  const Term_* calculate_constraints_that_must_be_restored();
  void restore_unconstraint_formula_for_proxy(const Term_* p, const Term_*& constraints);

  // The term a proxy stands for (a free constant stands for itself).
  const Term_* get_proxied_term(const Term_* proxy) const {
    auto it = proxied_term_.find(proxy);
    return it == proxied_term_.end() ? nullptr : it->second;
  }
  TermManager* get_manager() const { return tm_; }
  Logger& log(int level);

 private:
  struct ParentSlot {
    uint32_t linked = 0;
    uintptr_t linked_xor = 0;
  };
  struct ParentFinder;
  friend struct ParentFinder;

  void enqueue(const Term_* t);
  const Term_* dequeue();
  void set_linked(const Term_* c, const Term_* p, bool linked);
  const Term_* replace_replaceable_terms(const Term_* formula);
  void declare_replaceable(const Term_* t);
  const Term_* evaluate_according_to_replacabe_terms(const Term_* formula);

  TermManager* tm_;
  bool owns_logger_ = true;
  Logger* logger_;
  RewriteStack* rewrite_stack_;
  std::vector<test_fun*> tests_;
  std::deque<UndoStep> undo_steps_;
  TermSet previously_appeared_;
  TermSet restored_;
  TermSet replaceable_;
  TermMap declared_for_;  // a proxy to the term it was declared for
  TermMap freed_parent_;
  TermMap proxied_term_;
  TermSet session_terms_;
  const Term_* session_constraints_ = nullptr;
  std::deque<const Term_*> queue_;
  TermSet queued_;
  hsh::HashMap<const Term_*, ParentSlot> parents_;
  std::vector<const Term_*> parent_keys_;  // parents_'s keys in first-seen order
  hsh::HashMap<FreeCoderEdge, bool> links_;
  uint64_t visit_counter_ = 0;
  size_t call_replacements_ = 0;
  hsh::HashMap<const Term_*, std::vector<const Term_*>> free_children_;
  std::vector<const Term_*> new_proxies_;
  uint64_t calls_in_session_ = 0;
};

bool apply_freerulers(const std::vector<FreeCoder::test_fun*>& tests, const Term_* t,
                      bool find_mode);

}  // namespace zelk
