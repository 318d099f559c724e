#pragma once
// The standard construction-time simplifier.
//
// The term manager offers every type-checked application to its installed
// TermSimplifier before hash-consing it. The standard one dispatches on the
// operator's tag to a per-operator simplifier (simpl_fun), which folds
// constants, drops neutral elements, orders the arguments of commutative
// operators and brings arithmetic atoms into one linear normal form; then it
// applies one cached step of its embedded normaliser, which holds the 179
// generated bit-vector rewrite rules. It does not recurse into the arguments:
// they were simplified when they were built.
//
// The per-operator table is an array indexed by tag (tags are dense), so the
// common path is the tag lookup of the symbol, one indexed load, the
// operator's own work and the normaliser's cached step. A simplifier and its
// normaliser belong to one term manager and one thread, and must be destroyed
// before the manager.

#include <vector>

#include "solver/base/logger.hpp"
#include "solver/simplification/term_normalizer.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term_simplifier.hpp"

namespace zelk {

class TermManager;

class StdTermSimplifier : public TermSimplifier {
 public:
  // A per-operator simplifier: builds the term that stands for the
  // application (never null). It must read its arguments before building
  // anything through the full construction path, which reuses the manager's
  // argument buffer.
  class simpl_fun {
   public:
    virtual ~simpl_fun() = default;
    // The base builds the application unsimplified.
    virtual const Term_* operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args);
  };

  // Builds the simplifier fully loaded for `tm`.
  explicit StdTermSimplifier(TermManager* tm);
  ~StdTermSimplifier() override;
  StdTermSimplifier(const StdTermSimplifier&) = delete;
  StdTermSimplifier& operator=(const StdTermSimplifier&) = delete;

  const Term_* operator()(const Symbol* s, const std::vector<const Term_*>& args) override;

  // Takes ownership of f, unless the tag already has a simplifier: then
  // raises "simplification for <tag> already registered" and f stays the
  // caller's.
  void register_simplification(SymbolTag::tag t, simpl_fun* f);
  // Hands the rule to the normaliser, which takes ownership.
  void register_normalization(TermNormalizer::norm_fun* r);
  void set_logger(Logger* l);

  TermManager* get_term_manager() const { return tm_; }
  simpl_fun* get_simplification(SymbolTag::tag t) const { return table_[t]; }
  TermNormalizer& get_normalizer() { return normalizer_; }

 private:
  TermManager* tm_;
  simpl_fun* table_[TermNormalizer::num_tags] = {};
  TermNormalizer normalizer_;
};

namespace termsimpl {

// Loads `s` with the 72 per-operator simplifiers and the 179 generated rules.
void register_standard_simplifications(TermManager* tm, StdTermSimplifier* s);

}  // namespace termsimpl

}  // namespace zelk
