// Interpolation groups and interpolants of the environment.
#include <vector>

#include "solver/api/environment.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/preprocessing/term_aig_simplifier.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/refutations/ielocalproofbuilder.hpp"
#include "solver/refutations/interpolator.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/smtlib/apitracer.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

namespace {
constexpr const char* kNotEnabled = "Interpolation not enabled in this environment";

// An atom of no group that the refutation resolves on entered the engine
// outside an assertion: an equality theory combination made, or the atom of
// an earlier check's assumption. The groups have taken formulas since, and
// when some of them now cover its symbols it mixes nothing; left out of
// them, it would be neither coloured like its side nor gathered with the
// atoms that do mix the sides, and the interpolant refused. It joins every
// group that covers it, as an atom made during the search does.
void place_covered_pivots(itp::AtomClassifier& classifier, const DpllSolver& dpll,
                          proof::Proof* root) {
  std::vector<proof::Proof*> stack{root};
  hsh::HashSet<proof::Proof*> seen;
  hsh::HashSet<int> placed;
  while (!stack.empty()) {
    proof::Proof* p = stack.back();
    stack.pop_back();
    auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(p);
    if (chain == nullptr || !seen.insert(p).second) continue;
    stack.push_back(chain->start());
    for (const auto& [pivot, premise] : chain->steps()) {
      stack.push_back(premise);
      const int v = dpll::var(pivot);
      if (classifier.has_atom(v) || classifier.is_btpoint_atom(v) || !placed.insert(v).second)
        continue;
      const Term_* atom = dpll.var_term(v);
      if (atom == nullptr || classifier.term_is_mixed(atom)) continue;
      for (int g : classifier.get_compatible_groups(atom, false)) classifier.add_atom(v, g);
    }
  }
}
}  // namespace

int Environment::new_interpolation_group() {
  if (api_tracer_ != nullptr) api_tracer_->trace_new_interpolation_group();
  if (classifier_ == nullptr) throw error(kNotEnabled);
  itp_group_count_ = classifier_->new_group_index() + 1;
  return itp_group_count_ - 1;
}

void Environment::set_interpolation_group(int group) {
  if (api_tracer_ != nullptr) api_tracer_->trace_set_interpolation_group(group);
  if (classifier_ == nullptr) throw error(kNotEnabled);
  if (group < 0 || group >= classifier_->num_groups()) throw error("Invalid interpolation group");
  classifier_->set_current_group(group);
}

void Environment::release_itp_proof() {
  proof::release(itp_proof_);
  itp_proof_ = nullptr;
}

void Environment::note_false_formula() {
  if (classifier_ != nullptr && false_group_ == -1) false_group_ = classifier_->get_current_group();
}

const Term_* Environment::get_interpolant(const std::vector<int>& groups) {
  if (api_tracer_ != nullptr) api_tracer_->trace_get_interpolant(groups);
  if (classifier_ == nullptr) throw error(kNotEnabled);
  check_certificates_kept(kCoreCertificate);
  // An answer a pop took back no longer has a refutation to read.
  if (last_result_ != 0 || !core_answer_) throw error("the environment status is not UNSAT");
  // A that names no group holds nothing: true is its interpolant, whatever
  // the refutation looks like. Reading the refutation for it would colour
  // every atom B's, and a leaf that names no atom (a constraint the integer
  // solver derived) could refuse what needs no reading.
  bool names_a_group = false;
  for (int g : groups) names_a_group = names_a_group || (g >= 0 && g < classifier_->num_groups());
  if (!names_a_group) return term_manager_->true_term;
  if (false_group_ != -1) {
    for (int g : groups)
      if (g == false_group_) return term_manager_->false_term;
    return term_manager_->true_term;
  }
  // The definitions an assumed atom's encoding sent down sit in the group
  // that happened to be current: an interpolant over them could speak of
  // the assumption's symbols on A's side.
  if (classifier_->rests_on_defined_assumption()) {
    throw error(
        "no interpolant: a failed assumption needs definitions of its terms (if-then-else, div, "
        "mod, ...), which belong to no interpolation group; assert it in a group instead");
  }
  if (itp_proof_ == nullptr) {
    proof::Proof* root = dpll_->get_unsat_proof();
    if (root == nullptr) throw error("no unsat proof for computing the interpolant");
    // Rewritten once per answer: the steps on atoms that mix the sides
    // gather in subproofs the interpolator takes whole.
    itp::IeLocalProofBuilder builder(classifier_.get());
    itp_proof_ = builder.make_ie_local(root);
  }
  place_covered_pivots(*classifier_, *dpll_, itp_proof_);
  classifier_->set_A_groups(groups);
  itp::Interpolator interpolator(dpll_.get(), theory_manager_.get(), classifier_.get());
  const Term_* out = interpolator.get_interpolant(
      itp_proof_, itp::interpolation_algorithm(config_.dpll.interpolation_mode));
  TermAigSimplifier simplifier(term_manager_, nullptr);
  return simplifier(out);
}

}  // namespace zelk
