// Every floating-point operator of the encoder over every operand (pair) of
// the formats (3,3) and (2,4), in every rounding mode, both with the mode
// given as a constant and read from a rounding-mode variable, against the
// IEEE folding. Building and folding terms for each pair would take
// minutes, so each operator is encoded once over variables and the
// bit-vector circuit is compiled into a flat program that a small
// evaluator runs for every input. The evaluator's meaning of each
// bit-vector operator is tied to the term manager's constant folding: on a
// spread sample of inputs every node of the circuit is rebuilt over
// numerals and must fold to the evaluator's value.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../bv/bv_blast_support.hpp"
#include "fp_folding_manager.hpp"
#include "solver/bv/bv_model_values.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/fp/fp_bv_encoder.hpp"
#include "solver/terms/term_manager.hpp"

namespace {
namespace pairs {

using zelk::QNumber;
using zelk::SymbolTag;
using zelk::Term_;
using zelk::TermManager;

using fp_test::FoldingManager;

uint64_t mask(unsigned w) { return w >= 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1; }

// A bit-vector / Boolean circuit compiled into nodes in dependency order.
// Values are held in 64-bit words (Booleans as 0/1).
class Circuit {
 public:
  // Compiles `result` and the side constraints of an encoding; `inputs`
  // are the destination constants the evaluator is given values for.
  Circuit(TermManager& tm, const Term_* result, const std::vector<const Term_*>& side,
          const std::vector<const Term_*>& inputs)
      : tm_(tm) {
    for (size_t i = 0; i < inputs.size(); ++i) input_slot_[inputs[i]] = i;
    // A constant standing for an if-then-else is fixed by constraints of
    // the form (or g1 .. gn (= k v)): k is v once every guard gi is false.
    std::vector<const Term_*> clauses(side.rbegin(), side.rend());
    while (!clauses.empty()) {
      const Term_* c = clauses.back();
      clauses.pop_back();
      if (tm.get_tag(c->get_symbol()) == SymbolTag::AND) {
        for (size_t i = c->get_arity(); i-- > 0;) clauses.push_back(c->get_child(i));
        continue;
      }
      if (tm.get_tag(c->get_symbol()) != SymbolTag::OR) continue;
      for (size_t i = 0; i < c->get_arity(); ++i) {
        const Term_* eq = c->get_child(i);
        const SymbolTag::tag tag = tm.get_tag(eq->get_symbol());
        if (tag != SymbolTag::EQ && tag != SymbolTag::IFF) continue;
        // A branch may itself be such a constant: the defined one is the
        // later, higher-numbered.
        const long n0 = definable(eq->get_child(0)), n1 = definable(eq->get_child(1));
        if (n0 < 0 && n1 < 0) continue;
        const size_t side_index = n0 > n1 ? 0 : 1;
        const Term_* k = eq->get_child(side_index);
        Definition d;
        d.value_term = eq->get_child(1 - side_index);
        for (size_t j = 0; j < c->get_arity(); ++j)
          if (j != i) d.guard_terms.push_back(c->get_child(j));
        // A constraint that reads k itself (the canonical-NaN one) restricts
        // it rather than defining it.
        bool reads_k = mentions(d.value_term, k);
        for (const Term_* g : d.guard_terms) reads_k = reads_k || mentions(g, k);
        if (!reads_k) definitions_[k].push_back(d);
      }
    }
    result_ = compile(result);
    for (const Term_* c : side) side_.push_back(compile(c));
    values_.resize(nodes_.size());
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  size_t size() const { return nodes_.size(); }

  // Runs the circuit; false when a side constraint does not hold.
  bool run(const std::vector<uint64_t>& inputs) {
    for (size_t i = 0; i < nodes_.size(); ++i) values_[i] = step(nodes_[i], inputs);
    for (uint32_t s : side_)
      if (values_[s] != 1) return false;
    return true;
  }
  uint64_t result() const { return values_[result_]; }
  // The first side constraint the last run found false, with the values of
  // its operands.
  std::string failed_constraint() const {
    for (uint32_t s : side_) {
      if (values_[s] == 1) continue;
      std::string text = terms_[s]->to_str();
      for (size_t j = 0; j < terms_[s]->get_arity(); ++j)
        text += " [" + std::to_string(values_[index_.at(terms_[s]->get_child(j))]) + "]";
      return text;
    }
    return "";
  }

  // Rebuilds every operator node over numerals of the last run's values:
  // the folding must give the evaluator's value wherever it folds. Returns
  // the number of nodes compared; mismatches are reported as failures.
  size_t check_against_folding() {
    size_t compared = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const Node& n = nodes_[i];
      if (n.op == Op::INPUT || n.op == Op::CONST || n.op == Op::DEFINED) continue;
      const Term_* t = terms_[i];
      std::vector<const Term_*> args;
      for (size_t j = 0; j < t->get_arity(); ++j) {
        const uint32_t c = index_.at(t->get_child(j));
        args.push_back(numeral(terms_[c], values_[c]));
      }
      const Term_* folded = tm_.make_term(t->get_symbol(), args);
      uint64_t v = 0;
      if (!value_of(folded, &v)) continue;  // x / 0 and x % 0 are left open
      ++compared;
      EXPECT_EQ(v, values_[i]) << "evaluator and folding differ on " << folded->to_str() << " <- "
                               << t->to_shallow_str();
    }
    return compared;
  }

