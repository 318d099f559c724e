/*
 * Wires nested records to their parents during construction, then relies on defaulted assignment
 * to copy settings without touching those links.
 */
#include "solver/base/configuration.hpp"

namespace zelk {

Configuration::Debug::~Debug() = default;

Configuration::Dpll::Dpll(Configuration* top)
    : opt_bin_pivot_position(1, 2), preprocessor(this), config(top) {}

Configuration::Dpll::~Dpll() = default;

void Configuration::Dpll::copy_to(Dpll* dest) const {
  // Assignment copies the settings and keeps the destination's links.
  if (dest != this) {
    *dest = *this;
  }
}

Configuration::Theory::Bv::Bv(Theory* parent) : lazydpll(parent->config), theory(parent) {
  // The inner engine of the lazy bit-vector solver makes no random decisions.
  lazydpll.branching_random_frequency = 0;
}

Configuration::Theory::Fp::Fp(Theory* parent) : bv(parent), theory(parent) {
  bv.bit_blast_mode = 2;
  Dpll& inner = bv.lazydpll;
  // Replaces the 0 that the Bv constructor has just set, so this inner record keeps a nonzero
  // random frequency.
  inner.branching_random_frequency = 0.01;
  inner.restart_strategy = 3;
  inner.branching_cache_phase = 1;
  inner.glucose_var_activity = true;
  inner.glucose_learnt_minimization = true;
}

// Members initialise in declaration order, so config is set before bv and fp, whose construction
// reads parent->config for the inner Dpll.
Configuration::Theory::Theory(Configuration* parent)
    : config(parent), euf(this), la(this), arr(this), bv(this), fp(this), na(this) {}

Configuration::Configuration()
    : preprocessor(this), dpll(this), theory(this), optimization(this), maxdpll(this) {}

// Delegating first points the links into this object; the copy then overwrites settings only.
Configuration::Configuration(const Configuration& other) : Configuration() { other.copy_to(this); }

Configuration::~Configuration() = default;

void Configuration::copy_to(Configuration* dest) const {
  if (dest != this) {
    *dest = *this;
  }
}

}  // namespace zelk
