// Substitution, copying between term managers and free variables.

#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

#include <sstream>

#include "terms_test_util.hpp"

using zelk::QNumber;
using zelk::Symbol;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;
using TermMap = zelk::hsh::HashMap<const Term_*, const Term_*>;

namespace {

// The helper takes the manager as an argument because the copying tests work with two of them. The
// shared constants x, y and r belong to tm, so in those tests tm is the source.
class ServicesTest : public ::testing::Test {
 protected:
  const Term_* constant(TermManager& m, const std::string& name, const Type* sort) {
    return m.make_constant(m.make_symbol(name, sort));
  }
  // Comes first because the sorts and constants below are built from it during member
  // initialisation.
  TermManager tm;
  const Type* I = tm.int_type;
  const Type* R = tm.real_type;
  const Term_* x = constant(tm, "x", I);
  const Term_* y = constant(tm, "y", I);
  const Term_* r = constant(tm, "r", R);
};

TEST_F(ServicesTest, SubstitutionRebuildsAboveTheReplacedTerms) {
  const Term_* f = tm.make_leq(tm.make_plus(x, y), tm.make_times(x, x));
  const Term_* five = tm.make_number(5);
  const Term_* g = tm.substitute(f, {x}, {five});
  // Substitution has to give the very term that building by hand gives, so the pointers can be
  // compared.
  EXPECT_EQ(g, tm.make_leq(tm.make_plus(five, y), tm.make_times(five, five)));

  TermMap map;
  std::vector<bool> bits;
  // An empty map replaces nothing, so f itself comes back. The map doubles as the memo and is
  // filled on the way: x, y, x + y, x * x and f make five entries.
  EXPECT_EQ(tm.substitute(f, map, bits, true), f);
  EXPECT_EQ(map.size(), 5u);  // every subterm, memoised
  for (bool bit : bits) {
    EXPECT_FALSE(bit);
  }

  // A key is replaced as a whole even where its own subterms are keys.
  TermMap whole;
  const Term_* sum = tm.make_plus(x, y);
  // The walk must not descend below a key: x + y becomes y and not 5 + y, while the x in x * x,
  // which lies under no key, becomes 5.
  whole[sum] = y;
  whole[x] = five;
  EXPECT_EQ(tm.substitute(f, whole, bits, true), tm.make_leq(y, tm.make_times(five, five)));
}

TEST_F(ServicesTest, SubstitutionChecksSorts) {
  std::vector<bool> bits;
  TermMap ok;
  ok[r] = tm.make_number(2);  // Int replaces Real
  EXPECT_NO_THROW(tm.substitute(tm.make_plus(r, r), ok, bits, true));
  TermMap bad;
  // The opposite direction: 5/2 is Real and can't stand where the Int constant x was.
  bad[x] = tm.make_number(QNumber(5L, 2L));
  EXPECT_THROW_MSG(TermManager::error, tm.substitute(tm.make_plus(x, x), bad, bits, true),
                   "substitution between terms of incompatible types");
  EXPECT_THROW_MSG(TermManager::error, tm.substitute(x, {x, y}, {y}),
                   "Incompatible arguments to substitute");
  // Here the whole term is the key, so the sorts are compared even when nothing above it is
  // rebuilt.
  EXPECT_THROW_MSG(TermManager::error, tm.substitute(x, {x}, {r}),
                   "substitution between terms of incompatible types");
  // Checking must be on after both the successful and the throwing substitutions, or later
  // ill-sorted builds would pass unnoticed.
  EXPECT_TRUE(tm.typecheck_enabled);
}

TEST_F(ServicesTest, ExistentialQuantificationBindsTheFirstConstantOutermost) {
  const Term_* f = tm.make_leq(x, y);
  // With nothing to bind the formula is returned as it is, not wrapped or rebuilt.
  EXPECT_EQ(tm.existentially_quantify(f, {}), f);
  // Gives exists 'x (exists 'y ('x <= 'y)): the list is read from the outside in, and each
  // variable is named after its constant.
  const Term_* q = tm.existentially_quantify(f, {x, y});
  ASSERT_TRUE(tm.is_exists(q->get_symbol(), nullptr));
  EXPECT_STREQ(q->get_child(0)->get_symbol()->get_name(), "'x");
  const Term_* inner = q->get_child(1);
  ASSERT_TRUE(tm.is_exists(inner->get_symbol(), nullptr));
  EXPECT_STREQ(inner->get_child(0)->get_symbol()->get_name(), "'y");
  // The constants must be gone from the body, replaced by the very variables the two quantifiers
  // bind.
  EXPECT_EQ(inner->get_child(1), tm.make_leq(q->get_child(0), inner->get_child(0)));
}

TEST_F(ServicesTest, CopyingRecreatesSymbolsAndSortsByNameAndParameters) {
  TermManager dst;
  const Term_* b8 = constant(tm, "b", tm.get_bv_type(8));
  const Term_* sum = tm.make_bv_add(b8, tm.make_bv_number(200, 8));
  const Term_* arr = constant(tm, "a", tm.get_array_type(I, R));
  const Term_* rd = tm.make_array_read(arr, x);
  const Term_* f =
      tm.make_and(tm.make_equal(sum, b8), tm.make_leq(rd, tm.make_number(QNumber(1L, 3L))));

  const Term_* copy = dst.copy_term(tm, f);
  // Terms of two managers never share pointers, so source and copy are compared by their text.
  EXPECT_EQ(copy->to_str(), f->to_str());
  EXPECT_NE(dst.signature->get_symbol("`bvadd_8`"), nullptr);
  // Goes down from the conjunction to the equality, its left side, the sum, and there to the
  // second summand, the numeral 200.
  const Term_* num = copy->get_child(0)->get_child(0)->get_child(1);
  QNumber v;
  ASSERT_TRUE(dst.is_number(num->get_symbol(), &v));
  EXPECT_EQ(v, QNumber(200L));
  EXPECT_EQ(TermManager::sort_of(num), dst.get_bv_type(8));
  // A second copy finds the terms already present in dst and returns the same pointer.
  EXPECT_EQ(dst.copy_term(tm, f), copy);

  std::vector<const Term_*> out;
  // Results come in the order of the request, and sharing survives: the sum used inside the
  // product is the same object as the first result.
  dst.copy_terms(tm, {sum, tm.make_bv_mul(sum, sum)}, out, true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]->get_child(0), out[0]);
  for (bool bit : dst.visit_bits) {
    EXPECT_FALSE(bit);
  }

