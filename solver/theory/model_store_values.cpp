// Values in the model store: representatives, evaluation, abstract and
// concrete values for classes without one, free constants, value queries and
// the model iterator.
#include <algorithm>
#include <string>

#include "solver/base/logger.hpp"
#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/qnumber_gmp.hpp"
#include "solver/bv/bv_model_values.hpp"
#include "solver/na/nta_solver.hpp"
#include "solver/preprocessing/operator_encoders.hpp"
#include "solver/base/sort.hpp"
#include "solver/simplification/term_simplifications.hpp"
#include "solver/simplification/term_normalizer.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/theory/model_store_internal.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

namespace {

bool ms_is_abstract_name(const Symbol* s) { return s->get_name()[0] == '@'; }

// Whether `default_value` has a value of the sort: truth values, numbers and
// rounding modes. Arrays and declared sorts get theirs through the model's
// equality classes (`set_abstract_model_value`).
bool ms_has_default_value(TermManager& tm, const Type* sort) {
  return sort == tm.bool_type || sort == tm.fprounding_type || sort == tm.int_type ||
         sort == tm.real_type || tm.is_bv_type(sort, nullptr) ||
         tm.is_fp_type(sort, nullptr, nullptr);
}

// Interpreted for the representative order: numerals and built-in
// operators, but neither if-then-else nor array reads and writes.
bool ms_is_interpreted(const TermManager& tm, const Symbol* s) {
  if (tm.is_number(s, nullptr)) return true;
  const SymbolTag::tag tag = tm.get_tag(s);
  return tag >= SymbolTag::TRUE && tag <= SymbolTag::ASIN && tag != SymbolTag::ITE &&
         tag != SymbolTag::ARRAY_READ && tag != SymbolTag::ARRAY_WRITE;
}

// The symbol of abstract value number `counter` of `sort`; the counter moves
// past names taken by symbols of other sorts.
const Symbol* ms_get_abstract(TermManager* tm, const Type* sort, int& counter) {
  for (;;) {
    std::string name = "@";
    name += std::to_string(counter);
    name += '.';
    name += sort->to_str();
    const Symbol* s = tm->signature->get_symbol(name.c_str());
    if (s == nullptr || s->get_output_type() == sort) return tm->make_symbol(name, sort);
    ++counter;
  }
}

// Whether two array values are the same array: 1 yes, 0 no, -1 undecided.
// A value is a write chain over a constant array; the outermost write at an
// index wins. Atomic values (numerals, abstract values, truth values) are
// the same exactly when they are the same term; floating-point elements
// (several NaN bit patterns) and array indices are left undecided.
int ms_array_values_equal(const TermManager& tm, const Term_* a, const Term_* b) {
  if (a == b) return 1;
  const Type* index = nullptr;
  const Type* element = nullptr;
  if (!tm.is_array_type(TermManager::sort_of(a), &index, &element)) return -1;
  if (tm.is_array_type(index, nullptr, nullptr) || tm.is_fp_type(element, nullptr, nullptr)) {
    return -1;
  }
  const bool nested = tm.is_array_type(element, nullptr, nullptr);
  auto same = [&tm, nested](const Term_* x, const Term_* y) {
    if (x == y) return 1;
    return nested ? ms_array_values_equal(tm, x, y) : 0;
  };
  hsh::HashMap<const Term_*, const Term_*> at_a;
  hsh::HashMap<const Term_*, const Term_*> at_b;
  std::vector<const Term_*> keys;
  auto entries = [&tm, &keys](const Term_* c, hsh::HashMap<const Term_*, const Term_*>& at) {
    while (tm.get_tag(c->get_symbol()) == SymbolTag::ARRAY_WRITE) {
      if (at.find(c->get_child(1)) == at.end()) {
        at[c->get_child(1)] = c->get_child(2);
        keys.push_back(c->get_child(1));
      }
      c = c->get_child(0);
    }
    return tm.get_tag(c->get_symbol()) == SymbolTag::ARRAY_CONST ? c->get_child(0) : nullptr;
  };
  const Term_* base_a = entries(a, at_a);
  const Term_* base_b = entries(b, at_b);
  if (base_a == nullptr || base_b == nullptr) return -1;
  int result = 1;
  hsh::HashSet<const Term_*> seen;
  for (const Term_* k : keys) {
    if (!seen.insert(k).second) continue;
    auto ia = at_a.find(k);
    auto ib = at_b.find(k);
    const int r = same(ia != at_a.end() ? ia->second : base_a,
                       ib != at_b.end() ? ib->second : base_b);
    if (r == 0) return 0;
    if (r < 0) result = -1;
  }
  // Indices no write names hold the bases, unless the writes name every
  // index of a finite sort.
  QNumber size;
  if (tm.is_finite_domain_type(index, &size) && !(QNumber(static_cast<long>(seen.size())) < size)) {
    return result;
  }
  const int r = same(base_a, base_b);
  return r == 0 ? 0 : (r < 0 ? -1 : result);
}

// The k-th root of the number `base` (not negative when k is even); a
// refusal when it is irrational. p/q in lowest terms has
// a rational k-th root exactly when p and q are k-th powers.
const Term_* ms_root(TermManager& tm, const QNumber& base, long k) {
  mpz_t num;
  mpz_t den;
  mpz_init(num);
  mpz_init(den);
  qnumber_get_mpz(base, num, den);
  const bool exact = mpz_root(num, num, static_cast<unsigned long>(k)) != 0 &&
                     mpz_root(den, den, static_cast<unsigned long>(k)) != 0;
  QNumber root;
  if (exact) qnumber_set_mpz(root, num, den);
  mpz_clear(num);
  mpz_clear(den);
  if (!exact) throw ModelStore::error(ModelStore::kIrrationalRootRefusal);
  return tm.make_number(root);
}

// Installs the store's standard simplifier with simplification on for one
// value query; restored on every way out.
class MsSimplifierScope {
 public:
  MsSimplifierScope(TermManager* tm, TermSimplifier* s)
      : tm_(tm), saved_(tm->simplifier), saved_on_(tm->simplification_enabled) {
    tm_->simplifier = s;
    tm_->simplification_enabled = true;
  }
  ~MsSimplifierScope() {
    tm_->simplifier = saved_;
    tm_->simplification_enabled = saved_on_;
  }
  MsSimplifierScope(const MsSimplifierScope&) = delete;
  MsSimplifierScope& operator=(const MsSimplifierScope&) = delete;

 private:
  TermManager* tm_;
  TermSimplifier* saved_;
  bool saved_on_;
};

}  // namespace

// ---- Representatives --------------------------------------------------------------

void ModelStore::ModelRootSelector::operator()(euf::EqNode*& first, euf::EqNode*& second) {
  if (second->get_id() < first->get_id()) std::swap(first, second);
  if (!first->is_term()) {
    if (second->class_size() > first->class_size()) std::swap(first, second);
    return;
  }
  if (!second->is_term()) return;
  if (is_smaller(second->get_term(), first->get_term())) std::swap(first, second);
}

const Term_* ModelStore::ModelRootSelector::step(const Term_* a) const {
  const Term_* r = euf->find_node(a) != nullptr ? euf->get_representative(a) : nullptr;
  return r != nullptr ? r : a;
}

