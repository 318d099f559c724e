// Simplifiers of array reads and writes, the value test and the comparison of
// two array values. Write chains are walked with loops, so long chains cost no
// recursion; only indices, elements and defaults are tested recursively.
//
// What a walk down a write chain finds out (whether the chain is a value, is
// in the one written form of array values, writes numerals only) is kept per
// write in the term manager's table of write-chain facts: a chain built write
// by write is then walked once in all, where every write built on it would
// otherwise walk it again.

#include "solver/simplification/simplifier_support.hpp"
#include "solver/simplification/term_simplifications.hpp"

namespace zelk::termsimpl {

namespace {

bool arr_is_const(const TermManager* tm, const Term_* t) {
  return tm->get_tag(t->get_symbol()) == SymbolTag::ARRAY_CONST;
}
bool arr_is_write(const TermManager* tm, const Term_* t) {
  return tm->get_tag(t->get_symbol()) == SymbolTag::ARRAY_WRITE;
}

// The writes of a value's chain, index -> element (the outermost write of an
// index wins), and its default; false when an index is not a numeral, so that
// indices compare by value.
bool arr_collect(const TermManager* tm, const Term_* a,
                 hsh::HashMap<const Term_*, const Term_*>& writes, const Term_** def) {
  std::vector<const Term_*> chain;
  while (arr_is_write(tm, a)) {
    chain.push_back(a);
    a = a->get_child(0);
  }
  if (!arr_is_const(tm, a)) return false;
  *def = a->get_child(0);
  for (size_t k = chain.size(); k-- > 0;) {
    const Term_* w = chain[k];
    if (!is_numeral(tm, w->get_child(1))) return false;
    writes[w->get_child(1)] = w->get_child(2);
  }
  return true;
}

// Bits of TermManager::WriteChainFacts, each fact with the bit that says it
// is known.
constexpr std::uint32_t kValueKnown = 1u << 0;  // is_value without model constants
constexpr std::uint32_t kValue = 1u << 1;
constexpr std::uint32_t kModelValueKnown = 1u << 2;  // is_value with model constants
constexpr std::uint32_t kModelValue = 1u << 3;
constexpr std::uint32_t kNumeralsKnown = 1u << 4;  // every index a numeral
constexpr std::uint32_t kNumerals = 1u << 5;
constexpr std::uint32_t kFormKnown = 1u << 6;  // the value's one written form
constexpr std::uint32_t kForm = 1u << 7;
// The `form` of the facts is final: also checked against the size of a
// finite index sort (a form `note_form` recorded is not yet).
constexpr std::uint32_t kFormFinal = 1u << 8;

// The facts of write w, made for w and every write below it that has none
// (they share the chain's base).
TermManager::WriteChainFacts& facts_of(TermManager* tm, const Term_* w) {
  auto& table = tm->write_chain_facts;
  auto it = table.find(w);
  if (it != table.end()) return it->second;
  std::vector<const Term_*> walked;
  const Term_* c = w;
  const Term_* base = nullptr;
  while (base == nullptr) {
    if (!arr_is_write(tm, c)) {
      base = c;
    } else if (auto f = table.find(c); f != table.end()) {
      base = f->second.base;
    } else {
      walked.push_back(c);
      c = c->get_child(0);
    }
  }
  for (const Term_* x : walked) table[x] = {base, 0, nullptr, 0};
  return table[w];
}

// A fact of the write chain w, learnt from the bottom up for every write of
// it that lacks it: `at_base(base)` for the array the chain stands on, and
// `step(x, below)` for write x given the fact of the array below x.
template <class AtBase, class Step>
bool chain_fact(TermManager* tm, const Term_* w, std::uint32_t known, std::uint32_t yes,
                AtBase at_base, Step step) {
  std::vector<const Term_*> open;  // outermost first
  bool below = false;
  for (const Term_* c = w;; c = c->get_child(0)) {
    if (!arr_is_write(tm, c)) {
      below = at_base(c);
      break;
    }
    const std::uint32_t bits = facts_of(tm, c).bits;
    if ((bits & known) != 0) {
      below = (bits & yes) != 0;
      break;
    }
    open.push_back(c);
  }
  for (std::size_t k = open.size(); k-- > 0;) {
    below = step(open[k], below);
    // Looked up again: the step may have added facts of nested arrays.
    facts_of(tm, open[k]).bits |= known | (below ? yes : 0);
  }
  return below;
}

// Whether every index of the write chain w is a numeral.
bool numeral_indices(TermManager* tm, const Term_* w) {
  return chain_fact(
      tm, w, kNumeralsKnown, kNumerals, [](const Term_*) { return true; },
      [tm](const Term_* x, bool below) { return below && is_numeral(tm, x->get_child(1)); });
}

// The number of writes of the chain w, learnt from the bottom up for every
// write of it that lacks it.
std::uint32_t chain_length(TermManager* tm, const Term_* w) {
  std::vector<const Term_*> open;  // outermost first
  std::uint32_t below = 0;
  for (const Term_* c = w; arr_is_write(tm, c); c = c->get_child(0)) {
    const std::uint32_t n = facts_of(tm, c).length;
    if (n != 0) {
      below = n;
      break;
    }
    open.push_back(c);
  }
  for (std::size_t k = open.size(); k-- > 0;) facts_of(tm, open[k]).length = ++below;
  return below;
}

// A fixed order of elements: numerals by value, other terms (and numerals
// of one value) by symbol and term.
bool element_before(const TermManager* tm, const Term_* x, const Term_* y) {
  QNumber vx;
  QNumber vy;
  if (numeral_value(tm, x, &vx) && numeral_value(tm, y, &vy) && vx != vy) return vx < vy;
  return write_index_before(x, y);
}

// The index sort of array sort `sort`.
const Type* index_sort_of(const TermManager* tm, const Type* sort) {
  const Type* index = nullptr;
  tm->is_array_type(sort, &index, nullptr);
  return index;
}

constexpr std::uint64_t kSizeCap = std::uint64_t{1} << 62;

}  // namespace

const Term_* write_chain_base(TermManager* tm, const Term_* a) {
  return arr_is_write(tm, a) ? facts_of(tm, a).base : a;
}

std::uint64_t finite_sort_size(const TermManager* tm, const Type* sort) {
  if (sort == nullptr) return 0;
  if (sort == tm->bool_type) return 2;
  if (sort == tm->fprounding_type) return 4;
  unsigned long w = 0;
  if (tm->is_bv_type(sort, &w)) return w >= 62 ? kSizeCap : std::uint64_t{1} << w;
  unsigned long e = 0;
  unsigned long m = 0;
  if (tm->is_fp_type(sort, &e, &m)) {
    // Every bit pattern, less the NaN patterns (an all-ones exponent over a
    // fraction that is not zero, of either sign) but one.
    if (e + m + 1 >= 62) return kSizeCap;
    return (std::uint64_t{1} << (e + m + 1)) - (std::uint64_t{1} << (m + 1)) + 3;
  }
  return 0;
}

bool finite_sort_values(TermManager* tm, const Type* sort, std::uint64_t limit,
                        std::vector<const Term_*>& out) {
  out.clear();
  const std::uint64_t size = finite_sort_size(tm, sort);
  if (size == 0 || size > limit || tm->is_fp_type(sort, nullptr, nullptr)) return false;
  if (sort == tm->bool_type) {
    out.assign({tm->false_term, tm->true_term});
  } else if (sort == tm->fprounding_type) {
    out.assign({tm->make_fprounding_even(), tm->make_fprounding_zero(),
                tm->make_fprounding_plus_inf(), tm->make_fprounding_minus_inf()});
  } else {
    unsigned long w = 0;
    tm->is_bv_type(sort, &w);
    for (std::uint64_t c = 0; c < size; ++c) {
      out.push_back(tm->make_bv_number(QNumber(static_cast<long>(c)), w));
    }
  }
  return true;
}

bool is_value(TermManager* tm, const Term_* t, bool allow) {
  const Type* sort = TermManager::sort_of(t);
  if (sort == tm->bool_type) return t == tm->true_term || t == tm->false_term;
  if (sort == tm->int_type || sort == tm->real_type || tm->is_bv_type(sort, nullptr) ||
      tm->is_fp_type(sort, nullptr, nullptr)) {
    if (is_numeral(tm, t)) return true;
    if (tm->get_tag(t->get_symbol()) != SymbolTag::DIVIDE) return false;
    QNumber d;
    return numeral_value(tm, t->get_child(1), &d) && d.sign() == 0 &&
           is_value(tm, t->get_child(0), allow);
  }
  if (sort == tm->fprounding_type) {
    const Symbol* s = t->get_symbol();
    return s == tm->fprounding_even_symbol || s == tm->fprounding_zero_symbol ||
           s == tm->fprounding_plus_inf_symbol || s == tm->fprounding_minus_inf_symbol;
  }
  if (tm->is_array_type(sort, nullptr, nullptr)) {
    if (arr_is_const(tm, t)) return is_value(tm, t->get_child(0), allow);
    if (!arr_is_write(tm, t)) return false;
    return chain_fact(
        tm, t, allow ? kModelValueKnown : kValueKnown, allow ? kModelValue : kValue,
        [tm, allow](const Term_* base) {
          return arr_is_const(tm, base) && is_value(tm, base->get_child(0), allow);
        },
        [tm, allow](const Term_* x, bool below) {
          return below && is_value(tm, x->get_child(1), allow) &&
                 is_value(tm, x->get_child(2), allow);
        });
  }
  return allow && t->get_symbol()->get_name()[0] == '@';
}

int eval_array_values(TermManager* tm, const Term_* a, const Term_* b) {
  hsh::HashMap<const Term_*, const Term_*> wa;
  hsh::HashMap<const Term_*, const Term_*> wb;
  const Term_* da = nullptr;
  const Term_* db = nullptr;
  if (!arr_collect(tm, a, wa, &da) || !arr_collect(tm, b, wb, &db)) return 0;
  // -1, 0 or 1 for one comparison of elements; 1 lets the scan go on.
  auto compare = [tm](const Term_* x, const Term_* y) {
    const Term_* e = same_value(tm, x, y);
    if (e == tm->false_term) return -1;
    return e == tm->true_term ? 1 : 0;
  };
  // The defaults hold at the indices neither side writes; over a finite
  // index sort the two sides may write every index between them, and then
  // the defaults are read nowhere and decide nothing.
  std::uint64_t written = wa.size();
  for (const auto& entry : wb) written += wa.find(entry.first) == wa.end() ? 1 : 0;
  const std::uint64_t size = finite_sort_size(tm, index_sort_of(tm, TermManager::sort_of(a)));
  int r = size != 0 && written >= size ? 1 : compare(da, db);
  if (r != 1) return r;
  for (const auto& entry : wa) {
    auto it = wb.find(entry.first);
    if (it != wb.end()) {
      r = compare(entry.second, it->second);
      wb.erase(it);
    } else {
      r = compare(entry.second, db);
    }
    if (r != 1) return r;
  }
  for (const auto& entry : wb) {
    auto it = wa.find(entry.first);
    r = compare(entry.second, it != wa.end() ? it->second : da);
    if (r != 1) return r;
  }
  return 1;
}

const Term_* ArrayReadSimpl::operator()(TermManager* tm, const Symbol* s,
                                        const std::vector<const Term_*>& args) {
  const Term_* c = args[0];
  const Term_* i = args[1];
  if (arr_is_const(tm, c)) return c->get_child(0);
  if (is_value(tm, c, false) && is_value(tm, i, false)) {
    for (;;) {
      if (arr_is_const(tm, c)) return c->get_child(0);
      const Term_* e = same_value(tm, c->get_child(1), i);
      if (e == tm->true_term) return c->get_child(2);
      if (e != tm->false_term) break;
      c = c->get_child(0);
    }
  }
  args_.assign({c, i});
  return uf_(tm, s, args_);
}

// An array value written in one form only: each index once (the outermost
// write wins), no write of the default element, indices ordered by their
// symbol and then their term, the greatest innermost. Equal values are then
// the same term, so that functions applied to them agree. The array models
// build their values in this form too.
const Term_* ArrayWriteSimpl::canonical_value(TermManager* tm, const Symbol* s, const Term_* r) {
  if (!arr_is_write(tm, r)) return r;
  const TermManager::WriteChainFacts& facts = facts_of(tm, r);
  if (facts.form != nullptr && (facts.bits & kFormFinal) != 0) return facts.form;
  const Term_* form = facts.form != nullptr ? facts.form : find_form(tm, s, r);
  facts_of(tm, r).form = form;
  form = finite_form(tm, s, form);
  TermManager::WriteChainFacts& done = facts_of(tm, r);
  done.form = form;
  done.bits |= kFormFinal;
  return form;
}

// Over an index sort of N values a form whose writes name fewer than N / 2
// indices is the only one: its default holds at more indices than any other
// element. With more writes another element may hold at as many indices or
// more, and the same array could be written over either constant array
// (store(const(13), 0, 1) and store(const(1), 1, 13) over 1-bit indices).
// Then the form takes the element held at the most indices as its default
// (on a tie the first in element order) and writes the others.
const Term_* ArrayWriteSimpl::finite_form(TermManager* tm, const Symbol* s, const Term_* r) {
  if (!arr_is_write(tm, r)) return r;
  const Type* index = index_sort_of(tm, TermManager::sort_of(r));
  const std::uint64_t size = finite_sort_size(tm, index);
  if (size == 0 || 2 * std::uint64_t{chain_length(tm, r)} < size) return r;
  if (!is_value(tm, r, false) || !numeral_indices(tm, r)) return r;
  std::vector<const Term_*> indices;
  if (!finite_sort_values(tm, index, 2 * std::uint64_t{chain_length(tm, r)}, indices)) return r;
  hsh::HashMap<const Term_*, const Term_*> writes;
  const Term_* def = nullptr;
  if (!arr_collect(tm, r, writes, &def)) return r;
  hsh::HashMap<const Term_*, std::size_t> held;
  for (const Term_* i : indices) {
    auto w = writes.find(i);
    ++held[w != writes.end() ? w->second : def];
  }
  const Term_* best = def;
  std::size_t most = held[def];
  for (const auto& entry : held) {
    if (entry.second > most || (entry.second == most && element_before(tm, entry.first, best))) {
      best = entry.first;
      most = entry.second;
    }
  }
  if (best == def) return r;
  std::vector<std::pair<const Term_*, const Term_*>> entries;
  for (const Term_* i : indices) {
    auto w = writes.find(i);
    const Term_* e = w != writes.end() ? w->second : def;
    if (e != best) entries.emplace_back(i, e);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& x, const auto& y) { return write_index_before(x.first, y.first); });
  const Term_* value = tm->make_array_const(TermManager::sort_of(r), best);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    args_.assign({value, it->first, it->second});
    value = uf_(tm, s, args_);
  }
  return value;
}

