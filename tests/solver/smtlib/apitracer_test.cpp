// The API tracers on their own: the SMT-LIB v2 script in both declaration
// modes and the C program, line by line; calls that cannot be written become
// comments and leave nothing counted as written.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/smtlib/capitracer.hpp"
#include "solver/smtlib/smtlib2apitracer.hpp"
#include "solver/smtlib/smtlib2parser.hpp"

using zelk::Configuration;
using zelk::Symbol;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryLit;
using zelk::Type;

namespace {

using Term = const Term_*;

class TracerTest : public ::testing::Test {
 protected:
  TracerTest() { config.debug.api_call_trace_dump_config = false; }

  Term constant(const std::string& name, const Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  // Labels in the traces contain term identifiers, so expected texts are put together from them
  // instead of being fixed.
  static std::string id(Term t) { return std::to_string(t->get_id()); }
  // The trace without its first two lines (the title and the time).
  std::string body() const {
    std::string text = out.str();
    // The title ends at the first newline. When the SMT-LIB time line follows, the position moves
    // on to the end of that line, since its text differs from run to run.
    std::size_t at = text.find('\n');
    if (text.compare(at + 1, 16, ";; generated on ") == 0 ||
        text.compare(at + 1, 7, "/* on ") == 0) {
      at = text.find('\n', at + 1);
    }
    return text.substr(at + 1);
  }
  // What the tracer wrote since the last call of fresh().
  std::string fresh() {
    // seen is an offset into the whole output. A test that empties the stream must set it back to
    // 0 before the next call, because substr throws when the offset lies beyond the end.
    const std::string all = out.str();
    const std::string text = all.substr(seen);
    seen = all.size();
    return text;
  }

  TermManager tm;
  Configuration config;
  // Outlives the tracers, which are locals of the test bodies; the C tracer still writes to it
  // from its destructor.
  std::ostringstream out;
  std::size_t seen = 0;
};

// ---- SMT-LIB v2, global declarations -------------------------------------------------------

TEST_F(TracerTest, GlobalDeclarationsScript) {
  // The fourth argument selects global declarations, the fifth the listing of the configuration.
  zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, true, false);
  EXPECT_EQ(out.str().rfind(";; Lintova API call trace\n", 0), 0u);
  EXPECT_EQ(body(), "(set-option :global-declarations true)\n");
  // Moves past the header, so that the next comparison starts with the first traced call.
  fresh();
  Term a = constant("a", tm.bool_type);
  tracer.trace_symbol_declaration(a->get_symbol());
  Term b = constant("b", tm.bool_type);
  tracer.trace_symbol_declaration(b->get_symbol());
  tracer.trace_push_backtrack_point();
  // Neither a nor b has been defined yet, only declared, so asserting the disjunction writes three
  // definitions: both arguments first, then the disjunction that refers to their labels.
  Term ab = tm.make_or(a, b);
  tracer.trace_assert_formula(ab);
  tracer.trace_check();
  tracer.trace_pop_backtrack_point();
  EXPECT_EQ(fresh(),
            "(declare-fun a () Bool)\n(declare-fun b () Bool)\n(push 1)\n"
            "(define-fun ." +
                id(a) + " () Bool a)\n(define-fun ." + id(b) + " () Bool b)\n(define-fun ." +
                id(ab) + " () Bool (or ." + id(a) + " ." + id(b) + "))\n(assert ." + id(ab) +
                ")\n(check-sat)\n(pop 1)\n");
  // The definitions of a and ab were written inside the popped scope and remain usable in global
  // mode, so only the new conjunction is defined. Asserting it again repeats the assert line
  // alone.
  Term both = tm.make_and(a, ab);
  tracer.trace_assert_formula(both);
  tracer.trace_assert_formula(both);
  EXPECT_EQ(fresh(), "(define-fun ." + id(both) + " () Bool (and ." + id(a) + " ." + id(ab) +
                         "))\n(assert ." + id(both) + ")\n(assert ." + id(both) + ")\n");
}

TEST_F(TracerTest, DefinitionsOfOneCallInIdentifierOrder) {
  zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, true, false);
  fresh();
  Term x = constant("x", tm.int_type);
  Term r = constant("r", tm.real_type);
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.int_type));
  Term fx = tm.make_uninterpreted_function(f, {x});
  // Created before mixed but passed after it to the conjunction below, so writing definitions in
  // the order of the arguments would break the ascending order checked at the end.
  Term cong = tm.make_int_modular_congruence(zelk::QNumber(3), fx, x);
  Term mixed = tm.make_leq(tm.make_plus(fx, r), r);
  tracer.trace_assert_formula(tm.make_and(mixed, cong));
  const std::string text = fresh();
  // Declarations in creation order before the definitions.
  EXPECT_EQ(
      text.rfind("(declare-fun x () Int)\n(declare-fun r () Real)\n(declare-fun f (Int) Int)\n", 0),
      0u)
      << text;
  EXPECT_NE(text.find("(define-fun ." + id(cong) + " () Bool ((_ divisible 3) (- ." + id(fx) +
                      " ." + id(x) + ")))"),
            std::string::npos)
      << text;
  // fx is Int and r is Real, so the sum has to convert fx explicitly to be well sorted in SMT-LIB.
  EXPECT_NE(text.find("(+ (to_real ." + id(fx) + ") ." + id(r) + ")"), std::string::npos) << text;
  std::size_t last = 0;
  for (std::size_t at = text.find("(define-fun ."); at != std::string::npos;
       at = text.find("(define-fun .", at + 1)) {
    // 13 is the length of "(define-fun ."; stoul then reads digits up to the space after the
    // label. With last starting at 0, the first identifier must be positive as well.
    const std::size_t n = std::stoul(text.substr(at + 13));
    EXPECT_LT(last, n);
    last = n;
  }
}

