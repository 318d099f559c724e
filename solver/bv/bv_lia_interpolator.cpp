// The integer road of bit-vector interpolation. It runs whole solvers (one
// over the integer encoding, one for the bit-level check), which the
// environment layer makes for it (see itp_environment.hpp).
#include "solver/bv/bv_lia_interpolator.hpp"

#include <cstdint>

#include "solver/base/configuration.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/bv/bv_interpolator.hpp"
#include "solver/bv/bv_lia_encoder.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/preprocessing/term_aig_simplifier.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace lazy {

namespace {

// Stops the refinement search once it has grown too far beyond the first.
class LiaTerminationTest : public TerminationTest {
 public:
  // Looks for an interpolant of a bit-vector conflict by way of integer arithmetic. init must run
  // first: it splits the proof's literals into A and B, settles trivial cases in result_, and
  // otherwise encodes both sides into a fresh term manager. get_interpolant then refutes the
  // encodings, if allowed a second time with refinement constraints under limits, and translates
  // the integer interpolant back. A translated candidate is returned only if check_bv_interpolant
  // confirms it on a_bv_ and b_bv_; a null answer means this route found nothing.
  LiaTerminationTest(ItpEnvironment* env, std::size_t decisions, std::size_t conflicts,
                     std::size_t vars)
      : env_(env), max_decisions_(decisions), max_conflicts_(conflicts), max_vars_(vars) {}
  void operator()() const override {
    DpllSolver* d = env_->get_dpll();
    if (d == nullptr) return;
    const DpllStats s = d->get_stats();
    // A limit of 0 switches its test off.
    if (max_vars_ != 0 && static_cast<std::size_t>(d->num_vars()) >= max_vars_) throw terminated("");
    if (max_decisions_ != 0 && s.decisions >= max_decisions_) throw terminated("");
    if (max_conflicts_ != 0 && s.conflicts >= max_conflicts_) throw terminated("");
  }

 private:
  ItpEnvironment* env_;
  std::size_t max_decisions_;
  std::size_t max_conflicts_;
  std::size_t max_vars_;
};

constexpr std::uint64_t kCheckPropagations = 10000000;

}  // namespace

LiaInterpolator::LiaInterpolator(TermManager* bv_tm, ItpEnvironmentFactory environments)
    : bv_tm_(bv_tm), environments_(environments) {}

// The manager holds a raw pointer to the simplifier, which in turn was built on the manager. So
// the pointer is cleared first and the manager goes last; init tears down in the same order.
LiaInterpolator::~LiaInterpolator() {
  encoder_.reset();
  if (lia_tm_ != nullptr) lia_tm_->simplifier = nullptr;
  simplifier_.reset();
  lia_tm_.reset();
}

// Answers 0 for a term that is not a bit-vector, which encode_into_lia uses to leave such terms
// unlinked.
std::size_t LiaInterpolator::get_width(const Term_* t) const {
  unsigned long w = 0;
  return bv_tm_->is_bv_type(t->get_symbol()->get_output_type(), &w) ? w : 0;
}