const Term_* ArrayWriteSimpl::find_form(TermManager* tm, const Symbol* s, const Term_* r) {
  if (!is_value(tm, r, false) || !numeral_indices(tm, r)) return r;
  if (in_form(tm, s, r)) return r;
  const Term_* a = r->get_child(0);
  if (!arr_is_const(tm, a) && !in_form(tm, s, a)) return rewrite_value(tm, s, r);
  // Below r's own write the chain is in form: the form of r keeps the
  // writes of a whose indices come before r's, then r's write (unless it
  // writes the default), then what a holds below r's index, without a write
  // of that index. These are the terms the rewrite builds, found without
  // sorting the whole chain again.
  const Term_* i = r->get_child(1);
  const Term_* v = r->get_child(2);
  above_.clear();
  const Term_* below = a;
  while (arr_is_write(tm, below) && write_index_before(below->get_child(1), i)) {
    above_.push_back(below);
    below = below->get_child(0);
  }
  if (arr_is_write(tm, below) && below->get_child(1) == i) below = below->get_child(0);
  const Term_* base = write_chain_base(tm, r);
  const Term_* value = below;
  if (v != base->get_child(0)) {
    args_.assign({value, i, v});
    value = uf_(tm, s, args_);
    note_form(tm, value, base);
  }
  for (std::size_t k = above_.size(); k-- > 0;) {
    args_.assign({value, above_[k]->get_child(1), above_[k]->get_child(2)});
    value = uf_(tm, s, args_);
    note_form(tm, value, base);
  }
  return value;
}

