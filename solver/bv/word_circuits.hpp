#pragma once
// The frame and the word-level circuits that both bit-blasters share.
//
// A bit-blaster gives every bit-vector or Boolean term a list of bits, least
// significant first, built bottom-up by a walk with its own stack, and keeps
// the lists in a term cache with a trail for retraction. The two bit-blasters
// differ in what a bit is: a bit literal over the clause sink of the call
// (WordClausifier, which emits each gate's clauses at once) or an edge of an
// and-inverter graph (AigWordClausifier, which emits clauses only when an
// atom is converted). Everything else, the walk, the hook table by symbol
// tag, and the adders, multipliers, dividers, shifters and rewirings, is
// written once here over the derived class's gates (CRTP, so a gate is a
// direct call). The derived class supplies:
//
//   Bit ff() / tt() / lnot(a)         constants and negation
//   Bit land(a, b) / lor(a, b) / lxor(a, b) / lite(c, t, e) / liff(a, b)
//   void full_adder(Bit& s, Bit& c, Bit x, Bit y, Bit cin)
//   Bit ule(a, b) / ult(a, b) / equal(a, b)   over bit lists
//   Bit fresh()                        a new unconstrained bit
//   void compare_hook(term, tag)      equality, comp and the four comparisons
//
// A hook reads its operands' lists from the cache (the walk encodes them
// first) and stores exactly one list of its own for the term.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/bvnumber.hpp"
#include "solver/base/configuration.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/bv/bv_literals.hpp"
#include "solver/bv/fpbv_combination.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {
namespace bv {

// The widest word a bit-blaster accepts: a list is sized from a term's width
// before anything else is looked at, so a width that a term may legally
// carry (up to 2^32 - 1) but no memory can hold is refused with the
// solver's error instead of failing inside the allocator.
constexpr uint64_t kMaxBlastWidth = uint64_t{1} << 24;

template <class D, class Bit>
class WordCircuits : public WordClausifierInterface {
 public:
  using List = std::vector<Bit>;

  WordCircuits(const WordCircuits&) = delete;
  WordCircuits& operator=(const WordCircuits&) = delete;

  // The interface operations both bit-blasters do alike.
  void set_logger(Logger* l) override {
    if (owns_logger_) delete logger_;
    logger_ = l;
    owns_logger_ = false;
  }
  void set_termination_test(const TerminationTest* test) override { test_ = test; }
  void set_fp_combination(FpBvCombination* c) override { fp_combination_ = c; }
  void set_fp_encoding(bool on) override { fp_encoding_ = on; }
  bool get_new_fp_terms(std::vector<const Term_*>& out) override {
    if (new_fp_terms_.empty()) return false;
    out.swap(new_fp_terms_);
    new_fp_terms_.clear();
    return true;
  }
  bool is_cached(const Term_* t) const override { return cache_.find(t) != cache_.end(); }
  const List* lookup(const Term_* t) const {
    auto it = cache_.find(t);
    return it == cache_.end() ? nullptr : it->second;
  }
  size_t num_cached() const { return cache_.size(); }

  // Whether the term's value does not follow from its arguments' values.
  bool is_terminal(const Term_* t) const override {
    const Symbol* s = t->get_symbol();
    if (s->get_arity() == 0) return true;
    switch (tm_->get_tag(s)) {
      case SymbolTag::ITE:
      case SymbolTag::ARRAY_READ:
      case SymbolTag::ARRAY_WRITE:
        return true;
      case SymbolTag::UNKNOWN:
        return tm_->is_uninterpreted_function(s);
      default:
        return false;
    }
  }

 protected:
  using Hook = void (WordCircuits::*)(const Term_*);

  WordCircuits(TermManager* tm, Configuration::Theory::Bv* settings, const char* prefix)
      : tm_(tm), settings_(settings), prefix_(prefix), logger_(new Logger()) {
    register_hooks();
  }
  ~WordCircuits() override {
    free_all();
    if (owns_logger_) delete logger_;
  }

  D& self() { return static_cast<D&>(*this); }

  Logger& log(int level) {
    return (*logger_)("BV") << loglevel(level) << prefix_;
  }
  // The level test comes before the section lookup: circuits trace on every
  // gate, so a muted line must cost no more than a comparison.
  bool logging(int level) const {
    return logger_->get_verbosity() >= level && logger_->section_enabled("BV");
  }
  void trace(int level, const char* text) {
    if (logging(level)) log(level) << text << endlog;
  }
  void trace(int level, const char* text, const Term_* t) {
    if (logging(level)) log(level) << text << outshallowterm(tm_, t) << endlog;
  }
  // A one-bit result traced as a one-element list, the way the word forms print theirs.
  auto bit_text(Bit b, List& scratch) const {
    scratch.assign(1, b);
    return D::list_text(scratch);
  }

  // ---- Lists -------------------------------------------------------------
  List* new_list(size_t n) {
    List* l;
    if (free_lists_.empty()) {
      all_lists_.emplace_back(new List());
      l = all_lists_.back().get();
    } else {
      l = free_lists_.back();
      free_lists_.pop_back();
    }
    l->assign(n, Bit{});
    return l;
  }
  List* new_list(const List& src) {
    List* l = new_list(0);
    l->assign(src.begin(), src.end());
    return l;
  }
  void free_list(List* l) {
    l->clear();
    l->shrink_to_fit();
    free_lists_.push_back(l);
  }

  void add_to_cache(const Term_* t, List* l) {
    List*& slot = cache_[t];
    if (slot != nullptr && slot != l) free_list(slot);
    slot = l;
    trail_.push_back(t);
  }
  // Drops a term's cache entry (its list goes back to the pool) and the
  // division-by-zero applications its hook recorded.
  void uncache(const Term_* t) {
    auto it = cache_.find(t);
    if (it == cache_.end()) return;
    free_list(it->second);
    cache_.erase(it);
    while (!div0_apps_.empty() && div0_apps_.back().owner == t) div0_apps_.pop_back();
  }
  void free_all() {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) free_list(it->second);
    cache_.clear();
  }

