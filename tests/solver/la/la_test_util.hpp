#pragma once
// Shared helpers of the linear-arithmetic tests: an exact feasibility check
// by Fourier-Motzkin elimination, independent of the simplex.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/la/linear_term.hpp"

namespace la_test {

using zelk::QNumber;
using zelk::la::LinearTerm;

// A linear constraint over variables 1..n: sum(coeffs[i-1] * x_i) rel rhs.
struct Constraint {
  std::vector<QNumber> coeffs;
  LinearTerm::op rel = LinearTerm::LE;
  QNumber rhs;
};

// The constraint of a linear term over variables 1..n.
inline Constraint from_linear_term(const LinearTerm& t, int n) {
  Constraint c;
  c.coeffs.assign(static_cast<std::size_t>(n), QNumber());
  for (const auto& e : t.equation) c.coeffs[static_cast<std::size_t>(e.var - 1)] = e.coeff;
  c.rel = t.relation;
  c.rhs = t.constant;
  return c;
}

inline bool holds(const Constraint& c, const std::vector<QNumber>& point) {
  QNumber s;
  for (std::size_t i = 0; i < c.coeffs.size(); ++i) s.self_addmul(c.coeffs[i], point[i]);
  switch (c.rel) {
    case LinearTerm::LT: return s < c.rhs;
    case LinearTerm::LE: return s <= c.rhs;
    case LinearTerm::EQ: return s == c.rhs;
    case LinearTerm::NE: return s != c.rhs;
    case LinearTerm::GE: return s >= c.rhs;
    default: return s > c.rhs;
  }
}

// sum(coeffs[i] * x_i) < rhs (strict) or <= rhs.
struct Ineq {
  std::vector<QNumber> coeffs;
  QNumber rhs;
  bool strict = false;
};

inline Ineq scaled(const Constraint& c, int sign, bool strict) {
  Ineq q;
  for (const QNumber& a : c.coeffs) q.coeffs.push_back(sign < 0 ? a.neg() : a);
  q.rhs = sign < 0 ? c.rhs.neg() : c.rhs;
  q.strict = strict;
  return q;
}

// Fourier-Motzkin: eliminates the variables one by one, keeping for each
// direction (coefficients normalised so the first non-zero one is +-1) only
// the tightest right-hand side.
inline bool fm_feasible(std::vector<Ineq> qs) {
  if (qs.empty()) return true;
  const std::size_t n = qs[0].coeffs.size();
  for (std::size_t j = 0; j <= n; ++j) {
    std::map<std::vector<std::string>, std::pair<QNumber, bool>> tight;
    std::vector<std::vector<QNumber>> keys_coeffs;
    auto add = [&](Ineq q) -> bool {
      std::size_t first = 0;
      while (first < n && q.coeffs[first].sign() == 0) ++first;
      if (first == n) {
        // A constant inequality 0 < rhs or 0 <= rhs.
        return q.strict ? q.rhs.sign() > 0 : q.rhs.sign() >= 0;
      }
      QNumber f = abs(q.coeffs[first]).inv();
      for (QNumber& a : q.coeffs) a *= f;
      q.rhs *= f;
      std::vector<std::string> key;
      for (const QNumber& a : q.coeffs) key.push_back(a.to_str());
      auto it = tight.find(key);
      if (it == tight.end()) {
        tight.emplace(key, std::make_pair(q.rhs, q.strict));
        keys_coeffs.push_back(q.coeffs);
      } else if (q.rhs < it->second.first || (q.rhs == it->second.first && q.strict)) {
        it->second = {q.rhs, q.strict};
      }
      return true;
    };
    if (j == n) {
      for (Ineq& q : qs)
        if (!add(q)) return false;
      return true;
    }
    std::vector<Ineq> pos, neg;
    for (Ineq& q : qs) {
      int s = q.coeffs[j].sign();
      if (s > 0)
        pos.push_back(q);
      else if (s < 0)
        neg.push_back(q);
      else if (!add(q))
        return false;
    }
    for (const Ineq& p : pos) {
      for (const Ineq& m : neg) {
        QNumber fp = p.coeffs[j].inv();
        QNumber fm = m.coeffs[j].neg().inv();
        Ineq r;
        for (std::size_t i = 0; i < n; ++i) {
          QNumber a = p.coeffs[i];
          a *= fp;
          a.self_addmul(m.coeffs[i], fm);
          r.coeffs.push_back(a);
        }
        r.coeffs[j] = QNumber();
        r.rhs = p.rhs;
        r.rhs *= fp;
        r.rhs.self_addmul(m.rhs, fm);
        r.strict = p.strict || m.strict;
        if (!add(r)) return false;
      }
    }
    qs.clear();
    for (const auto& coeffs : keys_coeffs) {
      std::vector<std::string> key;
      for (const QNumber& a : coeffs) key.push_back(a.to_str());
      const auto& t = tight.at(key);
      qs.push_back(Ineq{coeffs, t.first, t.second});
    }
  }
  return true;
}

// Whether the conjunction has a real solution. A convex set minus finitely
// many hyperplanes is empty only when one hyperplane contains it, so each
// disequality is tested on its own.
inline bool feasible(const std::vector<Constraint>& cs) {
  std::vector<Ineq> base;
  std::vector<const Constraint*> diseqs;
  for (const Constraint& c : cs) {
    switch (c.rel) {
      case LinearTerm::LT: base.push_back(scaled(c, 1, true)); break;
      case LinearTerm::LE: base.push_back(scaled(c, 1, false)); break;
      case LinearTerm::GE: base.push_back(scaled(c, -1, false)); break;
      case LinearTerm::GT: base.push_back(scaled(c, -1, true)); break;
      case LinearTerm::EQ:
        base.push_back(scaled(c, 1, false));
        base.push_back(scaled(c, -1, false));
        break;
      default: diseqs.push_back(&c); break;
    }
  }
  if (!fm_feasible(base)) return false;
  for (const Constraint* d : diseqs) {
    std::vector<Ineq> below = base, above = base;
    below.push_back(scaled(*d, 1, true));
    above.push_back(scaled(*d, -1, true));
    if (!fm_feasible(below) && !fm_feasible(above)) return false;
  }
  return true;
}

}  // namespace la_test