void LiaInterpolator::init(itp::TheoryAtomClassifier* classifier, BvProof* proof) {
  encoder_.reset();
  if (lia_tm_ != nullptr) lia_tm_->simplifier = nullptr;
  simplifier_.reset();
  lia_tm_ = std::make_unique<TermManager>();
  simplifier_ = std::make_unique<StdTermSimplifier>(lia_tm_.get());
  lia_tm_->simplifier = simplifier_.get();
  lia_tm_->simplification_enabled = true;
  classifier_ = classifier;
  a_lia_ = b_lia_ = a_sigma_ = b_sigma_ = nullptr;
  a_bv_ = b_bv_ = nullptr;

  const Term_* a = bv_tm_->true_term;
  const Term_* b = bv_tm_->true_term;
  using Tac = itp::TheoryAtomClassifier;
  for (TheoryLit l : proof->lits()) {
    const Term_* f = l.sign() ? bv_tm_->make_not(l.atom()) : l.atom();
    const Tac::status s = classifier->classify_atom(l.atom());
    // B is tested first, so a literal that either side could hold goes to B.
    if (Tac::is_B_colorable(s)) {
      b = bv_tm_->make_and(b, f);
    } else if (Tac::is_A_colorable(s)) {
      a = bv_tm_->make_and(a, f);
    } else {
      throw_bad_classification(bv_tm_, l, s);
    }
  }
  result_ = nullptr;
  // A and B contradict each other, so four cases need no solver. With A empty, B is false by
  // itself and true separates them; with B empty, false does. A side that fits the other's
  // vocabulary serves directly, as A or as the negation of B.
  if (a == bv_tm_->true_term) {
    result_ = bv_tm_->true_term;
  } else if (b == bv_tm_->true_term) {
    result_ = bv_tm_->false_term;
  } else if (Tac::is_B_colorable(classifier->classify(a, false))) {
    result_ = a;
  } else if (Tac::is_A_colorable(classifier->classify(b, false))) {
    result_ = bv_tm_->make_not(b);
  }
  if (result_ != nullptr) return;
  a_bv_ = a;
  b_bv_ = b;
  encoder_ = std::make_unique<BvLiaEncoder>(bv_tm_, lia_tm_.get(), false);
  encode_into_lia(a, b);
  if (a_lia_ == lia_tm_->true_term) {
    result_ = bv_tm_->true_term;
  } else if (b_lia_ == lia_tm_->true_term) {
    result_ = bv_tm_->false_term;
  }
}

void LiaInterpolator::encode_into_lia(const Term_* a, const Term_* b) {
  std::tie(a_lia_, a_sigma_) = (*encoder_)(a);
  // Compound terms both sides use are linked through shared constants, so
  // that an interpolant may speak of them; the walk is by term id so that
  // the constants are numbered the same way on every run.
  std::vector<std::pair<const Term_*, const Term_*>> shared;
  for (auto it = encoder_->cache().begin(); it != encoder_->cache().end(); ++it) {
    const Term_* t = it->first;
    // Terms of arity 0 need no link: user constants and numerals keep their encodings for both
    // sides.
    if (t->get_arity() == 0 || get_width(t) == 0) continue;
    if (classifier_->classify(t, false) != itp::TheoryAtomClassifier::AB_COMMON) continue;
    shared.emplace_back(t, nullptr);
  }
  std::sort(shared.begin(), shared.end(),
            [](const auto& x, const auto& y) { return x.first->get_id() < y.first->get_id(); });
  for (auto& [t, c] : shared) {
    c = lia_tm_->make_constant(lia_tm_->make_unique_symbol(".shared", lia_tm_->int_type));
    a_lia_ = lia_tm_->make_and(a_lia_, lia_tm_->make_equal(c, encoder_->get(t)));
  }
  // B needs auxiliary variables of its own. With A's entries still cached, B would reuse A's
  // variables, and their constraints, emitted only once, would stand on the A side alone.
  encoder_->clear_nonconst_cache();
  std::tie(b_lia_, b_sigma_) = (*encoder_)(b);
  for (auto& [t, c] : shared) {
    // A shared term that B never encoded has no entry, and its constant is then left out of B.
    if (const Term_* e = encoder_->get(t)) b_lia_ = lia_tm_->make_and(b_lia_, lia_tm_->make_equal(c, e));
  }
  // Lets make_bv turn a shared constant in the interpolant back into its bit-vector term.
  for (auto& [t, c] : shared) encoder_->back_map()[c] = t;
}

const Term_* LiaInterpolator::make_bv_interpolant(const Term_* i) {
  return encoder_->make_bv(i, true);
}

