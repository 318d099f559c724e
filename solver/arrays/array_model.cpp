#include "solver/arrays/array_model.hpp"

#include <algorithm>
#include <utility>

#include "solver/euf/euf_solver.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::arr {

namespace {

bool is_array_term(const TermManager* mgr, const Term_* t) {
  return mgr->is_array_type(TermManager::sort_of(t), nullptr, nullptr);
}

}  // namespace

ModelBuilder::ModelBuilder(TermManager* mgr, ModelComputer* computer, euf::Solver* euf)
    : mgr_(mgr), computer_(computer), euf_(euf) {}

void ModelBuilder::add_read(const Term_* read, const Term_* array) {
  auto it = reads_of_.find(array);
  if (it == reads_of_.end()) {
    read_keys_.push_back(array);
    reads_of_[array].push_back(read);
  } else {
    it->second.push_back(read);
  }
}

void ModelBuilder::build_model() {
  class_of_.clear();
  classes_.clear();
  base_values_.clear();
  std::vector<const Term_*> reps;
  euf_->get_all_representatives(reps);
  for (const Term_* r : reps) {
    if (!is_array_term(mgr_, r)) continue;
    const std::size_t n = classes_.size();
    classes_.emplace_back();
    euf_->get_congruence_class(r, classes_.back());
    for (const Term_* m : classes_.back()) class_of_[m] = n;
    base_values_.push_back(get_base_value(classes_.back()));
  }
  for (const Term_* a : read_keys_) {
    if (class_of_.find(a) != class_of_.end()) continue;
    class_of_[a] = classes_.size();
    classes_.push_back({a});
    base_values_.push_back(get_base_value(classes_.back()));
  }
  share_bases();
}

void ModelBuilder::share_bases() {
  // A write and its base differ at one index only, so classes joined by
  // writes (weakly equivalent) agree everywhere else: a class without a
  // constant array of its own takes the one of its weak-equivalence class.
  std::vector<std::size_t> parent(classes_.size());
  for (std::size_t n = 0; n < parent.size(); ++n) parent[n] = n;
  auto find = [&parent](std::size_t n) {
    while (parent[n] != n) n = parent[n] = parent[parent[n]];
    return n;
  };
  for (std::size_t n = 0; n < classes_.size(); ++n) {
    for (const Term_* m : classes_[n]) {
      if (mgr_->get_tag(m->get_symbol()) != SymbolTag::ARRAY_WRITE) continue;
      auto base = class_of_.find(m->get_child(0));
      if (base == class_of_.end()) continue;
      const std::size_t x = find(n);
      const std::size_t y = find(base->second);
      // The lower index stays root, so the outcome follows the class order.
      if (x != y) parent[std::max(x, y)] = std::min(x, y);
    }
  }
  std::vector<const Term_*> shared(classes_.size(), nullptr);
  for (std::size_t n = 0; n < classes_.size(); ++n) {
    const std::size_t r = find(n);
    if (shared[r] == nullptr) shared[r] = base_values_[n];
  }
  for (std::size_t n = 0; n < classes_.size(); ++n) {
    if (base_values_[n] == nullptr) base_values_[n] = shared[find(n)];
  }
}

const Term_* ModelBuilder::get_base_value(const std::vector<const Term_*>& cls) const {
  for (const Term_* m : cls) {
    const SymbolTag::tag tag = mgr_->get_tag(m->get_symbol());
    if (tag == SymbolTag::ARRAY_CONST) return m;
    if (tag != SymbolTag::ARRAY_WRITE) continue;
    const Term_* a = m->get_child(0);
    while (mgr_->get_tag(a->get_symbol()) == SymbolTag::ARRAY_WRITE) a = a->get_child(0);
    if (mgr_->get_tag(a->get_symbol()) == SymbolTag::ARRAY_CONST) return a;
  }
  return nullptr;
}

