// The propagation engine: the order in which an atom's projections run
// (seen through single-step propagation, which stops at the first narrowed
// variable), passes to a fixed point, conflicts, the chain limit on one
// variable narrowed again and again, and unit propagation of learnt bounds.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "fp_folding_manager.hpp"
#include "fpicp_test_values.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/fp/fp_value_interval.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/fp/fpicp.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::fp {
namespace {

using F = IEEEFloat;
const F::format kEngineF32(8, 23);

F engine_value(const std::string& text) { return fpicp_test::value_of(text, kEngineF32); }

class EngineFixture {
 public:
  explicit EngineFixture(bool inverse = true) : domain_(&tm_), icp_(&logger_, domain_, inverse, 0) {
    logger_.set_stream(log_);
    logger_.set_verbosity(3);
    logger_.enable_all_sections(true);
    x_ = var("x");
    y_ = var("y");
    z_ = var("z");
    icp_.set_stats(&stats_);
  }
  const Term_* var(const char* name) {
    return tm_.make_constant(tm_.make_symbol(name, tm_.get_fp_type(8, 23)));
  }
  void set(const Term_* t, const std::string& lo, const std::string& hi) {
    fpicp_test::set_interval(base_, t, engine_value(lo), engine_value(hi));
  }
  bool written(const Term_* t) const { return icp_.written().find(t) != icp_.written().end(); }
  const FpValueInterval& interval(const Term_* t) { return icp_.domain(t); }
  // x + y (nearest-even) < z
  const Term_* sum_below_z() {
    return tm_.make_fp_lt(tm_.make_fp_add(tm_.make_fprounding_even(), x_, y_), z_);
  }