int ModelStore::ModelRootSelector::indexed_occurs(const Term_* x, const Term_* y) const {
  if (!indexed) return -1;
  auto ix = index.times.find(x);
  auto iy = index.times.find(y);
  if (ix == index.times.end() || iy == index.times.end()) return -1;
  const OccursIndex::Times& tx = ix->second;
  const OccursIndex::Times& ty = iy->second;
  if (index.acyclic && tx.finished > ty.finished) return 0;
  // y a tree ancestor of x, inside the decreasing run that ends at x.
  if (ty.discovered <= tx.discovered && tx.finished <= ty.finished && tx.run_top <= ty.discovered) {
    return 1;
  }
  return -1;
}

bool ModelStore::ModelRootSelector::occurs(const Term_* x, const Term_* y, int& memo) {
  if (memo != -1) return memo == 1;
  const TermManager& tm = *term_manager;
  bool found = false;
  if (x == tm.true_term || x == tm.false_term) {
    found = x == y;
  } else if (const int known = x->get_id() <= y->get_id() ? indexed_occurs(x, y) : -1;
             known >= 0) {
    found = known == 1;
  } else if (x->get_id() <= y->get_id()) {
    // A long walk grows the set: the short ones after it start small again
    // rather than clear its buckets each time.
    if (visited.bucket_count() > 4 * visited.size() + 1024) {
      visited = hsh::HashSet<const Term_*>();
    }
    visited.clear();
    stack.clear();
    stack.push_back(y);
    while (!stack.empty() && !found) {
      const Term_* s = stack.back();
      stack.pop_back();
      if (s == x) {
        found = true;
        break;
      }
      if (s->get_id() <= x->get_id() || !visited.insert(s).second) continue;
      for (std::size_t i = 0; i < s->get_arity(); ++i) stack.push_back(step(s->get_child(i)));
    }
  }
  memo = found ? 1 : 0;
  return found;
}

std::uint64_t ModelStore::ModelRootSelector::weight(const Term_* t) {
  auto it = weights.find(t);
  if (it != weights.end()) return it->second;
  // Tree sizes, children first, saturating (a shared DAG may be huge as a
  // tree).
  std::vector<std::pair<const Term_*, bool>> work{{t, false}};
  while (!work.empty()) {
    auto [x, expanded] = work.back();
    if (weights.find(x) != weights.end()) {
      work.pop_back();
      continue;
    }
    if (!expanded) {
      work.back().second = true;
      for (std::size_t i = 0; i < x->get_arity(); ++i) {
        if (weights.find(x->get_child(i)) == weights.end())
          work.emplace_back(x->get_child(i), false);
      }
      continue;
    }
    work.pop_back();
    std::uint64_t w = 1;
    for (std::size_t i = 0; i < x->get_arity(); ++i) {
      const std::uint64_t c = weights[x->get_child(i)];
      w = c > UINT64_MAX - w ? UINT64_MAX : w + c;
    }
    weights[x] = w;
  }
  return weights[t];
}

bool ModelStore::ModelRootSelector::is_smaller(const Term_* a, const Term_* b) {
  const TermManager& tm = *term_manager;
  if (a == b) return false;
  if (a->get_symbol() == b->get_symbol() && tm.is_equality(a->get_symbol(), nullptr)) {
    if (a->get_child(0) != b->get_child(0)) return is_smaller(a->get_child(0), b->get_child(0));
    return is_smaller(a->get_child(1), b->get_child(1));
  }
  // A division by zero left unspecified passes for a value but stands for
  // the number the engines chose: a class holding both is represented by
  // the number, so that what is built over the class folds.
  const bool va = termsimpl::is_value(term_manager, a, true) &&
                  tm.get_tag(a->get_symbol()) != SymbolTag::DIVIDE;
  const bool vb = termsimpl::is_value(term_manager, b, true) &&
                  tm.get_tag(b->get_symbol()) != SymbolTag::DIVIDE;
  if (va != vb) return va;
  if (va) return a->get_id() < b->get_id();
  int a_in_b = -1;
  int b_in_a = -1;
  const bool ite_a = tm.is_term_ite(a->get_symbol(), nullptr);
  const bool ite_b = tm.is_term_ite(b->get_symbol(), nullptr);
  if (ite_a != ite_b) {
    if (!ite_a) return !occurs(b, a, b_in_a) ? true : occurs(a, b, a_in_b);
    return occurs(a, b, a_in_b);
  }
  if (occurs(a, b, a_in_b)) return true;
  if (occurs(b, a, b_in_a)) return false;
  const std::uint64_t wa = weight(a);
  const std::uint64_t wb = weight(b);
  if (wa != wb) return wa < wb;
  while (a->get_symbol() == b->get_symbol()) {
    std::size_t i = 0;
    while (i < a->get_arity() && a->get_child(i) == b->get_child(i)) ++i;
    if (i == a->get_arity()) return false;
    a = a->get_child(i);
    b = b->get_child(i);
  }
  const Symbol* sa = a->get_symbol();
  const Symbol* sb = b->get_symbol();
  const bool na = tm.is_number(sa, nullptr);
  const bool nb = tm.is_number(sb, nullptr);
  if (na != nb) return na;
  if (na) return sa->get_id() < sb->get_id();
  const bool aa = ms_is_abstract_name(sa);
  const bool ab = ms_is_abstract_name(sb);
  if (aa != ab) return aa;
  if (aa) return sa->get_id() < sb->get_id();
  const bool ia = ms_is_interpreted(tm, sa);
  const bool ib = ms_is_interpreted(tm, sb);
  if (ia != ib) return ia;
  return sa->get_id() < sb->get_id();
}

bool ModelStore::ModelRootSelector::model_lt(const Term_* a, const Term_* b) {
  const bool ea = term_manager->is_equality(a->get_symbol(), nullptr);
  const bool eb = term_manager->is_equality(b->get_symbol(), nullptr);
  if (ea != eb) return eb;
  return is_smaller(a, b);
}

// The shortest list whose sort first indexes the occurrences.
constexpr std::size_t kIndexedSortSize = 32;

void ModelStore::model_sort(std::vector<const Term_*>& terms) {
  ModelRootSelector* sel = root_selector_;
  struct Unindex {
    ModelRootSelector* sel;
    ~Unindex() { sel->end_sort(); }
  } unindex{sel};
  // The walk costs the graph below the terms: a short list is sorted in a
  // few comparisons without it.
  if (terms.size() > kIndexedSortSize) sel->begin_sort(terms, [this] { poll(); });
  sortimpl::sort(terms, [this, sel](const Term_* a, const Term_* b) {
    poll();
    return sel->model_lt(a, b);
  });
}

// ---- The model simplifier -----------------------------------------------------------

ModelStore::ModelTermSimplifier::ModelTermSimplifier(ModelStore* store)
    : term_manager(store->term_manager_),
      config(store->theory_config_),
      previous(store->term_manager_->simplifier),
      canonical_chains(store->canonical_chains_) {
  term_manager->simplifier = this;
}