const Term_* ModelBuilder::get_value(const Term_* t) {
  if (computer_ == nullptr || !is_array_term(mgr_, t) || class_of_.empty()) return nullptr;
  auto found = class_of_.find(t);
  if (found == class_of_.end()) return nullptr;
  const std::size_t n = found->second;
  const Term_* base = base_values_[n];
  if (base == nullptr) base = computer_->get_base_array_value(TermManager::sort_of(t));
  if (base != nullptr && mgr_->get_tag(base->get_symbol()) == SymbolTag::ARRAY_CONST &&
      !is_array_term(mgr_, base->get_child(0))) {
    // The element of a constant array may be any term, a read of this very
    // array among them (const(read(a, 0)) joined to a through writes): its
    // value goes into the array's value, which the model can then read
    // without going round in a circle.
    const Term_* v = (*computer_)(base->get_child(0));
    if (v != nullptr && v != base->get_child(0)) {
      base = mgr_->make_array_const(TermManager::sort_of(base), v);
    }
  }
  const Term_* dflt = base != nullptr && mgr_->get_tag(base->get_symbol()) == SymbolTag::ARRAY_CONST
                          ? base->get_child(0)
                          : nullptr;
  std::vector<std::pair<const Term_*, const Term_*>> pairs;
  // A copy: valuing a nested array read may rebuild nothing here, but keeps
  // this walk independent of the class table's storage.
  const std::vector<const Term_*> members = classes_[n];
  for (const Term_* m : members) {
    auto rl = reads_of_.find(m);
    if (rl == reads_of_.end()) continue;
    for (const Term_* r : rl->second) {
      const Term_* vi = (*computer_)(r->get_child(1));
      const Term_* ve = is_array_term(mgr_, r) ? get_value(r) : (*computer_)(r);
      if (ve == nullptr || ve == dflt || vi == nullptr) continue;
      pairs.emplace_back(vi, ve);
    }
  }
  // By the index value's symbol, then its term: a fixed order of writes.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) {
    const std::uint64_t sx = x.first->get_symbol()->get_id();
    const std::uint64_t sy = y.first->get_symbol()->get_id();
    if (sx != sy) return sx < sy;
    return x.first->get_id() < y.first->get_id();
  });
  const Term_* value = base;
  const Term_* last = nullptr;
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    if (it->first != last) value = mgr_->make_array_write(value, it->first, it->second);
    last = it->first;
  }
  return value;
}

// A read or a function application of a sort no other theory values (an
// uninterpreted sort) gets its equality class's member as value, and that
// member may be the term itself: then it is the term's value, the one every
// other member of the class gets too. Rebuilt from its arguments' values it
// would become another term: g(j0) and g(j1) of one class, with j0 valued
// j1, would take g(j1) and g(j0), and reads at them would seem to be at
// different indices.
bool ModelEvaluator::own_value(const Term_* t) const {
  const Symbol* s = t->get_symbol();
  const Type* element = nullptr;
  if (mgr_->is_array_read(s, nullptr, &element))
    return !mgr_->is_array_type(element, nullptr, nullptr);
  return mgr_->is_uninterpreted_function(s) &&
         !mgr_->is_array_type(s->get_output_type(), nullptr, nullptr);
}

int ModelEvaluator::visit(const Term_* t, bool pre) {
  if (cache_.find(t) != cache_.end()) return 1;
  const Symbol* s = t->get_symbol();
  const bool literal =
      mgr_->is_number(s, nullptr) || s == mgr_->true_symbol || s == mgr_->false_symbol;
  if (pre) {
    if (mgr_->is_term_ite(s, nullptr)) return 1;
    if (literal || t->get_arity() == 0) return 2;
    // A term the other theories value needs nothing below it: a read of a
    // long write chain would otherwise rebuild the chain's value first.
    const Term_* v = computer_(t);
    if (v == nullptr || (v == t && !own_value(t))) {
      unvalued_.insert(t);
      return 2;
    }
    cache_[t] = v;
    return 1;
  }
  if (literal) {
    cache_[t] = t;
    return 2;
  }
  const Term_* v = unvalued_.find(t) != unvalued_.end() ? nullptr : computer_(t);
  if (v != nullptr && (v != t || own_value(t))) {
    cache_[t] = v;
    return 2;
  }
  if (mgr_->is_term_ite(s, nullptr) || t->get_arity() == 0) {
    cache_[t] = t;
    return 2;
  }
  args_.clear();
  for (std::size_t i = 0; i < t->get_arity(); ++i) args_.push_back(cache_[t->get_child(i)]);
  // The builder may reenter this callback's table through the simplifier;
  // the argument list is copied first.
  const std::vector<const Term_*> args = args_;
  cache_[t] = mgr_->make_term(s, args);
  return 2;
}

}  // namespace zelk::arr