  TermManager tm_;
  Logger logger_;
  std::ostringstream log_;
  FpIntervalDomain domain_;
  FpIcp icp_;
  FpIcp::stats stats_;
  FpValueElement base_;
  const Term_* x_;
  const Term_* y_;
  const Term_* z_;
};

// The queue runs the subterms' direct projections, then the atom's, then the
// inverse ones (first operand first); single-step propagation shows which
// variable each of them reaches first.
TEST(FpIcpEngineTest, QueueOrderOfAnAtomWithASum) {
  struct Case {
    const char* name;
    bool inverse;
    bool negated;
    const char* x[2];
    const char* z[2];
    const Term_* EngineFixture::*narrowed;  // the one variable written
    std::uint64_t attempts;
  };
  const Case cases[] = {
      // direct sum, then z > x + y narrows z: three attempts.
      {"atom narrows z", true, false, {"1", "2"}, {"0", "10"}, &EngineFixture::z_, 3},
      // z already above the sum: the first inverse narrows x, not y.
      {"first inverse narrows x", true, false, {"1", "5"}, {"3", "7/2"}, &EngineFixture::x_, 4},
      // negated: z <= x + y narrows z after the direct sum.
      {"negated atom narrows z", true, true, {"1", "2"}, {"0", "10"}, &EngineFixture::z_, 3},
      // no inverse projections: nothing reaches x, passes run to a fixed point.
      {"no inverses", false, false, {"1", "5"}, {"3", "7/2"}, nullptr, 6},
  };
  for (const Case& c : cases) {
    EngineFixture fx(c.inverse);
    fx.set(fx.x_, c.x[0], c.x[1]);
    fx.set(fx.y_, "1", "2");
    fx.set(fx.z_, c.z[0], c.z[1]);
    const FpTLitConstraint lit(TheoryLit(fx.sum_below_z(), c.negated));
    EXPECT_TRUE(fx.icp_.check_sat(fx.base_, lit, 0, true)) << c.name;
    const Term_* vars[3] = {fx.x_, fx.y_, fx.z_};
    for (const Term_* v : vars) {
      const bool expected = c.narrowed != nullptr && v == fx.*(c.narrowed);
      EXPECT_EQ(fx.written(v), expected) << c.name << " " << v->to_str();
    }
    EXPECT_EQ(fx.stats_.attempts, c.attempts) << c.name;
  }
}

void decomposition_cases(bool negated_first) {
  EngineFixture fx;
  TermManager& tm = fx.tm_;
  const Term_* r = tm.make_fprounding_even();
  const Term_* sum = tm.make_fp_add(r, fx.x_, fx.y_);
  const Term_* w = fx.var("w");
  struct Case {
    const char* name;
    const Term_* atom;
    std::uint64_t queue;
  };
  const Case cases[] = {
      {"comparison", tm.make_fp_lt(fx.x_, fx.y_), 2},
      {"sum below z", tm.make_fp_lt(sum, fx.z_), 5},
      {"nested product", tm.make_fp_lt(tm.make_fp_mul(r, sum, fx.z_), w), 8},
      {"shared sum", tm.make_fp_lt(sum, tm.make_fp_mul(r, sum, fx.z_)), 8},
      {"square root of a sum", tm.make_fp_lt(tm.make_fp_sqrt(r, sum), fx.z_), 7},
      {"sum under ite",
       tm.make_fp_lt(tm.make_fp_add(r, tm.make_term_ite(tm.make_fp_lt(fx.x_, w), sum, fx.z_), w),
                     fx.y_),
       5},
      {"classification of a negation", tm.make_fp_isnan(tm.make_fp_neg(fx.x_)), 3},
  };
  for (const Case& c : cases) {
    for (bool negated : {negated_first, !negated_first}) {
      fx.stats_ = FpIcp::stats();
      const FpTLitConstraint lit(TheoryLit(c.atom, negated));
      EXPECT_TRUE(fx.icp_.check_sat(fx.base_, lit, 1, false)) << c.name;
      EXPECT_EQ(fx.stats_.attempts, c.queue) << c.name << (negated ? " negated" : "");
    }
  }
}

// One pass runs each projection of the queue once: its length shows what the
// decomposition made. An operation gets three projections (direct and two
// inverses), a negation or a square root two, an atom one per argument; a
// shared subterm is met once; nothing is made at or below an if-then-else.
TEST(FpIcpEngineTest, DecompositionMakesOneProjectionPerOperationAndArgument) {
  // Either polarity may come first; the other one later adds only the
  // atom's own projections.
  for (bool negated_first : {false, true}) {
    SCOPED_TRACE(negated_first ? "negated first" : "positive first");
    decomposition_cases(negated_first);
  }
}

TEST(FpIcpEngineTest, PassesRunToAFixedPoint) {
  EngineFixture fx;
  fx.set(fx.x_, "0", "10");
  fx.set(fx.y_, "0", "5");
  const FpTLitConstraint lit(TheoryLit(fx.tm_.make_fp_lt(fx.x_, fx.y_)));
  EXPECT_TRUE(fx.icp_.check_sat(fx.base_, lit, 0, false));
  // Both bounds move in the first pass; the second changes nothing.
  EXPECT_EQ(fx.stats_.attempts, 4u);
  EXPECT_EQ(fx.stats_.propagations, 2u);
  EXPECT_TRUE(fx.written(fx.x_));
  EXPECT_TRUE(fx.written(fx.y_));
  EXPECT_NE(fx.log_.str().find("------------------ BEGIN PROPAGATION -------------"),
            std::string::npos);
  // One pass only.
  fx.stats_ = FpIcp::stats();
  EXPECT_TRUE(fx.icp_.check_sat(fx.base_, lit, 1, false));
  EXPECT_EQ(fx.stats_.attempts, 2u);
}

TEST(FpIcpEngineTest, SquareRootNarrowsItsOperand) {
  EngineFixture fx;
  fx.set(fx.x_, "0", "100");
  fx.set(fx.y_, "2", "2");
  const Term_* root = fx.tm_.make_fp_sqrt(fx.tm_.make_fprounding_even(), fx.x_);
  const FpTLitConstraint lit(TheoryLit(fx.tm_.make_fp_lt(root, fx.y_)));
  EXPECT_TRUE(fx.icp_.check_sat(fx.base_, lit, 0, false));
  // sqrt(x) < 2 leaves x below 4: the value just under 4 stays.
  F below_four = engine_value("4");
  below_four.decrement(true);
  EXPECT_TRUE(F::Packed(fx.interval(fx.x_).hi()) == F::Packed(below_four))
      << fx.interval(fx.x_).to_str();
  // And sqrt(x) < 2 with x at least 4 is a conflict.
  fx.set(fx.x_, "4", "100");
  EXPECT_FALSE(fx.icp_.check_sat(fx.base_, lit, 0, false));
}

TEST(FpIcpEngineTest, ConflictEmptiesTheQueue) {
  EngineFixture fx;
  fx.set(fx.x_, "5", "10");
  fx.set(fx.y_, "0", "5");
  const FpTLitConstraint lit(TheoryLit(fx.tm_.make_fp_lt(fx.x_, fx.y_)));
  EXPECT_FALSE(fx.icp_.check_sat(fx.base_, lit, 0, false));
  EXPECT_TRUE(fx.interval(fx.x_).is_empty());
  const std::uint64_t attempts = fx.stats_.attempts;
  EXPECT_TRUE(fx.icp_.propagate(0, false));
  EXPECT_EQ(fx.stats_.attempts, attempts);
}

TEST(FpIcpEngineTest, ChainLimitDropsRepeatedNarrowingsOfOneVariable) {
  for (int limit : {0, 2}) {
    EngineFixture fx;
    fx.icp_.set_single_propoagation_limit(limit);
    fx.set(fx.x_, "0", "10");
    fx.set(fx.y_, "0", "5");
    const FpTLitConstraint lit(TheoryLit(fx.tm_.make_fp_lt(fx.x_, fx.y_)));
    for (int call = 1; call <= 4; ++call) {
      EXPECT_TRUE(fx.icp_.check_sat(fx.base_, lit, 1, true));
      const bool dropped = limit == 2 && call == 4;
      EXPECT_EQ(fx.written(fx.x_), !dropped) << limit << " call " << call;
      // Once x is dropped the pass goes on and narrows y.
      EXPECT_EQ(fx.written(fx.y_), dropped) << limit << " call " << call;
    }
    const std::string line = "Not deducing x because detected chain of size 3 (limit is 2)";
    const bool logged = fx.log_.str().find(line) != std::string::npos;
    EXPECT_EQ(logged, limit == 2);
  }
}

TEST(FpIcpEngineTest, EmptyQueuePropagatesNothing) {
  EngineFixture fx;
  EXPECT_TRUE(fx.icp_.propagate(0, false));
  EXPECT_EQ(fx.stats_.attempts, 0u);
}

TEST(FpIcpEngineTest, UnsupportedAtomsAreRefused) {
  EngineFixture fx;
  fx.set(fx.x_, "0", "10");
  const Term_* r = fx.tm_.make_constant(fx.tm_.make_symbol("r", fx.tm_.get_fprounding_type()));
  struct Case {
    const Term_* atom;
    SymbolTag::tag tag;
  };
  const Case cases[] = {
      {fx.tm_.make_fp_isneg(fx.x_), SymbolTag::FP_ISNEG},
      // Rounding modes have no intervals.
      {fx.tm_.make_equal(r, fx.tm_.make_fprounding_zero()), SymbolTag::EQ},
  };
  for (const Case& c : cases) {
    const FpTLitConstraint lit(TheoryLit(c.atom));
    try {
      fx.icp_.check_sat(fx.base_, lit, 0, false);
      ADD_FAILURE() << "no error for " << c.atom->to_str();
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "unsupported operation: " + std::to_string(static_cast<int>(c.tag)));
    }
  }
}

