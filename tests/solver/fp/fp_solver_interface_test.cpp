// The floating-point facade: the engine each mode builds, the name and hint
// it answers whatever the engine, the combination calls without a listener,
// and a mode outside the known ones refused when the facade is built.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/dpll/dpllsolver.hpp"
#include "solver/fp/fp_acdcl_solver.hpp"
#include "solver/fp/fp_bv_eager_solver.hpp"
#include "solver/fp/fp_lazy_solver.hpp"
#include "solver/fp/fp_solver_interface.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

struct FacadeContext {
  zelk::Configuration cfg;
  zelk::TermManager tm;
  zelk::DpllSolver dpll{&cfg.dpll, &tm};
};

TEST(FpFacadeTest, EachModeAnswersAsTheFacade) {
  for (int mode : {0, 1, 2}) {
    FacadeContext c;
    c.cfg.theory.fp.mode = mode;
    zelk::FPSolverInterface f(&c.cfg.theory.fp, &c.tm, &c.dpll);
    EXPECT_STREQ(f.get_name(), "fp") << mode;
    EXPECT_EQ(dynamic_cast<zelk::fp::FpBvEagerSolver*>(f.engine()) != nullptr, mode == 1);
    EXPECT_EQ(dynamic_cast<zelk::fp::FpBvLazySolver*>(f.engine()) != nullptr, mode == 0);
    const zelk::Term_* x = c.tm.make_constant(c.tm.make_symbol("x", c.tm.get_fp_type(3, 3)));
    EXPECT_EQ(f.get_model_value_hint(x), -1) << mode;
    EXPECT_TRUE(f.is_alien(c.tm.make_fp_to_ubv(4, c.tm.make_fprounding_even(), x))) << mode;
    // A polarity checker stays with the facade.
    const auto* checker = reinterpret_cast<const zelk::PolarityChecker*>(&c);
    f.set_polarity_checker(checker);
    EXPECT_EQ(f.get_polarity_checker(), checker);
    EXPECT_EQ(f.engine()->get_polarity_checker(), nullptr);
    if (mode == 0) {
      // The lazy engine refuses the combination through the facade.
      try {
        f.set_fp_bv_combination(nullptr);
        ADD_FAILURE() << "mode 0 took the combination";
      } catch (const zelk::Exception& e) {
        EXPECT_STREQ(e.what(), "Lazy FPBV solver doesn't support FP<->BV combination");
      }
      EXPECT_TRUE(f.tell_atom(c.tm.make_fp_isnan(x)).first);
    }
    if (mode == 2) {
      // No engine takes part in the combination: the bits stay as given.
      std::vector<zelk::bv::BvLit> bits{zelk::bv::l_true, zelk::bv::l_false};
      f.set_fp_bv_combination(nullptr);
      f.fp_bv_comb_get_bits(x, bits);
      EXPECT_EQ(bits.size(), 2u);
      // Interval search takes the atom, and refuses one its propagation
      // cannot narrow with the operator's number.
      EXPECT_TRUE(f.tell_atom(c.tm.make_fp_isnan(x)).first);
      EXPECT_NE(dynamic_cast<zelk::fp::FpAcdclSolver*>(f.engine()), nullptr);
      try {
        f.tell_atom(c.tm.make_fp_isneg(x));
        ADD_FAILURE() << "mode " << mode << " took fp.isNegative";
      } catch (const zelk::Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "unsupported operation: " + std::to_string(static_cast<int>(zelk::SymbolTag::FP_ISNEG)));
      }
      // Atoms without floating point are not its business.
      const zelk::Term_* b = c.tm.make_constant(c.tm.make_symbol("b", c.tm.get_bv_type(4)));
      EXPECT_FALSE(f.tell_atom(c.tm.make_bv_ult(b, b)).first);
    }
  }
}

TEST(FpFacadeTest, UnknownModeIsRefusedWhenBuilt) {
  for (int mode : {-1, 3}) {
    FacadeContext c;
    c.cfg.theory.fp.mode = mode;
    try {
      zelk::FPSolverInterface f(&c.cfg.theory.fp, &c.tm, &c.dpll);
      ADD_FAILURE() << "mode " << mode << " built";
    } catch (const zelk::Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "theory.fp.mode must be 0, 1 or 2, not " + std::to_string(mode));
    }
  }
}

}  // namespace