TEST_F(TracerTest, QuantifiersAndListsInGlobalMode) {
  zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, true, false);
  fresh();
  const Symbol* p = tm.make_symbol("p", tm.get_function_type({tm.int_type}, tm.bool_type));
  Term v = tm.make_named_variable("v", tm.int_type);
  Term pv = tm.make_uninterpreted_function(p, {v});
  Term all = tm.make_forall(v, pv);
  // A definition with a free variable becomes a function of that variable: v and p(v) take the
  // parameter (v Int) and are used as applications to v. The quantified formula is closed, so its
  // definition has no parameters.
  tracer.trace_get_model_value(all);
  EXPECT_EQ(fresh(), "(declare-fun p (Int) Bool)\n(define-fun ." + id(v) +
                         " ((v Int)) Int v)\n(define-fun ." + id(pv) + " ((v Int)) Bool (p (." +
                         id(v) + " v)))\n(define-fun ." + id(all) +
                         " () Bool (forall ((v Int)) (." + id(pv) + " v)))\n(get-value (." +
                         id(all) + "))\n");
  Term a = constant("a", tm.bool_type);
  Term b = constant("b", tm.bool_type);
  // Empty lists still give complete commands. Nothing is declared for a and b, since creating a
  // term does not trace it.
  tracer.trace_check_allsat({});
  tracer.trace_check_with_assumptions({});
  tracer.trace_get_interpolant({});
  EXPECT_EQ(fresh(), "(check-allsat ())\n(check-sat-assuming ())\n(get-interpolant ())\n");
  // The definition written is that of b itself; the negation is added only where the literal is
  // listed. A space follows each assumption, which gives the gap before the closing parentheses.
  tracer.trace_check_with_assumptions({TheoryLit(a), ~TheoryLit(b)});
  tracer.trace_get_interpolant({0, 2});
  EXPECT_EQ(fresh(), "(declare-fun a () Bool)\n(declare-fun b () Bool)\n(define-fun ." + id(a) +
                         " () Bool a)\n(define-fun ." + id(b) +
                         " () Bool b)\n(check-sat-assuming (." + id(a) + " (not ." + id(b) +
                         ") ))\n(get-interpolant (.g0 .g2))\n");
  tracer.trace_get_unsat_core();
  tracer.trace_get_unsat_assumptions();
  tracer.trace_get_model();
  tracer.trace_reset_assertions();
  // Writes nothing: the expected text ends with the reset before it.
  tracer.trace_new_interpolation_group();
  EXPECT_EQ(fresh(),
            "(get-unsat-core)\n(get-unsat-assumptions)\n(get-model)\n(reset-assertions)\n");
}

