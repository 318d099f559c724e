#include "seq_check.hpp"

namespace seqc {

// Functions and arrays over truth values ("allow_bool_function_args"):
// f : Bool -> Int, g : Bool -> Bool, h : Bool Bool -> Int, arrays A from
// truth values to Int, B from truth values to truth values, c0 c1 from Int
// to truth values, M indexed by such arrays and N holding them. A truth
// argument is a Boolean constant, a negation, an application, a read, a
// comparison or an equality of arrays; arrays of truth values are written,
// made constant and compared.
struct BoolArgGen {
  std::string boolean(Rng& r, int d) {
    const int k = d <= 0 ? r.below(3) : r.below(11);
    switch (k) {
      case 0:
      case 1: return var(r, "b", 3);
      case 2: return "(not " + var(r, "b", 3) + ")";
      case 3: return "(g " + boolean(r, d - 1) + ")";
      case 4: return "(select " + bools(r, d - 1) + " " + boolean(r, d - 1) + ")";
      case 5: {
        const std::string i = integer(r, d - 1);
        return "(select " + truths(r, d - 1) + " " + i + ")";
      }
      case 6: {
        const std::string b = truths(r, d - 1);
        return "(= " + truths(r, d - 1) + " " + b + ")";
      }
      case 7: {
        const std::string b = integer(r, d - 1);
        return "(< " + integer(r, d - 1) + " " + b + ")";
      }
      case 8: {
        const std::string i = integer(r, d - 1);
        return "(select (select N " + boolean(r, d - 1) + ") " + i + ")";
      }
      default: return var(r, "b", 3);
    }
  }
  std::string integer(Rng& r, int d) {
    const int k = d <= 0 ? r.below(2) : r.below(8);
    switch (k) {
      case 0: return var(r, "x", 3);
      case 1: return int_text(r.range(-2, 3));
      case 2:
      case 3: return "(f " + boolean(r, d - 1) + ")";
      case 4: {
        const std::string b = boolean(r, d - 1);
        return "(h " + boolean(r, d - 1) + " " + b + ")";
      }
      case 5: return "(select A " + boolean(r, d - 1) + ")";
      default: return "(select M " + truths(r, d - 1) + ")";
    }
  }
  // (Array Int Bool)
  std::string truths(Rng& r, int d) {
    const int k = d <= 0 ? r.below(2) : r.below(7);
    switch (k) {
      case 0:
      case 1:
      case 2: return var(r, "c", 2);
      case 3: return "((as const (Array Int Bool)) " + boolean(r, d - 1) + ")";
      case 4: return "(select N " + boolean(r, d - 1) + ")";
      default: {
        const std::string v = boolean(r, d - 1);
        const std::string i = integer(r, d - 1);
        return "(store " + truths(r, d - 1) + " " + i + " " + v + ")";
      }
    }
  }
  // (Array Bool Bool)
  std::string bools(Rng& r, int d) {
    if (d <= 0 || r.chance(55)) return "B";
    const std::string v = boolean(r, d - 1);
    const std::string i = boolean(r, d - 1);
    return "(store " + bools(r, d - 1) + " " + i + " " + v + ")";
  }
  std::string atom(Rng& r) {
    const int k = r.below(10);
    if (k < 4) {
      const std::string b = integer(r, 2);
      return (k < 3 ? "(= " : "(<= ") + integer(r, 2) + " " + b + ")";
    }
    if (k < 5) return "(g " + boolean(r, 2) + ")";
    if (k < 6) return "(select " + bools(r, 2) + " " + boolean(r, 2) + ")";
    if (k < 7) {
      const std::string i = integer(r, 1);
      return "(select " + truths(r, 2) + " " + i + ")";
    }
    if (k < 8) {
      const std::string b = truths(r, 2);
      return "(= " + truths(r, 2) + " " + b + ")";
    }
    if (k < 9) {
      const std::string b = bools(r, 2);
      return "(= " + bools(r, 2) + " " + b + ")";
    }
    const std::string c = integer(r, 1);
    const std::string b = integer(r, 1);
    return "(distinct " + integer(r, 1) + " " + b + " " + c + ")";
  }
};

void add_bool_argument_theories(std::vector<Theory>& ts) {
  Theory t;
  t.name = "boolarg";
  t.decls = consts("b", 3, "Bool");
  append(t.decls, consts("x", 3, "Int"));
  t.decls.push_back({"f", {"Bool"}, "Int"});
  t.decls.push_back({"g", {"Bool"}, "Bool"});
  t.decls.push_back({"h", {"Bool", "Bool"}, "Int"});
  t.decls.push_back({"A", {}, "(Array Bool Int)"});
  t.decls.push_back({"B", {}, "(Array Bool Bool)"});
  append(t.decls, consts("c", 2, "(Array Int Bool)"));
  t.decls.push_back({"M", {}, "(Array (Array Int Bool) Int)"});
  t.decls.push_back({"N", {}, "(Array Bool (Array Int Bool))"});
  const std::pair<std::string, std::string> allow{"allow_bool_function_args", "true"};
  t.option_sets = {{allow},
                   {allow, {"theory.arr.mode", "1"}},
                   {allow, {"theory.arr.mode", "2"}},
                   {allow, {"preprocessor.toplevel_propagation", "false"}}};
  BoolArgGen g;
  t.atom = [g](Rng& r) mutable { return g.atom(r); };
  t.named_only = true;
  ts.push_back(t);
}

}  // namespace seqc
