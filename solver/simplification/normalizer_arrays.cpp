// The array family of the preprocessing rule set. Write chains and read
// eliminations are walked with the rules' own buffers and explicit stacks, so
// long chains and deep if-then-else structures cost no recursion.

#include "solver/simplification/normalizer.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/simplification/simplifier_support.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk::norm {

namespace {

const char* const array_write_signature = "(store (store a i v) ...) >> (store a i v)";

bool arrn_is_write(const TermManager* tm, const Term_* t) {
  return tm->get_tag(t->get_symbol()) == SymbolTag::ARRAY_WRITE;
}

// if c then t else e; over truth values (which have no if-then-else term)
// as the formula.
const Term_* arrn_choice(TermManager* tm, const Term_* c, const Term_* t, const Term_* e) {
  if (TermManager::sort_of(t) != tm->bool_type) return tm->make_term_ite(c, t, e);
  const Term_* when = tm->make_and(c, t);
  const Term_* otherwise = tm->make_and(tm->make_not(c), e);
  return tm->make_or(when, otherwise);
}

// -1, 0 or 1: whether make_equal(j, k) is false, unknown or true.
int index_equality(TermManager* tm, const Term_* j, const Term_* k) {
  const Term_* e = termsimpl::same_value(tm, j, k);
  if (e == tm->true_term) return 1;
  return e == tm->false_term ? -1 : 0;
}

// An uninterpreted constant of a sort whose equalities fold only between
// equal terms, or a numeral: an equality of two different such terms never
// folds to `true` (two different numerals have different values), so the
// overwrite test needs no equality term for such a pair, and a chain of
// writes at numerals is normalised in linear time. Array sorts (whose values
// compare by content) and Booleans (which have no equality term) are left to
// the general test.
bool is_plain_constant(const TermManager* tm, const Term_* t) {
  if (t->get_arity() != 0) return false;
  if (tm->is_number(t->get_symbol(), nullptr)) return true;
  if (tm->is_interpreted(t->get_symbol())) return false;
  const Type* sort = TermManager::sort_of(t);
  return sort != tm->bool_type && !tm->is_array_type(sort, nullptr, nullptr);
}

// The record of one eliminated read: the read and its replacement.
class ArrayReadRewrite : public RewriteStep {
 public:
  ArrayReadRewrite(const Term_* src, const Term_* dst) : src_(src), dst_(dst) {}
  void undo() override {}
  const Term_* src() const override { return src_; }
  const Term_* dst() const override { return dst_; }
  RewriteStep* new_copy() const override { return new ArrayReadRewrite(src_, dst_); }
  void destroy() override { delete this; }
  bool is_adhoc() const override { return false; }

 private:
  const Term_* src_;
  const Term_* dst_;
};

}  // namespace

// Each index of the chain is tested against the kept outer indices with the
// folded equality, as a long chain of different constants would otherwise
// make a quadratic number of equality terms: a constant meets the other
// constants by identity and only the remaining indices by equality.
const Term_* RewriteRule_array::normalize_write_chain(TermManager* tm, const Term_* w) const {
  indices_.clear();
  writes_.clear();
  kept_constants_.clear();
  kept_others_.clear();
  auto keep = [&](const Term_* j) {
    indices_.push_back(j);
    if (is_plain_constant(tm, j)) {
      kept_constants_.insert(j);
    } else {
      kept_others_.push_back(j);
    }
  };
  keep(w->get_child(1));
  const Type* sort = TermManager::sort_of(w);
  const Term_* x = w->get_child(0);
  while (TermManager::sort_of(x) == sort && arrn_is_write(tm, x)) {
    const Term_* j = x->get_child(1);
    const bool plain = is_plain_constant(tm, j);
    const std::vector<const Term_*>& candidates = plain ? kept_others_ : indices_;
    bool overwritten = plain && kept_constants_.find(j) != kept_constants_.end() &&
                       index_equality(tm, j, j) == 1;
    for (size_t k = 0; k < candidates.size() && !overwritten; ++k) {
      overwritten = index_equality(tm, j, candidates[k]) == 1;
    }
    if (!overwritten) {
      writes_.push_back(x);
      keep(j);
    }
    x = x->get_child(0);
  }
  for (size_t k = writes_.size(); k-- > 0;) {
    const Term_* kept = writes_[k];
    x = termsimpl::build(tm, kept->get_symbol(), x, kept->get_child(1), kept->get_child(2));
  }
  return tm->make_array_write(x, w->get_child(1), w->get_child(2));
}

std::string RewriteRule_array_write_eq::get_signature() const { return array_write_signature; }
std::string RewriteRule_array_write_ite::get_signature() const { return array_write_signature; }
std::string RewriteRule_array_write_uf::get_signature() const { return array_write_signature; }
std::string RewriteRule_array_read::get_signature() const {
  return "(select (store a i v) ...) >> (select a i)";
}

bool RewriteRule_array_write_eq::operator()(TermManager* tm, const Term_* t,
                                            const Term_** out) const {
  const Term_* l = t->get_child(0);
  const Term_* r = t->get_child(1);
  bool lw = arrn_is_write(tm, l);
  bool rw = arrn_is_write(tm, r);
  if (lw && rw && l->get_child(0) == r->get_child(0) && l->get_child(1) == r->get_child(1)) {
    *out = termsimpl::same_value(tm, l->get_child(2), r->get_child(2));
    return true;
  }
  if (!lw && !rw) return false;
  const Term_* l2 = lw ? normalize_write_chain(tm, l) : l;
  const Term_* r2 = rw ? normalize_write_chain(tm, r) : r;
  if (l2 == l && r2 == r) return false;
  *out = tm->make_equal(l2, r2);
  return true;
}