  const Term_* fx = constant(tm, "fx", tm.get_fp_type(8, 23));
  const Term_* fpt =
      tm.make_fp_lt(tm.make_fp_nan(8, 23),
                    tm.make_fp_add(tm.make_fprounding_zero(), fx, tm.make_fp_plus_inf(8, 23)));
  const Term_* fcopy = dst.copy_term(tm, fpt);
  EXPECT_EQ(fcopy->to_str(), fpt->to_str());
  // The NaN copied from the source must be the one dst builds by itself, not a look-alike with the
  // same text.
  EXPECT_EQ(fcopy->get_child(0), dst.make_fp_nan(8, 23));

  std::vector<const Symbol*> symbols;
  const Symbol* g = tm.make_symbol("g", tm.get_function_type({tm.get_bv_type(4), R}, I));
  // Covers three kinds of symbol: a declared function, a built-in operator with a width, and a
  // quantifier with a sort. The last two must be recognised as such by dst, not just carry the
  // same name.
  dst.copy_symbols(tm, {g, tm.make_bv_ashr_symbol(4), tm.make_forall_symbol(R)}, symbols);
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[0]->get_type(),
            dst.get_function_type({dst.get_bv_type(4), dst.real_type}, dst.int_type));
  EXPECT_TRUE(dst.is_bv_ashr(symbols[1], nullptr));
  const Type* bound = nullptr;
  EXPECT_TRUE(dst.is_forall(symbols[2], &bound));
  EXPECT_EQ(bound, dst.real_type);

  std::vector<const Type*> types;
  dst.copy_types(tm, {tm.get_fp_type(8, 23), tm.get_simple_type("U", false)}, types);
  EXPECT_EQ(types[0], dst.get_fp_type(8, 23));
  // The lookup only finds existing sorts, so the copy must have declared U in dst under its name.
  EXPECT_EQ(types[1], dst.get_simple_type("U", true));
}

// A destination symbol of the same name and another sort would stand for
// the source's: the copy is refused, naming both sorts; a substituted
// symbol is never copied.
TEST_F(ServicesTest, CopyingRefusesDestinationSymbolsOfAnotherSort) {
  TermManager dst;
  // Sets up the clash: x is Real here but Int in the source.
  constant(dst, "x", dst.real_type);
  try {
    dst.copy_term(tm, x);
    ADD_FAILURE() << "copied into a symbol of another sort";
  } catch (const TermManager::error& e) {
    EXPECT_STREQ(e.what(),
                 "can't copy symbol `x' of sort Int: the destination declares it with sort Real");
  }
  // The clash also has to be found below the root; x is only an argument of the sum here.
  EXPECT_THROW(dst.copy_term(tm, tm.make_plus(x, y)), TermManager::error);

  TermMap fixed;
  // The keys are source terms and the values are destination terms. As x is replaced, its clashing
  // declaration in dst is never consulted and the copy succeeds.
  fixed[x] = dst.make_number(7);
  const Term_* c = dst.copy_term_with_subst(tm, tm.make_leq(x, y), fixed);
  EXPECT_EQ(c->to_str(), "(`<=_int` 7 y)");
}