  const List& bits_of(const Term_* t) const { return *cache_.find(t)->second; }
  const List& arg(const Term_* t, size_t i) const { return bits_of(t->get_child(i)); }

  // ---- Widths --------------------------------------------------------------
  // The width of a term's sort: its bit-vector width, 1 for any other sort.
  // A floating-point sort's width is that of its IEEE layout.
  size_t width_of_sort(const Type* sort) const {
    unsigned long w = 1, e = 0, m = 0;
    if (tm_->is_fp_type(sort, &e, &m)) return checked_width(uint64_t{e} + m + 1, nullptr);
    if (!tm_->is_bv_type(sort, &w)) return 1;
    return checked_width(w, nullptr);
  }
  size_t width_of(const Term_* t) const { return width_of_sort(TermManager::sort_of(t)); }
  static size_t checked_width(uint64_t w, const Term_* t) {
    if (w == 0 || w > kMaxBlastWidth)
      throw Exception("bit-vector too wide to bit-blast (" + std::to_string(w) + " bits)" +
                          (t != nullptr ? ": " + t->to_shallow_str() : std::string()),
                      false);
    return static_cast<size_t>(w);
  }

  // ---- The walk ------------------------------------------------------------
  // A walk may run inside another: a floating-point leaf handed to the
  // combination can come back here with a bit-vector term the other side
  // met. Each walk works above the entries of the walks it interrupted.
  const List& walk(const Term_* root) {
    // A cached root goes on the trail no second time: retracting a later
    // atom would pop back to that copy and drop the entry of an atom the
    // lower levels still hold, leaving its clauses over bits nothing reads.
    if (is_cached(root)) return bits_of(root);
    const size_t base = stack_.size();
    // A walk ended by an exception leaves no entries behind.
    struct Truncate {
      std::vector<const Term_*>& stack;
      size_t size;
      ~Truncate() { stack.resize(size); }
    } truncate{stack_, base};
    stack_.push_back(root);
    trail_.push_back(root);
    const size_t mark = trail_.size();
    while (stack_.size() > base) {
      const Term_* t = stack_.back();
      const bool cached = is_cached(t);
      if (logging(4))
        log(4) << "considering " << outshallowterm(tm_, t) << " s:" << (cached ? 1 : 0) << endlog;
      if (cached) {
        stack_.pop_back();
        continue;
      }
      const Symbol* s = t->get_symbol();
      const int tag = tm_->get_tag(s);
      bool pushed = false;
      if (has_hook(tag)) {
        for (size_t i = 0, n = s->get_arity(); i < n; ++i) {
          const Term_* c = t->get_child(i);
          if (!is_cached(c)) {
            stack_.push_back(c);
            pushed = true;
          }
        }
      }
      if (pushed) continue;
      stack_.pop_back();
      call_hook(t, tag);
    }
    // The root stands on the trail before everything first encoded for it.
    if (trail_.size() > mark) trail_.pop_back();
    return bits_of(root);
  }

  bool has_hook(int tag) const {
    return tag >= 0 && static_cast<size_t>(tag) < hooks_.size() && hooks_[tag] != nullptr;
  }

  // Raises when the caller asked to stop. Every hook polls once; a circuit
  // whose size grows with the square of the width polls once per row too.
  void poll() const {
    if (test_ != nullptr) (*test_)();
  }

  void call_hook(const Term_* t, int tag) {
    poll();
    trace(3, "calling a hook for ", t);
    if (has_hook(tag)) {
      (this->*hooks_[tag])(t);
      return;
    }
    trace(1, "no hook for ", t);
    // Floating-point values have bits only in a bit-blaster that a
    // floating-point solver drives, and then only as leaves (variables,
    // numerals, rounding modes) and under the hooked conversions: any other
    // operator over them is the floating-point encoder's to lower first, so
    // it is refused rather than taken for a leaf. With the combination set,
    // every floating-point-valued term is a leaf whose bits the
    // floating-point side owns.
    // A terminal of another sort (an application of an uninterpreted
    // function, an array read) over floating-point arguments has bits of its
    // own: its arguments reach no circuit here, and the congruence over
    // them is the equality solver's.
    const bool own_bits = is_terminal(t) && !is_fp_sort(TermManager::sort_of(t));
    if (has_fp_part(t) && !own_bits && !fp_encoding_ && fp_combination_ == nullptr)
      // A bit-vector solver without the combination would give the
      // floating-point term bits that nothing ties to the floating-point
      // solver's encoding of it: refused rather than decided wrongly.
      throw Exception(
          "bit-vector atoms over floating-point terms need the floating-point and "
          "bit-vector combination: " +
              t->to_shallow_str(),
          true);
    if (has_fp_part(t) && !own_bits &&
        (!fp_encoding_ || !is_fp_sort(TermManager::sort_of(t)) ||
         (!is_terminal(t) && fp_combination_ == nullptr)))
      self().fail(t);
    QNumber value;
    if (tm_->is_number(t->get_symbol(), &value)) {
      word_constant(t, value);
      return;
    }
    if (generic_variable(t)) return;
    if (logging(1)) {
      const Type* sort = TermManager::sort_of(t);
      unsigned long w;
      log(1) << "Trying to bitblast the unsuported term " << outshallowterm(tm_, t)
             << " type:" << sort << " symbol:" << t->get_symbol()->get_name()
             << " number:" << (tm_->is_number(t->get_symbol(), nullptr) ? 1 : 0)
             << " function:" << (tm_->is_function_type(sort, nullptr, nullptr) ? 1 : 0)
             << " bv:" << (tm_->is_bv_type(sort, &w) ? 1 : 0)
             << " bool:" << (sort == tm_->bool_type ? 1 : 0) << endlog;
    }
    self().fail(t);
  }

