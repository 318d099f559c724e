#include "solver/bv/bv_objective_hook.hpp"

#include <algorithm>
#include <vector>

#include "solver/base/bvnumber.hpp"
#include "solver/bv/bv_literals.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/objectives/bv_opt_search.hpp"

namespace zelk::bv {

void steer_to_objective(const Configuration::Theory::Bv& config,
                        WordClausifierInterface* clausifier, DpllSolver* engine,
                        opt::OptSearch* search) {
  const auto* s = dynamic_cast<const opt::BvOptSearch*>(search);
  if (s == nullptr || (!config.opt_polarity && !config.opt_branch_preference)) return;
  const opt::BvObjective* o = s->get_bv_objective();
  BvLitList bits;
  // An objective expression may have no bits of its own in a graph
  // clausifier; its cost term then stands for it.
  if (!clausifier->get_bits(o->get_term(), bits) &&
      !clausifier->get_bits(o->get_cost(), bits)) {
    return;
  }
  // The goal value's bits, least significant first, exact for any width.
  const QNumber& g = o->get_goal_value();
  std::vector<bool> goal(bits.size(), false);
  for (std::size_t i = 0; i < goal.size(); ++i) goal[i] = BVNumber::test_bit(g, i);
  for (std::size_t i = bits.size(); i-- > 0;) {
    const BvLit b = bits[i];
    // Constant bits and bits without a variable have nothing to steer.
    if (b.is_const() || b == l_undef) continue;
    const int v = b.var();
    if (v < 0 || v >= engine->num_vars()) continue;
    // A negated bit literal wants its variable the other way.
    const bool value = goal[i] != b.negated();
    if (config.opt_polarity) {
      engine->set_polarity(v, value ? l_True : l_False);
      engine->set_phase(v, value ? 0 : 1);
    }
    // Steering runs at every optimisation step: a bit already preferred is
    // not listed again, so the list the branching scans stays bounded.
    if (config.opt_branch_preference) {
      const std::vector<int>& preferred = engine->preferred_for_branching();
      if (std::find(preferred.begin(), preferred.end(), v) == preferred.end()) {
        engine->add_preferred_for_branching(v);
      }
    }
  }
}

}  // namespace zelk::bv