 private:
  enum class Op : uint8_t {
    INPUT, CONST, DEFINED, AND, OR, NOT, EQ, ITE, CONCAT, EXTRACT, BNOT, BAND, BOR, BXOR,
    ULT, SLT, ULE, SLE, COMP, NEG, ADD, SUB, MUL, UDIV, UREM, SDIV, SREM, SHL, LSHR, ASHR, ZEXT, SEXT
  };
  struct Node {
    Op op;
    uint8_t width;  // result width (1 for Booleans)
    uint8_t in_width;  // operand width where it matters
    uint32_t first = 0, count = 0;  // operands in args_
    uint64_t k = 0;  // constant value, input slot, or low bit of an extract
  };
  struct Definition {
    std::vector<const Term_*> guard_terms;
    const Term_* value_term;
  };

  // Whether t is a constant of the encoder a side constraint defines: -1
  // if not, else the number of an if-then-else constant (0 for others).
  long definable(const Term_* t) const {
    if (t->get_arity() != 0 || input_slot_.count(t) || is_literal(t)) return -1;
    static const std::string prefix = ".fp.i";
    const std::string name = t->get_symbol()->get_name();
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    return std::stol(name.substr(prefix.size()));
  }
  static bool mentions(const Term_* t, const Term_* k) {
    std::vector<const Term_*> todo = {t};
    std::set<const Term_*> seen;
    while (!todo.empty()) {
      const Term_* u = todo.back();
      todo.pop_back();
      if (u == k) return true;
      if (!seen.insert(u).second) continue;
      for (size_t i = 0; i < u->get_arity(); ++i) todo.push_back(u->get_child(i));
    }
    return false;
  }
  bool is_literal(const Term_* t) const {
    uint64_t v = 0;
    return value_of(t, &v);
  }
  unsigned width_of(const Term_* t) const {
    unsigned long w = 1;
    if (!tm_.is_bv_type(TermManager::sort_of(t), &w)) w = 1;
    return static_cast<unsigned>(w);
  }
  const Term_* numeral(const Term_* like, uint64_t v) {
    if (TermManager::sort_of(like) == tm_.bool_type) return v ? tm_.true_term : tm_.false_term;
    return tm_.make_bv_number(QNumber(static_cast<long>(v)), width_of(like));
  }
  bool value_of(const Term_* t, uint64_t* v) const {
    if (t == tm_.true_term) return *v = 1, true;
    if (t == tm_.false_term) return *v = 0, true;
    QNumber q;
    if (!tm_.is_number(t->get_symbol(), &q) || !q.is_long()) return false;
    *v = static_cast<uint64_t>(q.to_long());
    return true;
  }

  uint32_t emit(const Term_* t, Node n, const std::vector<uint32_t>& operands) {
    visiting_.erase(t);
    n.first = static_cast<uint32_t>(args_.size());
    n.count = static_cast<uint32_t>(operands.size());
    args_.insert(args_.end(), operands.begin(), operands.end());
    const uint32_t id = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(n);
    terms_.push_back(t);
    index_[t] = id;
    return id;
  }

  uint32_t compile(const Term_* t) {
    auto it = index_.find(t);
    if (it != index_.end()) return it->second;
    if (!visiting_.insert(t).second) {
      if (error_.empty()) error_ = "cyclic definition through " + t->to_str();
      return 0;
    }
    Node n{};
    n.width = static_cast<uint8_t>(width_of(t));
    if (width_of(t) > 64 && error_.empty()) error_ = "wider than 64 bits: " + t->to_shallow_str();
    uint64_t v = 0;
    if (value_of(t, &v)) {
      n.op = Op::CONST;
      n.k = v;
      return emit(t, n, {});
    }
    if (auto in = input_slot_.find(t); in != input_slot_.end()) {
      n.op = Op::INPUT;
      n.k = in->second;
      return emit(t, n, {});
    }
    if (t->get_arity() == 0) {
      auto d = definitions_.find(t);
      if (d == definitions_.end()) {
        if (error_.empty()) error_ = "undefined constant " + t->to_str();
        n.op = Op::CONST;
        return emit(t, n, {});
      }
      // Operands: per definition its guard count, the guards, its value.
      std::vector<uint32_t> ops;
      for (const Definition& def : d->second) {
        ops.push_back(static_cast<uint32_t>(def.guard_terms.size()));
        for (const Term_* g : def.guard_terms) ops.push_back(compile(g));
        ops.push_back(compile(def.value_term));
      }
      n.op = Op::DEFINED;
      return emit(t, n, ops);
    }
    std::vector<uint32_t> ops;
    for (size_t i = 0; i < t->get_arity(); ++i) ops.push_back(compile(t->get_child(i)));
    n.in_width = static_cast<uint8_t>(width_of(t->get_child(0)));
    const zelk::Symbol* s = t->get_symbol();
    unsigned long a = 0, b = 0, w = 0;
    switch (tm_.get_tag(s)) {
      case SymbolTag::AND: n.op = Op::AND; break;
      case SymbolTag::OR: n.op = Op::OR; break;
      case SymbolTag::NOT: n.op = Op::NOT; break;
      case SymbolTag::IFF:
      case SymbolTag::EQ: n.op = Op::EQ; break;
      case SymbolTag::ITE: n.op = Op::ITE; break;
      case SymbolTag::BV_CONCAT:
        tm_.is_bv_concat(s, &a, &b);
        n.op = Op::CONCAT;
        n.k = b;
        break;
      case SymbolTag::BV_EXTRACT:
        tm_.is_bv_extract(s, &a, &b, &w);
        n.op = Op::EXTRACT;
        n.k = b;
        break;
      case SymbolTag::BV_NOT: n.op = Op::BNOT; break;
      case SymbolTag::BV_AND: n.op = Op::BAND; break;
      case SymbolTag::BV_OR: n.op = Op::BOR; break;
      case SymbolTag::BV_XOR: n.op = Op::BXOR; break;
      case SymbolTag::BV_ULT: n.op = Op::ULT; break;
      case SymbolTag::BV_SLT: n.op = Op::SLT; break;
      case SymbolTag::BV_ULE: n.op = Op::ULE; break;
      case SymbolTag::BV_SLE: n.op = Op::SLE; break;
      case SymbolTag::BV_COMP: n.op = Op::COMP; break;
      case SymbolTag::BV_NEG: n.op = Op::NEG; break;
      case SymbolTag::BV_ADD: n.op = Op::ADD; break;
      case SymbolTag::BV_SUB: n.op = Op::SUB; break;
      case SymbolTag::BV_MUL: n.op = Op::MUL; break;
      case SymbolTag::BV_UDIV: n.op = Op::UDIV; break;
      case SymbolTag::BV_UREM: n.op = Op::UREM; break;
      case SymbolTag::BV_SDIV: n.op = Op::SDIV; break;
      case SymbolTag::BV_SREM: n.op = Op::SREM; break;
      case SymbolTag::BV_LSHL: n.op = Op::SHL; break;
      case SymbolTag::BV_LSHR: n.op = Op::LSHR; break;
      case SymbolTag::BV_ASHR: n.op = Op::ASHR; break;
      case SymbolTag::BV_ZEXT: n.op = Op::ZEXT; break;
      case SymbolTag::BV_SEXT: n.op = Op::SEXT; break;
      default:
        if (error_.empty()) error_ = "no evaluator for " + t->to_shallow_str();
        n.op = Op::CONST;
        break;
    }
    return emit(t, n, ops);
  }

