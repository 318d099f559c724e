/*
 * Works out what a linear term's relation says: its negation, its mirror under a sign change, and
 * its verdict once the sum is empty. One table indexed by the relation's value serves negation,
 * flipping and printing. The truth tests compare 0 with the constant by looking at the constant's
 * sign alone.
 */
#include "solver/la/linear_term.hpp"

#include <ostream>
#include <sstream>

namespace zelk::la {

namespace {

// clang-format off
struct LaRelationRow { const char* text; LinearTerm::op inverted; LinearTerm::op flipped; };
// Rows are indexed by the enum value, so their order must follow LT = 0 to GT = 5. NE has the text
// of EQ because to_str puts the negation around it.
const LaRelationRow la_relations[] = {
    /* LT */ {"<",  LinearTerm::GE, LinearTerm::GT},
    /* LE */ {"<=", LinearTerm::GT, LinearTerm::GE},
    /* EQ */ {"=",  LinearTerm::NE, LinearTerm::EQ},
    /* NE */ {"=",  LinearTerm::EQ, LinearTerm::NE},
    /* GE */ {">=", LinearTerm::LT, LinearTerm::LE},
    /* GT */ {">",  LinearTerm::LE, LinearTerm::LT},
};
// clang-format on

bool la_is_relation(LinearTerm::op o) { return o >= LinearTerm::LT && o <= LinearTerm::GT; }

// Whether 0 stands in relation o to c.
bool la_zero_satisfies(LinearTerm::op o, const QNumber& c) {
  // The sign settles the comparison: for 0 <= -3 it is negative, so LE fails.
  const int s = c.sign();
  switch (o) {
    case LinearTerm::LT: return s > 0;
    case LinearTerm::LE: return s >= 0;
    case LinearTerm::EQ: return s == 0;
    case LinearTerm::NE: return s != 0;
    case LinearTerm::GE: return s <= 0;
    default: return s < 0;  // GT
  }
}

}  // namespace

LinearTerm::op LinearTerm::invert_op(op o) {
  // An arithmetic term marked as negated stays an arithmetic term.
  if (o == NONE) return NONE;
  return la_is_relation(o) ? la_relations[o].inverted : EQ;
}

LinearTerm::op LinearTerm::flip_op(op o) {
  return la_is_relation(o) ? la_relations[o].flipped : EQ;
}

bool LinearTerm::is_true() const {
  // While the sum has entries, or the relation is NONE, both this and is_false answer false: the
  // term is undecided.
  return equation.empty() && la_is_relation(relation) && la_zero_satisfies(relation, constant);
}

bool LinearTerm::is_false() const {
  return equation.empty() && la_is_relation(relation) && !la_zero_satisfies(relation, constant);
}

bool LinearTerm::is_dl() const {
  const auto& e = equation.entries();
  if (e.size() == 1) return e[0].coeff == 1 || e[0].coeff == -1;
  if (e.size() != 2) return false;
  const QNumber& a = e[0].coeff;
  const QNumber& b = e[1].coeff;
  if (a == b) return false;
  // Two entries need opposite unit coefficients: 1 and -1 pass, 2 and -2 do not.
  if (a == 1) return b == -1;
  if (a == -1) return b == 1;
  return false;
}

std::string LinearTerm::to_str() const {
  std::ostringstream os;
  if (relation == NE) os << "!(";
  if (equation.empty()) os << "0";  // a sum without entries reads 0
  bool first = true;
  for (const Equation::VarCoeff& e : equation) {
    if (!first) os << " + ";
    first = false;
    os << e.coeff << "*x" << e.var;
  }
  os << " " << (la_is_relation(relation) ? la_relations[relation].text : "?") << " " << constant;
  if (relation == NE) os << ")";
  return os.str();
}

std::ostream& operator<<(std::ostream& out, const LinearTerm& t) { return out << t.to_str(); }

}  // namespace zelk::la