  bool is_fp_sort(const Type* sort) const {
    unsigned long e, m;
    return sort == tm_->fprounding_type || tm_->is_fp_type(sort, &e, &m);
  }
  bool has_fp_part(const Term_* t) const {
    if (is_fp_sort(TermManager::sort_of(t))) return true;
    for (size_t i = 0, n = t->get_arity(); i < n; ++i)
      if (is_fp_sort(TermManager::sort_of(t->get_child(i)))) return true;
    return false;
  }

  void word_constant(const Term_* t, const QNumber& value) {
    trace(3, "word_constant ", t);
    const size_t n = width_of(t);
    List* r = new_list(n);
    for (size_t i = 0; i < n; ++i) (*r)[i] = BVNumber::test_bit(value, i) ? self().tt() : self().ff();
    add_to_cache(t, r);
    if (logging(3))
      log(3) << "Constant " << outshallowterm(tm_, t) << ": " << D::list_text(*r) << endlog;
  }

  // Fresh bits for a leaf of a bit-vector or Boolean sort; false for any
  // other sort (floating-point and rounding-mode leaves included: those
  // belong to the floating-point encoding, which this solver refuses).
  bool generic_variable(const Term_* t) {
    trace(3, "generic variable ", t);
    const Type* sort = TermManager::sort_of(t);
    unsigned long w;
    size_t n;
    if (tm_->is_bv_type(sort, &w)) {
      trace(3, "word_variable ", t);
      n = checked_width(w, t);
    } else if (sort == tm_->bool_type) {
      if (D::kDirect) trace(3, "bool variable ", t);
      n = 1;
    } else if (fp_encoding_ && sort == tm_->fprounding_type) {
      fp_rounding_variable(t);
      return true;
    } else if (fp_encoding_ && tm_->is_fp_type(sort, nullptr, nullptr)) {
      fp_variable(t);
      return true;
    } else {
      return false;
    }
    List* r = new_list(n);
    for (size_t i = 0; i < n; ++i) (*r)[i] = self().leaf_bit(t, i);
    add_to_cache(t, r);
    if (D::kDirect && sort == tm_->bool_type && logging(4))
      log(4) << "Variable " << outshallowterm(tm_, t) << ": " << D::list_text(*r) << endlog;
    return true;
  }
  // A leaf's bit; a clausifier whose bits outlive the cache entry gives the
  // same bit every time the leaf is encoded.
  Bit leaf_bit(const Term_*, size_t) { return self().fresh(); }

  // ---- Hook table ------------------------------------------------------------
  void register_hook(int tag, Hook h) {
    if (hooks_.size() <= static_cast<size_t>(tag)) hooks_.resize(tag + 1, nullptr);
    hooks_[tag] = h;
  }

  void register_hooks() {
    using S = SymbolTag;
    using W = WordCircuits;
    static constexpr std::pair<S::tag, Hook> kHooks[] = {
        {S::TRUE, &W::bool_true},         {S::FALSE, &W::bool_false},
        {S::AND, &W::bool_and},           {S::OR, &W::bool_or},
        {S::NOT, &W::bool_not},           {S::IFF, &W::bool_iff},
        {S::EQ, &W::compare},             {S::BV_COMP, &W::compare},
        {S::BV_ULT, &W::compare},         {S::BV_ULE, &W::compare},
        {S::BV_SLT, &W::compare},         {S::BV_SLE, &W::compare},
        {S::BV_CONCAT, &W::word_concat},  {S::BV_EXTRACT, &W::word_sel},
        {S::BV_NOT, &W::word_not},        {S::BV_AND, &W::word_and_hook},
        {S::BV_OR, &W::word_or},          {S::BV_XOR, &W::word_xor},
        {S::BV_NEG, &W::word_neg_hook},   {S::BV_ADD, &W::word_add_hook},
        {S::BV_SUB, &W::word_sub},        {S::BV_MUL, &W::word_mul},
        {S::BV_UDIV, &W::word_div},       {S::BV_SDIV, &W::word_div},
        {S::BV_UREM, &W::word_div},       {S::BV_SREM, &W::word_div},
        {S::BV_LSHL, &W::word_lsl},       {S::BV_LSHR, &W::word_lsr},
        {S::BV_ASHR, &W::word_asr},       {S::BV_ROL, &W::word_rotate},
        {S::BV_ROR, &W::word_rotate},     {S::BV_ZEXT, &W::word_extend},
        {S::BV_SEXT, &W::word_extend},
        {S::FP_TO_SBV, &W::fp_to_sbv},    {S::FP_TO_UBV, &W::fp_to_ubv},
        {S::FP_AS_IEEEBV, &W::fp_as_ieeebv},
    };
    for (const auto& [tag, hook] : kHooks) register_hook(tag, hook);
  }