namespace {

// The order of indices in array values: by symbol, then by term.
bool ms_index_before(const Term_* x, const Term_* y) {
  const std::uint64_t sx = x->get_symbol()->get_id();
  const std::uint64_t sy = y->get_symbol()->get_id();
  return sx != sy ? sx < sy : x->get_id() < y->get_id();
}

}  // namespace

const Term_* ModelStore::ModelTermSimplifier::form_default(const Term_* chain) {
  const TermManager& tm = *term_manager;
  if (tm.get_tag(chain->get_symbol()) == SymbolTag::ARRAY_CONST) return chain->get_child(0);
  auto it = canonical_chains.find(chain);
  if (it != canonical_chains.end()) return it->second;
  if (tm.get_tag(chain->get_symbol()) != SymbolTag::ARRAY_WRITE) return nullptr;
  const Term_* below = chain->get_child(0);
  const Term_* def = nullptr;
  if (tm.get_tag(below->get_symbol()) == SymbolTag::ARRAY_CONST) {
    def = below->get_child(0);
  } else {
    auto b = canonical_chains.find(below);
    if (b == canonical_chains.end()) return nullptr;
    def = b->second;
    if (!ms_index_before(chain->get_child(1), below->get_child(1))) return nullptr;
  }
  if (chain->get_child(2) == def) return nullptr;
  canonical_chains[chain] = def;
  return def;
}

ModelStore::ModelTermSimplifier::~ModelTermSimplifier() { term_manager->simplifier = previous; }

const TermSimplifier* ModelStore::ModelTermSimplifier::base(const TermSimplifier* s) {
  while (const auto* m = dynamic_cast<const ModelTermSimplifier*>(s)) s = m->previous;
  return s;
}

const Term_* ModelStore::ModelTermSimplifier::pass(const Symbol* s,
                                                   const std::vector<const Term_*>& args) {
  return previous != nullptr ? (*previous)(s, args) : nullptr;
}

const Term_* ModelStore::ModelTermSimplifier::operator()(const Symbol* s,
                                                         const std::vector<const Term_*>& args) {
  TermManager& tm = *term_manager;
  const SymbolTag::tag tag = tm.get_tag(s);
  auto is_zero = [&tm](const Term_* t) {
    QNumber v;
    return tm.is_number(t->get_symbol(), &v) && v == QNumber(0L);
  };
  switch (tag) {
    case SymbolTag::DIVIDE:
      if (config != nullptr && config->na.div_by_zero_mode == 0 && is_zero(args[1])) {
        return args[1];
      }
      break;
    case SymbolTag::POW: {
      // A root of a number has its exact value where the non-linear solver
      // interprets roots; an even root of a negative number is unspecified.
      long k = 0;
      QNumber base;
      if (config != nullptr && config->na.enabled && is_root_exponent(&tm, args[1], &k) &&
          tm.is_number(args[0]->get_symbol(), &base) && (base.sign() >= 0 || k % 2 != 0)) {
        return ms_root(tm, base, k);
      }
      break;
    }
    case SymbolTag::EQ: {
      const Symbol* a = args[0]->get_symbol();
      const Symbol* b = args[1]->get_symbol();
      if (args[0]->get_arity() == 0 && args[1]->get_arity() == 0 && tm.is_constant(a) &&
          tm.is_constant(b) && ms_is_abstract_name(a) && ms_is_abstract_name(b)) {
        return a == b ? tm.true_term : tm.false_term;
      }
      if (termsimpl::is_value(&tm, args[0], true) && termsimpl::is_value(&tm, args[1], true)) {
        // The four rounding-mode constants are distinct values, which the
        // term simplifier leaves undecided; a model decides them.
        if (TermManager::sort_of(args[0]) == tm.fprounding_type) {
          return args[0] == args[1] ? tm.true_term : tm.false_term;
        }
        const int same = ms_array_values_equal(tm, args[0], args[1]);
        if (same >= 0) return same == 1 ? tm.true_term : tm.false_term;
      }
      break;
    }
    case SymbolTag::ARRAY_READ: {
      // The general read simplifier steps through a write chain only over
      // numerals; in a model, indices and elements of declared sorts are
      // abstract values, distinct exactly when their names differ (see the
      // equality above). Left unread, such a read would get a default value
      // of its own that the chain contradicts.
      const Term_* c = args[0];
      const Term_* i = args[1];
      if (!termsimpl::is_value(&tm, c, true) || !termsimpl::is_value(&tm, i, true)) break;
      while (tm.get_tag(c->get_symbol()) == SymbolTag::ARRAY_WRITE) {
        const Term_* same = termsimpl::same_value(&tm, c->get_child(1), i);
        if (same == tm.true_term) return c->get_child(2);
        if (same != tm.false_term) return pass(s, args);
        c = c->get_child(0);
      }
      return c->get_child(0);
    }
    case SymbolTag::ARRAY_WRITE: {
      // Array values of declared sorts in one form only, as the standard
      // simplifier writes those over numerals: each index once (the
      // outermost write wins), no write of the default element, indices
      // ordered by their symbol and then their term, the greatest
      // innermost. The same array reached through writes in another order,
      // a hidden write or a write of the default is then one value term:
      // a function over arrays and congruence compare their arguments as
      // terms. Arrays of arrays and floating-point indices or elements are
      // left as built (their values are not compared by term).
      const Type* index = nullptr;
      const Type* element = nullptr;
      if (!tm.is_array_type(TermManager::sort_of(args[0]), &index, &element)) break;
      if (tm.is_array_type(index, nullptr, nullptr) || tm.is_fp_type(index, nullptr, nullptr) ||
          tm.is_array_type(element, nullptr, nullptr) ||
          tm.is_fp_type(element, nullptr, nullptr)) {
        break;
      }
      if (!termsimpl::is_value(&tm, args[0], true) || !termsimpl::is_value(&tm, args[1], true) ||
          !termsimpl::is_value(&tm, args[2], true)) {
        break;
      }
      // A write over a chain known to be in the form is checked against the
      // chain's top alone.
      if (const Term_* d = form_default(args[0])) {
        const bool over_const = tm.get_tag(args[0]->get_symbol()) == SymbolTag::ARRAY_CONST;
        if (args[2] != d && (over_const || ms_index_before(args[1], args[0]->get_child(1)))) break;
      }
      // writes runs outermost first.
      std::vector<std::pair<const Term_*, const Term_*>> writes{{args[1], args[2]}};
      const Term_* c = args[0];
      while (tm.get_tag(c->get_symbol()) == SymbolTag::ARRAY_WRITE) {
        writes.emplace_back(c->get_child(1), c->get_child(2));
        c = c->get_child(0);
      }
      if (tm.get_tag(c->get_symbol()) != SymbolTag::ARRAY_CONST) break;
      const Term_* def = c->get_child(0);
      const auto before = ms_index_before;
      // A chain built in this form write by write is checked in one pass.
      bool in_form = true;
      for (std::size_t k = 0; k < writes.size() && in_form; ++k) {
        in_form = writes[k].second != def && (k == 0 || before(writes[k - 1].first, writes[k].first));
      }
      if (in_form) break;
      std::vector<std::pair<const Term_*, const Term_*>> kept;
      hsh::HashSet<const Term_*> seen;
      for (const auto& w : writes) {
        if (!seen.insert(w.first).second) continue;
        if (w.second != def) kept.push_back(w);
      }
      std::sort(kept.begin(), kept.end(),
                [&before](const auto& x, const auto& y) { return before(x.first, y.first); });
      // kept runs outermost first as well.
      const Term_* v = c;
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        v = tm.make_array_write(v, it->first, it->second);
      }
      return v;
    }
    case SymbolTag::BV_UDIV:
    case SymbolTag::BV_SDIV:
    case SymbolTag::BV_UREM:
    case SymbolTag::BV_SREM: {
      if (config == nullptr || config->bv.div_by_zero_mode != 0 || !is_zero(args[1])) break;
      if (tag == SymbolTag::BV_UREM || tag == SymbolTag::BV_SREM) return args[0];
      unsigned long w = 0;
      tm.is_bv_type(TermManager::sort_of(args[1]), &w);
      QNumber ones;
      ones = BVNumber::pow2(w);
      ones -= QNumber(1L);
      const Term_* all_ones = tm.make_bv_number(ones, w);
      if (tag == SymbolTag::BV_UDIV) return all_ones;
      const Term_* top = tm.make_bv_extract(w - 1, w - 1, args[0]);
      QNumber bit;
      if (!tm.is_number(top->get_symbol(), &bit)) break;
      return bit == QNumber(0L) ? all_ones : tm.make_bv_neg(all_ones);
    }
    case SymbolTag::FP_TO_SBV:
    case SymbolTag::FP_TO_UBV: {
      // The term simplifier folds the conversions the standard defines; the
      // others the solver decided by the circuit's bits, unless it left
      // them unspecified (mode 1: their values are the class's).
      const Term_* folded = pass(s, args);
      if (config == nullptr || config->fp.to_bv_overflow_mode != 0 ||
          tm.is_number(folded->get_symbol(), nullptr)) {
        return folded;
      }
      const Symbol* r = args[0]->get_symbol();
      int mode = -1;
      if (tm.is_fprounding_even(r)) mode = IEEEFloat::ROUND_NEAREST_EVEN;
      if (tm.is_fprounding_zero(r)) mode = IEEEFloat::ROUND_TOWARD_ZERO;
      if (tm.is_fprounding_plus_inf(r)) mode = IEEEFloat::ROUND_TOWARD_POSITIVE;
      if (tm.is_fprounding_minus_inf(r)) mode = IEEEFloat::ROUND_TOWARD_NEGATIVE;
      unsigned long e = 0;
      unsigned long m = 0;
      unsigned long w = 0;
      QNumber bits;
      const bool is_signed = tag == SymbolTag::FP_TO_SBV;
      if (is_signed) {
        tm.is_fp_to_sbv(s, &e, &m, &w);
      } else {
        tm.is_fp_to_ubv(s, &e, &m, &w);
      }
      if (mode < 0 || !tm.is_number(args[1]->get_symbol(), &bits)) return folded;
      const Term_* v = bv::fp_to_bv_circuit_word(&tm, is_signed, e, m, w, mode, bits);
      return v != nullptr ? v : folded;
    }
    case SymbolTag::FP_MIN:
    case SymbolTag::FP_MAX: {
      if (config == nullptr || config->fp.minmax_zero_mode == 4 || args[0] == args[1]) break;
      unsigned long e = 0;
      unsigned long m = 0;
      QNumber x;
      QNumber y;
      if (!tm.is_fp_type(TermManager::sort_of(args[0]), &e, &m) ||
          !tm.is_number(args[0]->get_symbol(), &x) || !tm.is_number(args[1]->get_symbol(), &y)) {
        break;
      }
      QNumber sign;
      sign = BVNumber::pow2(e + m);
      auto zero = [&sign](const QNumber& bits) { return bits == QNumber(0L) || bits == sign; };
      if (!zero(x) || !zero(y)) break;
      switch (config->fp.minmax_zero_mode) {
        case 0: {
          const bool want_negative = tag == SymbolTag::FP_MIN;
          return (x == sign) == want_negative ? args[0] : args[1];
        }
        case 1: return x == sign ? args[1] : args[0];
        case 2: return args[0];
        case 3: return args[1];
        default: break;
      }
      break;
    }
    default: break;
  }
  return pass(s, args);
}

