#include "solver/fp/fp_solver_interface.hpp"

#include <string>
#include <utility>
#include <vector>

#include "solver/fp/fp_bv_eager_solver.hpp"
#include "solver/fp/fp_lazy_solver.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

// The engine of a mode that is not built yet. It stands in the slot so that
// an environment without floating-point atoms works in every mode; the first
// atom that needs floating point is refused with the mode's message, which
// the theory manager keeps for the atom and raises at the next check.
class UnavailableFpEngine : public TheorySolver {
 public:
  UnavailableFpEngine(TermManager* tm, std::string text) : TheorySolver(tm), text_(std::move(text)) {}

  std::pair<bool, bool> tell_atom(const Term_* atom) override {
    if (needs_fp(atom)) throw FPSolverInterface::error(text_);
    return {false, false};
  }
  // It holds nothing: nothing to retract, no model of its own.
  void retract_atom(const Term_*) override {}
  void build_abstract_model() override {}
  lbool equal_in_model(const Term_*, const Term_*) override { return l_Undef; }
  bool is_alien(const Term_* t) override { return fp::is_alien(term_manager, t); }

 private:
  // Whether some part of the atom has a floating-point or rounding-mode
  // sort (a conversion to bit-vectors included).
  bool needs_fp(const Term_* atom) {
    stack_.assign(1, atom);
    seen_.clear();
    while (!stack_.empty()) {
      const Term_* t = stack_.back();
      stack_.pop_back();
      if (!seen_.insert(t).second) continue;
      const Type* sort = TermManager::sort_of(t);
      if (sort == term_manager->get_fprounding_type() ||
          term_manager->is_fp_type(sort, nullptr, nullptr))
        return true;
      for (std::size_t i = 0; i < t->get_arity(); ++i) stack_.push_back(t->get_child(i));
    }
    return false;
  }

  std::string text_;
  std::vector<const Term_*> stack_;
  hsh::HashSet<const Term_*> seen_;
};

}  // namespace

FPSolverInterface::FPSolverInterface(Configuration::Theory::Fp* fp, TermManager* tm,
                                     DpllSolver* dpll)
    : TheoryFacade(tm) {
  switch (fp->mode) {
    case 1: {
      auto* e = new fp::FpBvEagerSolver(fp, tm, dpll);
      engine_ = e;
      listener_ = e;
      break;
    }
    case 0: {
      // It refuses the combination, so the theory manager cannot be built
      // with mode 0 while the combination is enabled.
      auto* e = new fp::FpBvLazySolver(fp, tm);
      engine_ = e;
      listener_ = e;
      break;
    }
    case 2:
      engine_ = new UnavailableFpEngine(tm, "floating-point mode 2 is not available yet");
      break;
    default:
      // The option parser refuses other values; a record set directly must
      // not leave a facade without an engine.
      throw error("theory.fp.mode must be 0, 1 or 2, not " + std::to_string(fp->mode));
  }
}

}  // namespace zelk