TEST_F(TracerTest, InterpolationGroups) {
  zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, true, false);
  Term a = constant("a", tm.bool_type);
  Term b = constant("b", tm.bool_type);
  tracer.trace_assert_formula(a);
  // a is defined by now, so its assertion inside the group consists of the annotated assert line
  // only.
  fresh();
  tracer.trace_set_interpolation_group(0);
  tracer.trace_assert_formula(a);
  // Group 0 is chosen again but receives no formula before group 1 takes over. The trace then
  // asserts true under .g0, so the choice still leaves an assertion in the script.
  tracer.trace_set_interpolation_group(0);
  tracer.trace_set_interpolation_group(1);
  tracer.trace_assert_formula(b);
  EXPECT_EQ(fresh(), "(assert (! ." + id(a) +
                         " :interpolation-group .g0))\n"
                         "(assert (! true :interpolation-group .g0))\n(declare-fun b () Bool)\n"
                         "(define-fun ." +
                         id(b) + " () Bool b)\n(assert (! ." + id(b) +
                         " :interpolation-group .g1))\n");
  tracer.trace_reset_assertions();
  // The reset also ends the current group, so b is asserted without an annotation. Its declaration
  // and definition survive the reset in global mode and are not repeated.
  tracer.trace_assert_formula(b);
  EXPECT_EQ(fresh(), "(reset-assertions)\n(assert ." + id(b) + ")\n");
}

TEST_F(TracerTest, LabelPrefixesAndConfiguration) {
  Term a = constant("a", tm.bool_type);
  config.printer.defines_prefix = "p_";
  {
    zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, true, false);
    tracer.trace_assert_formula(a);
    // The configured prefix takes the place of the default dot in both the definition and the use;
    // the two must agree or the script would refer to an unknown name.
    EXPECT_NE(out.str().find("(define-fun p_" + id(a) + " () Bool a)\n(assert p_" + id(a) + ")"),
              std::string::npos);
  }
  // A prefix that makes no plain symbol is quoted; a double quote in an
  // option's value is doubled inside the configuration string.
  config.printer.defines_prefix = "my \"label\" ";
  // Set so that the listing has something to leave out: options under debug.api_call_trace must
  // not appear in it, as checked below.
  config.debug.api_call_trace_filename = "trace.smt2";
  out.str("");
  zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, false, true);
  // The configuration is written by the constructor, so the head is complete before any call is
  // traced.
  const std::string head = out.str();
  EXPECT_NE(head.find("(set-option :config \"printer.defines_prefix=my \"\"label\"\" \")\n"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("(set-option :config \"verbosity=0\")\n"), std::string::npos);
  EXPECT_NE(head.find("(set-option :config \"debug.solver_enabled=true\")\n"), std::string::npos);
  EXPECT_EQ(head.find("debug.api_call_trace"), std::string::npos);
  EXPECT_EQ(head.find("global-declarations"), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 3), ")\n\n");
  zelk::SmtLib2ApiTracer global(&config, &tm, &out, true, false);
  // The bars enclose prefix and identifier together, since both form one symbol. Between bars the
  // double quotes stay single, unlike in the configuration string above.
  EXPECT_EQ(global.label(a), "|my \"label\" " + id(a) + "|");
}

// ---- SMT-LIB v2, scoped declarations ---------------------------------------------------------