  uint64_t step(const Node& n, const std::vector<uint64_t>& inputs) const {
    const uint32_t* o = args_.data() + n.first;
    const uint64_t m = mask(n.width);
    auto at = [&](uint32_t i) { return values_[o[i]]; };
    auto signed_of = [&](uint64_t v) {
      const unsigned w = n.in_width;
      const uint64_t sign = uint64_t{1} << (w - 1);
      return static_cast<int64_t>((v ^ sign) - sign);  // two's complement of w bits
    };
    switch (n.op) {
      case Op::INPUT: return inputs[n.k] & m;
      case Op::CONST: return n.k;
      case Op::DEFINED: {
        for (uint32_t i = 0; i < n.count;) {
          const uint32_t guards = o[i++];
          bool open = true;
          for (uint32_t g = 0; g < guards; ++g) open = open && at(i + g) == 0;
          i += guards;
          if (open) return at(i);
          ++i;
        }
        return 0;
      }
      case Op::AND: {
        uint64_t r = 1;
        for (uint32_t i = 0; i < n.count; ++i) r &= at(i);
        return r;
      }
      case Op::OR: {
        uint64_t r = 0;
        for (uint32_t i = 0; i < n.count; ++i) r |= at(i);
        return r;
      }
      case Op::NOT: return at(0) ^ 1;
      case Op::EQ: return at(0) == at(1);
      case Op::ITE: return at(0) ? at(1) : at(2);
      case Op::CONCAT: return (at(0) << n.k | at(1)) & m;
      case Op::EXTRACT: return (at(0) >> n.k) & m;
      case Op::BNOT: return ~at(0) & m;
      case Op::BAND: {
        uint64_t r = m;
        for (uint32_t i = 0; i < n.count; ++i) r &= at(i);
        return r;
      }
      case Op::BOR: {
        uint64_t r = 0;
        for (uint32_t i = 0; i < n.count; ++i) r |= at(i);
        return r;
      }
      case Op::BXOR: {
        uint64_t r = 0;
        for (uint32_t i = 0; i < n.count; ++i) r ^= at(i);
        return r;
      }
      case Op::ULT: return at(0) < at(1);
      case Op::ULE: return at(0) <= at(1);
      case Op::SLT: return signed_of(at(0)) < signed_of(at(1));
      case Op::SLE: return signed_of(at(0)) <= signed_of(at(1));
      case Op::COMP: return at(0) == at(1);
      case Op::NEG: return (~at(0) + 1) & m;
      case Op::ADD: {
        uint64_t r = 0;
        for (uint32_t i = 0; i < n.count; ++i) r += at(i);
        return r & m;
      }
      case Op::SUB: return (at(0) - at(1)) & m;
      case Op::MUL: {
        uint64_t r = 1;
        for (uint32_t i = 0; i < n.count; ++i) r *= at(i);
        return r & m;
      }
      case Op::UDIV: return at(1) == 0 ? m : at(0) / at(1);
      case Op::UREM: return at(1) == 0 ? at(0) : at(0) % at(1);
      case Op::SDIV:
      case Op::SREM: {
        // On magnitudes, the sign put back: the quotient's from both
        // operands, the remainder's from the dividend (x / 0 and x % 0 as
        // their unsigned forms give them).
        const uint64_t sign = uint64_t{1} << (n.width - 1);
        const bool ns = (at(0) & sign) != 0, nt = (at(1) & sign) != 0;
        const uint64_t s = ns ? (~at(0) + 1) & m : at(0), t = nt ? (~at(1) + 1) & m : at(1);
        const uint64_t q = n.op == Op::SDIV ? (t == 0 ? m : s / t) : (t == 0 ? s : s % t);
        const bool negative = n.op == Op::SDIV ? ns != nt : ns;
        return negative ? (~q + 1) & m : q;
      }
      case Op::SHL: return at(1) >= n.width ? 0 : (at(0) << at(1)) & m;
      case Op::LSHR: return at(1) >= n.width ? 0 : at(0) >> at(1);
      case Op::ASHR: {
        const int64_t v = signed_of(at(0));
        const uint64_t s = at(1) >= n.width ? n.width - 1 : at(1);
        return static_cast<uint64_t>(v >> s) & m;
      }
      case Op::ZEXT: return at(0);
      case Op::SEXT: return static_cast<uint64_t>(signed_of(at(0))) & m;
    }
    return 0;
  }