// Every write built above is in form over the constant array base: so noted
// at once, since a chain new in every write (a write whose index goes
// innermost) would otherwise be walked again to learn it.
void ArrayWriteSimpl::note_form(TermManager* tm, const Term_* w, const Term_* base) {
  auto& f = tm->write_chain_facts[w];
  f.base = base;
  f.bits |= kValueKnown | kValue | kNumeralsKnown | kNumerals | kFormKnown | kForm;
  // A write built before keeps the form found for it then, which may be
  // another over a finite index sort.
  if ((f.bits & kFormFinal) == 0) f.form = w;
}

// The form of value r, sorted and written anew from its constant array.
const Term_* ArrayWriteSimpl::rewrite_value(TermManager* tm, const Symbol* s, const Term_* r) {
  hsh::HashMap<const Term_*, const Term_*> writes;
  const Term_* def = nullptr;
  if (!arr_collect(tm, r, writes, &def)) return r;
  std::vector<std::pair<const Term_*, const Term_*>> entries;
  for (const auto& e : writes) {
    if (e.second != def) entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& x, const auto& y) { return write_index_before(x.first, y.first); });
  const Term_* base = r;
  while (arr_is_write(tm, base)) base = base->get_child(0);
  const Term_* value = base;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    args_.assign({value, it->first, it->second});
    value = uf_(tm, s, args_);
  }
  return value;
}