TEST_F(TracerTest, ScopedDeclarationsFollowPushAndPop) {
  // In this mode terms are written out with let at each use instead of through define-fun, and the
  // header sets no option.
  zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, false, false);
  EXPECT_EQ(body(), "");
  Term a = constant("a", tm.bool_type);
  Term b = constant("b", tm.bool_type);
  tracer.trace_assert_formula(a);
  tracer.trace_push_backtrack_point();
  // b is first used after the push, so its declaration belongs to that scope: the pop withdraws
  // it, and the next assertion of b has to declare it again.
  Term ab = tm.make_and(a, b);
  tracer.trace_assert_formula(tm.make_or(ab, tm.make_not(ab)));
  tracer.trace_pop_backtrack_point();
  tracer.trace_assert_formula(b);
  tracer.trace_pop_backtrack_point();  // nothing open: no declaration is withdrawn
  // Both symbols are declared at the outermost level by now, so this assertion brings no
  // declaration in spite of the surplus pop before it.
  tracer.trace_assert_formula(tm.make_and(a, b));
  tracer.trace_push_backtrack_point();
  // a and b were declared before the push, and the reset does not withdraw them, so the
  // disjunction that follows is written without declarations.
  tracer.trace_reset_assertions();
  tracer.trace_assert_formula(tm.make_or(a, b));
  // Building the term again yields the same node as the one asserted earlier, which is why its
  // identifier fits the expected text.
  Term or_ab = tm.make_or(ab, tm.make_not(ab));
  // Each let binds one subterm and stays open around the rest. The first nested assertion has
  // three of them, so it closes with four parentheses: three for the lets and one for the assert.
  EXPECT_EQ(body(),
            "(declare-fun a () Bool)\n(assert a)\n(push 1)\n(declare-fun b () Bool)\n"
            "(assert (let ((.def_" +
                id(ab) + " (and a b)))\n(let ((.def_" + id(tm.make_not(ab)) + " (not .def_" +
                id(ab) + ")))\n(let ((.def_" + id(or_ab) + " (or .def_" + id(ab) + " .def_" +
                id(tm.make_not(ab)) + ")))\n.def_" + id(or_ab) +
                "))))\n(pop 1)\n(declare-fun b () Bool)\n(assert b)\n(pop 1)\n"
                "(assert (let ((.def_" +
                id(ab) + " (and a b)))\n.def_" + id(ab) +
                "))\n(push 1)\n(reset-assertions)\n(assert (let ((.def_" + id(tm.make_or(a, b)) +
                " (or a b)))\n.def_" + id(tm.make_or(a, b)) + "))\n");
  fresh();
  tracer.trace_get_model_value(ab);
  tracer.trace_check_with_assumptions({~TheoryLit(ab)});
  // Inside these commands the let stays on one line, with a space before its body where an
  // assertion has a newline. A negated assumption wraps the whole let.
  EXPECT_EQ(fresh(), "(get-value ((let ((.def_" + id(ab) + " (and a b))) .def_" + id(ab) +
                         ")))\n(check-sat-assuming ((not (let ((.def_" + id(ab) +
                         " (and a b))) .def_" + id(ab) + ")) ))\n");
}

// ---- What cannot be written --------------------------------------------------------------------