  // ---- Boolean hooks -----------------------------------------------------------
  void store1(const Term_* t, Bit b) {
    List* r = new_list(1);
    (*r)[0] = b;
    add_to_cache(t, r);
  }
  // The graph-based clausifier's Boolean hooks write no line.
  void bool_true(const Term_* t) {
    if (D::kDirect) trace(3, "bool true ", t);
    store1(t, self().tt());
  }
  void bool_false(const Term_* t) {
    if (D::kDirect) trace(3, "bool false ", t);
    store1(t, self().ff());
  }
  void bool_not(const Term_* t) {
    if (D::kDirect) trace(3, "bool not ", t);
    store1(t, self().lnot(arg(t, 0)[0]));
  }
  void bool_and(const Term_* t) {
    if (D::kDirect) trace(3, "bool and  ", t);
    Bit r = arg(t, 0)[0];
    for (size_t i = 1, n = t->get_arity(); i < n; ++i) r = self().land(r, arg(t, i)[0]);
    store1(t, r);
  }
  void bool_or(const Term_* t) {
    if (D::kDirect) trace(3, "bool or ", t);
    Bit r = arg(t, 0)[0];
    for (size_t i = 1, n = t->get_arity(); i < n; ++i) r = self().lor(r, arg(t, i)[0]);
    store1(t, r);
  }
  void bool_iff(const Term_* t) { store1(t, self().liff(arg(t, 0)[0], arg(t, 1)[0])); }
  void compare(const Term_* t) {
    const int tag = tm_->get_tag(t->get_symbol());
    if (logging(3)) {
      switch (tag) {
        case SymbolTag::BV_ULT:
          trace(3, "word ult ", t);
          break;
        case SymbolTag::BV_ULE:
          trace(3, "word_ule B..", t);
          trace(4, "", t);
          break;
        case SymbolTag::BV_SLT:
          trace(3, "word_slt ", t);
          if (logging(4))
            log(4) << outshallowterm(tm_, t) << " " << D::list_text(arg(t, 0)) << " <s "
                   << D::list_text(arg(t, 1)) << endlog;
          break;
        case SymbolTag::BV_SLE:
          trace(3, "word_sle ", t);
          break;
        default:
          trace(3, "word equal B..", t);
      }
    }
    self().compare_hook(t, tag);
  }

  // ---- Bitwise ------------------------------------------------------------------
  void word_and(List& out, const List& a, const List& b) {
    trace(3, "word_and ");
    for (size_t i = 0; i < a.size(); ++i) out[i] = self().land(a[i], b[i]);
    if (logging(4))
      log(4) << D::list_text(a) << " & " << D::list_text(b) << " = " << D::list_text(out) << endlog;
  }
  // One gate per position, from bit 0 up.
  template <class Gate>
  void bitwise(const Term_* t, Gate gate) {
    const List& a = arg(t, 0);
    const List& b = arg(t, t->get_arity() > 1 ? 1 : 0);
    List* r = new_list(a.size());
    for (size_t i = 0; i < a.size(); ++i) (*r)[i] = gate(a[i], b[i]);
    add_to_cache(t, r);
  }
  void word_not(const Term_* t) {
    trace(3, "word_not ", t);
    bitwise(t, [this](Bit x, Bit) { return self().lnot(x); });
  }
  // The direct clausifier fills its list with the bit-list form; the graph
  // one builds its gates in place.
  void word_and_hook(const Term_* t) {
    trace(3, "word_and B..", t);
    if constexpr (D::kDirect) {
      const List& a = arg(t, 0);
      List* r = new_list(a.size());
      word_and(*r, a, arg(t, 1));
      add_to_cache(t, r);
    } else {
      bitwise(t, [this](Bit x, Bit y) { return self().land(x, y); });
    }
  }
  void word_or(const Term_* t) {
    trace(3, "word_or ", t);
    bitwise(t, [this](Bit x, Bit y) { return self().lor(x, y); });
  }
  void word_xor(const Term_* t) {
    trace(3, "word_xor ", t);
    bitwise(t, [this](Bit x, Bit y) { return self().lxor(x, y); });
  }

  // ---- Adders ----------------------------------------------------------------------
  // a + b modulo 2^n, n the length of a; the last carry is built and dropped.
  List* word_add(const List& a, const List& b) {
    trace(3, "word_add ");
    List* r = new_list(a.size());
    Bit carry = self().ff();
    if (!logging(4)) {
      for (size_t i = 0; i < a.size(); ++i) self().full_adder((*r)[i], carry, a[i], b[i], carry);
      return r;
    }
    for (size_t i = 0; i < a.size(); ++i) {
      if constexpr (D::kDirect)
        log(4) << "i = " << i << " x = " << a[i] << " y = " << b[i] << " cin = " << carry << endlog;
      self().full_adder((*r)[i], carry, a[i], b[i], carry);
      if constexpr (D::kDirect) log(4) << "   sum = " << (*r)[i] << " = " << carry << endlog;
    }
    log(4) << D::list_text(a) << " + " << D::list_text(b) << " = " << D::list_text(*r) << endlog;
    return r;
  }
  // Two's complement: the complement plus one.
  List* word_neg(const List& a) {
    trace(3, "word_neg ");
    List* t = new_list(a.size());
    List* one = new_list(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      (*t)[i] = self().lnot(a[i]);
      (*one)[i] = i == 0 ? self().tt() : self().ff();
    }
    List* r = word_add(*t, *one);
    free_list(t);
    free_list(one);
    return r;
  }
  void word_add_hook(const Term_* t) {
    trace(3, "word_add B..", t);
    add_to_cache(t, word_add(arg(t, 0), arg(t, 1)));
  }
  void word_neg_hook(const Term_* t) {
    trace(3, "word_neg B..", t);
    add_to_cache(t, word_neg(arg(t, 0)));
  }
  void word_sub(const Term_* t) {
    trace(3, "word_sub ", t);
    List* nb = word_neg(arg(t, 1));
    List* r = word_add(arg(t, 0), *nb);
    free_list(nb);
    add_to_cache(t, r);
  }