TEST(FpIcpEngineTest, LearntBoundsPropagateTheirLastOpenElement) {
  struct Case {
    const char* name;
    const char* x[2];
    const char* y[2];
    bool unit;
    bool sat;
    const char* x_lower;  // the written lower bound of x, or null when x is not written
  };
  // The constraint x >= 5 or y <= 2.
  const Case cases[] = {
      {"x open, y false", {"0", "10"}, {"3", "4"}, true, true, "5"},
      {"both false", {"0", "4"}, {"3", "4"}, false, false, nullptr},
      {"y holds", {"0", "10"}, {"1", "2"}, false, true, nullptr},
      {"both open", {"0", "10"}, {"0", "4"}, false, true, nullptr},
  };
  for (const Case& c : cases) {
    EngineFixture fx;
    fx.set(fx.x_, c.x[0], c.x[1]);
    fx.set(fx.y_, c.y[0], c.y[1]);
    FpBoundsConstraint bounds;
    FpBoundElement e;
    e.set(fx.x_, true);
    e.value = engine_value("5");
    bounds.elements.push_back(e);
    e.set(fx.y_, false);
    e.value = engine_value("2");
    bounds.elements.push_back(e);
    EXPECT_EQ(fx.icp_.is_unit(fx.base_, bounds), c.unit) << c.name;
    EXPECT_EQ(fx.icp_.check_sat(fx.base_, bounds, 0, false), c.sat) << c.name;
    EXPECT_EQ(fx.written(fx.x_), c.x_lower != nullptr) << c.name;
    if (c.x_lower != nullptr) {
      EXPECT_TRUE(F::Packed(fx.interval(fx.x_).lo()) == F::Packed(engine_value(c.x_lower)));
    }
    EXPECT_FALSE(fx.written(fx.y_)) << c.name;
    EXPECT_EQ(fx.stats_.attempts, 0u);
  }
  // No element: nothing can hold; a term without an interval counts as true.
  EngineFixture fx;
  FpBoundsConstraint none;
  EXPECT_FALSE(fx.icp_.is_unit(fx.base_, none));
  EXPECT_FALSE(fx.icp_.check_sat(fx.base_, none, 0, false));
  FpBoundsConstraint unknown_term;
  FpBoundElement e;
  e.set(fx.z_, true);
  e.value = engine_value("1");
  unknown_term.elements.push_back(e);
  EXPECT_FALSE(fx.icp_.is_unit(fx.base_, unknown_term));
  EXPECT_TRUE(fx.icp_.check_sat(fx.base_, unknown_term, 0, false));
}