TEST_F(TracerTest, UnwritableCallsBecomeComments) {
  zelk::SmtLib2ApiTracer scoped(&config, &tm, &out, false, false);
  const Symbol* p = tm.make_symbol("p", tm.get_function_type({tm.int_type}, tm.bool_type));
  Term v = tm.make_named_variable("v", tm.int_type);
  Term pv = tm.make_uninterpreted_function(p, {v});
  Term all = tm.make_forall(v, tm.make_and(pv, pv));
  fresh();
  // The call fails as a whole: one comment line replaces it, without a stray declaration or half
  // an assertion before it.
  scoped.trace_assert_formula(all);
  EXPECT_EQ(fresh(),
            "; assert not traced: printing without use-defines is not supported for quantified "
            "formulas\n");
  // The declaration of p was not written, so it comes with the next use.
  Term one = tm.make_uninterpreted_function(p, {tm.make_number(1)});
  scoped.trace_assert_formula(one);
  EXPECT_EQ(fresh(), "(declare-fun p (Int) Bool)\n(assert (let ((.def_" + id(one) +
                         " (p 1)))\n.def_" + id(one) + "))\n");

  zelk::SmtLib2ApiTracer global(&config, &tm, &out, true, false);
  // The name is bad followed by one backslash, which the tracer refuses to print.
  Term bad = constant("bad\\", tm.int_type);
  Term x = constant("x", tm.int_type);
  Term sum = tm.make_plus(x, x);
  fresh();
  // x and sum could be written, bad cannot. Whatever was prepared for them before the failure must
  // not count as written, or the next assertion would use labels the script never defined.
  global.trace_assert_formula(tm.make_leq(sum, bad));
  EXPECT_EQ(fresh(),
            "; assert not traced: can't print name `bad\\' in SMT-LIB v2 format: it ends with a "
            "backslash\n");
  // Writes the declaration of x and the definitions of x and sum in full, just as if the failed
  // call had never been made.
  global.trace_assert_formula(tm.make_leq(sum, x));
  const std::string text = fresh();
  EXPECT_EQ(text.rfind("(declare-fun x () Int)\n(define-fun ." + id(x) + " () Int x)\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("(define-fun ." + id(sum) + " () Int (+ ." + id(x) + " ." + id(x) + "))"),
            std::string::npos);
}

// ---- Traces read back -------------------------------------------------------------------------

TEST_F(TracerTest, ScriptsReadBackToTheAssertions) {
  // Printed rationals fold back to numerals through simplification.
  zelk::StdTermSimplifier simplifier(&tm);
  tm.simplifier = &simplifier;
  tm.simplification_enabled = true;
  const Type* u = tm.get_simple_type("U", false);
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({u}, tm.int_type));
  Term c = constant("c", u);
  Term arr = constant("arr", tm.get_array_type(u, tm.int_type));
  Term x = constant("x", tm.int_type);
  Term fc = tm.make_uninterpreted_function(f, {c});
  const std::vector<Term> assertions = {
      tm.make_leq(fc, x), tm.make_equal(tm.make_array_read(arr, c), tm.make_plus(fc, x)),
      tm.make_not(tm.make_equal(x, tm.make_number(zelk::QNumber(1, 3))))};
  // The same assertions are traced once in each declaration mode, and both scripts must give back
  // the same terms.
  for (bool global : {true, false}) {
    out.str("");
    {
      // Ends with the inner block, so the script is finished before it is read.
      zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, global, true);
      tracer.trace_type_declaration(u);
      tracer.trace_symbol_declaration(f);
      for (Term t : assertions) {
        tracer.trace_assert_formula(t);
        tracer.trace_check();
      }
    }
    zelk::SmtLib2Parser reader(&tm, false);
    std::istringstream in(out.str());
    // The reader builds into the same manager, so equal terms are one node and the vectors can be
    // compared by pointer.
    EXPECT_EQ(reader.parse_list(in), assertions) << out.str();
  }
  // The simplifier is a local of this test while tm belongs to the fixture, so the pointer is
  // taken back before the object goes.
  tm.simplifier = nullptr;
}

// ---- C program ------------------------------------------------------------------------------

