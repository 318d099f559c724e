// The SAT engine's trail as an SMT-LIB script: declarations, one assertion
// per literal with an atom, Boolean definitions behind fresh constants, and
// literals the ghost filter drops commented out.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../dpll/dpll_test_util.hpp"
#include "solver/smtlib/debug_scripts.hpp"
#include "solver/smtlib/smtlib2parser.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace {

using dpll::Lit;
using dpll::mk_lit;
using dpll_test::TermEngine;

// A trail over a Boolean constant, an arithmetic atom with an operator the
// encoder replaces, an equality over an uninterpreted sort and a definition
// of the clause translation.
struct TrailScript {
  TermEngine e;
  const Term_* x;
  const Term_* le;
  const Term_* fl;
  const Term_* eq;
  const Term_* def;
  TrailScript() {
    const Type* u = e.tm.get_simple_type("U", false);
    x = e.tm.make_constant(e.tm.make_symbol("x", e.tm.int_type));
    const Term_* r = e.tm.make_constant(e.tm.make_symbol("r", e.tm.real_type));
    le = e.tm.make_leq(x, e.tm.make_number(3));
    fl = e.tm.make_leq(e.tm.make_term_ite(e.atom("q"), e.tm.make_floor(r), x), e.tm.make_number(2));
    // Made in statements of their own: the dump declares them in the order
    // they were made, which the arguments of one call would leave open.
    const Term_* a = e.tm.make_constant(e.tm.make_symbol("a", u));
    const Term_* b = e.tm.make_constant(e.tm.make_symbol("b", u));
    eq = e.tm.make_equal(a, b);
    def = e.tm.make_and(e.atom("p"), e.atom("q"));
    int p = e.var("p");
    std::vector<Lit> unit = {mk_lit(p, true)};
    e.s->add_clause_inplace(unit);
    e.s->new_decision_level();
    e.s->unchecked_enqueue(mk_lit(v(le)), dpll::CRef_Undef);
    e.s->unchecked_enqueue(mk_lit(e.s->new_var()), dpll::CRef_Undef);  // no atom
    e.s->new_decision_level();
    e.s->unchecked_enqueue(mk_lit(v(def), true), dpll::CRef_Undef);
    e.s->unchecked_enqueue(mk_lit(v(eq), true), dpll::CRef_Undef);
    e.s->unchecked_enqueue(mk_lit(v(fl)), dpll::CRef_Undef);
  }
  int v(const Term_* t) {
    int var;
    e.s->make_proxy(t, var);
    return var;
  }
  std::string dump(bool only_theory_atoms) {
    std::ostringstream out;
    dump_trail_smtlib(out, *e.s, only_theory_atoms, true);
    return out.str();
  }
};

TEST(TrailScriptTest, DeclarationsAssertionsAndDefinitions) {
  TrailScript t;
  const std::string decls =
      "(declare-sort |U| 0)\n(declare-fun x () Int)\n(declare-fun r () Real)\n"
      "(declare-fun q () Bool)\n(declare-fun a () |U|)\n(declare-fun b () |U|)\n";
  auto id = [](const Term_* a) { return std::to_string(a->get_id()); };
  std::string theory_lines = ";;  id: " + id(t.le) + ", lit: 1\n(assert (<= x 3))\n" +
                             ";;  id: " + id(t.eq) + ", lit: ~4\n(assert (not (= a b)))\n" +
                             ";;  id: " + id(t.fl) +
                             ", lit: 5\n(assert (<= (ite q (to_int r) x) 2))\n";
  // Definitions stand behind fresh constants, made unique in every dump.
  std::string full = t.dump(false);
  const Term_* p = t.e.atom("p");
  EXPECT_EQ(full, decls + "(declare-fun p () Bool)\n(declare-fun _v_ () Bool)\n" +
                      ";;  id: " + id(p) + ", lit: ~0\n(assert (not p))\n" +
                      theory_lines.substr(0, theory_lines.find(";;  id: " + id(t.eq))) +
                      ";;  id: " + id(t.def) + ", lit: ~3\n(assert (not _v_))\n" +
                      theory_lines.substr(theory_lines.find(";;  id: " + id(t.eq))) +
                      "(check-sat)\n");
  EXPECT_EQ(t.dump(true), decls + theory_lines + "(check-sat)\n");
  EXPECT_NE(t.dump(false).find("(assert (not _v__0))\n"), std::string::npos);

  // The script reads back to the conjunction of the trail's literals.
  SmtLib2Parser reader(&t.e.tm, false);
  std::istringstream in(full);
  const Term_* read = reader.parse(in);
  TermManager& tm = t.e.tm;
  const Term_* v = tm.make_constant(tm.make_symbol("_v_", tm.bool_type));
  const Term_* expected = tm.true_term;
  for (const Term_* l : {tm.make_not(p), t.le, tm.make_not(v), tm.make_not(t.eq), t.fl})
    expected = tm.make_and(expected, l);
  EXPECT_EQ(read, expected);
}

// A literal propagated by a learnt clause whose clauses were all satisfied
// before it is written commented out, only when asked and filtering is on.
TEST(TrailScriptTest, GhostsAreCommentedOutOnlyWhenAskedAndFiltering) {
  for (bool filtering : {false, true}) {
    TermEngine e;
    e.config.dpll.minimize_model = true;
    e.config.dpll.ghost_filtering = filtering;
    e.make();
    int a = e.var("a"), b = e.var("b"), c = e.var("c");
    for (bool nb : {false, true}) {
      std::vector<Lit> cl = {mk_lit(c, true), mk_lit(a, true), mk_lit(b, nb)};
      e.s->add_clause_inplace(cl);
    }
    e.s->new_decision_level();
    e.s->unchecked_enqueue(mk_lit(c), dpll::CRef_Undef);
    e.s->new_decision_level();
    e.s->unchecked_enqueue(mk_lit(a), dpll::CRef_Undef);
    dpll::CRef confl = e.s->propagate();
    ASSERT_NE(confl, dpll::CRef_Undef);
    ASSERT_TRUE(e.s->backjump_and_learn(confl));
    ASSERT_EQ(e.s->value(a), l_False);
    ASSERT_TRUE(e.s->arena()[e.s->reason(a)].learnt());
    std::string tail = ", lit: ~" + std::to_string(a) + "\n";
    std::string id = std::to_string(e.atom("a")->get_id());
    for (bool show : {false, true}) {
      std::ostringstream out;
      dump_trail_smtlib(out, *e.s, false, show);
      std::string line = show && filtering ? ";; GHOST id: " + id + tail + ";; (assert (not a))\n"
                                           : ";;  id: " + id + tail + "(assert (not a))\n";
      EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
    }
  }
}

}  // namespace
}  // namespace zelk
