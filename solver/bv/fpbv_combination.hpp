#pragma once
// The link between floating-point and bit-vector terms.
//
// A term of one theory's sort inside an atom of the other (a floating-point
// term under a conversion to bit-vectors, a bit-vector term under a
// conversion to floating point) must have one set of bits, owned by the
// theory of its sort, when both theories bit-blast into the main SAT engine.
// The side that meets such a term tells it to the combination, which asks the
// owner (through its listener) to bit-blast the term and to hand out bits
// tied to the term's own by clauses; the combination caches them for every
// asker and forgets the terms told since a backtrack point when it is popped.
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/bv/bv_literals.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class DpllSolver;
class Logger;
class TermManager;
class FpBvCombination;

// The part of a theory solver that the combination talks to.
class FpBvCombListener {
 public:
  virtual ~FpBvCombListener() = default;
  virtual void set_fp_bv_combination(FpBvCombination* c) = 0;
  // Makes sure the term is bit-blasted into the main SAT engine.
  virtual void fp_bv_comb_notify_tell(const Term_* t) = 0;
  // Replaces `bits` by literals equal to the term's bits, bit 0 first.
  virtual void fp_bv_comb_get_bits(const Term_* t, std::vector<bv::BvLit>& bits) = 0;
};

class FpBvCombination {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  virtual ~FpBvCombination() = default;
  virtual void tell_term(const Term_* t) = 0;
  virtual void retract_term(const Term_* t) = 0;
  virtual void get_bits(const Term_* t, std::vector<bv::BvLit>& bits) = 0;
  virtual void push_backtrack_point() = 0;
  virtual void pop_backtrack_point() = 0;
};

class FpBvDpllCombination : public FpBvCombination {
 public:
  FpBvDpllCombination(TermManager* tm, DpllSolver* dpll, Logger* logger);

  void set_fp_listener(FpBvCombListener* l) { fp_listener_ = l; }
  void set_bv_listener(FpBvCombListener* l) { bv_listener_ = l; }
  void set_both_eager(bool on) { both_eager_ = on; }
  void set_logger(Logger* logger) { logger_ = logger; }

  void tell_term(const Term_* t) override;
  void retract_term(const Term_* t) override;
  void get_bits(const Term_* t, std::vector<bv::BvLit>& bits) override;
  void push_backtrack_point() override { told_.push_back(nullptr); }
  void pop_backtrack_point() override;

 private:
  TermManager* tm_;
  DpllSolver* dpll_;
  Logger* logger_;
  FpBvCombListener* fp_listener_ = nullptr;
  FpBvCombListener* bv_listener_ = nullptr;
  bool both_eager_ = true;
  hsh::HashMap<const Term_*, std::vector<bv::BvLit>> bits_;
  std::vector<const Term_*> told_;
};

}  // namespace zelk
