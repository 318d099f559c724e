// Arrays over Int (with functions to and from arrays, arrays of arrays) and
// arrays of bit-vectors.
#include "seq_check.hpp"

namespace seqc {

// Arrays: int terms, array terms, nested array terms; `fun` adds
// G : Int -> (Array Int Int) and F : (Array Int Int) -> Int, `nested` the
// arrays of arrays m0, m1.
struct ArrGen {
  // Both flags must agree with the declarations that arrays() makes. When one is off, the draw it
  // guards falls through to a select, a store or an integer comparison, so G, F, m0 and m1 never
  // appear undeclared.
  bool fun, nested;
  // An integer term, built by mutual recursion with arr. Each nested call passes d - 1 and d <= 0
  // returns a plain constant, which ends the recursion.
  std::string idx(Rng& r, int d) {
    int k = r.below(10);
    if (d <= 0 || k < 4) return var(r, "i", 4);
    if (k < 6) return std::to_string(r.range(0, 3));
    if (fun && k == 9) return "(F " + arr(r, d - 1) + ")";
    // Drawn in its own statement because C++ leaves the evaluation order of + operands
    // unspecified. With two draws in one expression, the same seed could give different text under
    // another compiler.
    const std::string i = idx(r, d - 1);
    return "(select " + arr(r, d - 1) + " " + i + ")";
  }
  std::string arr(Rng& r, int d) {
    int k = r.below(10);
    if (d <= 0 || k < 4) return var(r, "a", 3);
    if (fun && k == 4) return "(G " + idx(r, d - 1) + ")";
    // Reading a row out of an array of arrays gives an (Array Int Int), so the result fits
    // wherever arr is used.
    if (nested && k == 5) {
      const std::string i = idx(r, d - 1);
      return "(select " + mat(r, d - 1) + " " + i + ")";
    }
    const std::string v = idx(r, d - 1);
    const std::string i = idx(r, d - 1);
    return "(store " + arr(r, d - 1) + " " + i + " " + v + ")";
  }
  // Terms of the nested sort. The stored value comes from arr, not idx, since the elements are
  // arrays themselves.
  std::string mat(Rng& r, int d) {
    if (d <= 0 || r.chance(60)) return var(r, "m", 2);
    const std::string v = arr(r, d - 1);
    const std::string i = idx(r, d - 1);
    return "(store " + mat(r, d - 1) + " " + i + " " + v + ")";
  }
  std::string atom(Rng& r) {
    int k = r.below(10);
    std::string a, b;
    if (k < 3) {
      b = arr(r, 2);
      a = arr(r, 2);
      return "(= " + a + " " + b + ")";
    }
    // Without nested, a k of 3 goes on to the next branch and becomes an integer equality.
    if (nested && k == 3) {
      b = mat(r, 2);
      a = mat(r, 2);
      return "(= " + a + " " + b + ")";
    }
    if (k < 8) {
      b = idx(r, 2);
      a = idx(r, 2);
      return (k < 6 ? "(= " : "(<= ") + a + " " + b + ")";
    }
    const std::string c = idx(r, 1);
    b = idx(r, 1);
    a = idx(r, 1);
    return "(distinct " + a + " " + b + " " + c + ")";
  }
};

// Arrays from bytes to bytes.
struct ArrBvGen {
  // Index and element share one sort, so this method supplies both the positions and the stored
  // values.
  std::string idx(Rng& r, int d) {
    int k = r.below(10);
    if (d <= 0 || k < 5) return var(r, "v", 4);
    // Brings bit-vector operators into indices and values. bv_term names the same v constants,
    // which is why the theory declares four of them.
    if (k < 7) return bv_term(r, 1);
    const std::string i = idx(r, d - 1);
    return "(select " + arr(r, d - 1) + " " + i + ")";
  }
  std::string arr(Rng& r, int d) {
    if (d <= 0 || r.chance(45)) return var(r, "a", 3);
    const std::string v = idx(r, d - 1);
    const std::string i = idx(r, d - 1);
    return "(store " + arr(r, d - 1) + " " + i + " " + v + ")";
  }
  std::string atom(Rng& r) {
    int k = r.below(10);
    std::string a, b;
    if (k < 3) {
      b = arr(r, 2);
      a = arr(r, 2);
      return "(= " + a + " " + b + ")";
    }
    b = idx(r, 2);
    a = idx(r, 2);
    return (k < 6 ? "(= " : "(bvule ") + a + " " + b + ")";
  }
};

namespace {

Theory arrays(const std::vector<Decl>& bools, const std::string& name, bool fun, bool nested) {
  Theory t;
  t.name = name;
  t.decls = bools;
  // The counts here must cover those that ArrGen passes to var: 4 for i, 3 for a and 2 for m.
  append(t.decls, consts("i", 4, "Int"));
  append(t.decls, consts("a", 3, "(Array Int Int)"));
  if (fun) {
    t.decls.push_back({"G", {"Int"}, "(Array Int Int)"});
    t.decls.push_back({"F", {"(Array Int Int)"}, "Int"});
  }
  if (nested) append(t.decls, consts("m", 2, "(Array Int (Array Int Int))"));
  t.option_sets = {{}, {{"theory.arr.mode", "1"}}, {{"theory.arr.mode", "2"}}};
  ArrGen g{fun, nested};
  // The generator is local to this call, so the lambda keeps its own copy. It is mutable because
  // atom is a non-const member.
  t.atom = [g](Rng& r) mutable { return g.atom(r); };
  return t;
}

}  // namespace

void add_array_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  ts.push_back(arrays(bools, "arr", false, false));
  ts.push_back(arrays(bools, "arrfun", true, false));
  ts.push_back(arrays(bools, "arrarr", false, true));
}

void add_array_bv_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t;
    t.name = "arrbv";
    t.decls = bools;
    append(t.decls, consts("v", 4, "(_ BitVec 8)"));
    append(t.decls, consts("a", 3, "(Array (_ BitVec 8) (_ BitVec 8))"));
    t.option_sets = {{},
                     {{"theory.arr.mode", "1"}},
                     {{"theory.arr.mode", "2"}},
                     {{"theory.bv.eager", "false"}},
                     {{"theory.bv.eager", "false"}, {"theory.arr.mode", "1"}}};
    ArrBvGen g;
    t.atom = [g](Rng& r) mutable { return g.atom(r); };
    t.itp_options = {{"theory.bv.eager", "false"}};
    ts.push_back(t);
  }
}

}  // namespace seqc