  TermManager& tm_;
  std::map<const Term_*, size_t> input_slot_;
  std::map<const Term_*, std::vector<Definition>> definitions_;
  std::map<const Term_*, uint32_t> index_;
  std::set<const Term_*> visiting_;
  std::vector<Node> nodes_;
  std::vector<const Term_*> terms_;
  std::vector<uint32_t> args_;
  std::vector<uint64_t> values_;
  std::vector<uint32_t> side_;
  uint32_t result_ = 0;
  std::string error_;
};

struct Format {
  unsigned e, m;
  unsigned bits() const { return e + m + 1; }
  bool canonical(uint64_t b) const {
    const uint64_t exp = (b >> m) & mask(e), frac = b & mask(m);
    return !(exp == mask(e) && frac != 0) || b == (mask(e + 1) << m | 1);
  }
  // Every bit pattern with only the canonical NaN (sign set, last bit set)
  // among the NaNs: the encoder's fresh constants admit no other.
  std::vector<uint64_t> values() const {
    std::vector<uint64_t> out;
    for (uint64_t b = 0; b <= mask(bits()); ++b)
      if (canonical(b)) out.push_back(b);
    return out;
  }
};

// What an operator takes: one or two operands of the format, or one
// bit-vector operand (of the format's width).
enum class Shape { UNARY, BINARY, FROM_BV };

struct Operator {
  const char* name;
  Shape shape;
  bool rounded;
  // Builds the operator in tm; rm is null for operators without rounding.
  std::function<const Term_*(TermManager&, Format, const Term_* rm, const Term_* x,
                             const Term_* y)>
      make;
  bool zero_when_open = false;  // the folding leaves +0 against -0 open
};

// The shapes of the term manager's builders, as operators of the table.
using Term = const Term_*;
template <Term (TermManager::*F)(Term, Term, Term)>
Term rounded_pair(TermManager& tm, Format, Term r, Term x, Term y) { return (tm.*F)(r, x, y); }
template <Term (TermManager::*F)(Term, Term)>
Term rounded_one(TermManager& tm, Format, Term r, Term x, Term) { return (tm.*F)(r, x); }
template <Term (TermManager::*F)(Term, Term)>
Term pair(TermManager& tm, Format, Term, Term x, Term y) { return (tm.*F)(x, y); }
template <Term (TermManager::*F)(Term)>
Term one(TermManager& tm, Format, Term, Term x, Term) { return (tm.*F)(x); }

const Operator kOperators[] = {
    {"add", Shape::BINARY, true, rounded_pair<&TermManager::make_fp_add>},
    {"sub", Shape::BINARY, true, rounded_pair<&TermManager::make_fp_sub>},
    {"mul", Shape::BINARY, true, rounded_pair<&TermManager::make_fp_mul>},
    {"div", Shape::BINARY, true, rounded_pair<&TermManager::make_fp_div>},
    {"sqrt", Shape::UNARY, true, rounded_one<&TermManager::make_fp_sqrt>},
    {"roundToIntegral", Shape::UNARY, true, rounded_one<&TermManager::make_fp_round_to_int>},
    // Into the other format of the suite, and into a wider and a narrower one.
    {"to_fp other", Shape::UNARY, true,
     [](TermManager& tm, Format f, const Term_* r, const Term_* x, const Term_*) {
       return f.e == 3 ? tm.make_fp_cast(2, 4, r, x) : tm.make_fp_cast(3, 3, r, x);
     }},
    {"to_fp (4,5)", Shape::UNARY, true,
     [](TermManager& tm, Format, const Term_* r, const Term_* x, const Term_*) { return tm.make_fp_cast(4, 5, r, x); }},
    {"to_fp (2,2)", Shape::UNARY, true,
     [](TermManager& tm, Format, const Term_* r, const Term_* x, const Term_*) { return tm.make_fp_cast(2, 2, r, x); }},
    {"to_fp (3,7)", Shape::UNARY, true,
     [](TermManager& tm, Format, const Term_* r, const Term_* x, const Term_*) { return tm.make_fp_cast(3, 7, r, x); }},
    {"to_fp (5,10)", Shape::UNARY, true,
     [](TermManager& tm, Format, const Term_* r, const Term_* x, const Term_*) { return tm.make_fp_cast(5, 10, r, x); }},
    {"to_fp_unsigned", Shape::FROM_BV, true,
     [](TermManager& tm, Format f, const Term_* r, const Term_* b, const Term_*) { return tm.make_fp_from_ubv(f.e, f.m, r, b); }},
    {"to_fp signed", Shape::FROM_BV, true,
     [](TermManager& tm, Format f, const Term_* r, const Term_* b, const Term_*) { return tm.make_fp_from_sbv(f.e, f.m, r, b); }},
    {"to_fp ieee", Shape::FROM_BV, false,
     [](TermManager& tm, Format f, const Term_*, const Term_* b, const Term_*) { return tm.make_fp_from_ieeebv(f.e, f.m, b); }},
    {"fp.eq", Shape::BINARY, false, pair<&TermManager::make_fp_equal>},
    {"fp.lt", Shape::BINARY, false, pair<&TermManager::make_fp_lt>},
    {"fp.leq", Shape::BINARY, false, pair<&TermManager::make_fp_le>},
    {"=", Shape::BINARY, false, pair<&TermManager::make_equal>},
    {"fp.min", Shape::BINARY, false, pair<&TermManager::make_fp_min>, true},
    {"fp.max", Shape::BINARY, false, pair<&TermManager::make_fp_max>, true},
    {"fp.neg", Shape::UNARY, false, one<&TermManager::make_fp_neg>},
    {"fp.abs", Shape::UNARY, false, one<&TermManager::make_fp_abs>},
    {"fp.isNaN", Shape::UNARY, false, one<&TermManager::make_fp_isnan>},
    {"fp.isInfinite", Shape::UNARY, false, one<&TermManager::make_fp_isinf>},
    {"fp.isZero", Shape::UNARY, false, one<&TermManager::make_fp_iszero>},
    {"fp.isSubnormal", Shape::UNARY, false, one<&TermManager::make_fp_issubnormal>},
    {"fp.isNormal", Shape::UNARY, false, one<&TermManager::make_fp_isnormal>},
    {"fp.isNegative", Shape::UNARY, false, one<&TermManager::make_fp_isneg>},
    {"fp.isPositive", Shape::UNARY, false, one<&TermManager::make_fp_ispos>},
};

const char* const kModeNames[] = {"RNE", "RTZ", "RTP", "RTN"};

const Term_* mode(TermManager& tm, int code) {
  switch (code) {
    case 0: return tm.make_fprounding_even();
    case 1: return tm.make_fprounding_zero();
    case 2: return tm.make_fprounding_plus_inf();
    default: return tm.make_fprounding_minus_inf();
  }
}

// Operand patterns (pairs); the second is ignored by one-operand shapes.
using Inputs = std::vector<std::pair<uint64_t, uint64_t>>;

// Every operand (pair) of the format: every bit-vector for a conversion
// from one.
Inputs every_input(const Operator& op, Format f) {
  std::vector<uint64_t> firsts;
  if (op.shape == Shape::FROM_BV) {
    for (uint64_t b = 0; b <= mask(f.bits()); ++b) firsts.push_back(b);
  } else {
    firsts = f.values();
  }
  const std::vector<uint64_t> seconds = op.shape == Shape::BINARY ? f.values() : std::vector<uint64_t>{0};
  Inputs out;
  for (uint64_t a : firsts)
    for (uint64_t b : seconds) out.emplace_back(a, b);
  return out;
}

// Seeded operand samples of a format too large to pair every value with
// every other: most patterns lie where results leave the normal range (zero
// and the lowest exponents, the highest ones, the infinities and NaN), and
// a quarter of the pairs share the exponent and differ in the last
// significand bits, so that sums and differences cancel to tiny results.
Inputs sampled_inputs(const Operator& op, Format f, size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  const std::vector<uint64_t> all = f.values();
  auto pattern = [&]() -> uint64_t {
    const uint64_t sign = (rng() & 1) << (f.e + f.m);
    const uint64_t frac = rng() & mask(f.m);
    switch (rng() % 6) {
      case 0: return sign | frac;                                    // subnormal or zero
      case 1: return sign | (uint64_t{1 + rng() % 2} << f.m) | frac;  // lowest normals
      case 2: return sign | ((mask(f.e) - 1 - rng() % 2) << f.m) | frac;  // highest normals
      case 3: return rng() % 2 == 0 ? sign : all.back();  // a zero or NaN
      default: return all[rng() % all.size()];
    }
  };
  if (op.shape != Shape::BINARY && f.bits() <= 12) return every_input(op, f);
  Inputs out;
  while (out.size() < n) {
    const uint64_t a = pattern();
    uint64_t b = pattern();
    if (rng() % 4 == 0) b = (a & ~mask(3)) | (rng() & mask(3));
    if (op.shape == Shape::FROM_BV) {
      out.emplace_back(rng() % 3 == 0 ? rng() % 64 : rng() & mask(f.bits()), 0);
    } else if (f.canonical(a) && f.canonical(b)) {
      out.emplace_back(a, op.shape == Shape::BINARY ? b : 0);
    }
  }
  return out;
}

// Checks one operator over one format on the given inputs, in every mode,
// the mode constant and variable. Returns the inputs compared per mode (or,
// without rounding, in slot 0) in counts, left empty when the circuit does
// not compile.
void check_operator(const Operator& op, Format f, const Inputs& inputs, std::vector<size_t>* counts) {
  TermManager src;
  FoldingManager dst, oracle;
  zelk::Configuration cfg;
  zelk::fp::FpBvEncoder enc(&src, &dst.tm, &cfg.theory.fp);
  const zelk::Type* fp_sort = src.get_fp_type(f.e, f.m);
  const Term_* x = op.shape == Shape::FROM_BV ? src.make_named_variable("b", src.get_bv_type(f.bits()))
                                             : src.make_named_variable("x", fp_sort);
  const Term_* y = src.make_named_variable("y", fp_sort);
  const Term_* r = src.make_named_variable("r", src.fprounding_type);

  // Circuits: with a constant mode each (or one without rounding), and one
  // reading the rounding-mode variable.
  struct Compiled {
    std::unique_ptr<Circuit> circuit;
    int code;  // -1: the mode is the variable's
  };
  std::vector<Compiled> circuits;
  std::vector<const Term_*> all_side;
  auto compile = [&](const Term_* rm, int code) {
    const Term_* t = op.make(src, f, rm, x, op.shape == Shape::BINARY ? y : nullptr);
    std::vector<const Term_*> side;
    const Term_* e = enc.get_bv_encoding(t, &side);
    std::vector<const Term_*> inputs = {enc.get_cached(x)};
    if (op.shape == Shape::BINARY) inputs.push_back(enc.get_cached(y));
    if (code < 0) inputs.push_back(enc.get_cached(r));
    // The side constraints of the operand constants came with the first
    // encoding; every circuit checks them all.
    all_side.insert(all_side.end(), side.begin(), side.end());
    circuits.push_back({std::make_unique<Circuit>(dst.tm, e, all_side, inputs), code});
    EXPECT_TRUE(circuits.back().circuit->ok()) << op.name << ": " << circuits.back().circuit->error();
  };
  if (op.rounded) {
    for (int code = 0; code < 4; ++code) compile(mode(src, code), code);
    compile(r, -1);
  } else {
    compile(nullptr, 0);
  }
  for (const Compiled& c : circuits)
    if (!c.circuit->ok()) return;

  std::vector<size_t> compared(4, 0);
  size_t tie_nodes = 0, input_number = 0, open = 0;
  const int modes = op.rounded ? 4 : 1;
  std::vector<uint64_t> in;
  for (const auto& [a, b] : inputs) {
    for (int code = 0; code < modes; ++code, ++input_number) {
      const Term_* operand =
          op.shape == Shape::FROM_BV
              ? oracle.tm.make_bv_number(QNumber(static_cast<long>(a)), f.bits())
              : oracle.tm.make_fp_bits_number(QNumber(static_cast<long>(a)), f.e, f.m);
      const Term_* second = op.shape == Shape::BINARY
                                ? oracle.tm.make_fp_bits_number(QNumber(static_cast<long>(b)), f.e, f.m)
                                : nullptr;
      const Term_* folded = op.make(oracle.tm, f, op.rounded ? mode(oracle.tm, code) : nullptr,
                                    operand, second);
      QNumber want;
      uint64_t expected = 0;
      if (folded == oracle.tm.true_term) {
        expected = 1;
      } else if (folded == oracle.tm.false_term) {
        expected = 0;
      } else if (oracle.tm.is_number(folded->get_symbol(), &want)) {
        expected = static_cast<uint64_t>(want.to_long());
      } else {
        // Left open by the folding: only the minimum and maximum of zeros
        // of both signs, either zero being right.
        ASSERT_TRUE(op.zero_when_open) << op.name << " " << a << " " << b << " does not fold";
        for (const Compiled& c : circuits) {
          in.assign({a, b});
          ASSERT_TRUE(c.circuit->run(in));
          ASSERT_EQ(c.circuit->result() & mask(f.e + f.m), 0u) << op.name << " " << a << " " << b;
        }
        ++open;
        continue;
      }
      ++compared[code];
      for (const Compiled& c : circuits) {
        if (c.code >= 0 && c.code != code) continue;
        in.assign({a});
        if (op.shape == Shape::BINARY) in.push_back(b);
        if (c.code < 0) in.push_back(static_cast<uint64_t>(code));
        ASSERT_TRUE(c.circuit->run(in))
            << op.name << " " << kModeNames[code] << (c.code < 0 ? " variable" : "") << " " << a
            << " " << b << ": a side constraint fails: " << c.circuit->failed_constraint();
        ASSERT_EQ(c.circuit->result(), expected)
            << op.name << " (" << f.e << "," << f.m << ") " << kModeNames[code]
            << (c.code < 0 ? " variable" : "") << " " << a << " " << b;
        if (input_number % 331 == 0) tie_nodes += c.circuit->check_against_folding();
      }
    }
  }
  EXPECT_GT(tie_nodes, 0u) << op.name;
  // Open are only the pairs of zeros of opposite signs.
  size_t zero_pairs = 0;
  const uint64_t sign = uint64_t{1} << (f.e + f.m);
  for (const auto& [a, b] : inputs) zero_pairs += op.shape == Shape::BINARY && (a | sign) == sign && (a ^ b) == sign;
  EXPECT_LE(open, zero_pairs) << op.name;
  for (int code = 0; code < modes; ++code)
    EXPECT_EQ(compared[code] + open, inputs.size()) << op.name;
  *counts = compared;
}

// The bit-blaster's conversion of one value: what the two-manager form
// leaves the conversions to. The operand's bits (and the mode's, when it is
// a variable) are given as constants, so every gate folds.
class BlastedConversion {
 public:
  BlastedConversion(Format f, unsigned w, bool is_signed) : f_(f) {
    wc_.set_fp_encoding(true);
    x_ = tm_.make_named_variable("x", tm_.get_fp_type(f.e, f.m));
    r_ = tm_.make_named_variable("r", tm_.fprounding_type);
    conv_ = is_signed ? tm_.make_fp_to_sbv(w, r_, x_) : tm_.make_fp_to_ubv(w, r_, x_);
  }
  uint64_t eval(int code, uint64_t bits) {
    wc_.push_backtrack_point();
    wc_.set_bits(x_, &sink_, constant_bits(bits, f_.bits()));
    wc_.set_bits(r_, &sink_, constant_bits(static_cast<uint64_t>(code), 2));
    wc_.bit_blast(conv_, &sink_);
    zelk::bv::BvLitList out;
    EXPECT_TRUE(wc_.get_bits(conv_, out));
    wc_.pop_backtrack_point();
    uint64_t r = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_TRUE(out[i].is_const()) << "bit " << i << " does not fold";
      if (out[i] == zelk::bv::l_true) r |= uint64_t{1} << i;
    }
    return r;
  }