  // ---- Multiplication -----------------------------------------------------------------
  void word_mul(const Term_* t) {
    trace(3, "word_mul ", t);
    QNumber c;
    if (tm_->is_number(t->get_child(0)->get_symbol(), &c)) {
      word_mul_by_constant(t, c);
    } else {
      word_mul_generic(t);
    }
  }
  // Shift and add over the set bits of the numeral, lowest first. A numeral
  // is read modulo 2^n: bits at n and above do not change the product.
  void word_mul_by_constant(const Term_* t, const QNumber& c) {
    trace(3, "word mul by c ", t);
    const List& x = arg(t, 1);
    const size_t n = arg(t, 0).size();
    List* acc = new_list(n);
    for (size_t i = 0; i < n; ++i) (*acc)[i] = BVNumber::test_bit(c, 0) ? x[i] : self().ff();
    List* s = new_list(n);
    for (size_t d = 1; d < n; ++d) {
      if (!BVNumber::test_bit(c, d)) continue;
      poll();
      for (size_t i = 0; i < n; ++i) (*s)[i] = i < d ? self().ff() : x[i - d];
      List* sum = word_add(*acc, *s);
      free_list(acc);
      acc = sum;
    }
    free_list(s);
    add_to_cache(t, acc);
  }
  // The array multiplier: row j is a * b[j] * 2^j cut to n bits.
  void word_mul_generic(const Term_* t) {
    trace(3, "word mul generic ", t);
    const List& a = arg(t, 0);
    const List& b = arg(t, 1);
    const size_t n = a.size();
    List* r = new_list(n);
    List* p = new_list(n);
    for (size_t i = 0; i < n; ++i) (*r)[i] = self().land(a[i], b[0]);
    for (size_t j = 1; j < n; ++j) {
      poll();
      for (size_t k = 0; k < j; ++k) (*p)[k] = self().ff();
      for (size_t k = j; k < n; ++k) (*p)[k] = self().land(b[j], a[k - j]);
      List* sum = word_add(*r, *p);
      free_list(r);
      r = sum;
    }
    free_list(p);
    add_to_cache(t, r);
  }

  // ---- Division and remainder -----------------------------------------------------------
  // The restoring divider, most significant step first. The partial
  // remainder before a shift is below 2^(w-1), so w bits suffice.
  void word_udiv_simple(const List& n, const List& d, List& q, List& r) {
    trace(3, "word_udiv ");
    const bool traced = logging(4);
    if (traced) log(4) << D::list_text(n) << " /u " << D::list_text(d) << endlog;
    const size_t w = n.size();
    for (size_t k = 0; k < w; ++k) r[k] = self().ff();
    List* m = new_list(w);
    for (size_t i = w; i-- > 0;) {
      poll();
      if (traced) {
        log(4) << "stage = " << i << endlog;
        log(4) << "   quotient (before) = " << D::list_text(q) << endlog;
        log(4) << "   remainder (before) = " << D::list_text(r) << endlog;
      }
      for (size_t k = w - 1; k > 0; --k) r[k] = r[k - 1];
      r[0] = n[i];
      if (traced) log(4) << "      remainder (1) = " << D::list_text(r) << endlog;
      const Bit t = self().ule(d, r);
      q[i] = t;
      if (traced) {
        List one;
        log(4) << "      " << D::list_text(r) << " >= " << D::list_text(d) << " = "
               << bit_text(t, one) << endlog;
        log(4) << "      quotient (2) = " << D::list_text(q) << endlog;
      }
      for (size_t k = 0; k < w; ++k) (*m)[k] = t;
      word_and(*m, d, *m);
      List* nm = word_neg(*m);
      if (traced) log(4) << "      neg_div = " << D::list_text(*nm) << endlog;
      List* nr = word_add(r, *nm);
      r.swap(*nr);
      free_list(nm);
      free_list(nr);
      if (traced) {
        log(4) << "   quotient (after) = " << D::list_text(q) << endlog;
        log(4) << "   remainder (after) = " << D::list_text(r) << endlog;
      }
    }
    if (traced) {
      log(4) << "   quotient (after) = " << D::list_text(q) << endlog;
      log(4) << "   remainder (after) = " << D::list_text(r) << endlog;
    }
    free_list(m);
  }
  // Magnitudes divided, then the quotient negated when the signs differ and
  // the remainder given the dividend's sign.
  void word_sdiv_simple(const List& n, const List& d, List& q, List& r) {
    trace(3, "word_sdiv simple ");
    const size_t w = n.size();
    const Bit sa = n[w - 1];
    const Bit sb = d[w - 1];
    List* nn = word_neg(n);
    List* nd = word_neg(d);
    List* an = new_list(w);
    List* ad = new_list(w);
    for (size_t i = 0; i < w; ++i) {
      (*an)[i] = self().lite(sa, (*nn)[i], n[i]);
      (*ad)[i] = self().lite(sb, (*nd)[i], d[i]);
    }
    word_udiv_simple(*an, *ad, q, r);
    List* nr = word_neg(r);
    for (size_t i = 0; i < w; ++i) r[i] = self().lite(sa, (*nr)[i], r[i]);
    List* nq = word_neg(q);
    const Bit s = self().lxor(sa, sb);
    for (size_t i = 0; i < w; ++i) q[i] = self().lite(s, (*nq)[i], q[i]);
    for (List* l : {nn, nd, an, ad, nr, nq}) free_list(l);
    if (logging(4)) {
      log(4) << "Final signed quotient = " << D::list_text(q) << endlog;
      log(4) << "Final signed remainder = " << D::list_text(r) << endlog;
    }
  }

