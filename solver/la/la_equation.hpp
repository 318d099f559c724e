#pragma once
// Sparse linear forms: linear terms and rows of the simplex tableau.
//
// An Equation reads: the sum of coefficient times variable, plus a constant,
// equals zero. The entries are kept strictly ascending by variable, one per
// variable, never with a zero coefficient (the operations that could make one
// zero drop the entry). One tag word holds either the constant (a heap
// rational, bit 0 set) or, for a tableau row, 2 * (basic variable + 1) (bit 0
// clear); the two never meet: rows carry no constant and linear terms no basic
// variable. In a row the basic variable has the coefficient -1, so the row
// reads: basic = sum of the other entries.
//
// Everything that moves rows in the simplex (pivoting, substituting a basic
// variable by its definition, eliminating variables) is one of the
// operations here. Substitution is one linear merge of two sorted lists into
// a caller-supplied scratch list whose buffer is then exchanged with the
// row's, so a pivot over many rows reuses a few buffers.

#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/qnumber.hpp"

namespace zelk::la {

class Equation {
 public:
  struct VarCoeff {
    int var;
    QNumber coeff;
  };
  using const_iterator = std::vector<VarCoeff>::const_iterator;

  // What the lookup answers for a variable that does not occur.
  static const QNumber coeff_zero;

  Equation() = default;
  Equation(const Equation& o) : tag_(o.tag_), entries_(o.entries_) {
    if (o.has_const()) tag_ = make_const_word(new QNumber(*o.const_ptr()));
  }
  Equation(Equation&& o) noexcept : tag_(o.tag_), entries_(std::move(o.entries_)) { o.tag_ = 0; }
  Equation& operator=(const Equation& o);
  Equation& operator=(Equation&& o) noexcept;
  ~Equation() {
    if (has_const()) delete const_ptr();
  }
  Equation* new_copy() const { return new Equation(*this); }

  // Queries.
  const QNumber& get_coeff(int v) const {
    std::size_t pos = find_pos(v);
    return pos < entries_.size() && entries_[pos].var == v ? entries_[pos].coeff : coeff_zero;
  }
  int get_basic_var() const { return has_const() ? -1 : static_cast<int>(tag_ >> 1) - 1; }
  bool has_const() const { return (tag_ & 1) != 0; }
  const QNumber& get_const() const { return has_const() ? *const_ptr() : coeff_zero; }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<VarCoeff>& entries() const { return entries_; }
  std::vector<int> get_variables() const;
  bool is_simple() const {
    return entries_.size() == 1 && (entries_[0].coeff == 1 || entries_[0].coeff == -1);
  }
  // "2*x1 + -1/3*x5 + 7 = 0"; the basic entry only with show_basic; "EMPTY".
  std::string to_str(bool show_basic) const;

  // Modifiers.
  Equation& add_const(const QNumber& q);
  Equation& add_var(const QNumber& q, int v);
  Equation& mult(const QNumber& q);
  // Solves the row for v (v occurs, no constant): v gets the coefficient -1.
  void change_basic_var(int v);
  void set_basic_var(int v) { tag_ = 2 * (static_cast<std::uintptr_t>(v) + 1); }
  // Proposes a basic variable among the entries with coefficient -1 (see .cpp).
  int guess_basic_var(int after);
  // This + c * def without t's entry, c being t's coefficient here; variables
  // whose coefficient cancels are appended to `cancelled` when given, and
  // variables of def new to this equation to `added` when given.
  // `scratch` is empty on entry and holds the old entries on return.
  void substitute_var(int t, const Equation& def, std::vector<int>* cancelled,
                      std::vector<VarCoeff>& scratch, std::vector<int>* added = nullptr);
  void substitute_var(int t, const Equation& def, std::vector<int>* cancelled = nullptr);
  // The same rewrite, reporting where in def each cancelled or new variable
  // sits instead of the variable itself: a tableau keeps one list per entry
  // of the pivot row, and positions spare it a search of def per variable.
  void substitute_var_at(int t, const Equation& def, std::vector<VarCoeff>& scratch,
                         std::vector<std::uint32_t>& cancelled_at,
                         std::vector<std::uint32_t>& added_at);

 protected:
  // Direct access to the entries for the integer equations of the
  // Diophantine system, which write integer parts in place and may leave a
  // zero coefficient behind; no other user needs it.
  std::vector<VarCoeff>& mutable_entries() { return entries_; }

 private:
  static std::uintptr_t make_const_word(QNumber* q) {
    return reinterpret_cast<std::uintptr_t>(q) | 1;
  }
  QNumber* const_ptr() const { return reinterpret_cast<QNumber*>(tag_ & ~std::uintptr_t{1}); }
  // First entry whose variable is not below v.
  std::size_t find_pos(int v) const {
    std::size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (entries_[mid].var < v)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // The merge behind both substitutions; on_cancel and on_add receive the
  // position in def of a cancelled, or new, variable.
  template <class OnCancel, class OnAdd>
  void merge_substitute(int t, const Equation& def, std::vector<VarCoeff>& scratch,
                        OnCancel on_cancel, OnAdd on_add);

  std::uintptr_t tag_ = 0;
  std::vector<VarCoeff> entries_;
};

}  // namespace zelk::la
