/*
 * Implements the operations that change sorted sparse linear forms: adding terms and constants,
 * scaling, solving a row for another variable, and replacing a variable by its definition. Lookups
 * and insertions rely on the sorted order through binary search, and substitution relies on it to
 * walk two lists side by side. The tag word holds either an owned heap constant or a basic
 * variable, so code that overwrites it must know which one is there. The substitution variants
 * share one merge and differ only in how they report cancelled and new entries.
 */
#include "solver/la/la_equation.hpp"

#include <sstream>
#include <utility>

namespace zelk::la {

// Lookups return references to this object, so it needs static lifetime; constant initialisation
// makes it usable from other static constructors too.
constinit const QNumber Equation::coeff_zero{};

Equation& Equation::operator=(const Equation& o) {
  if (this == &o) return *this;
  entries_ = o.entries_;
  // Copying the tag of a form with a constant would leave two owners deleting one number, so the
  // constant itself is copied, into the existing allocation where there is one.
  if (has_const() && o.has_const()) {
    *const_ptr() = *o.const_ptr();
  } else if (has_const()) {
    delete const_ptr();
    tag_ = o.tag_;
  } else if (o.has_const()) {
    tag_ = make_const_word(new QNumber(*o.const_ptr()));
  } else {
    tag_ = o.tag_;
  }
  return *this;
}

Equation& Equation::operator=(Equation&& o) noexcept {
  // The old contents pass to o and are freed by its destructor.
  std::swap(tag_, o.tag_);
  entries_.swap(o.entries_);
  return *this;
}

std::vector<int> Equation::get_variables() const {
  std::vector<int> out;
  out.reserve(entries_.size());
  for (const VarCoeff& e : entries_) out.push_back(e.var);
  return out;
}

std::string Equation::to_str(bool show_basic) const {
  if (entries_.empty() && !has_const()) return "EMPTY";
  std::ostringstream os;
  int skip = has_const() || show_basic ? -1 : get_basic_var();
  for (const VarCoeff& e : entries_) {
    if (e.var == skip) continue;
    os << e.coeff << "*x" << e.var << " + ";
  }
  if (has_const()) os << *const_ptr() << " + ";
  std::string text = os.str();
  // The last " + " gives way to " = 0"; a row of its basic entry alone reads 0 = 0.
  if (text.size() >= 3)
    text.resize(text.size() - 3);
  else
    text.assign(1, '0');
  text.append(" = 0");
  return text;
}

Equation& Equation::add_const(const QNumber& q) {
  if (!has_const()) {
    tag_ = make_const_word(new QNumber(q));
    return *this;
  }
  QNumber* c = const_ptr();
  *c += q;
  // A constant that cancels, as 3 plus -3 does, is freed and the tag cleared, so has_const turns
  // false again.
  if (c->sign() == 0) {
    delete c;
    tag_ = 0;
  }
  return *this;
}

Equation& Equation::add_var(const QNumber& q, int v) {
  if (q.sign() == 0) return *this;
  std::size_t pos = find_pos(v);
  if (pos < entries_.size() && entries_[pos].var == v) {
    entries_[pos].coeff += q;
    if (entries_[pos].coeff.sign() == 0)
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  } else {
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos), VarCoeff{v, q});
  }
  return *this;
}

Equation& Equation::mult(const QNumber& q) {
  for (VarCoeff& e : entries_) e.coeff *= q;
  if (has_const()) *const_ptr() *= q;
  return *this;
}

void Equation::change_basic_var(int v) {
  if (get_basic_var() == v) return;
  std::size_t pos = find_pos(v);
  // Dividing by the negated coefficient of v makes that entry -1. For -1*x1 + 2*x2 + 3*x3 = 0 and
  // v = 2, f is -1/2 and the row becomes 1/2*x1 + -1*x2 + -3/2*x3 = 0.
  QNumber f = entries_[pos].coeff.inv();
  f.self_neg();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i == pos)
      entries_[i].coeff = -1;
    else
      entries_[i].coeff *= f;
  }
  set_basic_var(v);
}

int Equation::guess_basic_var(int after) {
  for (const VarCoeff& e : entries_)
    if (e.var > 0 && e.var > after && e.coeff == -1) return e.var;
  // A positive `after` continues an earlier search, so the signs must stay as they are.
  if (after > 0) return -1;
  // No entry with -1: try the entries with 1, by negating the whole equation.
  for (VarCoeff& e : entries_) e.coeff.self_neg();
  for (const VarCoeff& e : entries_)
    if (e.var > 0 && e.coeff == -1) return e.var;
  return -1;
}

template <class OnCancel, class OnAdd>
void Equation::merge_substitute(int t, const Equation& def, std::vector<VarCoeff>& scratch,
                                OnCancel on_cancel, OnAdd on_add) {
  // The reference stays valid during the merge because t's own entry is never moved from. t must
  // occur here, and def must be another equation, since these entries are moved out.
  const QNumber& c = entries_[find_pos(t)].coeff;
  const int kind = c == 1 ? 1 : (c == -1 ? -1 : 0);
  scratch.reserve(entries_.size() + def.entries_.size() - 1);
  auto scaled = [&](const VarCoeff& d) {
    VarCoeff out{d.var, d.coeff};
    if (kind == -1)
      out.coeff.self_neg();
    else if (kind == 0)
      out.coeff *= c;
    return out;
  };
  auto a = entries_.begin(), ae = entries_.end();
  const auto b0 = def.entries_.begin();
  auto b = b0, be = def.entries_.end();
  while (a != ae || b != be) {
    if (b == be || (a != ae && a->var < b->var)) {
      if (a->var != t) scratch.push_back(std::move(*a));
      ++a;
    } else if (a == ae || b->var < a->var) {
      if (b->var != t) {
        scratch.push_back(scaled(*b));
        on_add(static_cast<std::uint32_t>(b - b0));
      }
      ++b;
    } else {
      if (a->var != t) {
        if (kind == 1)
          a->coeff += b->coeff;
        else if (kind == -1)
          a->coeff -= b->coeff;
        else
          a->coeff.self_addmul(c, b->coeff);
        // With c = 2, an entry 3*x2 meeting -3/2*x2 in def sums to 0, so it is left out and
        // reported.
        if (a->coeff.sign() != 0)
          scratch.push_back(std::move(*a));
        else
          on_cancel(static_cast<std::uint32_t>(b - b0));
      }
      ++a;
      ++b;
    }
  }
  entries_.swap(scratch);
}

void Equation::substitute_var(int t, const Equation& def, std::vector<int>* cancelled,
                              std::vector<VarCoeff>& scratch, std::vector<int>* added) {
  const std::vector<VarCoeff>& d = def.entries_;
  merge_substitute(
      t, def, scratch,
      [cancelled, &d](std::uint32_t at) {
        if (cancelled != nullptr) cancelled->push_back(d[at].var);
      },
      [added, &d](std::uint32_t at) {
        if (added != nullptr) added->push_back(d[at].var);
      });
}

void Equation::substitute_var_at(int t, const Equation& def, std::vector<VarCoeff>& scratch,
                                 std::vector<std::uint32_t>& cancelled_at,
                                 std::vector<std::uint32_t>& added_at) {
  merge_substitute(
      t, def, scratch, [&cancelled_at](std::uint32_t at) { cancelled_at.push_back(at); },
      [&added_at](std::uint32_t at) { added_at.push_back(at); });
}

void Equation::substitute_var(int t, const Equation& def, std::vector<int>* cancelled) {
  std::vector<VarCoeff> scratch;
  substitute_var(t, def, cancelled, scratch);
}

}  // namespace zelk::la