// Whether value r (numeral indices only) is already in its form, that is the
// rewrite gives r itself. Learnt from the bottom of the chain up: over a
// chain in form, a write is in form exactly when its index comes first, its
// element is not the default and building it again gives it back.
bool ArrayWriteSimpl::in_form(TermManager* tm, const Symbol* s, const Term_* r) {
  const Term_* def = write_chain_base(tm, r)->get_child(0);
  return chain_fact(
      tm, r, kFormKnown, kForm, [](const Term_*) { return true; },
      [this, tm, s, def](const Term_* x, bool below) {
        const Term_* c = x->get_child(0);
        if (!arr_is_const(tm, c) && !below) return rewrite_value(tm, s, x) == x;
        if (x->get_child(2) == def) return false;
        if (!arr_is_const(tm, c) && !write_index_before(x->get_child(1), c->get_child(1))) {
          return false;
        }
        args_.assign({c, x->get_child(1), x->get_child(2)});
        return uf_(tm, s, args_) == x;
      });
}

const Term_* ArrayWriteSimpl::operator()(TermManager* tm, const Symbol* s,
                                         const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* i = args[1];
  const Term_* v = args[2];
  for (;;) {
    bool unchanged = false;  // the write changes nothing: the result is a
    if (a->get_symbol() != s) {
      unchanged = arr_is_const(tm, a) && a->get_child(0) == v;
    } else if (a->get_child(1) == i) {
      if (a->get_child(2) == v) {
        unchanged = true;
      } else {
        // The new write overrides a's.
        args_.assign({a->get_child(0), i, v});
        const Term_* r = uf_(tm, s, args_);
        if (r->get_symbol() != s) return r;
        a = r->get_child(0);
        i = r->get_child(1);
        v = r->get_child(2);
        continue;
      }
    }
    if (!unchanged) {
      unchanged = tm->get_tag(v->get_symbol()) == SymbolTag::ARRAY_READ && v->get_child(0) == a &&
                  v->get_child(1) == i;
    }
    if (!unchanged) {
      args_.assign({a, i, v});
      return canonical_value(tm, s, uf_(tm, s, args_));
    }
    if (a->get_symbol() != s) return a;
    // a itself is simplified once more in the same way.
    i = a->get_child(1);
    v = a->get_child(2);
    a = a->get_child(0);
  }
}

}  // namespace zelk::termsimpl
