#pragma once
// The per-operator encoders of the constraint encoder, besides term
// if-then-else: arithmetic and transcendental operators (congruence, floor,
// products with an if-then-else factor, division, logarithm, power, arcsine),
// conversions between integers and bit-vectors, and the operators whose
// result is left unspecified in corner cases (bit-vector division by zero,
// floating-point min/max of zeros of different signs, out-of-range
// floating-point to bit-vector conversion), which get fresh uninterpreted
// functions.
//
// Each encoder appends the constraints of one occurrence in a fixed order;
// fresh names start with a full stop and carry the identifier of the
// encoded term or the operator's tag name.

#include <sstream>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/preprocessing/constraint_encoder.hpp"

namespace zelk {

using EncConstraints = std::vector<const Term_*>;
using EncAdded = hsh::HashSet<const Term_*>;

// Whether the exponent y of a power makes it a root: y is the numeral 1/k
// for a positive integer k (then *k is set). A root is defined by a product
// (x = t^k); every other power goes through exp and log.
bool is_root_exponent(TermManager* tm, const Term_* y, long* k);

// The function an arithmetic division by zero stands for where the options
// leave it unspecified ((/ x 0) is its value at x), once the encoding has
// declared it; null before.
const Symbol* division_by_zero_function(TermManager* tm);

class IntModCongrEncoder : public ConstraintEncoder::enc_fun {
 public:
  SymbolTag::tag get_tag() const override { return SymbolTag::INT_MOD_CONGR; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;

 private:
  QNumber modulus_;
  std::ostringstream name_;
};

class FloorEncoder : public ConstraintEncoder::enc_fun {
 public:
  SymbolTag::tag get_tag() const override { return SymbolTag::FLOOR; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;
};

class TimesIteEncoder : public ConstraintEncoder::enc_fun {
 public:
  SymbolTag::tag get_tag() const override { return SymbolTag::TIMES; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;
  bool collect_terminals(TermManager* tm, const Term_* u, std::vector<const Term_*>& conds,
                         std::vector<const Term_*>& terminals);
  void add_axioms(TermManager* tm, const Term_* t, const Term_* other,
                  const std::vector<const Term_*>& conds,
                  const std::vector<const Term_*>& terminals, EncConstraints& constraints);
};

class TimesZeroLineEncoder : public ConstraintEncoder::enc_fun {
 public:
  SymbolTag::tag get_tag() const override { return SymbolTag::TIMES; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;
};

class DivideEncoder : public ConstraintEncoder::enc_fun {
 public:
  explicit DivideEncoder(bool na_div_by_zero_uf) : uf_(na_div_by_zero_uf) {}
  SymbolTag::tag get_tag() const override { return SymbolTag::DIVIDE; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;

 private:
  const Symbol* div_by_zero_ = nullptr;
  bool uf_;
};

class LogEncoder : public ConstraintEncoder::enc_fun {
 public:
  SymbolTag::tag get_tag() const override { return SymbolTag::LOG; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;
};

class PowEncoder : public ConstraintEncoder::enc_fun {
 public:
  SymbolTag::tag get_tag() const override { return SymbolTag::POW; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;
};

class ASinEncoder : public ConstraintEncoder::enc_fun {
 public:
  SymbolTag::tag get_tag() const override { return SymbolTag::ASIN; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;
};

// The integer value of the bit-vector b of width w as a sum of per-bit
// if-then-else terms; appends their defining constraints.
const Term_* mksum(TermManager* tm, const Term_* b, size_t w, EncConstraints& constraints,
                   EncAdded& added);

class IntToBvEncoder : public ConstraintEncoder::enc_fun {
 public:
  SymbolTag::tag get_tag() const override { return SymbolTag::INT_TO_BV; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;

 private:
  std::ostringstream name_;
};

class IntFromBvEncoder : public ConstraintEncoder::enc_fun {
 public:
  explicit IntFromBvEncoder(SymbolTag::tag tag) : tag_(tag) {}
  SymbolTag::tag get_tag() const override { return tag_; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;

 private:
  SymbolTag::tag tag_;
};

class BvDivEncoder : public ConstraintEncoder::enc_fun {
 public:
  explicit BvDivEncoder(SymbolTag::tag tag) : tag_(tag) {}
  SymbolTag::tag get_tag() const override { return tag_; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;
  const Symbol* get_uf_div(TermManager* tm, size_t w);

 private:
  SymbolTag::tag tag_;
  hsh::HashMap<uint64_t, const Symbol*> symbols_;
};

class FpMinMaxEncoder : public ConstraintEncoder::enc_fun {
 public:
  explicit FpMinMaxEncoder(SymbolTag::tag tag) : tag_(tag) {}
  SymbolTag::tag get_tag() const override { return tag_; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;
  const Symbol* get_uf_minmax(TermManager* tm, size_t e, size_t m);

 private:
  SymbolTag::tag tag_;
  // Keyed by exponent width * 2^32 | significand width.
  hsh::HashMap<uint64_t, const Symbol*> symbols_;
};

class FpToBvEncoder : public ConstraintEncoder::enc_fun {
 public:
  explicit FpToBvEncoder(SymbolTag::tag tag) : tag_(tag) {}
  SymbolTag::tag get_tag() const override { return tag_; }
  bool operator()(TermManager* tm, const Term_* t, const Term_*& out, EncConstraints& constraints,
                  EncAdded& added) override;

 private:
  SymbolTag::tag tag_;
};

}  // namespace zelk