TEST_F(ServicesTest, FreeVariablesOfEverySubterm) {
  const Type* S = tm.get_simple_type("S", false);
  const Term_* v = tm.make_named_variable("v", S);
  const Term_* w = tm.make_named_variable("w", S);
  const Symbol* p = tm.make_symbol("p", tm.get_function_type({S, S}, tm.bool_type));
  const Term_* pvw = tm.make_uninterpreted_function(p, {v, w});
  const Term_* q = tm.make_forall(v, pvw);
  auto m = tm.get_free_variable_set_map(q);
  // The four entries are v, w, p(v, w) and the quantified formula, each mapped to its own set. In
  // the last one v is bound, which leaves only w.
  EXPECT_EQ(m.size(), 4u);
  EXPECT_EQ(m[pvw].size(), 2u);
  EXPECT_EQ(m[v].size(), 1u);
  ASSERT_EQ(m[q].size(), 1u);
  EXPECT_EQ(*m[q].begin(), w->get_symbol());

  // Constants are not variables, and a term without free variables gets no entry, so callers have
  // to treat a missing key as the empty set.
  EXPECT_TRUE(tm.get_free_variable_set_map(tm.make_leq(x, y)).empty());
  const Symbol* c = tm.make_symbol("c", S);
  const Term_* pcc = tm.make_uninterpreted_function(p, {tm.make_constant(c), tm.make_constant(c)});
  const Term_* qc = tm.make_forall(v, pcc);
  auto mc = tm.get_free_variable_set_map(qc);
  EXPECT_EQ(mc.size(), 1u);  // the bound variable itself
  EXPECT_EQ(mc.find(qc), mc.end());
  EXPECT_EQ(mc.find(pcc), mc.end());

  const Term_* pvv = tm.make_uninterpreted_function(p, {v, v});
  // Both quantifiers bind the same v, and the inner one already closes the formula, so neither
  // gets an entry.
  const Term_* nested = tm.make_forall(v, tm.make_forall(v, pvv));
  auto n = tm.get_free_variable_map(nested);
  EXPECT_EQ(n.size(), 2u);  // p(v, v) and v only
  // The list names v once although it occurs twice in p(v, v).
  EXPECT_EQ(n[pvv], std::vector<const Symbol*>{v->get_symbol()});
}

TEST_F(ServicesTest, PrintAdaptors) {
  std::ostringstream os;
  os << zelk::outterm(&tm, nullptr) << "|" << zelk::outterm(&tm, tm.make_plus(x, y)) << "|"
     << zelk::outshallowterm(&tm, x) << "|" << zelk::outtermlist(&tm, {}) << "|"
     << zelk::outtermlist(&tm, {x, y});
  // Null and the empty list have printed forms of their own, so both can be passed to the
  // adaptors. The sum is shown with a plain + where to_str would give the internal name.
  EXPECT_EQ(os.str(), "<NULL>|(+ x y)|x|[ ]|[ x y ]");

  const Type* S = tm.get_simple_type("S", false);
  const Symbol* p = tm.make_symbol("p", tm.get_function_type({S, S}, tm.bool_type));
  const Term_* a = tm.make_constant(tm.make_symbol("a", S));
  const Term_* b = tm.make_constant(tm.make_symbol("b", S));
  const Term_* pab = tm.make_uninterpreted_function(p, {a, b});
  // The printer looks through a negation to the atom and its constants; the arguments of a
  // conjunction are cut to underscores.
  EXPECT_EQ(tm.to_shallow_str_literal(tm.make_not(pab)), "(`not` (p a b))");
  EXPECT_EQ(tm.to_shallow_str_literal(tm.make_and(pab, pab)), "(`and` _ _)");
  const Term_* ite = tm.make_term_ite(pab, x, y);
  // A term-level ite shows its identifier in place of its contents, so the expected text is put
  // together from the identifier given at run time.
  EXPECT_EQ(tm.to_shallow_str_literal(tm.make_leq(ite, x)),
            "(`<=_int` (`ite_int`<" + std::to_string(ite->get_id()) + "> _ _ _) x)");
  const Term_* deep = pab;
  // Twelve negations go beyond the depth the shallow printer follows, so the text must end in an
  // underscore before it reaches p.
  for (int i = 0; i < 12; ++i) {
    deep = tm.make_not(deep);
  }
  std::string text = tm.to_shallow_str_literal(deep);
  EXPECT_NE(text.find("(`not` _)"), std::string::npos);
  EXPECT_EQ(text.find("p a b"), std::string::npos);
}

}  // namespace