// Whole atoms over a small format: random operand intervals around random
// points, the literal of the atom's folded truth, and propagation to a fixed
// point. The points form a model, so no conflict may be found and every
// narrowed interval keeps its point.
TEST(FpIcpEngineTest, PropagationKeepsEveryModel) {
  const F::format f(3, 3);
  fp_test::FoldingManager fm;
  TermManager& tm = fm.tm;
  const Term_* vars[3];
  const char* names[3] = {"y", "z", "w"};
  for (int i = 0; i < 3; ++i)
    vars[i] = tm.make_constant(tm.make_symbol(names[i], tm.get_fp_type(3, 3)));
  const Term_* r = tm.make_constant(tm.make_symbol("r", tm.get_fprounding_type()));
  std::mt19937 rng(60102);
  const long patterns = 1L << (f.e + f.m + 1);
  auto value = [&](long p) {
    F v = F::from_bits(QNumber(p), f);
    if (v.is_nan()) v.self_nan();
    return v;
  };
  auto constant = [&](const F& v) { return tm.make_fp_bits_number(v.get_bits(), f.e, f.m); };
  for (int round = 0; round < 1500; ++round) {
    F point[3];
    for (F& p : point) p = value(static_cast<long>(rng() % static_cast<unsigned long>(patterns)));
    const int mode = static_cast<int>(rng() % 4);
    const Term_* modes[4] = {tm.make_fprounding_even(), tm.make_fprounding_zero(),
                             tm.make_fprounding_plus_inf(), tm.make_fprounding_minus_inf()};
    // The rounding term is known to the engine only half of the time.
    const bool known = rng() % 2 == 0;
    const int op = static_cast<int>(rng() % 6);
    const int predicate = static_cast<int>(rng() % 4);
    auto build = [&](const Term_* y, const Term_* z, const Term_* w, const Term_* rm) {
      const Term_* x = nullptr;
      switch (op) {
        case 0: x = tm.make_fp_add(rm, y, z); break;
        case 1: x = tm.make_fp_sub(rm, y, z); break;
        case 2: x = tm.make_fp_mul(rm, y, z); break;
        case 3: x = tm.make_fp_div(rm, y, z); break;
        case 4: x = tm.make_fp_sqrt(rm, y); break;
        default: x = tm.make_fp_neg(y); break;
      }
      switch (predicate) {
        case 0: return tm.make_fp_lt(x, w);
        case 1: return tm.make_fp_le(x, w);
        case 2: return tm.make_fp_equal(x, w);
        default: return tm.make_equal(x, w);
      }
    };
    const Term_* truth =
        build(constant(point[0]), constant(point[1]), constant(point[2]), modes[mode]);
    const SymbolTag::tag tag = tm.get_tag(truth->get_symbol());
    ASSERT_TRUE(tag == SymbolTag::TRUE || tag == SymbolTag::FALSE) << truth->to_str();
    const Term_* atom = build(vars[0], vars[1], vars[2], known ? modes[mode] : r);
    FpIntervalDomain domain(&tm);
    FpIcp icp(nullptr, domain, true, 0);
    FpValueElement base;
    for (int i = 0; i < 3; ++i) {
      F lo = value(static_cast<long>(rng() % static_cast<unsigned long>(patterns)));
      F hi = value(static_cast<long>(rng() % static_cast<unsigned long>(patterns)));
      if (hi.is_nan()) hi.self_inf(false);
      if (F::Packed(hi) < F::Packed(lo)) std::swap(lo, hi);
      if (F::Packed(point[i]) < F::Packed(lo)) lo = point[i];
      if (F::Packed(hi) < F::Packed(point[i])) hi = point[i];
      fpicp_test::set_interval(base, vars[i], lo, hi);
    }
    const FpTLitConstraint lit(TheoryLit(atom, tag == SymbolTag::FALSE));
    const std::string where = atom->to_str() + (tag == SymbolTag::FALSE ? " false" : " true") +
                              " at " + point[0].to_str() + " " + point[1].to_str() + " " +
                              point[2].to_str() + " mode " + std::to_string(mode);
    EXPECT_TRUE(icp.check_sat(base, lit, 0, false)) << where;
    for (int i = 0; i < 3; ++i) {
      const FpValueInterval& iv = icp.domain(vars[i]);
      EXPECT_FALSE(F::Packed(point[i]) < F::Packed(iv.lo()) ||
                   F::Packed(iv.hi()) < F::Packed(point[i]))
          << where << " " << names[i] << " " << iv.to_str();
    }
  }
}

}  // namespace
}  // namespace zelk::fp