// ---- Evaluation --------------------------------------------------------------------

const Term_* ModelStore::get_normalized(const Term_* t, bool normalize) {
  TermManager& tm = *term_manager_;
  auto real_for_int = [&tm](const Term_* a, const Term_* r) {
    return TermManager::sort_of(a) == tm.int_type && TermManager::sort_of(r) != tm.int_type;
  };
  // A term's normal form is read from the classes, the values of Boolean
  // constants and the folding simplifier: while none of them changed, the
  // forms found by earlier walks hold, and the loops that normalise every
  // class or terminal in turn walk each term once rather than once for each
  // term above it.
  const euf::Solver::stats& merged = euf_->get_stats();
  const NormStamp stamp{merged.merges + merged.merges_undone, bool_values_set_,
                        ModelTermSimplifier::base(tm.simplifier), tm.simplification_enabled};
  if (!(stamp == norm_stamp_)) {
    // Clearing costs a pass over the buckets: once one evaluation has grown
    // them far beyond what the last one left, the table starts small again,
    // or every short evaluation after a long one would pay for the long one.
    if (norm_cache_.bucket_count() > 4 * norm_cache_.size() + 1024) {
      norm_cache_ = hsh::HashMap<const Term_*, const Term_*>();
    }
    norm_cache_.clear();
    norm_stamp_ = stamp;
  }
  ModelTermSimplifier guard(this);
  work_stack_.clear();
  on_path_.clear();
  if (normalize) t = this->normalize(t);
  norm_cache_[tm.true_term] = tm.true_term;
  norm_cache_[tm.false_term] = tm.false_term;
  if (logging(4)) log(4) << "get normalized: " << t->get_id() << endlog;
  auto plain = [this](const Term_* x) { return is_bool_connective(x) || is_bool_constant(x); };
  const Term_* root = t;
  if (!plain(t)) {
    tell(t);
    root = rep(t);
  }
  work_stack_.push_back(root);
  while (!work_stack_.empty()) {
    poll();
    const Term_* x = work_stack_.back();
    if (norm_cache_.find(x) != norm_cache_.end()) {
      work_stack_.pop_back();
      continue;
    }
    if (self_values_.find(x) != self_values_.end() && rep(x) == x) {
      work_stack_.pop_back();
      norm_cache_[x] = x;
      continue;
    }
    on_path_.insert(x);
    args_.clear();
    bool pushed = false;
    for (std::size_t i = 0; i < x->get_arity(); ++i) {
      const Term_* a = x->get_child(i);
      const Term_* use = a;
      if (!plain(a)) {
        tell(a);
        const Term_* r = rep(a);
        // An integer term may share its class with a real one of the same
        // value (floor(x / 0) with x / 0); integer symbols take no real
        // argument, so such a representative is not used in its place.
        if (on_path_.find(r) == on_path_.end() && !real_for_int(a, r)) use = r;
      }
      auto c = norm_cache_.find(use);
      if (c != norm_cache_.end()) {
        args_.push_back(c->second);
      } else {
        work_stack_.push_back(use);
        pushed = true;
      }
    }
    if (pushed) continue;
    if (logging(4)) log(4) << "normalizing: " << x->get_id() << endlog;
    work_stack_.pop_back();
    on_path_.erase(x);
    const Term_* v;
    if (is_bool_constant(x)) {
      auto it = values_.find(x);
      v = it != values_.end() ? it->second : x;
    } else {
      bool own_args = true;
      if (x->get_arity() == 0) {
        v = x;
      } else {
        // The simplifier is a function of the symbol and the arguments: a
        // term already seen rebuilt from its own arguments as itself is so
        // again.
        for (std::size_t i = 0; i < args_.size() && own_args; ++i) {
          own_args = args_[i] == x->get_child(i);
        }
        if (own_args && rebuilt_as_self_.find(x) != rebuilt_as_self_.end()) {
          v = x;
        } else {
          v = tm.make_term(x->get_symbol(), args_);
          if (own_args && v == x) rebuilt_as_self_.insert(x);
        }
      }
      if (!plain(v)) {
        tell(v);
        const Term_* r = rep(v);
        if (!real_for_int(v, r)) v = r;
        // A division by zero of a number stands for the number chosen for
        // it; as itself it would leave every comparison over it open.
        if (tm.get_tag(v->get_symbol()) == SymbolTag::DIVIDE && is_good_model_value(v)) {
          v = number_of_division_by_zero(v);
        }
      }
      if (v == x && own_args && tm.is_array_type(TermManager::sort_of(x), nullptr, nullptr) &&
          is_good_model_value(x)) {
        self_values_.insert(x);
      }
      if (v != x && TermManager::sort_of(v) != tm.bool_type) {
        add_model_constraint(make_interface_equality(&tm, x, v), true);
      }
    }
    norm_cache_[x] = v;
  }
  return norm_cache_[root];
}

