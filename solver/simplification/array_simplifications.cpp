// Simplifiers of array reads and writes, the value test and the comparison of
// two array values. Write chains are walked with loops, so long chains cost no
// recursion; only indices, elements and defaults are tested recursively.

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

}  // namespace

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
    while (!arr_is_const(tm, t)) {
      if (!arr_is_write(tm, t) || !is_value(tm, t->get_child(1), allow) ||
          !is_value(tm, t->get_child(2), allow)) {
        return false;
      }
      t = t->get_child(0);
    }
    return is_value(tm, t->get_child(0), allow);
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
  int r = compare(da, db);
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
  if (!arr_is_write(tm, r) || !is_value(tm, r, false)) return r;
  hsh::HashMap<const Term_*, const Term_*> writes;
  const Term_* def = nullptr;
  if (!arr_collect(tm, r, writes, &def)) return r;
  std::vector<std::pair<const Term_*, const Term_*>> entries;
  for (const auto& e : writes) {
    if (e.second != def) entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
    const std::uint64_t sx = x.first->get_symbol()->get_id();
    const std::uint64_t sy = y.first->get_symbol()->get_id();
    return sx != sy ? sx < sy : x.first->get_id() < y.first->get_id();
  });
  const Term_* base = r;
  while (arr_is_write(tm, base)) base = base->get_child(0);
  const Term_* value = base;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    args_.assign({value, it->first, it->second});
    value = uf_(tm, s, args_);
  }
  return value;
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