TEST_F(TracerTest, CProgramFrame) {
  std::string text;
  {
    zelk::CApiTracer tracer(&config, &tm, &out, false);
    // Taken while the tracer is alive: its length later separates the opening of the program from
    // the lines the destructor adds.
    text = out.str();
    EXPECT_EQ(text.rfind("/* C API trace generated by Lintova */\n", 0), 0u);
    EXPECT_NE(
        text.find("#include <gmp.h>\n#include \"lintova.h\"\n#include \"optilintova.h\"\n\n"
                  "static int allsat_callback(zelk_term *model, int size, void *user_data)\n"),
        std::string::npos);
    EXPECT_NE(text.find("static void set_config(zelk_config cfg)\n{\n"
                        "    /* set config settings here */\n}\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("    fflush(out);\n}\n\nint main(int argc, const char **argv)\n{\n"),
              std::string::npos);
    // 120 is the length of the expected text, four lines and the blank line after them; the two
    // have to be changed together.
    EXPECT_EQ(text.substr(text.size() - 120),
              "    cfg = zelk_create_config();\n    set_config(cfg);\n"
              "    env = zelk_create_opt_env(cfg);\n    zelk_destroy_config(cfg);\n\n");
  }
  // The destructor closes the program: it frees the three work arrays if they were allocated, then
  // the environment and the number, and ends main.
  EXPECT_EQ(out.str().substr(text.size()),
            "    if (tps) { free(tps); }\n    if (args) { free(args); }\n"
            "    if (important) { free(important); }\n    zelk_destroy_env(env);\n"
            "    mpz_clear(num);\n    return 0;\n}\n");
  out.str("");
  // One character for each case of C escaping: the quote and the backslash get a backslash, the
  // newline becomes the three-digit octal \012, and the question mark is escaped so that it cannot
  // take part in a trigraph.
  config.printer.defines_prefix = "a\"b\\c\n?";
  zelk::CApiTracer listed(&config, &tm, &out, true);
  EXPECT_NE(out.str().find("    zelk_set_option(cfg, \"printer.defines_prefix\", "
                           "\"a\\\"b\\\\c\\012\\?\");\n"),
            std::string::npos)
      << out.str();
  // The test never sets this option, so the listing also covers options left at their defaults.
  EXPECT_NE(out.str().find("    zelk_set_option(cfg, \"random_seed\", \"91648253\");\n"),
            std::string::npos);
  EXPECT_EQ(out.str().find("debug.api_call_trace"), std::string::npos);
}

TEST_F(TracerTest, CProgramStatements) {
  zelk::CApiTracer tracer(&config, &tm, &out, false);
  fresh();
  const Type* u = tm.get_simple_type("U", false);
  const Type* bv8 = tm.get_bv_type(8);
  const Symbol* g = tm.make_symbol("g", tm.get_function_type({u, tm.int_type}, tm.int_type));
  // The types a declaration needs are named just before it. Numbering goes on from tp2, as tp1 is
  // already taken.
  tracer.trace_symbol_declaration(g);
  EXPECT_EQ(fresh(),
            // The stack takes the result sort first, so Int is named before U.
            "    zelk_type tp2 = zelk_get_integer_type(env);\n"
            "    zelk_type tp3 = zelk_get_simple_type(env, \"U\");\n"
            "    if (tps) { free(tps); }\n"
            "    tps = (zelk_type *)malloc(sizeof(zelk_type) * 2);\n"
            "    tps[0] = tp3;\n    tps[1] = tp2;\n"
            "    zelk_type tp4 = zelk_get_function_type(env, tps, 2, tp2);\n"
            "    zelk_decl d" +
                std::to_string(g->get_id()) + " = zelk_declare_function(env, \"g\", tp4);\n");
  Term c = constant("c", u);
  Term x = constant("x", tm.int_type);
  Term gcx = tm.make_uninterpreted_function(g, {c, x});
  Term third = tm.make_number(zelk::QNumber(1, 3));
  Term minus = tm.make_number(-7);
  Term b = constant("b", bv8);
  Term five = tm.make_bv_number(5, 8);
  Term low = tm.make_bv_extract(3, 0, tm.make_bv_add(b, five));
  Term cong = tm.make_int_modular_congruence(zelk::QNumber(4), gcx, minus);
  Term f = tm.make_and(tm.make_and(cong, tm.make_leq(x, third)),
                       tm.make_equal(low, tm.make_bv_number(1, 4)));
  tracer.trace_assert_formula(f);
  const std::string text = fresh();
  // Adds the indent and the newline, so a match covers a complete line; on failure it shows the
  // line sought and the whole text.
  auto line = [&](const std::string& l) {
    EXPECT_NE(text.find("    " + l + "\n"), std::string::npos) << l << "\n" << text;
  };
  // U was named tp3 for the declaration of g, and the name is used again instead of fetching the
  // type a second time.
  line("zelk_decl d" + std::to_string(c->get_symbol()->get_id()) +
       " = zelk_declare_function(env, \"c\", tp3);");
  line("zelk_term t" + id(c) + " = zelk_make_constant(env, d" +
       std::to_string(c->get_symbol()->get_id()) + ");");
  // args is filled in the order of the arguments: g(c, x) has x second, hence index 1.
  line("args[1] = t" + id(x) + ";");
  line("zelk_term t" + id(gcx) + " = zelk_make_uf(env, d" + std::to_string(g->get_id()) +
       ", args);");
  line("zelk_term t" + id(third) + " = zelk_make_number(env, \"1/3\");");
  line("zelk_term t" + id(minus) + " = zelk_make_number(env, \"-7\");");
  line("zelk_term t" + id(five) + " = zelk_make_bv_number(env, \"5\", 8, 10);");
  // The modulus travels through num, a variable the whole program shares, so it has to be set
  // before the congruence that reads it.
  line("mpz_set_str(num, \"4\", 10);");
  line("zelk_term t" + id(cong) + " = zelk_make_int_modular_congruence(env, num, t" + id(gcx) +
       ", t" + id(minus) + ");");
  line("zelk_term t" + id(low) + " = zelk_make_bv_extract(env, 3, 0, t" +
       id(tm.make_bv_add(b, five)) + ");");
  // tp2 to tp4 went to Int, U and the function type of g, so the 8-bit sort is the next one, tp5.
  line("zelk_type tp5 = zelk_get_bv_type(env, 8);");
  EXPECT_TRUE(text.ends_with("    formula = t" + id(f) +
                             ";\n    assert(!ZELK_ERROR_TERM(formula));\n"
                             "    res = zelk_assert_formula(env, formula);\n"
                             "    assert(res == 0);\n\n"))
      << text;
  // Statements in ascending identifier order.
  std::size_t last = 0;
  for (std::size_t at = text.find("zelk_term t"); at != std::string::npos;
       at = text.find("zelk_term t", at + 1)) {
    // 11 is the length of "zelk_term t", after which the identifier's digits begin.
    const std::size_t n = std::stoul(text.substr(at + 11));
    EXPECT_LT(last, n);
    last = n;
  }
  // Asserted again: only the assertion lines.
  tracer.trace_assert_formula(f);
  // Nothing stands before the assignment to formula, so no term is built a second time.
  EXPECT_EQ(fresh().rfind("    formula = t" + id(f) + ";\n", 0), 0u);
}

TEST_F(TracerTest, DiversificationIsTracedWithItsTerms) {
  Term x = constant("x", tm.int_type);
  {
    zelk::SmtLib2ApiTracer tracer(&config, &tm, &out, false, false);
    fresh();
    tracer.trace_diversify({x});
    tracer.trace_diversify({});
    // A space follows each listed term, hence "(x )", while the empty list has none. x is declared
    // ahead of the command that uses it.
    EXPECT_EQ(fresh(), "(declare-fun x () Int)\n(check-diversify (x ))\n(check-diversify ())\n");
  }
  out.str("");
  // Goes with emptying the stream above; with the old offset fresh() would start in the wrong
  // place.
  seen = 0;
  zelk::CApiTracer tracer(&config, &tm, &out, false);
  EXPECT_NE(out.str().find("static int diversify_callback(zelk_model_iterator it, void *user_data)\n"),
            std::string::npos);
  fresh();
  tracer.trace_diversify({x});
  const std::string text = fresh();
  // Only the end is compared, because the statements that declare and build x come first. The
  // array holds one entry, and the count passed to the call is 1 as well.
  EXPECT_TRUE(text.ends_with("    if (important) { free(important); }\n"
                             "    important = (zelk_term *)malloc(sizeof(zelk_term) * 1);\n"
                             "    important[0] = t" +
                             id(x) +
                             ";\n"
                             "    res = zelk_solve_diversify(env, important, 1, "
                             "(zelk_diversify_model_callback)diversify_callback, out);\n"
                             "    assert(res != -1);\n"
                             "    fprintf(out, \"diversify: %d\\n\", res);\n"
                             "    fflush(out);\n\n"))
      << text;
}

TEST_F(TracerTest, CProgramCallsAndComments) {
  zelk::CApiTracer tracer(&config, &tm, &out, false);
  Term a = constant("a\"b\\", tm.bool_type);
  Term q = constant("q", tm.bool_type);
  fresh();
  tracer.trace_check_with_assumptions({TheoryLit(a), ~TheoryLit(q)});
  const std::string a_decl = std::to_string(a->get_symbol()->get_id());
  EXPECT_NE(fresh().find("    zelk_decl d" + a_decl +
                         " = zelk_declare_function(env, \"a\\\"b\\\\\", tp1);\n"),
            std::string::npos);
  // a was built by the previous call, so only the array is filled. Its negation is made in place
  // and gets no variable of its own.
  tracer.trace_check_with_assumptions({~TheoryLit(a)});
  EXPECT_EQ(fresh(),
            "    if (important) { free(important); }\n"
            "    important = (zelk_term *)malloc(sizeof(zelk_term) * 1);\n"
            "    important[0] = zelk_make_not(env, t" +
                id(a) +
                ");\n    status = zelk_solve_with_assumptions(env, important, 1);\n"
                "    print_result(out, status);\n\n");
  tracer.trace_get_interpolant({});
  tracer.trace_push_backtrack_point();
  tracer.trace_pop_backtrack_point();
  tracer.trace_check();
  // The interpolant gets a block of its own, which keeps groups_of_a and itp from clashing with
  // those of a further interpolant call in the same function.
  EXPECT_EQ(fresh(),
            "    {\n        int groups_of_a[0] = {\n        };\n"
            "        zelk_term itp = zelk_get_interpolant(env, groups_of_a, 0);\n"
            "        assert(!ZELK_ERROR_TERM(itp));\n    }\n\n"
            "    res = zelk_push_backtrack_point(env);\n    assert(res == 0);\n\n"
            "    res = zelk_pop_backtrack_point(env);\n    assert(res == 0);\n\n"
            "    status = zelk_solve(env);\n    print_result(out, status);\n\n");

  // Floating point has no C form: a comment, and the shared subterms stay
  // unwritten until a call writes them.
  Term u = constant("u", tm.get_fp_type(8, 23));
  Term x = constant("x", tm.int_type);
  Term x1 = tm.make_plus(x, tm.make_number(1));
  // x1 and x <= x1's counterpart sit beside an operand that cannot be written, so the failure of
  // one side must also leave the other side unrecorded.
  Term with_fp = tm.make_and(tm.make_fp_isnan(u), tm.make_leq(x1, x));
  tracer.trace_assert_formula(with_fp);
  const std::string comment = fresh();
  EXPECT_EQ(comment.rfind("    /* zelk_assert_formula not traced: sort ", 0), 0u) << comment;
  // 19 is the length of the expected ending; the name of the sort in between is deliberately not
  // compared.
  EXPECT_EQ(comment.substr(comment.size() - 19), " has no C form */\n\n");
  tracer.trace_assert_formula(tm.make_leq(x1, x));
  const std::string text = fresh();
  // The comment above wrote no statement for x or x1, so both must be built here, before the
  // assertion that uses them.
  EXPECT_NE(text.find("zelk_term t" + id(x) + " = zelk_make_constant"), std::string::npos) << text;
  EXPECT_NE(text.find("zelk_term t" + id(x1) + " = zelk_make_plus(env, t"), std::string::npos);
  Term v = tm.make_named_variable("v", tm.int_type);
  // A bound variable has no C form either, so a request on a quantified formula ends as a comment,
  // even though x in its body could be written.
  tracer.trace_get_model_value(tm.make_forall(v, tm.make_leq(v, x)));
  EXPECT_EQ(fresh().rfind("    /* zelk_get_model_value not traced: symbol 'v has no C form */", 0),
            0u);
  // Declaring the symbol directly runs into the same limit as using it: its floating-point sort
  // cannot be written.
  tracer.trace_symbol_declaration(u->get_symbol());
  EXPECT_NE(fresh().find("zelk_declare_function not traced"), std::string::npos);
}

}  // namespace
