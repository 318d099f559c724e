/*
 * Tests how sorts are created, shared, compared and deleted. Simple sorts are new objects on each
 * call and take consecutive identifiers, while compound sorts are looked up by their component
 * list, so equal structure gives the same pointer. The subtype relation is declared between simple
 * sorts and carried over to compound ones component by component. Deletion has two steps:
 * remove_type detaches a sort, and gc frees it together with the sorts missing from the keep set.
 */
#include "solver/terms/type_universe.hpp"

#include "terms_test_util.hpp"

using zelk::Type;
using zelk::TypeUniverse;

namespace {

class TypeUniverseTest : public ::testing::Test {
 protected:
  TypeUniverse u;
  // Members are initialized in declaration order, which fixes the identifiers: the application
  // sort has 1, then Bool 2, Real 3 and Int 4. The numbers expected in the tests depend on this
  // order.
  const Type* app = u.get_application_type();
  const Type* boolean = u.make_type("Bool");
  const Type* real = u.make_type("Real");
  const Type* integer = u.make_type("Int");
};

TEST_F(TypeUniverseTest, SimpleSortsAreNumberedAndNeverLookedUpByName) {
  EXPECT_EQ(app->get_id(), 1u);
  EXPECT_EQ(boolean->get_id(), 2u);
  const Type* a = u.make_type("X");
  const Type* b = u.make_type("X");
  EXPECT_NE(a, b);
  EXPECT_EQ(b->get_id(), a->get_id() + 1);
  EXPECT_EQ(a->to_str(), b->to_str());
  const Type* unnamed = u.make_type("");
  EXPECT_EQ(unnamed->to_str(), "T(" + std::to_string(unnamed->get_id()) + ")");
}

TEST_F(TypeUniverseTest, CompoundSortsAreHashConsedByStructure) {
  const Type* empty1 = u.make_type(std::vector<const Type*>{});
  EXPECT_EQ(empty1, u.make_type(std::vector<const Type*>{}));
  EXPECT_EQ(empty1->to_str(), "<>");
  EXPECT_EQ(empty1->hash(), 0u);

  const Type* f1 = u.make_type(std::vector<const Type*>{app, integer, boolean});
  EXPECT_EQ(f1, u.make_type(std::vector<const Type*>{app, integer, boolean}));
  EXPECT_NE(f1, u.make_type(std::vector<const Type*>{app, boolean, integer}));
  EXPECT_EQ(f1->to_str(), "<->, Int, Bool, >");

  const Type* bv = u.make_type("BitVec");
  const Type* w32 = u.make_type("32");
  EXPECT_EQ(u.make_type(std::vector<const Type*>{bv, w32})->to_str(), "<BitVec, 32, >");
}

// A sort of a second universe with the same identifier or structure is not
// held; the application sort is.
TEST_F(TypeUniverseTest, HoldsOnlyItsOwnSorts) {
  TypeUniverse other;
  const Type* bool_there = other.make_type("Bool");
  other.make_type("Real");
  const Type* int_there = other.make_type("Int");
  // Both universes create Bool, Real and Int in the same order, so the identifiers agree. Without
  // that, the rejection below could come from a differing identifier alone.
  ASSERT_EQ(int_there->get_id(), integer->get_id());
  EXPECT_TRUE(u.holds(integer));
  EXPECT_FALSE(u.holds(int_there));
  const Type* f = u.make_type(std::vector<const Type*>{app, integer, boolean});
  const Type* f_there = other.make_type(
      std::vector<const Type*>{other.get_application_type(), int_there, bool_there});
  EXPECT_TRUE(u.holds(f));
  EXPECT_FALSE(u.holds(f_there));
  EXPECT_TRUE(u.holds(app));
  EXPECT_FALSE(u.holds(other.get_application_type()));
}

TEST_F(TypeUniverseTest, SubtypesAreCovariantInEveryComponent) {
  // The supertype comes first: this makes Int a subtype of Real.
  u.set_subtype(real, integer);
  EXPECT_TRUE(u.is_subtype(integer, real));
  EXPECT_FALSE(u.is_subtype(real, integer));
  EXPECT_TRUE(u.is_subtype(boolean, boolean));
  // Argument positions are not reversed for function sorts: Int to Int is a subtype of Real to
  // Real.
  const Type* ii = u.make_type(std::vector<const Type*>{app, integer, integer});
  const Type* rr = u.make_type(std::vector<const Type*>{app, real, real});
  EXPECT_TRUE(u.is_subtype(ii, rr));
  EXPECT_FALSE(u.is_subtype(rr, ii));

  // A sort has at most one declared supertype, so even repeating the same pair is refused.
  EXPECT_THROW_MSG(TypeUniverse::error, u.set_subtype(real, integer),
                   "Int is already a subtype of another type");
  // The reverse pair would close a cycle.
  EXPECT_THROW_MSG(TypeUniverse::error, u.set_subtype(integer, real), "Int is a subtype of Real");
  EXPECT_THROW_MSG(TypeUniverse::error, u.set_subtype(app, boolean),
                   "the special application type can't occur in the subtype relation");
}

TEST_F(TypeUniverseTest, ComponentAndNameErrors) {
  const Type* bv = u.make_type(std::vector<const Type*>{u.make_type("BitVec"), u.make_type("32")});
  EXPECT_THROW_MSG(TypeUniverse::error, integer->get_component(0), "Int is a simple type");
  EXPECT_THROW_MSG(TypeUniverse::error, bv->get_component(2),
                   "<BitVec, 32, > has not enough components");
  EXPECT_THROW_MSG(TypeUniverse::error, bv->get_name(), "Not a simple type!");
}

TEST_F(TypeUniverseTest, GcDeletesUnkeptAndDetachedSortsAndResetsNumbering) {
  const Type* f = u.make_type(std::vector<const Type*>{app, integer, boolean});
  u.remove_type(f);
  EXPECT_EQ(f->to_str(), "<->, Int, Bool, >");  // readable until the next gc
  // A detached sort is no longer found by structure, so the same components give a new object.
  const Type* f2 = u.make_type(std::vector<const Type*>{app, integer, boolean});
  EXPECT_NE(f, f2);

  zelk::hsh::HashSet<const Type*> keep;
  keep.insert(f);  // detached sorts go even when kept
  keep.insert(boolean);
  EXPECT_EQ(u.gc(keep), 4u);  // f, f2, Real, Int
  // Only Bool is left; the application sort survives as well but is not counted.
  EXPECT_EQ(u.size(), 1u);
  // Numbering resumes after the highest surviving identifier: Bool has 2, so the next is 3. Once
  // Bool and Y are gone too, it resumes at 2, after the application sort.
  EXPECT_EQ(u.make_type("Y")->get_id(), 3u);

  zelk::hsh::HashSet<const Type*> none;
  u.gc(none);
  EXPECT_EQ(u.size(), 0u);
  EXPECT_EQ(u.make_type("Z")->get_id(), 2u);
}

}  // namespace