 private:
  static zelk::bv::BvLitList constant_bits(uint64_t v, size_t n) {
    zelk::bv::BvLitList r(n);
    for (size_t i = 0; i < n; ++i) r[i] = ((v >> i) & 1) != 0 ? zelk::bv::l_true : zelk::bv::l_false;
    return r;
  }
  Format f_;
  TermManager tm_;
  zelk::Configuration cfg_;
  zelk::bv::WordClausifier wc_{&tm_, &cfg_.theory.bv};
  bvtest::RecordingSink sink_;
  const Term_* x_;
  const Term_* r_;
  const Term_* conv_;
};

}  // namespace pairs
}  // namespace

TEST(FpBvEncoderPairsTest, EveryOperatorOverEveryInputOfSmallFormats) {
  using namespace pairs;
  for (Format f : {Format{3, 3}, Format{2, 4}}) {
    for (const Operator& op : kOperators) {
      std::vector<size_t> compared;
      check_operator(op, f, every_input(op, f), &compared);
      ASSERT_FALSE(compared.empty()) << op.name;
      if (HasFatalFailure()) return;
    }
  }
}

// Formats whose significand is wide beside the exponent, as SMT-LIB's
// (2,3), (3,5), (3,8) and half precision (5,11) are: normalising a tiny
// result moves the exponent far below the format's own range. And formats
// whose exponent is as wide as the significand or wider (SMT-LIB's (3,3),
// (5,5), (4,3), (6,4)), where distances counted from the exponent outgrow
// the significand's width. Every value of the smallest, seeded samples of
// the others.
TEST(FpBvEncoderPairsTest, EveryOperatorOverSampledInputsOfUnevenFormats) {
  using namespace pairs;
  for (Format f : {Format{2, 2}, Format{3, 4}, Format{3, 7}, Format{5, 10}, Format{3, 2},
                   Format{5, 4}, Format{4, 2}, Format{6, 3}}) {
    SCOPED_TRACE(testing::Message() << "(" << f.e << "," << f.m << ")");
    unsigned seed = 79;
    for (const Operator& op : kOperators) {
      const Inputs inputs = f.bits() <= 6 ? every_input(op, f) : sampled_inputs(op, f, 700, ++seed);
      std::vector<size_t> compared;
      check_operator(op, f, inputs, &compared);
      ASSERT_FALSE(compared.empty()) << op.name;
      if (HasFatalFailure()) return;
    }
  }
}

