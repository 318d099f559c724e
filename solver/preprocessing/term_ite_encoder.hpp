#pragma once
// The term if-then-else encoder.
//
// As the constraint encoder's entry for term if-then-else it encodes an
// occurrence t = ite(c, a, b) by the implications (not c or t = a) and
// (c or t = b). Before each formula is encoded, simplify() optionally
// (1) minimises nested if-then-else terms under the conditions that enclose
// them (within a call budget) and (2) rebuilds the formula bottom-up with
// cheap if-then-else simplifications, turning a two-argument interpreted
// predicate over if-then-else trees with constant leaves into a Boolean
// combination of the conditions.
//
// Every walk is iterative (explicit stacks), so deep formulas cost heap, not
// machine stack. The simplification map, the conversion map and the
// conversion cache persist for the encoder's life: a subformula seen in an
// earlier assertion is not converted again.

#include <cstdint>
#include <vector>

#include "solver/preprocessing/constraint_encoder.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk {

class TermIteEncoder : public ConstraintEncoder::enc_fun {
 public:
  // (predicate symbol, left argument, right argument) of one conversion.
  struct SimpleConvKey {
    const Symbol* pred;
    const Term_* a;
    const Term_* b;
  };
  struct hash_eq {
    uint64_t operator()(const SimpleConvKey& k) const {
      return (k.a->get_id() << 32) + k.b->get_id() + k.pred->get_id();
    }
    bool operator()(const SimpleConvKey& x, const SimpleConvKey& y) const {
      return x.pred == y.pred && x.a == y.a && x.b == y.b;
    }
  };

  TermIteEncoder(TermManager* tm, bool ite_minimization, int64_t call_limit,
                 bool ite_simplifications);

  SymbolTag::tag get_tag() const override { return SymbolTag::ITE; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out,
                  std::vector<const Term_*>& constraints,
                  hsh::HashSet<const Term_*>& added) override;

  void set_termination_test(const TerminationTest* t) { stop_test_ = t; }

  const Term_* simplify(const Term_* f);
  const Term_* aggressively_simplify(const Term_* t, int& count, bool& flag);
  const Term_* do_basic_simplifications(const Term_* f);

  int visit(const Term_* t, bool pre);
  int visit_simpl_2(const Term_* t, bool pre);

  const Term_* do_trivial_ite_simplifications(const Term_* t);
  const Term_* do_simplify_special_case(const Term_* t);
  bool can_use_simple_conversion(const Term_* t);
  const Term_* do_simple_conversion(const Term_* t);
  const Term_* do_simple_conversion(const Term_* p, const Term_* a, const Term_* b);
  const Term_* make_bool_ite(const Term_* c, const Term_* x, const Term_* y);

 private:
  bool is_ite(const Term_* t) const;
  bool is_connective_or_const(const Symbol* s) const;
  bool is_bool_valued(const Term_* t) const;
  // true, false or a number.
  bool is_constant_leaf(const Term_* u) const;
  void poll() const;
  const Term_* rebuild(const Term_* t, const hsh::HashMap<const Term_*, const Term_*>& images);
  const Term_* simplified(const Term_* t) const;
  void set_simplified(const Term_* t, const Term_* s);
  const Term_* rebuild_simplified(const Term_* t);
  void simplify_node(const Term_* t);

  TermManager* tm_;
  const TerminationTest* stop_test_ = nullptr;
  bool ite_minimization_;
  uint64_t call_limit_;
  uint64_t call_counter_ = 0;
  // The simplification map by term identifier (null: not simplified yet);
  // a map lookup per visited subterm was a large share of encoding big
  // formulas that hold no if-then-else at all.
  std::vector<const Term_*> simpl_by_id_;
  hsh::HashMap<const Term_*, const Term_*> conv_map_;
  hsh::HashSet<const Term_*> assumed_;
  hsh::HashSet<const Term_*> finished_;
  hsh::HashMap<SimpleConvKey, const Term_*, hash_eq, hash_eq> conv_cache_;
  bool ite_simplifications_;
  std::vector<bool> marks_;
  std::vector<const Term_*> args_;
  // do_basic_simplifications' stack, reused; `entered`: children stacked.
  struct WalkEntry {
    const Term_* t;
    bool entered;
  };
  std::vector<WalkEntry> rebuild_walk_;
  // do_simplify_special_case's walk over if-then-else leaves, reused.
  std::vector<const Term_*> special_work_;
  hsh::HashSet<const Term_*> special_seen_;
};

}  // namespace zelk