  // Under the unspecified semantics a result by zero is uf(dividend), one
  // uninterpreted function per operator and width. Its bits are fresh for the
  // first dividend; a later application takes the bits of the first earlier
  // one whose dividend equals its own, so equal dividends give equal results
  // (fresh bits per term would let bvudiv(a, 0) and bvudiv(b, 0) differ with
  // a = b).
  void word_div_complete_semantics(const Term_* t, int tag, const List& n, const List& d,
                                   List& out) {
    if (settings_ == nullptr || settings_->div_by_zero_mode != 1) return;
    const size_t w = d.size();
    List* zero = new_list(w);
    for (size_t i = 0; i < w; ++i) (*zero)[i] = self().ff();
    const Bit z = self().equal(d, *zero);
    free_list(zero);
    List* u = new_list(w);
    for (size_t i = 0; i < w; ++i) (*u)[i] = self().fresh();
    for (size_t j = div0_apps_.size(); j-- > 0;) {
      const Div0App& app = div0_apps_[j];
      if (app.tag != tag || app.dividend.size() != w) continue;
      const Bit same = self().equal(n, app.dividend);
      for (size_t i = 0; i < w; ++i) (*u)[i] = self().lite(same, app.result[i], (*u)[i]);
    }
    div0_apps_.push_back(Div0App{t, tag, n, *u});
    for (size_t i = 0; i < w; ++i) out[i] = self().lite(z, (*u)[i], out[i]);
    free_list(u);
  }

  void word_div(const Term_* t) {
    const int tag = tm_->get_tag(t->get_symbol());
    const List& n = arg(t, 0);
    const List& d = arg(t, 1);
    List* q = new_list(n.size());
    List* r = new_list(n.size());
    trace(3,
          tag == SymbolTag::BV_UDIV   ? "word_udiv "
          : tag == SymbolTag::BV_UREM ? "word_urem "
          : tag == SymbolTag::BV_SDIV ? "word_sdiv B.."
                                      : "word_srem B..",
          t);
    if (tag == SymbolTag::BV_UDIV || tag == SymbolTag::BV_UREM) {
      word_udiv_simple(n, d, *q, *r);
      if (tag == SymbolTag::BV_UDIV && logging(4)) {
        log(4) << "Final unsigned quotient = " << D::list_text(*q) << endlog;
        log(4) << "Final unsigned remainder = " << D::list_text(*r) << endlog;
      }
    } else {
      if (tag == SymbolTag::BV_SDIV && logging(4)) {
        const Term_* a = t->get_child(0);
        const Term_* b = t->get_child(1);
        log(4) << outshallowterm(tm_, a) << endlog;
        log(4) << outshallowterm(tm_, b) << endlog;
        log(4) << "width: " << n.size() << " dividend: " << outshallowterm(tm_, a) << "("
               << n.size() << ")-" << "divisor:" << outshallowterm(tm_, b) << "(" << d.size()
               << ")" << endlog;
      }
      word_sdiv_simple(n, d, *q, *r);
    }
    const bool quotient = tag == SymbolTag::BV_UDIV || tag == SymbolTag::BV_SDIV;
    List* keep = quotient ? q : r;
    word_div_complete_semantics(t, tag, n, d, *keep);
    free_list(quotient ? r : q);
    add_to_cache(t, keep);
  }

  // ---- Shifts ---------------------------------------------------------------------------
  // The barrel shifter: layer i shifts by 2^i while that is below n, and once
  // it reaches n the layer selects all fill.
  List* word_sr(const List& a, const List& s, bool arithmetic) {
    const size_t n = a.size();
    const Bit fill = arithmetic ? a[n - 1] : self().ff();
    List* r = new_list(a);
    bool beyond = false;
    for (size_t i = 0; i < s.size(); ++i) {
      poll();
      if (!beyond && (i >= 63 || (uint64_t{1} << i) >= n)) beyond = true;
      if (!beyond) {
        const size_t d = size_t{1} << i;
        for (size_t j = 0; j < n; ++j)
          (*r)[j] = self().lite(s[i], j + d < n ? (*r)[j + d] : fill, (*r)[j]);
      } else {
        for (size_t k = 0; k < n; ++k) (*r)[k] = self().lite(s[i], fill, (*r)[k]);
      }
    }
    return r;
  }
  List* word_sl(const List& a, const List& s) {
    const size_t n = a.size();
    List* r = new_list(a);
    bool beyond = false;
    for (size_t i = 0; i < s.size(); ++i) {
      poll();
      if (!beyond && (i >= 63 || (uint64_t{1} << i) >= n)) beyond = true;
      if (!beyond) {
        const size_t d = size_t{1} << i;
        for (size_t j = n; j-- > 0;)
          (*r)[j] = self().lite(s[i], j >= d ? (*r)[j - d] : self().ff(), (*r)[j]);
      } else {
        for (size_t k = n; k-- > 0;) (*r)[k] = self().lite(s[i], self().ff(), (*r)[k]);
      }
    }
    return r;
  }
  // A numeral amount, compared exactly with the width: -1 when it reaches
  // the width, else the amount.
  bool numeral_amount(const Term_* t, size_t n, size_t* k) {
    QNumber v;
    if (!tm_->is_number(t->get_symbol(), &v)) return false;
    *k = (QNumber(static_cast<long>(n)) < v || v == QNumber(static_cast<long>(n)))
             ? n
             : static_cast<size_t>(v.to_long());
    return true;
  }
  List* word_sr(const Term_* t, bool arithmetic) {
    trace(3, "word_sr ", t);
    const List& a = arg(t, 0);
    const size_t n = a.size();
    const Bit fill = arithmetic ? a[n - 1] : self().ff();
    size_t k;
    if (!numeral_amount(t->get_child(1), n, &k)) return word_sr(a, arg(t, 1), arithmetic);
    List* r = new_list(n);
    for (size_t i = 0; i < n; ++i) (*r)[i] = i + k < n ? a[i + k] : fill;
    return r;
  }
  void word_lsr(const Term_* t) {
    trace(3, "word_lsr..", t);
    add_to_cache(t, word_sr(t, false));
  }
  void word_asr(const Term_* t) {
    trace(3, "word_asr ", t);
    add_to_cache(t, word_sr(t, true));
  }
  void word_lsl(const Term_* t) {
    trace(3, "word_lsl", t);
    const List& a = arg(t, 0);
    const size_t n = a.size();
    size_t k;
    if (!numeral_amount(t->get_child(1), n, &k)) {
      add_to_cache(t, word_sl(a, arg(t, 1)));
      return;
    }
    List* r = new_list(n);
    for (size_t i = 0; i < n; ++i) (*r)[i] = i >= k ? a[i - k] : self().ff();
    add_to_cache(t, r);
  }

