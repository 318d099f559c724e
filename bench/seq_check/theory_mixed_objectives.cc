// Objectives over problems of every other theory the solver decides: Int
// objectives beside uninterpreted functions ("optuf"), arrays ("optarr")
// and functions and arrays over truth values ("optboolarg"), Real
// objectives over mixed Int/Real sums ("optlira") and over products
// ("optnra"). The optimum of such a problem often needs a model in which an
// application or a read takes a value of its own choosing, which the
// arithmetic part alone does not fix. Drawn only when named.
#include "seq_check.hpp"

namespace seqc {

namespace {

std::string bounded_int(Rng& r) { return int_text(r.range(-6, 6)); }

// A linear atom over x0..x3, the skeleton every theory below shares.
std::string linear_atom(Rng& r) {
  // Drawn before the call, so that the sum and the constant come from the random stream in a fixed
  // order.
  const std::string c = bounded_int(r);
  return cmp(r, lin_int(r, "x", 4), c);
}

std::string uf_atom(Rng& r) {
  const int k = r.below(10);
  if (k < 3) return linear_atom(r);
  // Declarators in one declaration are evaluated left to right, so x is drawn before y. Both may
  // name the same constant.
  const std::string x = var(r, "x", 4), y = var(r, "x", 4);
  switch (k) {
    case 3:
      return "(or (= " + x + " " + y + ") (<= (f " + var(r, "x", 4) + ") " + bounded_int(r) + "))";
    case 4: return "(= (f " + x + ") " + y + ")";
    // The argument is a sum, so congruence depends on arithmetic: with x0 = 2 and x1 = 3, the
    // terms (f (+ x0 1)) and (f x1) must be equal.
    case 5: return "(<= (f (+ " + x + " 1)) " + y + ")";
    case 6: return "(= (g " + x + " " + y + ") (f " + var(r, "x", 4) + "))";
    case 7: return "(p " + x + ")";
    case 8: return "(=> (p " + x + ") (>= (f " + y + ") " + bounded_int(r) + "))";
    // False whenever x and y have equal values, since f then gives the same result twice.
    default: return "(distinct (f " + x + ") (f " + y + ") " + var(r, "x", 4) + ")";
  }
}

std::string arr_atom(Rng& r) {
  const int k = r.below(10);
  if (k < 3) return linear_atom(r);
  const std::string x = var(r, "x", 4), y = var(r, "x", 4);
  const std::string a = var(r, "a", 2), b = var(r, "a", 2);
  switch (k) {
    case 3:
      return "(>= (select " + a + " " + int_text(r.range(-4, 4)) + ") (select " + b + " " + x +
             "))";
    case 4: return "(or (= " + x + " " + y + ") (<= (select " + a + " " + var(r, "x", 4) + ") 0))";
    case 5:
      // If x and y are equal, the read returns the stored constant and fixes the right-hand side;
      // otherwise it returns the element of a at y.
      return "(= (select (store " + a + " " + x + " " + bounded_int(r) + ") " + y + ") " +
             var(r, "x", 4) + ")";
    case 6:
      // When the comparison holds, a is constant and every read of it has the drawn value, which
      // can pull an objective through other atoms on a.
      return "(=> (>= (select " + a + " " + x + ") (select " + b + " " + y + ")) (= " + a +
             " ((as const (Array Int Int)) " + bounded_int(r) + ")))";
    case 7:
      // The condition reduces to x >= 0. With x = 3 and y = 7 the atom reads 6 <= 7; a negative x
      // makes it 2x <= x, which holds.
      return "(<= (* 2 " + x + ") (ite (>= (+ " + y + " " + x + ") " + y + ") " + y + " " + x +
             "))";
    // Forces the element of a at x to be y and ties all other elements to b. If both names are the
    // same array, only the first part remains.
    case 8: return "(= " + a + " (store " + b + " " + x + " " + y + "))";
    default: return "(<= (select " + a + " (+ " + x + " " + y + ")) " + var(r, "x", 4) + ")";
  }
}

std::string bool_arg_atom(Rng& r) {
  const int k = r.below(10);
  if (k < 3) return linear_atom(r);
  const std::string x = var(r, "x", 4), y = var(r, "x", 4);
  const std::string p = var(r, "p", 3), q = var(r, "p", 3);
  switch (k) {
    case 3: return "(= (h " + p + ") (select ba " + q + "))";
    case 4:
      // The write is at a fixed index from 0 to 8 and the read at a product, so x = 2 and y = 4
      // hit a write at 8.
      return "(<= (h (select (store ab " + int_text(r.range(0, 8)) + " " + p + ") (* " + x + " " +
             y + "))) " + bounded_int(r) + ")";
    case 5: return "(<= (h (select ab (+ " + x + " " + y + "))) " + var(r, "x", 4) + ")";
    case 6: return "(= (select ab " + x + ") " + p + ")";
    // The index is the truth value of an equality, so the read picks one of just two elements,
    // depending on whether x and y agree.
    case 7: return "(>= (select ba (= " + x + " " + y + ")) " + var(r, "x", 4) + ")";
    case 8: return "(or " + p + " (= (h (not " + q + ")) " + x + "))";
    default: return "(= (h (< " + x + " " + y + ")) (select ba " + p + "))";
  }
}

std::string lira_atom(Rng& r) {
  const int k = r.below(10);
  const std::string x = var(r, "x", 4), q = var(r, "q", 3);
  if (k < 4) return cmp(r, lin_int(r, "x", 4), bounded_int(r));
  if (k < 7) {
    const std::string c = real_text(r.range(-6, 6));
    const std::string real_part = lin_real(r, "q", 3);
    // The integer constant is lifted with to_real so that the sum has one sort.
    return cmp(r, "(+ (to_real " + x + ") " + real_part + ")", c);
  }
  // to_int rounds down, so the atom means x <= q < x + 1: q = 2.5 gives 2 and q = -1.5 gives -2.
  if (k < 8) return "(= (to_int " + q + ") " + x + ")";
  if (k < 9) return "(<= (* 2.0 " + q + ") (to_real " + x + "))";
  // Holds just when q is an even integer, although q is declared Real.
  return "(is_int (/ " + q + " 2.0))";
}

std::string nra_objective_atom(Rng& r) {
  const int k = r.below(10);
  const std::string a = var(r, "q", 3), b = var(r, "q", 3);
  if (k < 4) return cmp(r, lin_real(r, "q", 3), real_text(r.range(-3, 3)));
  if (k < 8) return cmp(r, "(* " + a + " " + b + ")", real_text(r.range(-2, 3)));
  // When a and b are the same constant this is a * a + a, whose least value is -0.25 at a = -0.5,
  // between the ends of the range.
  return cmp(r, "(+ (* " + a + " " + a + ") " + b + ")", real_text(r.range(-1, 3)));
}

std::string product_objective(Rng& r) {
  const int k = r.below(10);
  // Both names are drawn before the choice, so the linear case consumes them too.
  const std::string b = var(r, "q", 3), a = var(r, "q", 3);
  if (k < 4) return lin_real(r, "q", 3);
  if (k < 7) return "(* " + a + " " + b + ")";
  return "(+ (* " + a + " " + a + ") " + b + ")";
}

// Common base for the theories over x0 to x3. The caller still has to set the atoms and option
// sets and add its own symbols before storing the result.
Theory int_objective_theory(const std::string& name, const std::vector<Decl>& bools) {
  Theory t;
  t.name = name;
  t.decls = bools;
  append(t.decls, consts("x", 4, "Int"));
  t.objectives = ObjSort::kInt;
  t.objective_term = [](Rng& r) { return lin_int(r, "x", 4); };
  // Closed bounds on both sides keep every linear objective over these constants finite.
  for (int i = 0; i < 4; ++i) {
    const std::string v = "x" + std::to_string(i);
    t.bounds.push_back("(<= (- 8) " + v + ")");
    t.bounds.push_back("(<= " + v + " 8)");
  }
  t.named_only = true;
  return t;
}

}  // namespace

void add_mixed_objective_theories(std::vector<Theory>& ts, const std::vector<Decl>& bools) {
  {
    Theory t = int_objective_theory("optuf", bools);
    t.decls.push_back({"f", {"Int"}, "Int"});
    t.decls.push_back({"g", {"Int", "Int"}, "Int"});
    t.decls.push_back({"p", {"Int"}, "Bool"});
    t.option_sets = {{}, {{"theory.euf.dyn_ack", "1"}}};
    t.atom = uf_atom;
    ts.push_back(t);
  }
  {
    Theory t = int_objective_theory("optarr", bools);
    append(t.decls, consts("a", 2, "(Array Int Int)"));
    t.option_sets = {{}, {{"theory.arr.mode", "1"}}, {{"theory.arr.mode", "2"}}};
    t.atom = arr_atom;
    ts.push_back(t);
  }
  {
    Theory t = int_objective_theory("optboolarg", bools);
    append(t.decls, consts("p", 3, "Bool"));
    t.decls.push_back({"h", {"Bool"}, "Int"});
    t.decls.push_back({"ba", {}, "(Array Bool Int)"});
    t.decls.push_back({"ab", {}, "(Array Int Bool)"});
    const std::pair<std::string, std::string> allow{"allow_bool_function_args", "true"};
    t.option_sets = {{allow}, {allow, {"theory.arr.mode", "1"}}};
    t.atom = bool_arg_atom;
    ts.push_back(t);
  }
  {
    Theory t = int_objective_theory("optlira", bools);
    append(t.decls, consts("q", 3, "Real"));
    // Replaces the Int objective that the helper set, as the sums now contain Real constants.
    t.objectives = ObjSort::kReal;
    t.objective_term = [](Rng& r) {
      const std::string q = lin_real(r, "q", 3);
      return "(+ (to_real " + lin_int(r, "x", 4) + ") " + q + ")";
    };
    // The helper bounds only the Int constants. Without these limits the Real part of the
    // objective could grow without end.
    for (int i = 0; i < 3; ++i) {
      const std::string v = "q" + std::to_string(i);
      t.bounds.push_back("(<= (- 8.0) " + v + ")");
      t.bounds.push_back("(<= " + v + " 8.0)");
    }
    t.option_sets = {{}};
    t.atom = lira_atom;
    ts.push_back(t);
  }
  {
    Theory t;
    t.name = "optnra";
    t.decls = bools;
    append(t.decls, consts("q", 3, "Real"));
    t.objectives = ObjSort::kReal;
    t.objective_term = product_objective;
    // The range is not symmetric, so the extremes of a product lie at different corners: over -1
    // to 2, a * b runs from -2 to 4.
    for (int i = 0; i < 3; ++i) {
      const std::string v = "q" + std::to_string(i);
      t.bounds.push_back("(<= (- 1.0) " + v + ")");
      t.bounds.push_back("(<= " + v + " 2.0)");
    }
    t.priorities = {"box", "lex"};
    t.option_sets = {{}};
    t.atom = nra_objective_atom;
    t.named_only = true;
    ts.push_back(t);
  }
}

}  // namespace seqc