// ---- Values for classes without one ----------------------------------------------

const Term_* ModelStore::make_number(const QNumber& n, const Type* sort) {
  TermManager& tm = *term_manager_;
  unsigned long w = 0;
  unsigned long e = 0;
  unsigned long m = 0;
  if (sort == tm.int_type || sort == tm.real_type) return tm.make_number(n);
  if (tm.is_bv_type(sort, &w)) return tm.make_bv_number(n, w);
  if (tm.is_fp_type(sort, &e, &m)) return tm.make_fp_bits_number(n, e, m);
  return tm.make_fp_bits_number(n, 0, 0);
}

const Term_* ModelStore::make_number(int n, const Type* sort) {
  return make_number(QNumber(static_cast<long>(n)), sort);
}

const Term_* ModelStore::default_value(const Type* sort) {
  TermManager& tm = *term_manager_;
  if (sort == tm.bool_type) return tm.false_term;
  if (sort == tm.fprounding_type) return tm.make_fprounding_even();
  return make_number(0, sort);
}

bool ModelStore::collides_with_chain(const Term_* t, const Term_* c, const Term_* chain) {
  TermManager& tm = *term_manager_;
  if (!known(c) || rep(c) == rep(t)) return false;
  const Term_* target = rep(c);
  for (const Term_* w = chain; tm.get_tag(w->get_symbol()) == SymbolTag::ARRAY_WRITE;
       w = w->get_child(0)) {
    const Term_* i = w->get_child(1);
    if (i != t && known(i) && rep(i) == target) return true;
  }
  std::vector<const Term_*> arrays;
  std::vector<const Term_*> indices;
  euf_->get_congruence_class(chain, arrays);
  euf_->get_congruence_class(c, indices);
  for (const Term_* a : arrays) {
    for (const Term_* i : indices) {
      if (known(tm.make_array_read(a, i))) return true;
    }
  }
  return false;
}

bool ModelStore::collides_with_reads(const Term_* t, const Term_* c) {
  TermManager& tm = *term_manager_;
  if (!known(t) || !known(c) || rep(c) == rep(t)) return false;
  const Term_* at = rep(t);
  const Term_* to = rep(c);
  const Type* sort = TermManager::sort_of(t);
  std::vector<const Term_*> reps;
  std::vector<const Term_*> indices;
  std::vector<const Term_*> arrays;
  std::vector<const Term_*> writes;
  euf_->get_all_representatives(reps);
  euf_->get_congruence_class(t, indices);
  for (const Term_* r : reps) {
    const Type* index = nullptr;
    if (!tm.is_array_type(TermManager::sort_of(r), &index, nullptr) || index != sort) continue;
    class_members_of_kind(r, SymbolTag::ARRAY_WRITE, writes);
    if (writes.empty()) continue;
    euf_->get_congruence_class(r, arrays);
    for (const Term_* a : arrays) {
      for (const Term_* i : indices) {
        const Term_* read = tm.make_array_read(a, i);
        if (!known(read)) continue;
        // What each chain of the class reads at c's class once t joins it:
        // the element of its newest write there, unless a newer one at t's
        // class shadows it (the read finds that one either way).
        for (const Term_* w : writes) {
          for (; tm.get_tag(w->get_symbol()) == SymbolTag::ARRAY_WRITE; w = w->get_child(0)) {
            const Term_* j = w->get_child(1);
            if (!known(j)) continue;
            if (rep(j) == at) break;
            if (rep(j) != to) continue;
            const Term_* element = w->get_child(2);
            if (!known(element) || rep(element) != rep(read)) return true;
            break;
          }
        }
      }
    }
  }
  return false;
}