// With one manager the encoder builds the conversions to bit-vectors itself.
// Over every value of small formats (an exponent wider than the significand
// among them), results narrower and wider than the significand, signed and
// unsigned, every mode as a constant and through a variable: the IEEE
// folding's integer wherever it gives one, and on every input, NaN,
// infinities and values out of range included, the bits of the
// bit-blaster's conversion, which the software word of a model matches.
TEST(FpBvEncoderPairsTest, SingleManagerConversionsToBitVectors) {
  using namespace pairs;
  for (Format f : {Format{3, 3}, Format{2, 4}, Format{2, 2}, Format{4, 2}}) {
    for (unsigned w : {2u, 4u, 7u}) {
      for (bool is_signed : {true, false}) {
        SCOPED_TRACE(testing::Message() << "(" << f.e << "," << f.m << ") w=" << w
                                        << (is_signed ? " signed" : " unsigned"));
        FoldingManager one, oracle;
        zelk::Configuration cfg;
        zelk::fp::FpBvEncoder enc(&one.tm, &cfg.theory.fp);
        const Term_* x = one.tm.make_named_variable("x", one.tm.get_fp_type(f.e, f.m));
        const Term_* r = one.tm.make_named_variable("r", one.tm.fprounding_type);
        auto convert = [&](TermManager& tm, const Term_* rm, const Term_* v) {
          return is_signed ? tm.make_fp_to_sbv(w, rm, v) : tm.make_fp_to_ubv(w, rm, v);
        };
        // Circuit 4 reads the mode variable; circuit k has mode k built in.
        std::vector<std::unique_ptr<Circuit>> circuits;
        std::vector<const Term_*> all_side;
        for (int code = 0; code <= 4; ++code) {
          std::vector<const Term_*> side;
          const Term_* e = enc.get_bv_encoding(convert(one.tm, code < 4 ? mode(one.tm, code) : r, x), &side);
          all_side.insert(all_side.end(), side.begin(), side.end());
          std::vector<const Term_*> inputs = {enc.get_cached(x)};
          if (code == 4) inputs.push_back(enc.get_cached(r));
          circuits.push_back(std::make_unique<Circuit>(one.tm, e, all_side, inputs));
          ASSERT_TRUE(circuits.back()->ok()) << circuits.back()->error();
        }
        BlastedConversion blasted(f, w, is_signed);
        size_t folded = 0, tied = 0;
        for (uint64_t a : f.values()) {
          for (int code = 0; code < 4; ++code) {
            const Term_* operand = oracle.tm.make_fp_bits_number(QNumber(static_cast<long>(a)), f.e, f.m);
            const Term_* want_term = convert(oracle.tm, mode(oracle.tm, code), operand);
            QNumber want;
            const bool has_value = oracle.tm.is_number(want_term->get_symbol(), &want);
            folded += has_value;
            const uint64_t bits = blasted.eval(code, a);
            // The same word in software, as a model reads it.
            const Term_* word = zelk::bv::fp_to_bv_circuit_word(
                &oracle.tm, is_signed, f.e, f.m, w, code, QNumber(static_cast<long>(a)));
            QNumber word_value;
            ASSERT_TRUE(word != nullptr && oracle.tm.is_number(word->get_symbol(), &word_value));
            ASSERT_EQ(static_cast<uint64_t>(word_value.to_long()), bits) << kModeNames[code] << " " << a;
            for (int c : {code, 4}) {
              std::vector<uint64_t> in = {a};
              if (c == 4) in.push_back(static_cast<uint64_t>(code));
              ASSERT_TRUE(circuits[c]->run(in))
                  << kModeNames[code] << " " << a << ": " << circuits[c]->failed_constraint();
              const uint64_t got = circuits[c]->result();
              if (has_value) {
                ASSERT_EQ(got, static_cast<uint64_t>(want.to_long()))
                    << kModeNames[code] << (c == 4 ? " variable " : " ") << a;
              }
              ASSERT_EQ(got, bits) << kModeNames[code] << (c == 4 ? " variable " : " ") << a;
              if (a % 7 == 0) tied += circuits[c]->check_against_folding();
            }
          }
        }
        EXPECT_GT(folded, 0u);
        EXPECT_GT(tied, 0u);
      }
    }
  }
}

