/*
 * Lets a solver be picked at construction time while callers hold one fixed object. Calls arrive
 * through the TheorySolver interface and go to engine_ with their arguments and results unchanged;
 * the three combination calls go to listener_ instead. The two pointers are the only state
 * declared here, so levels, conflicts, lemmas and models live in the engine alone. A derived class
 * must set engine_ before the first forwarded call, while listener_ may stay null.
 */
#pragma once
// A theory as the theory manager sees it: one facade that owns the engine
// chosen once from the options and forwards every call to it, each call one
// virtual dispatch and nothing more. The facade is also the combination's
// listener, so the link between floating-point and bit-vector bits reaches
// the engine that owns a term's bits.
#include <vector>

#include "solver/bv/fpbv_combination.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

class TheoryFacade : public TheorySolver, public FpBvCombListener {
 public:
  // Only engine_ is owned. The derived class's members are already destroyed when this runs, so
  // the engine's destructor must not depend on them. listener_ is left alone: if it points at the
  // engine's own listener side, deleting it too would free one object twice.
  ~TheoryFacade() override { delete engine_; }

  // Lends the pointer without giving up ownership; it dies with the facade. Calls made directly on
  // it leave nothing stale here, as no result or level is cached.
  TheorySolver* engine() const { return engine_; }

  const char* get_name() const override { return engine_->get_name(); }
  void set_logger(Logger* l) override { engine_->set_logger(l); }
  void set_termination_test(const TerminationTest* t) override {
    engine_->set_termination_test(t);
  }
  std::pair<bool, bool> tell_atom(const Term_* a) override { return engine_->tell_atom(a); }
  void retract_atom(const Term_* a) override { engine_->retract_atom(a); }
  void new_decision_level() override { engine_->new_decision_level(); }
  void cancel_until(int level) override { engine_->cancel_until(level); }
  void push_backtrack_point() override { engine_->push_backtrack_point(); }
  void pop_backtrack_point() override { engine_->pop_backtrack_point(); }
  bool assume(TheoryLit l) override { return engine_->assume(l); }
  // Both overloads are needed here: declaring just one would hide the other from calls made
  // through TheoryFacade.
  bool assume(TheoryEq* eq) override { return engine_->assume(eq); }
  bool check(bool approx) override { return engine_->check(approx); }
  // The caller's vector is passed on without being cleared, so what happens to earlier contents is
  // up to the engine.
  void get_conflict(std::vector<TheoryLit>& out) override { engine_->get_conflict(out); }
  proof::Proof* get_conflict_proof() override { return engine_->get_conflict_proof(); }
  TheoryLit get_next_implied() override { return engine_->get_next_implied(); }
  bool get_explanation(TheoryLit l, bool force, std::vector<TheoryLit>& out) override {
    return engine_->get_explanation(l, force, out);
  }
  proof::Proof* get_implied_proof(TheoryLit l) override { return engine_->get_implied_proof(l); }
  bool has_lemmas() override { return engine_->has_lemmas(); }
  LemmaDesc get_lemma(std::vector<TheoryLit>& out) override { return engine_->get_lemma(out); }
  proof::Proof* get_lemma_proof(void* h) override { return engine_->get_lemma_proof(h); }
  void retract_lemma(void* h) override { engine_->retract_lemma(h); }
  void build_model() override { engine_->build_model(); }
  const Term_* get_model_value(const Term_* t) override { return engine_->get_model_value(t); }
  int get_model_value_hint(const Term_* t) override { return engine_->get_model_value_hint(t); }
  void build_abstract_model() override { engine_->build_abstract_model(); }
  lbool equal_in_model(const Term_* a, const Term_* b) override {
    return engine_->equal_in_model(a, b);
  }
  bool is_alien(const Term_* t) override { return engine_->is_alien(t); }
  void notify_interface_term(const Term_* t) override { engine_->notify_interface_term(t); }
  void retract_interface_term(const Term_* t) override { engine_->retract_interface_term(t); }
  bool is_interesting_interface_equality(const Term_* a, const Term_* b) override {
    return engine_->is_interesting_interface_equality(a, b);
  }
  Stats get_stats() const override { return engine_->get_stats(); }
  void set_classifier(itp::AtomClassifier* c) override { engine_->set_classifier(c); }
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override {
    return engine_->get_theory_interpolant(c, p);
  }
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                            proof::Proof* p,
                                                            itp::EqItpMap& m) override {
    return engine_->split_mixed_proof(c, p, m);
  }
  ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override {
    return engine_->get_external_proof(m, p);
  }
  bool optimization_set(opt::OptSearch* s) override { return engine_->optimization_set(s); }
  bool optimization_unset() override { return engine_->optimization_unset(); }

  // An engine that takes no part in the combination (no listener) ignores
  // it: nothing stored, nothing bit-blasted, the bits left as they were.
  void set_fp_bv_combination(FpBvCombination* c) override {
    // The test is on the listener, not on c, so a null combination is still passed on.
    if (listener_ != nullptr) listener_->set_fp_bv_combination(c);
  }
  void fp_bv_comb_notify_tell(const Term_* t) override {
    if (listener_ != nullptr) listener_->fp_bv_comb_notify_tell(t);
  }
  void fp_bv_comb_get_bits(const Term_* t, std::vector<bv::BvLit>& bits) override {
    if (listener_ != nullptr) listener_->fp_bv_comb_get_bits(t, bits);
  }

 protected:
  // Both pointers are null after this. The solver calls do not test engine_, so even get_name
  // needs it set first. Destruction works either way: if a derived constructor throws, the
  // destructor above still runs and frees an engine already stored.
  explicit TheoryFacade(TermManager* tm) : TheorySolver(tm) {}

  TheorySolver* engine_ = nullptr;
  // Null means the engine takes no part. Otherwise the target must live as long as calls can
  // arrive, since nothing here keeps it alive.
  FpBvCombListener* listener_ = nullptr;
};

}  // namespace zelk
