#pragma once
// The rule-based term rewriting engine.
//
// A rule (norm_fun) recognises one pattern at the root of a term and builds a
// replacement through the term manager. The normaliser files rules by the tag
// of the root operator they apply to, and equality rules also by the sort
// group of the equality's arguments (arithmetic, bit-vector and
// floating-point, array, other), so that finding the candidates of a term is
// one indexed load; within a list the first registered rule that fires wins.
//
// Two entry points:
//   - norm_single: one cached rewrite step at the root; the construction-time
//     simplifier calls it on every term it builds;
//   - operator(): the normal form of a whole formula, bottom-up to a fixpoint
//     with an explicit work stack (no recursion), global rules tried once on
//     the root first, and session handlers told when a run begins and ends.
// Both share one rewrite cache (term -> result, a term mapped to itself is
// final) that only grows: a term is rewritten once per normaliser. Rules must
// keep rewrites strictly progressing, since the cache chain is followed until
// it ends.
//
// The normaliser owns its rules, global rules and session handlers. Not
// reentrant: rules must not call back into the normaliser that runs them.

#include <string>
#include <vector>

#include "solver/base/logger.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;
class Type;

class TermNormalizer {
 public:
  // The sort group of an equality, by the sort of its first argument.
  enum norm_group {
    GROUP_OTHER = 0,  // Boolean, uninterpreted and function sorts
    GROUP_ARITH = 1,  // the integer and the rational sort
    GROUP_BV_FP = 2,  // bit-vector and floating-point sorts
    GROUP_ARRAY = 3,  // array sorts
  };
  static constexpr int num_groups = 4;
  static constexpr int num_tags = SymbolTag::EXISTS + 1;

  class norm_fun {
   public:
    virtual ~norm_fun() = default;
    // The tag of the root operator the rule applies to (UNKNOWN for
    // uninterpreted symbols).
    virtual SymbolTag::tag get_applicant() const = 0;
    // Tries the rule on the root of t: true with the replacement in *out when
    // it fires; *out is untouched otherwise.
    virtual bool operator()(TermManager* tm, const Term_* t, const Term_** out) const = 0;
    // A description for the log.
    virtual std::string get_signature() const = 0;
    // The group of an equality rule (read only for applicant EQ).
    virtual norm_group get_group() const { return GROUP_OTHER; }
  };

  // A rule tried once on the root of a whole formula, never inside it.
  class global_norm_fun : public norm_fun {
   public:
    SymbolTag::tag get_applicant() const override { return SymbolTag::UNKNOWN; }
  };

  // Per-run state of rule families: begin() and end() frame every run of
  // operator().
  class session_fun {
   public:
    virtual ~session_fun() = default;
    virtual void begin() {}
    virtual void end() {}
  };

  explicit TermNormalizer(TermManager* tm);
  ~TermNormalizer();
  TermNormalizer(const TermNormalizer&) = delete;
  TermNormalizer& operator=(const TermNormalizer&) = delete;

  // Uses `l` (not owned) from now on; an owned logger is destroyed.
  void set_logger(Logger* l);

  void register_rule(norm_fun* r);
  void register_global_rule(global_norm_fun* r);
  void register_session_handler(session_fun* h);

  // One rewrite step at the root (no cache).
  const Term_* normalize(const Term_* t);
  // One cached rewrite step.
  const Term_* norm_single(const Term_* t);
  // The normal form of a formula.
  const Term_* operator()(const Term_* t);
  // The end of the cache chain from t.
  const Term_* find_in_cache(const Term_* t) const;

  // The logger with section "NORM" and the given level; a shown message
  // starts with "TermNormalizer - ".
  Logger& log(int level);

  TermManager* get_term_manager() const { return tm_; }
  norm_group get_group(const Type* sort) const;

  // The registered rules, in registration order.
  const std::vector<norm_fun*>& get_rules(SymbolTag::tag applicant) const {
    return by_tag_[applicant];
  }
  const std::vector<norm_fun*>& get_equality_rules(norm_group g) const { return by_group_[g]; }
  const std::vector<global_norm_fun*>& get_global_rules() const { return global_rules_; }
  const std::vector<session_fun*>& get_session_handlers() const { return sessions_; }
  size_t cache_size() const { return cache_.size(); }

 private:
  bool logging(int level) const;
  const std::vector<norm_fun*>& candidates(const Term_* t) const;

  TermManager* tm_;
  Logger* logger_;
  bool owns_logger_;
  // Rules by applicant tag, and equality rules by group: tags and groups are
  // small dense numbers, so the tables are arrays.
  std::vector<norm_fun*> by_tag_[num_tags];
  std::vector<global_norm_fun*> global_rules_;
  hsh::HashMap<const Term_*, const Term_*> cache_;
  std::vector<const Term_*> stack_;
  std::vector<const Term_*> args_;
  std::vector<norm_fun*> by_group_[num_groups];
  std::vector<session_fun*> sessions_;
};

}  // namespace zelk