namespace {
namespace words {

using pairs::Format;
using pairs::mask;

// The pattern an integer rounds to, worked out on integers alone: the
// leading m + 1 bits, rounded by the mode on the bits cut off, and beyond
// the largest exponent the infinity or, where the mode rounds toward zero
// (toward zero itself, toward -oo for positive and +oo for negative
// values), the largest finite value.
uint64_t round_integer(int64_t v, Format f, int code) {
  if (v == 0) return 0;
  const bool negative = v < 0;
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  long exp = 63 - __builtin_clzll(mag);
  const long cut = exp - static_cast<long>(f.m);
  uint64_t sig = mag;
  if (cut > 0) {
    sig = mag >> cut;
    const uint64_t rest = mag & mask(static_cast<unsigned>(cut));
    const uint64_t half = uint64_t{1} << (cut - 1);
    bool up = false;
    if (rest != 0) {
      switch (code) {
        case 0: up = rest > half || (rest == half && (sig & 1) != 0); break;
        case 2: up = !negative; break;
        case 3: up = negative; break;
        default: break;
      }
    }
    if (up && ++sig == uint64_t{1} << (f.m + 1)) {
      sig >>= 1;
      ++exp;
    }
  } else {
    sig <<= -cut;
  }
  const uint64_t sign = negative ? uint64_t{1} << (f.e + f.m) : 0;
  const long bias = (1l << (f.e - 1)) - 1;
  if (exp > bias) {
    const bool to_inf = code == 0 || (code == 2 && !negative) || (code == 3 && negative);
    return sign | ((to_inf ? mask(f.e) : mask(f.e) - 1) << f.m) | (to_inf ? 0 : mask(f.m));
  }
  return sign | static_cast<uint64_t>(exp + bias) << f.m | (sig & mask(f.m));
}

}  // namespace words
}  // namespace