int ModelStore::set_abstract_model_value(const Term_* t, int counter, bool fresh,
                                         const Term_* chain) {
  TermManager& tm = *term_manager_;
  const Type* sort = TermManager::sort_of(t);
  if (sort == tm.bool_type) {
    if (t == tm.true_term || t == tm.false_term) return counter;
    // A term the classes already hold false keeps that truth.
    const bool holds = !known(t) || rep(t) != rep(tm.false_term);
    add_model_constraint(t, holds);
    // A Boolean constant is evaluated from its stored value, not its class:
    // without one it would stay unvalued, and a default of false given to it
    // later would contradict the truth it has here (a constant array's
    // element, read as true through the array and as false on its own).
    if (is_bool_constant(t) && values_.find(t) == values_.end()) {
      set_value(t, holds ? tm.true_term : tm.false_term);
    }
    return counter;
  }
  unsigned long w = 0;
  unsigned long e = 0;
  unsigned long m = 0;
  const Type* index = nullptr;
  const Type* element = nullptr;
  const bool fp = tm.is_fp_type(sort, &e, &m);
  const bool numeric = sort == tm.int_type || sort == tm.real_type || tm.is_bv_type(sort, &w) || fp;
  // The rounding modes are the values of their sort, as the numerals are of
  // a finite number sort: an operation rounded by an abstract value would
  // fold to nothing, and its own default would then contradict its meaning.
  const Term_* modes[] = {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                          tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
  const bool rounding = sort == tm.fprounding_type;
  if (numeric || rounding) {
    if (rounding ? is_good_model_value(t) : tm.is_number(t->get_symbol(), nullptr)) return counter;
    QNumber size(4L);
    auto candidate = [&](const QNumber& k) {
      return rounding ? modes[k.to_long()] : make_number(k, sort);
    };
    // A floating-point format is finite too: its candidates are its bit
    // patterns (every NaN pattern gives the one NaN), never a number past
    // them.
    const bool finite = rounding || fp || tm.is_finite_domain_type(sort, &size);
    if (fp) size = BVNumber::pow2(e + m + 1);
    const Term_* chosen = nullptr;
    if (finite) {
      if (!fresh) {
        if (QNumber(static_cast<long>(counter)) < size) {
          chosen = candidate(QNumber(static_cast<long>(counter)));
        } else if (QNumber(0L) < size) {
          chosen = candidate(QNumber(0L));
        }
      } else {
        while (QNumber(static_cast<long>(counter)) < size) {
          const Term_* c = candidate(QNumber(static_cast<long>(counter)));
          if (!known(c)) {
            chosen = c;
            break;
          }
          ++counter;
        }
        // The counter runs over every sort, so it may have passed this
        // sort's size while a value below it is still unused: that one comes
        // before a value some class already holds, which would merge the two
        // classes in the model though the search kept them apart.
        for (long k = 0; chosen == nullptr && QNumber(k) < size; ++k) {
          const Term_* c = candidate(QNumber(k));
          if (!known(c)) chosen = c;
        }
        // Every value is held already: as an index of a chain, t must still
        // leave the chain's other indices and the reads through it as the
        // search had them, or the chain's value would read otherwise there.
        // As the index of a read, t must keep what the read finds: a chain
        // over the read's array may hold another element at c.
        for (long k = 0; chosen == nullptr && QNumber(k) < size; ++k) {
          const Term_* c = candidate(QNumber(k));
          if ((chain == nullptr || !collides_with_chain(t, c, chain)) &&
              !collides_with_reads(t, c) && !unmergeable_terms(t, c)) {
            chosen = c;
          }
        }
        for (long k = 0; chosen == nullptr && QNumber(k) < size; ++k) {
          const Term_* c = candidate(QNumber(k));
          if (!unmergeable_terms(t, c)) chosen = c;
        }
      }
      if (chosen == nullptr) {
        throw Exception("Impossible to assign a concrete model value to " + t->to_shallow_str(),
                        true);
      }
    } else {
      if (fresh) {
        while (known(make_number(counter, sort))) ++counter;
      }
      chosen = make_number(counter, sort);
    }
    add_model_constraint(make_interface_equality(&tm, t, chosen), true);
    return counter;
  }
  if (sort == tm.fprounding_type) {
    // The four rounding modes are the sort's values: an abstract constant
    // in their place would leave every operation that rounds by the term
    // without a value, and a term over it would take a default that the
    // operation contradicts. Chosen as a finite sort's numerals are.
    const Term_* modes[4] = {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                             tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
    if (is_good_model_value(t)) return counter;
    const Term_* chosen = nullptr;
    if (!fresh) {
      chosen = modes[counter >= 0 && counter < 4 ? counter : 0];
    } else {
      for (const Term_* c : modes) {
        if (chosen == nullptr && !known(c)) chosen = c;
      }
      for (const Term_* c : modes) {
        if (chosen == nullptr && !unmergeable_terms(t, c)) chosen = c;
      }
    }
    if (chosen == nullptr) {
      throw Exception("Impossible to assign a concrete model value to " + t->to_shallow_str(),
                      true);
    }
    add_model_constraint(make_interface_equality(&tm, t, chosen), true);
    return counter;
  }
  if (tm.is_array_type(sort, &index, &element)) {
    const Term_* v = default_array(t, &counter, fresh);
    add_model_constraint(make_interface_equality(&tm, t, v), true);
    return counter;
  }
  const Term_* c = tm.make_constant(ms_get_abstract(&tm, sort, counter));
  if (fresh) {
    while (known(c)) {
      ++counter;
      c = tm.make_constant(ms_get_abstract(&tm, sort, counter));
    }
  }
  add_model_constraint(make_interface_equality(&tm, t, c), true);
  return counter;
}

const Term_* ModelStore::default_array(const Term_* t, int* counter, bool fresh) {
  TermManager& tm = *term_manager_;
  const Type* sort = TermManager::sort_of(t);
  const Type* index = nullptr;
  const Type* element = nullptr;
  tm.is_array_type(sort, &index, &element);
  std::string name = "..model-arr-const-elem.";
  name += sort->to_str();
  if (fresh) {
    name += '.';
    name += std::to_string(t->get_id());
  }
  // The leading full stop keeps the name out of the users' reach, so the
  // symbol is made as an internal one; the same name gives it back.
  const Symbol* s = tm.signature->get_symbol(name.c_str());
  if (s == nullptr || s->get_output_type() != element) s = tm.make_unique_symbol(name, element);
  const Term_* c = tm.make_constant(s);
  const Term_* v = get_normalized(c, false);
  if (!is_good_model_value(v)) {
    *counter = set_abstract_model_value(c, *counter, fresh);
    v = get_normalized(c, false);
  }
  return tm.make_array_const(sort, v);
}

const Term_* ModelStore::get_abstract_model_value(const Term_* t) {
  TermManager& tm = *term_manager_;
  const Type* sort = TermManager::sort_of(t);
  if (sort == tm.bool_type) return tm.true_term;
  if (sort == tm.int_type || sort == tm.real_type || tm.is_bv_type(sort, nullptr) ||
      tm.is_fp_type(sort, nullptr, nullptr)) {
    return make_number(0, sort);
  }
  if (sort == tm.fprounding_type) return default_value(sort);
  auto it = abstract_values_.find(sort);
  if (it != abstract_values_.end()) return it->second;
  for (long k = 0;; ++k) {
    std::string name = "@";
    name += std::to_string(k);
    const Symbol* s = tm.signature->get_symbol(name.c_str());
    if (s != nullptr && s->get_output_type() != sort) continue;
    const Term_* c = tm.make_constant(tm.make_symbol(name, sort));
    abstract_values_[sort] = c;
    return c;
  }
}

const Term_* ModelStore::assign_free_constants(const Term_* t, int* counter) {
  TermManager& tm = *term_manager_;
  const bool fresh = counter != nullptr;
  std::vector<const Term_*> terminals;
  {
    hsh::HashSet<const Term_*> seen;
    collect_terminals(t, 4, false, seen, terminals);
  }
  std::vector<const Term_*> members;
  for (const Term_* x : terminals) {
    // An unspecified result (floating point, a bit-vector division by zero
    // left open) is chosen where it occurs, after its operands and before
    // what reads it, so that t folds over it; t as a whole given a default
    // instead would disagree with t evaluated from its parts.
    if (may_be_unspecified(x)) {
      const int c = value_unspecified(x, fresh ? *counter : 0, fresh);
      if (fresh) *counter = c;
      continue;
    }
    // An array or a constant of a declared sort has no default value of its
    // own: it takes one through its class like a known one.
    if (!known(x) && !ms_has_default_value(tm, TermManager::sort_of(x))) tell(x);
    if (known(x)) {
      const Term_* n = get_normalized(rep(x), false);
      // An array class holding an engine's write chain over a constant
      // array takes that chain's value, its indices and elements valued
      // first; a default would contradict the chain.
      if (!is_good_model_value(n)) {
        int c = fresh ? *counter : 0;
        const Term_* v = value_const_chain(x, &c, fresh, members);
        if (fresh) *counter = c;
        if (v != nullptr) {
          add_model_constraint(make_interface_equality(&tm, x, v), true);
          continue;
        }
      }
      if (!is_good_model_value(n)) {
        const int c = set_abstract_model_value(n, fresh ? *counter : 0, fresh);
        if (fresh) *counter = c;
      }
      continue;
    }
    const Term_* n = get_normalized(x, false);
    if (is_good_model_value(n)) {
      set_value(x, n);
    } else if (values_.find(n) == values_.end()) {
      const Term_* d = default_value(TermManager::sort_of(x));
      set_value(n, d);
      set_value(x, d);
    }
  }
  const Term_* n = get_normalized(known(t) ? rep(t) : t, false);
  if (is_good_model_value(n)) {
    set_value(t, n);
    return n;
  }
  if (!ms_has_default_value(tm, TermManager::sort_of(t))) {
    tell(n);
    const int c = set_abstract_model_value(n, fresh ? *counter : 0, fresh);
    if (fresh) *counter = c;
    n = get_normalized(rep(t), false);
    set_value(t, n);
    return n;
  }
  const Term_* d = default_value(TermManager::sort_of(t));
  set_value(n, d);
  set_value(t, d);
  // Boolean terms take their default as a truth value (they have no
  // equality).
  if (TermManager::sort_of(t) == tm.bool_type) {
    add_model_constraint(t, d == tm.true_term);
  } else {
    add_model_constraint(make_interface_equality(&tm, t, d), true);
  }
  return d;
}

const Term_* ModelStore::value_const_chain(const Term_* x, int* counter, bool fresh,
                                           std::vector<const Term_*>& members,
                                           bool finite_indices_only) {
  TermManager& tm = *term_manager_;
  if (!tm.is_array_type(TermManager::sort_of(x), nullptr, nullptr)) return nullptr;
  class_members_of_kind(x, SymbolTag::ARRAY_WRITE, members);
  const Term_* chain = nullptr;
  for (const Term_* m : members) {
    const Term_* base = m;
    while (tm.get_tag(base->get_symbol()) == SymbolTag::ARRAY_WRITE) base = base->get_child(0);
    if (tm.get_tag(base->get_symbol()) == SymbolTag::ARRAY_CONST) {
      chain = m;
      break;
    }
  }
  if (chain == nullptr) {
    // Or a bare constant array.
    class_members_of_kind(x, SymbolTag::ARRAY_CONST, members);
    if (members.empty()) return nullptr;
    chain = members.front();
  }
  auto give_value = [&](const Term_* a, const Term_* of_chain) {
    if (tm.is_array_type(TermManager::sort_of(a), nullptr, nullptr)) return;
    const Term_* n = get_normalized(a, false);
    if (!is_good_model_value(n)) *counter = set_abstract_model_value(n, *counter, fresh, of_chain);
  };
  const Term_* c = chain;
  if (finite_indices_only) {
    for (; tm.get_tag(c->get_symbol()) == SymbolTag::ARRAY_WRITE; c = c->get_child(0)) {
      const Type* sort = TermManager::sort_of(c->get_child(1));
      if (sort == tm.fprounding_type || tm.is_finite_domain_type(sort, nullptr)) {
        give_value(c->get_child(1), chain);
      }
    }
    return nullptr;
  }
  for (; tm.get_tag(c->get_symbol()) == SymbolTag::ARRAY_WRITE; c = c->get_child(0)) {
    give_value(c->get_child(1), chain);
    give_value(c->get_child(2), nullptr);
  }
  give_value(c->get_child(0), nullptr);  // the constant array's element
  return array_class_value(x, members, true);
}

bool ModelStore::unmergeable_terms(const Term_* a, const Term_* b) {
  const Term_* e = make_interface_equality(term_manager_, a, b);
  euf_->push_checkpoint();
  tell(e);
  euf_->push_constraint(e, true);
  const bool failed = !euf_->check();
  euf_->backtrack(1);
  return failed;
}

bool ModelStore::may_be_unspecified(const Term_* t) const {
  const SymbolTag::tag tag = term_manager_->get_tag(t->get_symbol());
  if (tag == SymbolTag::BV_UDIV || tag == SymbolTag::BV_SDIV || tag == SymbolTag::BV_UREM ||
      tag == SymbolTag::BV_SREM) {
    return theory_config_ != nullptr && theory_config_->bv.div_by_zero_mode == 1;
  }
  return tag == SymbolTag::FP_TO_SBV || tag == SymbolTag::FP_TO_UBV || tag == SymbolTag::FP_MIN ||
         tag == SymbolTag::FP_MAX;
}

int ModelStore::value_unspecified(const Term_* t, int counter, bool fresh) {
  TermManager& tm = *term_manager_;
  const Term_* n = get_normalized(t, false);
  // Folded (a result the standard defines, or the option's convention), or
  // valued through its class, or an operand still without a value.
  if (is_good_model_value(n) || n->get_symbol() != t->get_symbol()) return counter;
  for (std::size_t i = 0; i < n->get_arity(); ++i) {
    if (!is_good_model_value(n->get_child(i))) return counter;
  }
  tell(n);
  const SymbolTag::tag tag = tm.get_tag(n->get_symbol());
  if (tag == SymbolTag::FP_MIN || tag == SymbolTag::FP_MAX) {
    // Two zeros of opposite signs: the result is one of them, and nothing
    // else (an abstract numeral of the format could be any number).
    for (std::size_t i = 0; i < 2; ++i) {
      if (unmergeable_terms(n, n->get_child(i))) continue;
      add_model_constraint(make_interface_equality(&tm, n, n->get_child(i)), true);
      return counter;
    }
    throw error("Invalid model");
  }
  // A conversion out of range, or a bit-vector division by zero left
  // unspecified that no class holds: any word of its width. Chosen here, the
  // term over it folds; left open, that term took a default of its own that
  // the word chosen later could contradict.
  return set_abstract_model_value(n, counter, fresh);
}

// ---- Queries --------------------------------------------------------------------------

const Term_* ModelStore::get_value(const Term_* t) {
  check_answerable();
  auto it = values_.find(t);
  if (it != values_.end()) return it->second;
  if (!with_theories_) return t;
  check_compute_full();
  MsSimplifierScope scope(term_manager_, &simplifier_);
  return evaluate(t);
}

const Term_* ModelStore::class_value_query(const Term_* t) {
  auto it = values_.find(t);
  if (it != values_.end()) return it->second;
  TermManager& tm = *term_manager_;
  const Term_* v = get_normalized(t, true);
  if (!is_good_model_value(v)) v = assign_free_constants(v, nullptr);
  if (!is_good_model_value(v)) {
    const Term_* a = get_abstract_model_value(v);
    if (TermManager::sort_of(v) == tm.bool_type) {
      add_model_constraint(v, a == tm.true_term);
    } else {
      const Term_* e = make_interface_equality(&tm, a, v);
      if (e != tm.true_term) add_model_constraint(e, true);
    }
    v = a;
  }
  set_value(t, v);
  return v;
}

// The value of a term is computed from the values of its parts, never read
// off its class: the classes hold what the engines claimed about compound
// terms (an atom's truth, a sum's value), and a model that breaks an
// operator's meaning would otherwise vouch for itself. Only what the model
// defines takes its value from the classes: constants, applications of
// declared functions at the values of their arguments, and what folding
// leaves open (a division by zero left unspecified, exp of a value, a
// quantifier).
const Term_* ModelStore::evaluate(const Term_* t) {
  TermManager& tm = *term_manager_;
  ModelTermSimplifier folding(this);
  auto known_value = [this, &tm](const Term_* x) -> const Term_* {
    // A division by zero left unspecified passes for a value, but stands
    // for a number of its own.
    if (is_good_model_value(x) && tm.get_tag(x->get_symbol()) != SymbolTag::DIVIDE) return x;
    auto it = values_.find(x);
    return it != values_.end() ? it->second : nullptr;
  };
  std::vector<const Term_*> stack{t};
  std::vector<const Term_*> args;
  while (!stack.empty()) {
    poll();
    const Term_* x = stack.back();
    if (known_value(x) != nullptr) {
      stack.pop_back();
      continue;
    }
    const SymbolTag::tag tag = tm.get_tag(x->get_symbol());
    if (tag == SymbolTag::PI && interprets_transcendentals()) {
      throw error(na::kTranscendentalModelRefusal);
    }
    if (x->get_arity() == 0 || tag == SymbolTag::FORALL || tag == SymbolTag::EXISTS) {
      stack.pop_back();
      class_value_query(x);
      continue;
    }
    if (tag == SymbolTag::ITE) {
      // Only the branch the condition selects is evaluated: the other one
      // may name what the model leaves open.
      const Term_* c = known_value(x->get_child(0));
      if (c == nullptr) {
        stack.push_back(x->get_child(0));
        continue;
      }
      const Term_* branch = c == tm.true_term    ? x->get_child(1)
                            : c == tm.false_term ? x->get_child(2)
                                                 : nullptr;
      if (branch == nullptr) {
        stack.pop_back();
        class_value_query(x);
        continue;
      }
      const Term_* b = known_value(branch);
      if (b == nullptr) {
        stack.push_back(branch);
        continue;
      }
      stack.pop_back();
      set_value(x, b);
      continue;
    }
    bool pushed = false;
    args.clear();
    for (std::size_t i = 0; i < x->get_arity(); ++i) {
      const Term_* a = known_value(x->get_child(i));
      if (a == nullptr) {
        stack.push_back(x->get_child(i));
        pushed = true;
      } else if (!pushed) {
        args.push_back(a);
      }
    }
    if (pushed) continue;
    stack.pop_back();
    const Term_* r = tm.make_term(x->get_symbol(), args);
    // What folding leaves of exp, sin, log, asin or a power (a root of a
    // number folds to its value) has no value a model can give.
    const SymbolTag::tag folded = tm.get_tag(r->get_symbol());
    if (folded >= SymbolTag::PI && folded <= SymbolTag::ASIN && interprets_transcendentals()) {
      r = transcendental_value(r);
    }
    if (tag == SymbolTag::UNKNOWN || !is_good_model_value(r)) {
      r = class_value_query(r);
    }
    set_value(x, number_of_division_by_zero(r));
  }
  return known_value(t);
}

const Term_* ModelStore::transcendental_value(const Term_* r) {
  // Roots of numbers fold as terms are built (the model simplifier); only
  // an even root of a negative number is left, which the classes value.
  TermManager& tm = *term_manager_;
  long k = 0;
  QNumber base;
  if (tm.get_tag(r->get_symbol()) == SymbolTag::POW &&
      is_root_exponent(&tm, r->get_child(1), &k) &&
      tm.is_number(r->get_child(0)->get_symbol(), &base) && base.sign() < 0 && k % 2 == 0) {
    return r;
  }
  throw error(na::kTranscendentalModelRefusal);
}

// A division by zero that the options leave unspecified stays a term, and
// the classes accept it as a value; as an argument it would fold nothing.
// Its number is the one its class holds, else the value the engines gave
// the solver's function for it at its dividend (the encoding made every
// division by zero that function's value), or 0 when nothing constrains it.
const Term_* ModelStore::number_of_division_by_zero(const Term_* v) {
  TermManager& tm = *term_manager_;
  if (tm.get_tag(v->get_symbol()) != SymbolTag::DIVIDE) return v;
  tell(v);
  std::vector<const Term_*> members;
  auto class_number = [&]() -> const Term_* {
    members.clear();
    euf_->get_congruence_class(rep(v), members);
    const Term_* number = nullptr;
    for (const Term_* m : members) {
      if (tm.is_number(m->get_symbol(), nullptr) &&
          (number == nullptr || m->get_id() < number->get_id())) {
        number = m;
      }
    }
    return number;
  };
  const Term_* number = class_number();
  const Symbol* f = division_by_zero_function(&tm);
  if (number == nullptr && f != nullptr) {
    const Term_* at = tm.make_uninterpreted_function(f, {v->get_child(0)});
    tell(at);
    add_model_constraint(make_interface_equality(&tm, v, at), true);
    number = class_number();
  }
  if (number == nullptr) {
    number = make_number(0, TermManager::sort_of(v));
    add_model_constraint(make_interface_equality(&tm, v, number), true);
  }
  return number;
}

void ModelStore::init_iter_terminals() {
  check_answerable();
  if (!iter_terminals_.empty()) return;
  TermManager& tm = *term_manager_;
  // Built aside: a query stopped half way leaves no list, and the next one
  // builds it again.
  std::vector<const Term_*> listed;
  // The solver's own constants and functions (a leading full stop, which no
  // user symbol has: objective costs, soft-formula counters, values left
  // unspecified) carry values of the model but are nothing the caller
  // declared, so the listing leaves them out.
  for (const Term_* t : terminals_)
    if (t->get_symbol()->get_name()[0] != '.') listed.push_back(t);
  for (const Term_*& t : listed) {
    if (t->get_arity() == 0) continue;
    iter_args_.clear();
    for (std::size_t i = 0; i < t->get_arity(); ++i)
      iter_args_.push_back(get_value(t->get_child(i)));
    t = tm.make_term(t->get_symbol(), iter_args_);
  }
  sortimpl::sort(listed, [](const Term_* a, const Term_* b) {
    const std::uint64_t sa = a->get_symbol()->get_id();
    const std::uint64_t sb = b->get_symbol()->get_id();
    return sa != sb ? sa < sb : a->get_id() < b->get_id();
  });
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  iter_terminals_ = std::move(listed);
}

ModelStore::ModelIterator ModelStore::begin() {
  init_iter_terminals();
  return ModelIterator(this, 0);
}

ModelStore::ModelIterator ModelStore::end() {
  init_iter_terminals();
  return ModelIterator(this, iter_terminals_.size());
}

ModelStore::TermValue& ModelStore::ModelIterator::operator*() {
  store_->check_answerable();
  const Term_* t = store_->iter_terminals_[position_];
  current_ = {t, store_->get_value(t)};
  return current_;
}

}  // namespace zelk
