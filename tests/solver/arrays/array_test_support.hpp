#pragma once
// Shared helpers of the array engine tests: a vocabulary of integer arrays,
// a model computer that answers from a table, and reading an array value
// back at an index value.
#include <map>
#include <string>
#include <vector>

#include "solver/arrays/array_model.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/base/configuration.hpp"
#include "solver/euf/euf_solver.hpp"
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

// Level-0 refutations from a list: the equalities named in `refuted`.
class FakeRootFacts : public zelk::arr::RootFacts {
 public:
  bool refuted_at_root(const Term_* eq) override {
    asked.push_back(eq);
    for (const Term_* r : refuted)
      if (r == eq) return true;
    return false;
  }
  std::vector<const Term_*> refuted;
  std::vector<const Term_*> asked;
};

// The weak-equivalence engine over a congruence-closure engine that the
// test drives, with the two scenes several tests share.
struct WeqFixture : ArrayVocabulary {
  zelk::Configuration config;
  zelk::euf::Solver euf{&tm};
  zelk::arr::Solver solver{&config.theory.arr, &tm, &euf};
  FakeComputer mc{tm};

  // Tells `atom` to both engines.
  void tell(const Term_* atom) {
    euf.tell_atom(atom);
    solver.tell_atom(atom);
  }
  void assert_eq(const Term_* x, const Term_* y, bool positive = true) {
    const Term_* e = eq(x, y);
    tell(e);
    euf.push_constraint(e, positive);
  }
  // Hands out every queued lemma.
  std::vector<std::vector<zelk::TheoryLit>> drain() {
    std::vector<std::vector<zelk::TheoryLit>> out;
    while (solver.has_lemmas()) {
      out.emplace_back();
      solver.get_lemma(out.back());
    }
    return out;
  }
  zelk::TheoryLit pos(const Term_* a) { return zelk::TheoryLit(a); }
  zelk::TheoryLit neg(const Term_* a) { return zelk::TheoryLit(a, true); }

  // r = read(a, i) and r2 = read(write(a, k, v), j), each in a told atom.
  struct PathScene {
    const Term_ *a, *i, *j, *k, *b, *r, *r2;
  };
  PathScene path_scene() {
    PathScene p;
    p.a = arr("a");
    p.i = in("i");
    p.j = in("j");
    p.k = in("k");
    p.b = write(p.a, p.k, in("v"));
    p.r = read(p.a, p.i);
    p.r2 = read(p.b, p.j);
    tell(eq(p.r, in("x")));
    tell(eq(p.r2, in("y")));
    return p;
  }
  // Arrays a (equal to a2) and b, known different, with a model computer;
  // with `witness_reads`, reads at one index on a's and b's classes, known
  // different, and not on the term that stands for a's class.
  struct ExtScene {
    const Term_ *a, *b;
  };
  ExtScene ext_scene(bool witness_reads) {
    // Made in this order: the classes' representatives follow the ids.
    ExtScene e;
    e.a = arr("a");
    const Term_* a2 = arr("a2");
    e.b = arr("b");
    const Term_* i = in("i");
    assert_eq(e.a, a2);
    tell(eq(e.b, e.b));
    euf.tell_atom(e.b);
    assert_eq(e.a, e.b, false);
    if (witness_reads) {
      const Term_* ra = euf.get_representative(e.a);
      const Term_* x = read(ra == e.a ? a2 : e.a, i);
      const Term_* y = read(e.b, i);
      assert_eq(x, y, false);
    }
    // Not weakly equivalent: only a model computer lets the pair in.
    solver.set_model_computer(&mc);
    drain();
    return e;
  }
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
