/*
 * Fills a normaliser with the preprocessing rewrite rules selected by the bits of the
 * simplification mask. Each bit switches one group: bit-vectors, arrays, multiplication chains,
 * the sum rule or the global rules. Within a group the registration order matters, since rules of
 * one operator are tried in that order. Rules, global rules and the session handler pass to the
 * normaliser once registered.
 */
#include "solver/simplification/normalizer.hpp"

#include "solver/simplification/generated_rules.hpp"

namespace zelk {

namespace {

// Hands a new rule to the normaliser, deleting it when registering raises.
template <class Rule>
void register_new_rule(TermNormalizer* norm, Rule* r) {
  // If registration throws, nobody else owns the rule yet, so it is deleted before the exception
  // goes on.
  try {
    norm->register_rule(r);
  } catch (...) {
    delete r;
    throw;
  }
}

}  // namespace

void register_preprocessing_normalizations(Configuration* config, TermNormalizer* norm,
                                           RewriteStack* stack) {
  const int mask = config->preprocessor.simplification;
  if (mask & 2) {
    for (std::size_t pos = 1; pos <= preprocessing_bv_rewrite_rule_count; ++pos) {
      // Positions start at 1. The rules get a pointer into config, not a copy, so config must
      // outlive them.
      register_new_rule(norm, make_preprocessing_bv_rewrite_rule(pos, &config->theory.bv));
    }
  }
  if (mask & 4) {
    register_new_rule(norm, new norm::RewriteRule_array_write_eq());
    register_new_rule(norm, new norm::RewriteRule_array_write_uf());
    register_new_rule(norm, new norm::RewriteRule_array_write_ite());
    register_new_rule(norm, new norm::RewriteRule_array_read(stack));
  }
  if (mask & 16) {
    using State = norm::RewriteRule_mult_chain::State;
    // One state is shared by the chain rules and the session handler; separate states would cut
    // the handler off from the rules.
    SharedPtr<State> state(new State());
    register_new_rule(norm, new norm::RewriteRule_mult_chain_EQ(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_LEQ(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_ITE(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_PLUS(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_FLOOR(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_INT_MOD_CONGR(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_UNKNOWN(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_ARRAY_READ(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_ARRAY_WRITE(state));
    register_new_rule(norm, new norm::RewriteRule_mult_chain_ARRAY_CONST(state));
    auto* handler = new norm::MultChain_session_handler(state);
    try {
      norm->register_session_handler(handler);
    } catch (...) {
      delete handler;
      throw;
    }
    register_new_rule(norm, new norm::RewriteRule_mult_distributivity());
  }
  if (mask & 32) register_new_rule(norm, new norm::RewriteRule_pb_ite_sum());
  // Bit 32 is handled before bit 8; the order follows the code, not the bit values.
  if (mask & 8) {
    auto* contradiction = new norm::GlobalRewriteRule_contradiction_and();
    try {
      norm->register_global_rule(contradiction);
    } catch (...) {
      delete contradiction;
      throw;
    }
    auto* bounds = new norm::GlobalRewriteRule_leq_geq_eq();
    try {
      norm->register_global_rule(bounds);
    } catch (...) {
      delete bounds;
      throw;
    }
  }
}

}  // namespace zelk