bool RewriteRule_array_write_ite::operator()(TermManager* tm, const Term_* t,
                                             const Term_** out) const {
  const Term_* x = t->get_child(1);
  const Term_* y = t->get_child(2);
  bool xw = arrn_is_write(tm, x);
  bool yw = arrn_is_write(tm, y);
  if (!xw && !yw) return false;
  const Term_* x2 = xw ? normalize_write_chain(tm, x) : x;
  const Term_* y2 = yw ? normalize_write_chain(tm, y) : y;
  if (x2 == x && y2 == y) return false;
  *out = tm->make_term_ite(t->get_child(0), x2, y2);
  return true;
}

bool RewriteRule_array_write_uf::operator()(TermManager* tm, const Term_* t,
                                            const Term_** out) const {
  if (!tm->is_uninterpreted_function(t->get_symbol())) return false;
  size_t n = t->get_arity();
  bool any_write = false;
  for (size_t k = 0; k < n && !any_write; ++k) any_write = arrn_is_write(tm, t->get_child(k));
  if (!any_write) return false;
  args_.clear();
  bool changed = false;
  for (size_t k = 0; k < n; ++k) {
    const Term_* a = t->get_child(k);
    const Term_* b = arrn_is_write(tm, a) ? normalize_write_chain(tm, a) : a;
    changed |= b != a;
    args_.push_back(b);
  }
  if (!changed) return false;
  *out = tm->do_make_term(t->get_symbol(), args_);
  return true;
}

const Term_* RewriteRule_array_read::find_in_cache(const Term_* r) const {
  auto it = read_cache_.find(r);
  return it == read_cache_.end() ? nullptr : it->second;
}

bool RewriteRule_array_read::all_indices_constant(TermManager* tm, const Term_* t) const {
  auto known = constant_indices_.find(t);
  if (known != constant_indices_.end()) return known->second;
  // Children before parents, without recursion: chains are deep.
  std::vector<const Term_*>& work = constant_work_;
  work.clear();
  work.push_back(t);
  while (!work.empty()) {
    const Term_* x = work.back();
    if (constant_indices_.find(x) != constant_indices_.end()) {
      work.pop_back();
      continue;
    }
    // Terms of other sorts are not looked into.
    if (!tm->is_array_type(TermManager::sort_of(x), nullptr, nullptr)) {
      constant_indices_[x] = true;
      work.pop_back();
      continue;
    }
    if (arrn_is_write(tm, x) && !tm->is_number(x->get_child(1)->get_symbol(), nullptr)) {
      constant_indices_[x] = false;
      work.pop_back();
      continue;
    }
    bool ready = true;
    bool all = true;
    for (size_t k = 0, n = x->get_arity(); k < n; ++k) {
      auto c = constant_indices_.find(x->get_child(k));
      if (c == constant_indices_.end()) {
        work.push_back(x->get_child(k));
        ready = false;
      } else {
        all = all && c->second;
      }
    }
    if (ready) {
      constant_indices_[x] = all;
      work.pop_back();
    }
  }
  return constant_indices_.find(t)->second;
}

const Term_* RewriteRule_array_read::eliminate_read(TermManager* tm, const Term_* a,
                                                    const Term_* i) const {
  read_cache_.clear();
  constant_indices_.clear();
  std::vector<const Term_*>& stack = indices_;
  stack.clear();
  stack.push_back(a);
  while (!stack.empty()) {
    const Term_* x = stack.back();
    stack.pop_back();
    const Term_* r = tm->make_array_read(x, i);
    if (find_in_cache(r) != nullptr) continue;
    const Term_* value = r;
    if (all_indices_constant(tm, x)) {
      if (arrn_is_write(tm, x)) {
        const Term_* f = find_in_cache(tm->make_array_read(x->get_child(0), i));
        if (f == nullptr) {
          stack.push_back(x);
          stack.push_back(x->get_child(0));
          continue;
        }
        value = arrn_choice(tm, termsimpl::same_value(tm, i, x->get_child(1)), x->get_child(2), f);
      } else if (tm->get_tag(x->get_symbol()) == SymbolTag::ITE) {
        const Term_* f1 = find_in_cache(tm->make_array_read(x->get_child(1), i));
        const Term_* f2 = find_in_cache(tm->make_array_read(x->get_child(2), i));
        if (f1 == nullptr || f2 == nullptr) {
          stack.push_back(x);
          if (f1 == nullptr) stack.push_back(x->get_child(1));
          if (f2 == nullptr) stack.push_back(x->get_child(2));
          continue;
        }
        value = arrn_choice(tm, x->get_child(0), f1, f2);
      }
    }
    read_cache_[r] = value;
  }
  const Term_* result = find_in_cache(tm->make_array_read(a, i));
  read_cache_.clear();
  constant_indices_.clear();
  stack.clear();
  return result;
}

bool RewriteRule_array_read::operator()(TermManager* tm, const Term_* t, const Term_** out) const {
  const Term_* a = t->get_child(0);
  const Term_* i = t->get_child(1);
  const Term_* result = nullptr;
  if (arrn_is_write(tm, a)) {
    const Term_* x = normalize_write_chain(tm, a);
    while (arrn_is_write(tm, x)) {
      int e = index_equality(tm, x->get_child(1), i);
      if (e == 1) {
        x = x->get_child(2);
        break;
      }
      if (e == 0) break;
      x = x->get_child(0);
    }
    if (TermManager::sort_of(x) != TermManager::sort_of(a)) {
      result = x;
    } else if (x != a) {
      result = eliminate_read(tm, x, i);
    }
  }
  if (result == nullptr) result = eliminate_read(tm, a, i);
  if (result == t) return false;
  if (stack_ != nullptr) stack_->push_rewrite(ArrayReadRewrite(t, result));
  *out = result;
  return true;
}

}  // namespace zelk::norm
