#pragma once
// Theory literals: the currency between the SAT engine, the theory manager and
// the theory solvers.
//
// A literal is one 64-bit word: the address of a Boolean atom with the low bit
// set when the literal is negated (atoms are at least 2-byte aligned, so the
// bit is free). Negation is one XOR, equality compares words, and the solver's
// hash tables hash the word itself. The word 0 is no literal.

#include <cstdint>
#include <ostream>
#include <vector>


#include "solver/base/hashtable.hpp"

namespace zelk {

class Term_;
class TermManager;

class TheoryLit {
 public:
  constexpr TheoryLit() = default;
  explicit TheoryLit(const Term_* atom, bool negated = false)
      : word_(reinterpret_cast<std::uintptr_t>(atom) | static_cast<std::uintptr_t>(negated)) {}

  const Term_* atom() const { return reinterpret_cast<const Term_*>(word_ & ~std::uintptr_t{1}); }
  bool sign() const { return (word_ & 1) != 0; }
  TheoryLit operator~() const { return from_word(word_ ^ 1); }
  std::uintptr_t word() const { return word_; }
  bool is_undef() const { return word_ == 0; }

  static TheoryLit from_word(std::uintptr_t w) {
    TheoryLit l;
    l.word_ = w;
    return l;
  }

  friend bool operator==(TheoryLit a, TheoryLit b) { return a.word_ == b.word_; }
  friend bool operator!=(TheoryLit a, TheoryLit b) { return a.word_ != b.word_; }

 private:
  std::uintptr_t word_ = 0;
};

// No literal.
inline constexpr TheoryLit tlit_Undef{};

template <>
struct Hasher<TheoryLit> {
  std::uint64_t operator()(TheoryLit l) const { return l.word(); }
};

// Prints "(not <atom>)" for a negated literal and the atom alone otherwise.
struct outtlit {
  const TermManager* manager;
  TheoryLit lit;
  outtlit(const TermManager* m, TheoryLit l) : manager(m), lit(l) {}
};
std::ostream& operator<<(std::ostream& os, const outtlit& o);

// Prints "[ l1 l2 ... ]", each literal as outtlit prints it.
struct outtlitlist {
  const TermManager* manager;
  const std::vector<TheoryLit>& lits;
  outtlitlist(const TermManager* m, const std::vector<TheoryLit>& l) : manager(m), lits(l) {}
};
std::ostream& operator<<(std::ostream& os, const outtlitlist& o);

}  // namespace zelk
