// Garbage collection of terms, symbols and sorts. Run under AddressSanitizer,
// these tests also catch any cache entry left pointing at a deleted object.

#include "solver/terms/term_manager.hpp"

#include "terms_test_util.hpp"

using zelk::QNumber;
using zelk::Symbol;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

namespace {

// The salt keeps the free constants of two builds apart, while operators of the same width remain
// shared between them.
std::string named(const char* prefix, int salt) {
  std::string s(prefix);
  s += std::to_string(salt);
  return s;
}

// The bound variable of that name, made on first use.
const Term_* variable(TermManager& tm, const char* name) {
  // Variables are stored under their name with a leading quote, so the lookup must add it. Looking
  // first lets repeated builds use the same variable instead of making it again.
  std::string full(1, '\'');
  full += name;
  const Symbol* s = tm.signature->get_symbol(full.c_str());
  return s != nullptr ? tm.make_constant(s) : tm.make_named_variable(name, tm.int_type);
}

// One term of every cached family, so that a collection has to purge them all.
const Term_* build_everything(TermManager& tm, int salt) {
  // Terms are shared, so the same salt must return the same pointer, while another salt gives
  // different constants and numerals. Tests use this to tell a surviving term from a rebuilt one.
  const Type* I = tm.int_type;
  const Term_* x = tm.make_constant(tm.make_symbol(named("x", salt), I));
  const Term_* b = tm.make_constant(tm.make_symbol(named("b", salt), tm.get_bv_type(8)));
  const Term_* f = tm.make_constant(tm.make_symbol(named("f", salt), tm.get_fp_type(8, 23)));
  const Term_* a = tm.make_constant(
      tm.make_symbol(named("a", salt), tm.get_array_type(I, tm.get_simple_type("U", false))));
  const Term_* rm = tm.make_fprounding_zero();
  const Term_* v = variable(tm, "q");
  std::vector<const Term_*> parts = {
      tm.make_leq(tm.make_plus(x, tm.make_number(salt)), tm.make_number(QNumber(salt, 7L))),
      tm.make_equal(tm.make_divide(x, x), tm.make_term_ite(tm.true_term, x, x)),
      tm.make_int_modular_congruence(QNumber(3L + salt), x, x),
      tm.make_equal(tm.make_bv_add(b, tm.make_bv_number(salt, 8)),
                    tm.make_bv_concat(tm.make_bv_extract(3, 0, b), tm.make_bv_extract(7, 4, b))),
      tm.make_bv_ult(tm.make_bv_rotate_left(3, b),
                     tm.make_bv_extract(7, 0, tm.make_bv_sign_extend(2, b))),
      tm.make_equal(tm.make_int_from_ubv(b), tm.make_int_from_sbv(tm.make_int_to_bv(8, x))),
      tm.make_fp_lt(tm.make_fp_add(rm, f, f),
                    tm.make_fp_cast(8, 23, rm, tm.make_fp_cast(11, 52, rm, f))),
      tm.make_equal(tm.make_fp_as_ieeebv(f),
                    tm.make_fp_to_ubv(32, rm, tm.make_fp_from_sbv(8, 23, rm, b))),
      tm.make_fp_isnan(tm.make_fp_from_ieeebv(8, 23, tm.make_fp_as_ieeebv(f))),
      tm.make_equal(tm.make_array_read(tm.make_array_write(a, x, tm.make_array_read(a, x)), x),
                    tm.make_array_read(a, x)),
      tm.make_forall(v, tm.make_exists(variable(tm, "p"), tm.make_leq(v, x))),
  };
  // Joining the parts into one conjunction makes them all reachable from a single root, so keeping
  // the result keeps everything it was built from.
  const Term_* all = tm.true_term;
  for (const Term_* p : parts) {
    all = tm.make_and(all, p);
  }
  return all;
}

TEST(TermGcTest, EmptyRootsKeepOnlyTheStandardVocabulary) {
  TermManager tm;
  // The counts are taken before anything is built, so they describe what the manager creates for
  // itself and must be restored exactly.
  size_t symbols = tm.signature->size();
  size_t sorts = tm.type_universe->size();
  build_everything(tm, 1);
  tm.gc({}, {}, {});
  EXPECT_EQ(tm.term_bank->size(), 2u);
  EXPECT_EQ(tm.signature->size(), symbols);
  EXPECT_EQ(tm.type_universe->size(), sorts);
  EXPECT_EQ(tm.debug_get_term(1), tm.true_term);
  // Both symbols were made by the build, an operator and a numeral, and must leave the signature
  // along with their terms.
  EXPECT_EQ(tm.signature->get_symbol("`bvadd_8`"), nullptr);
  EXPECT_EQ(tm.signature->get_symbol("1"), nullptr);

  // Everything can be made again, and again collected.
  for (int round = 0; round < 3; ++round) {
    const Term_* t = build_everything(tm, 1);
    // The second build goes through the caches filled by the first. An entry that survived the
    // previous collection would return a deleted object here.
    EXPECT_EQ(t, build_everything(tm, 1));
    // The symbol held by the manager must outlive each collection, since quotients of numerals
    // such as 1/2 are headed by it.
    EXPECT_EQ(tm.make_divide(tm.make_number(1), tm.make_number(2))->get_symbol(),
              tm.rat_divide_symbol);
    tm.gc({}, {}, {});
    EXPECT_EQ(tm.term_bank->size(), 2u);
  }
  // Two terms remain, so the next one gets id 3.
  EXPECT_EQ(tm.make_constant(tm.make_symbol("z", tm.int_type))->get_id(), 3u);
}

TEST(TermGcTest, RootsKeepWhatTheyReachAndSurvivorsStayUnchanged) {
  TermManager tm;
  const Term_* kept = build_everything(tm, 1);
  std::string text = kept->to_str();
  uint64_t id = kept->get_id();
  // The second build shares operators with the first but has its own constants, so the collection
  // must separate live from dead entries within the same caches.
  build_everything(tm, 2);
  const Term_* gone = tm.make_bv_mul(tm.make_bv_number(3, 16), tm.make_bv_number(4, 16));
  (void)gone;
  // The root is listed twice to check that duplicates do no harm.
  tm.gc({kept, kept}, {}, {});
  EXPECT_EQ(kept->to_str(), text);
  EXPECT_EQ(kept->get_id(), id);
  EXPECT_EQ(build_everything(tm, 1), kept);
  EXPECT_EQ(tm.signature->get_symbol("`bvmul_16`"), nullptr);
  EXPECT_EQ(tm.signature->get_symbol("3_16"), nullptr);
  // The numeral 1_8 is an operand of the 8-bit addition inside the kept term, whereas 3_16 was
  // used only by the dropped product.
  EXPECT_NE(tm.signature->get_symbol("1_8"), nullptr);
  QNumber v;
  EXPECT_TRUE(tm.is_number(tm.make_bv_number(1, 8)->get_symbol(), &v));
  // New ids continue above those of the survivors, so a kept id is not handed out twice.
  EXPECT_GT(tm.make_constant(tm.make_symbol("fresh", tm.int_type))->get_id(), id);
}

TEST(TermGcTest, NamedSymbolsAndSortsSurviveWithTheirComponents) {
  TermManager tm;
  // Only g is named as a root. Its sort, the argument sort and the width inside that must survive
  // because g reaches them.
  const Symbol* g = tm.make_symbol("g", tm.get_function_type({tm.get_bv_type(12)}, tm.int_type));
  const Type* bv24 = tm.get_bv_type(24);
  tm.get_bv_type(40);
  tm.gc({}, {g}, {bv24});
  EXPECT_EQ(tm.signature->get_symbol("g"), g);
  unsigned long w = 0;
  EXPECT_TRUE(tm.is_bv_type(tm.get_bv_type(24), &w));
  EXPECT_EQ(w, 24u);
  EXPECT_EQ(tm.get_bv_type(24), bv24);
  // Component 0 is the arrow, so component 1 is the argument sort, and component 1 of that is its
  // width.
  EXPECT_EQ(tm.get_type_from_width(12), g->get_type()->get_component(1)->get_component(1));
  // The width type of 40 was collected and is made anew.
  EXPECT_EQ(tm.get_width_from_type(tm.get_type_from_width(40)), 40u);
  // Building this application needs the numeral to have the very sort object in g's signature, so
  // it would fail if width 12 had been collected and remade.
  EXPECT_EQ(tm.make_uninterpreted_function(g, {tm.make_bv_number(7, 12)})->to_str(), "(g 7_12)");
}

TEST(TermGcTest, StressBuildCollectRebuildAMillionTerms) {
  TermManager tm;
  const Type* I = tm.int_type;
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({I, I}, I));
  const Term_* x = tm.make_constant(tm.make_symbol("x", I));
  std::vector<const Term_*> keep;
  for (int round = 0; round < 4; ++round) {
    const Term_* t = x;
    for (int i = 0; i < 250000; ++i) {
      // Every round repeats the same sequence from x, so later rounds find the surviving prefix
      // again and create only what was collected.
      t = tm.make_uninterpreted_function(f, {t, (i % 3 == 0) ? x : tm.make_number(i % 1000)});
      // This keeps the terms at i = 0, 50000, 100000, 150000 and 200000. The last 49999 links of
      // the chain are unreachable and get collected.
      if (i % 50000 == 0) {
        keep.push_back(t);
      }
    }
    size_t expected_kept = 0;
    for (const Term_* k : keep) {
      // Live ids are distinct and start at 1, and a child is made before its parent. The largest
      // kept id therefore bounds the number of survivors.
      expected_kept = std::max<size_t>(expected_kept, k->get_id());
    }
    tm.gc(keep, {}, {});
    // Every kept term is the head of a chain back to x: its whole chain
    // survives, with the numerals it uses.
    EXPECT_LE(tm.term_bank->size(), expected_kept + 1);
    for (const Term_* k : keep) {
      EXPECT_EQ(k->get_symbol(), f);
    }
    // Dropping the roots here changes what later collections may free: the next one runs only
    // after round 2 has gathered new roots.
    if (round == 1) {
      keep.clear();
    }
  }
  tm.gc({}, {}, {});
  EXPECT_EQ(tm.term_bank->size(), 2u);
}

}  // namespace
