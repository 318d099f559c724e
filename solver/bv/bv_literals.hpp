#pragma once
// Bit literals, clause sinks and the bit-blaster interface.
//
// A bit literal is one signed 32-bit word: 0 "not known yet", 1 true, -1
// false, and v + 2 or -(v + 2) for SAT variable v of whichever engine made
// it. Negation is arithmetic negation, so every gate negates for free and the
// constants fold by comparison. A bit list holds one literal per bit, least
// significant first.
//
// A bit-blaster never talks to a SAT engine: fresh variables, the engine's
// own literal for an atom and every clause pass through a ClauseSink, which
// the owning theory solver implements over its engine. A clause is sent by
// emptying the sink's buffer, appending its literals and calling add_clause;
// a sink drops a clause holding true and leaves out its false literals, so
// circuits may name constants in clauses.
#include <cstdint>
#include <ostream>
#include <vector>

#include "solver/base/exception.hpp"

namespace zelk {

class Logger;
class TerminationTest;
class Term_;
class FpBvCombination;

namespace bv {

class BvLit {
 public:
  constexpr BvLit() : v_(0) {}
  constexpr explicit BvLit(int32_t v) : v_(v) {}
  constexpr int32_t value() const { return v_; }
  constexpr BvLit operator-() const { return BvLit(-v_); }
  constexpr bool operator==(const BvLit& o) const { return v_ == o.v_; }
  constexpr bool operator!=(const BvLit& o) const { return v_ != o.v_; }
  constexpr bool is_const() const { return v_ == 1 || v_ == -1; }
  // The SAT variable of a literal that is neither a constant nor undefined.
  constexpr int32_t var() const { return (v_ < 0 ? -v_ : v_) - 2; }
  constexpr bool negated() const { return v_ < 0; }
  static constexpr BvLit of_var(int32_t var) { return BvLit(var + 2); }

 private:
  int32_t v_;
};

constexpr BvLit l_undef(0);
constexpr BvLit l_true(1);
constexpr BvLit l_false(-1);

using BvLitList = std::vector<BvLit>;

// "?", "T", "F", the variable number, or "~" and the variable number.
std::ostream& operator<<(std::ostream& out, BvLit l);

// "[", the elements from the most significant down, each after a blank and
// separated by commas, then " ]".
struct ListText {
  const BvLitList& list;
};
std::ostream& operator<<(std::ostream& out, const ListText& t);

class ClauseSink {
 public:
  virtual ~ClauseSink() = default;
  virtual void set_logger(Logger*) {}
  virtual void set_termination_test(const TerminationTest*) {}
  virtual BvLit new_atom() = 0;
  virtual bool get_proxy(const Term_* atom, BvLit* lit) = 0;
  virtual void add_clause() = 0;

  void push(BvLit a, BvLit b) {
    clause.push_back(a);
    clause.push_back(b);
  }
  void push(BvLit a, BvLit b, BvLit c) {
    push(a, b);
    clause.push_back(c);
  }
  void push(BvLit a, BvLit b, BvLit c, BvLit d) {
    push(a, b);
    push(c, d);
  }

  BvLitList clause;
};

class WordClausifierInterface {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, false) {}
  };

  virtual ~WordClausifierInterface() = default;
  virtual void set_logger(Logger* logger) = 0;
  virtual void set_termination_test(const TerminationTest* test) = 0;
  virtual bool is_cached(const Term_* t) const = 0;
  virtual bool get_bits(const Term_* t, BvLitList& out) = 0;
  virtual BvLit bit_blast(const Term_* t, ClauseSink* sink) = 0;
  virtual void set_bits(const Term_* t, ClauseSink* sink, const BvLitList& bits) = 0;
  virtual void retract_upto(const Term_* t) = 0;
  virtual bool bit_blast_theory_eq(BvLit lit, const Term_* a, const Term_* b,
                                   ClauseSink* sink) = 0;
  virtual void notify_interface_term(const Term_* t, ClauseSink* sink) = 0;
  virtual bool is_terminal(const Term_* t) const = 0;
  virtual void push_backtrack_point() = 0;
  virtual void pop_backtrack_point() = 0;
  virtual void set_fp_combination(FpBvCombination* c) = 0;
  // Whether floating-point leaves and the conversions between the sorts get
  // bits: a floating-point solver's bit-blaster, or a bit-vector solver's
  // once the floating-point side shares its bits through the combination;
  // otherwise floating-point terms are refused.
  virtual void set_fp_encoding(bool on) = 0;
  virtual bool get_new_fp_terms(std::vector<const Term_*>& out) = 0;
  virtual bool make_bits(const Term_* t, BvLitList& out, ClauseSink* sink) = 0;
};

}  // namespace bv
}  // namespace zelk
