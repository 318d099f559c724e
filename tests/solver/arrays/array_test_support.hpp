#pragma once
// Shared helpers of the array engine tests: a vocabulary of integer arrays,
// a model computer that answers from a table, and reading an array value
// back at an index value.
#include <map>
#include <string>

#include "solver/arrays/array_model.hpp"
#include "solver/terms/term_manager.hpp"

namespace arrays_test {

using zelk::Term_;
using zelk::TermManager;

struct ArrayVocabulary {
  TermManager tm;
  const zelk::Type* AII = tm.get_array_type(tm.int_type, tm.int_type);

  const Term_* arr(const std::string& name) { return tm.make_constant(tm.make_symbol(name, AII)); }
  const Term_* in(const std::string& name) {
    return tm.make_constant(tm.make_symbol(name, tm.int_type));
  }
  const Term_* num(int n) { return tm.make_number(n); }
  const Term_* read(const Term_* a, const Term_* i) { return tm.make_array_read(a, i); }
  const Term_* write(const Term_* a, const Term_* i, const Term_* v) {
    return tm.make_array_write(a, i, v);
  }
  const Term_* konst(int v) { return tm.make_array_const(AII, num(v)); }
  const Term_* eq(const Term_* x, const Term_* y) { return tm.make_equal(x, y); }
};

// Values from a table; every sort's default array holds 0.
class FakeComputer : public zelk::arr::ModelComputer {
 public:
  explicit FakeComputer(TermManager& tm) : tm_(tm) {}
  bool compute() override { return computes; }
  const Term_* operator()(const Term_* t) override {
    auto it = values.find(t);
    return it == values.end() ? nullptr : it->second;
  }
  void notify(const Term_* t) override { notified.push_back(t); }
  int get_hint(const Term_*) override { return -1; }
  const Term_* get_base_array_value(const zelk::Type* sort) override {
    const zelk::Type* element = nullptr;
    tm_.is_array_type(sort, nullptr, &element);
    const bool nested = tm_.is_array_type(element, nullptr, nullptr);
    return tm_.make_array_const(sort, nested ? get_base_array_value(element) : tm_.make_number(0));
  }

  std::map<const Term_*, const Term_*> values;
  std::vector<const Term_*> notified;
  bool computes = true;

 private:
  TermManager& tm_;
};

// The number of writes above the constant array of an array value.
inline int write_depth(const TermManager& tm, const Term_* v) {
  int n = 0;
  while (tm.get_tag(v->get_symbol()) == zelk::SymbolTag::ARRAY_WRITE) {
    v = v->get_child(0);
    ++n;
  }
  return n;
}

// The element of the array value `v` (writes over a constant array) at the
// index value `idx`.
inline const Term_* read_value(const TermManager& tm, const Term_* v, const Term_* idx) {
  for (;;) {
    if (tm.get_tag(v->get_symbol()) == zelk::SymbolTag::ARRAY_CONST) return v->get_child(0);
    if (tm.get_tag(v->get_symbol()) != zelk::SymbolTag::ARRAY_WRITE) return nullptr;
    if (v->get_child(1) == idx) return v->get_child(2);
    v = v->get_child(0);
  }
}

}  // namespace arrays_test