const Term_* LiaInterpolator::get_interpolant(bool use_refinement) {
  if (result_ != nullptr) return result_;
  if (encoder_ == nullptr) return nullptr;
  Configuration config;
  config.proof_generation = true;
  config.interpolation = true;
  config.theory.bv.enabled = false;
  config.theory.arr.enabled = false;
  config.theory.la.interpolation_laz_use_floor = true;
  const Term_* lia_itp = nullptr;
  try {
    const std::unique_ptr<ItpEnvironment> solver = environments_(config, lia_tm_.get());
    ItpEnvironment& env = *solver;
    // g1 and g2 form the A side, g3 and g4 the B side. Refinement constraints have groups of their
    // own, so the partition asked for below holds whether or not they were added.
    const int g1 = env.new_interpolation_group();
    const int g2 = env.new_interpolation_group();
    const int g3 = env.new_interpolation_group();
    const int g4 = env.new_interpolation_group();
    auto add = [&](int g, const Term_* f) {
      if (f == lia_tm_->true_term) return;
      env.set_interpolation_group(g);
      env.assert_formula(f);
    };
    add(g1, a_lia_);
    add(g3, b_lia_);
    int r = env.check();
    if (r != 0) {
      // 0 means unsatisfiable and 1 satisfiable; any other answer gives up at once, without
      // refinement.
      if (r != 1 || !use_refinement) return nullptr;
      add(g2, a_sigma_);
      add(g4, b_sigma_);
      const DpllStats s = env.get_dpll()->get_stats();
      const auto n = static_cast<std::size_t>(env.get_dpll()->num_vars());
      const std::size_t budget = static_cast<std::size_t>(s.conflicts) + 100 * n;
      // n is counted after the refinement constraints were asserted: with n = 1000 the search
      // stops at 1500 variables.
      LiaTerminationTest limit(&env, budget, budget, n + n / 2);
      env.set_termination_test(&limit);
      try {
        r = env.check();
      } catch (const TerminationTest::terminated&) {
        return nullptr;
      }
      // limit ends with this block while env is still needed for the interpolant, so the solver
      // must not keep the pointer.
      env.set_termination_test(nullptr);
      if (r != 0) return nullptr;
    }
    lia_itp = env.get_interpolant({g1, g2});
  } catch (const Exception&) {
    // The integer road is one strategy among several: whatever stops it
    // (a refused construct of the encoding, a limit) hands over to the next.
    return nullptr;
  }
  const Term_* i = make_bv_interpolant(lia_itp);
  if (i == nullptr) return nullptr;
  TermAigSimplifier simplifier(bv_tm_, nullptr);
  // Simplified before the check, so that the term confirmed is the very term returned.
  i = simplifier(i);
  return check_bv_interpolant(i) ? i : nullptr;
}

bool LiaInterpolator::check_bv_interpolant(const Term_* i) {
  Configuration config;
  config.theory.bv.enabled = true;
  config.theory.arr.enabled = false;
  config.theory.la.enabled = false;
  config.preprocessor.simplification = 3;
  config.preprocessor.free_input_propagation = true;
  try {
    const std::unique_ptr<ItpEnvironment> solver = environments_(config, bv_tm_);
    ItpEnvironment& env = *solver;
    TermManager& tm = *bv_tm_;
    const Term_* b_side = tm.make_and(b_bv_, i);
    // One query covers both conditions: (A and not i) or (B and i) is unsatisfiable exactly when A
    // implies i and i contradicts B.
    env.assert_formula(tm.make_or(tm.make_and(a_bv_, tm.make_not(i)), b_side));
    const int r = env.check_with_search([&env](std::vector<dpll::Lit>& assumptions) {
      const lbool v = env.get_dpll()->solve_limited(assumptions, 0, kCheckPropagations, 0);
      // An undecided search, such as one out of propagations, becomes -1 and fails the test for 0
      // below, so the candidate is refused just like a refuted one.
      return v == l_True ? 1 : v == l_False ? 0 : -1;
    });
    return r == 0;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
