#pragma once
// Linear terms: how the arithmetic solvers see an atom or an arithmetic term.
//
// A linear term is a sum of coefficient times variable (the entries of an
// Equation, whose own constant stays zero), a relation and a rational
// constant, read with the sum on the left: sum <= constant, and so on. The
// relation NONE marks an arithmetic term rather than an atom; its value is
// then the sum minus the constant. The term and polarity it was built from
// travel with it.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "solver/base/qnumber.hpp"
#include "solver/la/la_equation.hpp"

namespace zelk {
class Term_;
}

namespace zelk::la {

class LinearTerm {
 public:
  enum op : std::int32_t { NONE = -1, LT = 0, LE = 1, EQ = 2, NE = 3, GE = 4, GT = 5 };

  // The relation of the negated statement.
  static op invert_op(op o);
  // The relation after multiplying both sides by -1.
  static op flip_op(op o);

  // A sum without entries whose relation holds (fails) for the constant.
  bool is_true() const;
  bool is_false() const;
  // Whether the sum is a difference form: x, -x, x - y or -x + y.
  bool is_dl() const;
  // "1*x3 + -2*x7 <= 5", "!(1*x1 + -1*x2 = 0)".
  std::string to_str() const;

  const Term_* term = nullptr;
  bool negated = false;
  op relation = NONE;
  Equation equation;
  QNumber constant;
};

std::ostream& operator<<(std::ostream& out, const LinearTerm& t);

}  // namespace zelk::la