  // ---- Rewiring -------------------------------------------------------------------------
  // The amount is taken modulo the width first, so no index leaves the word.
  void word_rotate(const Term_* t) {
    const List& a = arg(t, 0);
    const size_t n = a.size();
    unsigned long k = 0, w = 0;
    const Symbol* s = t->get_symbol();
    const bool left = tm_->is_bv_rotate_left(s, &k, &w);
    if (!left) tm_->is_bv_rotate_right(s, &k, &w);
    trace(3, left ? "word_rol..:" : "word_ror ", t);
    k %= n;
    List* r = new_list(n);
    for (size_t i = 0; i < n; ++i) (*r)[i] = left ? a[(i + n - k) % n] : a[(i + k) % n];
    add_to_cache(t, r);
  }
  void word_sel(const Term_* t) {
    trace(3, "word_sel ", t);
    unsigned long hi = 0, lo = 0, w = 0;
    tm_->is_bv_extract(t->get_symbol(), &hi, &lo, &w);
    const List& a = arg(t, 0);
    if (lo > hi || hi >= a.size())
      throw Exception("extraction bounds outside the word: " + t->to_shallow_str(), false);
    List* r = new_list(hi - lo + 1);
    for (size_t i = lo; i <= hi; ++i) (*r)[i - lo] = a[i];
    add_to_cache(t, r);
  }
  void word_concat(const Term_* t) {
    trace(3, "word_concat ", t);
    const List& x = arg(t, 0);
    const List& y = arg(t, 1);
    List* r = new_list(0);
    r->reserve(checked_width(uint64_t{x.size()} + y.size(), t));
    r->insert(r->end(), y.begin(), y.end());
    r->insert(r->end(), x.begin(), x.end());
    add_to_cache(t, r);
  }
  void word_extend(const Term_* t) {
    const List& a = arg(t, 0);
    const size_t m = width_of(t);
    const bool sign = tm_->get_tag(t->get_symbol()) == SymbolTag::BV_SEXT;
    trace(3, sign ? "word_sext " : "word_zext ", t);
    List* r = new_list(a);
    r->resize(m, sign ? a.back() : self().ff());
    add_to_cache(t, r);
  }


  // ---- Floating-point leaves and conversions ----------------------------------------------
  // A value of format (e, m) is its IEEE layout: significand field in bits
  // 0 .. m-1, biased exponent in m .. m+e-1, sign at m+e. A rounding mode is
  // two bits holding its code (0 nearest-even, 1 toward zero, 2 toward
  // positive, 3 toward negative); all four values are modes, so its bits
  // carry no clause.
  void fp_variable(const Term_* t) {
    trace(3, "fp_variable ", t);
    List* r = new_list(width_of(t));
    if (fp_combination_ != nullptr) {
      // The bits are shared with the other theory's side: the combination
      // owns them, and the term is not reported as a fresh one.
      fp_combination_->tell_term(t);
      BvLitList bits;
      fp_combination_->get_bits(t, bits);
      self().bind_shared_bits(*r, bits);
    } else {
      for (size_t i = 0; i < r->size(); ++i) (*r)[i] = self().fresh();
      new_fp_terms_.push_back(t);
    }
    add_to_cache(t, r);
  }

  int rounding_code(const Term_* t) const { return tm_->fprounding_code(t->get_symbol()); }
  List fp_rounding(int mode) {
    return List{(mode & 1) != 0 ? self().tt() : self().ff(),
                (mode & 2) != 0 ? self().tt() : self().ff()};
  }
  void fp_rounding_variable(const Term_* t) {
    trace(3, "fp_rounding_variable ", t);
    const int code = rounding_code(t);
    List* r;
    if (code >= 0) {
      r = new_list(fp_rounding(code));
    } else if (fp_combination_ != nullptr) {
      // A rounding mode both sides read has one pair of bits, the
      // floating-point side's.
      fp_combination_->tell_term(t);
      BvLitList bits;
      fp_combination_->get_bits(t, bits);
      r = new_list(2);
      self().bind_shared_bits(*r, bits);
    } else {
      r = new_list(2);
      (*r)[0] = self().fresh();
      (*r)[1] = self().fresh();
      if (D::kReportsRoundingVariables) new_fp_terms_.push_back(t);
    }
    add_to_cache(t, r);
  }

  void fp_as_ieeebv(const Term_* t) {
    if (!fp_encoding_) self().fail(t);
    add_to_cache(t, new_list(arg(t, 0)));
  }
  void fp_to_sbv(const Term_* t) {
    if (!fp_encoding_) self().fail(t);
    add_to_cache(t, fp_to_bv(t, width_of(t)));
  }
  // One more bit than asked, then the top one dropped: the unsigned result
  // is the signed one of a word wide enough to hold it.
  void fp_to_ubv(const Term_* t) {
    if (!fp_encoding_) self().fail(t);
    List* r = fp_to_bv(t, width_of(t) + 1);
    r->pop_back();
    add_to_cache(t, r);
  }