// Every word of widths 1 to 9 converted, signed and unsigned, into the
// SMT-LIB formats (2,3), (3,5), (3,8) and half precision and into formats
// whose exponent is as wide as their significand or wider, in every mode as
// a constant and through a variable, against the rounding worked out on
// integers, and the IEEE folding against it too. A word that needs no
// rounding but lies beyond the largest exponent (6 bits into (3,8): 16 and
// more) overflows to the largest finite value under toward-zero and toward
// the infinity of the other sign, not to the infinity.
TEST(FpBvEncoderPairsTest, WordsOfEveryNarrowWidthIntoSmallFormats) {
  using namespace pairs;
  for (Format f : {Format{2, 2}, Format{3, 4}, Format{3, 7}, Format{5, 10}, Format{3, 2},
                   Format{4, 3}}) {
    for (unsigned w = 1; w <= 9; ++w) {
      for (bool is_signed : {true, false}) {
        SCOPED_TRACE(testing::Message() << "(" << f.e << "," << f.m << ") from " << w << " bits "
                                        << (is_signed ? "signed" : "unsigned"));
        TermManager src;
        FoldingManager dst, oracle;
        zelk::Configuration cfg;
        zelk::fp::FpBvEncoder enc(&src, &dst.tm, &cfg.theory.fp);
        const Term_* b = src.make_named_variable("b", src.get_bv_type(w));
        const Term_* r = src.make_named_variable("r", src.fprounding_type);
        auto convert = [&](TermManager& tm, const Term_* rm, const Term_* v) {
          return is_signed ? tm.make_fp_from_sbv(f.e, f.m, rm, v) : tm.make_fp_from_ubv(f.e, f.m, rm, v);
        };
        // Circuit 4 reads the mode variable; circuit k has mode k built in.
        std::vector<std::unique_ptr<Circuit>> circuits;
        std::vector<const Term_*> all_side;
        for (int code = 0; code <= 4; ++code) {
          std::vector<const Term_*> side;
          const Term_* e = enc.get_bv_encoding(convert(src, code < 4 ? mode(src, code) : r, b), &side);
          all_side.insert(all_side.end(), side.begin(), side.end());
          std::vector<const Term_*> inputs = {enc.get_cached(b)};
          if (code == 4) inputs.push_back(enc.get_cached(r));
          circuits.push_back(std::make_unique<Circuit>(dst.tm, e, all_side, inputs));
          ASSERT_TRUE(circuits.back()->ok()) << circuits.back()->error();
        }
        for (uint64_t v = 0; v <= mask(w); ++v) {
          const bool high = (v >> (w - 1)) != 0;
          const int64_t n = is_signed && high ? static_cast<int64_t>(v) - (int64_t{1} << w)
                                              : static_cast<int64_t>(v);
          for (int code = 0; code < 4; ++code) {
            const uint64_t want = words::round_integer(n, f, code);
            const Term_* folded =
                convert(oracle.tm, mode(oracle.tm, code), oracle.tm.make_bv_number(QNumber(static_cast<long>(v)), w));
            QNumber got_folded;
            ASSERT_TRUE(oracle.tm.is_number(folded->get_symbol(), &got_folded));
            ASSERT_EQ(static_cast<uint64_t>(got_folded.to_long()), want)
                << "folding " << kModeNames[code] << " " << n;
            for (int c : {code, 4}) {
              std::vector<uint64_t> in = {v};
              if (c == 4) in.push_back(static_cast<uint64_t>(code));
              ASSERT_TRUE(circuits[c]->run(in)) << circuits[c]->failed_constraint();
              ASSERT_EQ(circuits[c]->result(), want)
                  << kModeNames[code] << (c == 4 ? " variable " : " ") << n;
            }
          }
        }
      }
    }
  }
}
