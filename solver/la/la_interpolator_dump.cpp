// The interpolator's view of a refutation, printed for debugging: each node
// with its constraint, the side it is used in and the summary the
// interpolator makes of it.
#include <iostream>

#include "solver/la/la_interpolator.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk::la {

void Interpolator::debug_dump(proof::Proof* proof) {
  do_debug_dump(proof, 0);
  std::cout << std::endl;
}

void Interpolator::do_debug_dump(proof::Proof* proof, int indent) {
  std::ostream& out = std::cout;
  for (int i = 0; i < indent; ++i) out << ' ';
  // A summary made only for the dump is dropped at once, unless the
  // computation already owned it.
  const auto summary = [&](int constraint, int side) {
    Equation* e = get_as_rhs(constraint, side);
    out << e->to_str(true);
    if (!owned_.empty() && owned_.back() == e) {
      delete e;
      owned_.pop_back();
    }
  };
  if (auto* hyp = dynamic_cast<LaHyp*>(proof)) {
    out << "(LAHYP: " << hyp->constraint << " " << hyp->side << " -> ";
    summary(hyp->constraint, hyp->side);
    const TheoryLit lit = classifier_ != nullptr ? to_lit(hyp->constraint) : tlit_Undef;
    if (!lit.is_undef()) {
      out << " ";
      if (lit.sign()) out << "(not ";
      out << outterm(tm_, lit.atom());
      if (lit.sign()) out << ")";
      out << " " << itp::TheoryAtomClassifier::to_str(classifier_->classify(lit.atom(), false));
    }
    out << ")";
  } else if (auto* comb = dynamic_cast<LaComb*>(proof)) {
    out << "(LACOMB: " << comb->factor1() << " " << comb->factor2() << "\n";
    do_debug_dump(comb->proof1, indent + 1);
    out << "\n";
    do_debug_dump(comb->proof2, indent + 1);
    out << ")";
  } else if (auto* tight = dynamic_cast<laz::LaZTighteningProof*>(proof)) {
    out << "(LATIGHTHYP: " << (tight->sources.empty() ? 0 : tight->sources.back()) << " ";
    for (std::size_t i = 0; i < tight->multipliers.size() && i < tight->sources.size(); ++i) {
      out << tight->multipliers[i] << "*" << tight->sources[i] << " ";
    }
    out << ")";
  } else if (auto* imp = dynamic_cast<LaCombImp*>(proof)) {
    out << "(LACOMBIMP: " << imp->constraint << " " << imp->side << " -> ";
    summary(imp->constraint, imp->side);
    out << "\n";
    do_debug_dump(imp->reason, indent + 1);
    out << ")";
  } else if (auto* neq = dynamic_cast<LaNeq*>(proof)) {
    out << "(LANEQ: " << neq->constraint << "\n";
    do_debug_dump(neq->proof1, indent + 1);
    out << "\n";
    do_debug_dump(neq->proof2, indent + 1);
    out << ")";
  } else if (auto* fake = dynamic_cast<LaFakeHyp*>(proof)) {
    out << "(LAFAKEHYP: " << fake->constraint << " " << fake->side << " "
        << fake->equation->to_str(true) << ")";
  } else {
    // Null or a node of no arithmetic kind: only its address can be shown.
    out << "(UNKNOWN: " << static_cast<const void*>(proof) << ")";
  }
  out << std::flush;
}

}  // namespace zelk::la