  // Rounds the floating-point operand to an integer under the rounding-mode
  // operand and returns its two's complement in W bits. NaN, the infinities
  // and values out of range get no rule of their own: what they give is the
  // low W bits of the arithmetic below.
  //
  // The value is M * 2^(ue - m), M the significand with its hidden bit. A
  // zero exponent field reads as 1 with a clear hidden bit, so zeros are
  // exact and subnormals keep their true value. The unbiased exponent and
  // the shift amount are computed two bits wider than the exponent needs,
  // so they never wrap: a tiny value still shifts everything out and rounds
  // to 0 or, under a directed mode, to one unit away from zero.
  List* fp_to_bv(const Term_* t, size_t W) {
    const List& rm = arg(t, 0);
    const List& x = arg(t, 1);
    unsigned long e = 0, m = 0;
    tm_->is_fp_type(TermManager::sort_of(t->get_child(1)), &e, &m);
    const Bit sgn = x[m + e];
    // We: at least e bits and room for the number m; Wa adds the two guard
    // bits that keep ue and m - ue from wrapping.
    size_t we = e;
    while (we < 63 && (uint64_t{1} << we) <= m) ++we;
    const size_t wa = we + 2;
    const size_t N = std::max<size_t>(m + 1, W);
    const size_t K = std::max(wa, N);
    auto constant = [&](size_t n, uint64_t v) {
      List* c = new_list(n);
      for (size_t i = 0; i < n; ++i)
        (*c)[i] = (i < 64 && ((v >> i) & 1) != 0) ? self().tt() : self().ff();
      return c;
    };
    List* zeros = constant(e, 0);
    const Bit ez = self().equal(List(x.begin() + m, x.begin() + m + e), *zeros);
    free_list(zeros);
    // ue = max(E, 1) - bias.
    List* ex = constant(wa, 0);
    for (size_t i = 0; i < e; ++i) (*ex)[i] = x[m + i];
    (*ex)[0] = self().lor((*ex)[0], ez);
    // bias = 2^(e-1) - 1: the low e - 1 bits, for any exponent width.
    List* bias = constant(wa, 0);
    for (size_t i = 0; i + 1 < e; ++i) (*bias)[i] = self().tt();
    List* nbias = word_neg(*bias);
    List* ue = word_add(*ex, *nbias);
    // s = m - ue, sign-extended to K bits.
    List* nue = word_neg(*ue);
    List* mc = constant(wa, m);
    List* s = word_add(*mc, *nue);
    s->resize(K, s->back());
    List* M = new_list(N);
    for (size_t i = 0; i < N; ++i)
      (*M)[i] = i < m ? x[i] : i == m ? self().lnot(ez) : self().ff();
    const Bit neg = s->back();
    List* R = word_sr(*M, *s, false);
    List* ns = word_neg(*s);
    List* L = word_sl(*M, *ns);
    List* RB = word_sl(*R, *s);
    const Bit exact = self().equal(*M, *RB);
    const Bit inexact = self().land(self().lnot(neg), self().lnot(exact));
    const Bit tp = self().land(inexact, self().lnot(sgn));
    const Bit tn = self().land(inexact, sgn);
    const int code = rounding_code(t->get_child(0));
    Bit up;
    if (code == 1) {
      up = self().ff();
    } else if (code == 2) {
      up = tp;
    } else if (code == 3) {
      up = tn;
    } else {
      // Nearest-even: compare the dropped part X = frac * 2^s with the
      // distance 2^s - X to the next integer; a tie rounds an odd R up.
      List* H = constant(N + 1, 1);
      List* s1 = new_list(*s);
      s1->push_back(self().ff());
      List* P = word_sl(*H, *s1);
      List* X = new_list(N + 1);
      for (size_t j = 0; j < N; ++j) (*X)[j] = self().lxor((*M)[j], (*RB)[j]);
      (*X)[N] = self().ff();
      List* nX = word_neg(*X);
      List* Dd = word_add(*P, *nX);
      const Bit gt = self().lnot(self().ule(*X, *Dd));
      const Bit eq = self().equal(*Dd, *X);
      const Bit ne = self().land(inexact, self().lite(eq, (*R)[0], gt));
      for (List* l : {H, s1, P, X, nX, Dd}) free_list(l);
      if (code == 0) {
        up = ne;
      } else {
        // A rounding-mode variable: select by its code, innermost first.
        auto is = [&](int k) { return self().equal(rm, fp_rounding(k)); };
        up = self().lite(is(3), tn, self().ff());
        up = self().lite(is(2), tp, up);
        up = self().lite(is(1), self().ff(), up);
        up = self().lite(is(0), ne, up);
      }
    }
    for (size_t i = 0; i < N; ++i) (*R)[i] = self().lite(neg, (*L)[i], (*R)[i]);
    List* one = constant(N, 1);
    List* R1 = word_add(*R, *one);
    for (size_t i = 0; i < N; ++i) (*R)[i] = self().lite(up, (*R1)[i], (*R)[i]);
    R->resize(W);
    List* NR = word_neg(*R);
    for (size_t i = 0; i < W; ++i) (*R)[i] = self().lite(sgn, (*NR)[i], (*R)[i]);
    for (List* l : {ex, bias, nbias, ue, nue, mc, s, M, ns, L, RB, one, R1, NR}) free_list(l);
    return R;
  }

  struct Div0App {
    const Term_* owner;
    int tag;
    List dividend;
    List result;
  };

  TermManager* tm_;
  Configuration::Theory::Bv* settings_;
  const char* prefix_;
  Logger* logger_;
  bool owns_logger_ = true;
  const TerminationTest* test_ = nullptr;
  hsh::HashMap<const Term_*, List*> cache_;
  std::vector<const Term_*> trail_;
  std::vector<Hook> hooks_;
  std::vector<const Term_*> stack_;
  std::vector<std::unique_ptr<List>> all_lists_;
  std::vector<List*> free_lists_;
  std::vector<Div0App> div0_apps_;
  FpBvCombination* fp_combination_ = nullptr;
  std::vector<const Term_*> new_fp_terms_;
  bool fp_encoding_ = false;
};

}  // namespace bv
}  // namespace zelk
