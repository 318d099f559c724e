#pragma once
// Explanation and generalisation of conflicts of the interval search.
//
// When conflict analysis replaces a trail element (or the conflict itself,
// the domain's bottom element) by its reasons, `abduce` lists bound elements
// that, with the reason constraint, imply it. The naive explanation is the
// current bound of every leaf the constraint mentions. Generalisation
// weakens it so that the learnt constraint covers more of the search space:
//   - a learnt reason (a disjunction of bounds) is explained syntactically,
//     by the complements of its other elements;
//   - an atom reason is explained by search: bounds are dropped, then relaxed
//     towards their earlier values on the trail, as long as interval
//     propagation over the atom still proves the element.
// Candidates are tested by pushing bounds onto the intervals' own stacks and
// popping them through an undo stack, so no interval map is ever copied.
// One explanation can take as many propagations as the bounds have earlier
// values on the trail; each of them first polls the termination test, whose
// stop request raises out of `abduce` and ends the check.
#include <cstdint>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/fp/fpicp.hpp"

namespace zelk {

class Logger;
class TermManager;
class TerminationTest;

namespace fp {

class FpBoundsTrail;
class FpIntervalChoiceHeuristic;
class FpIntervalSearchFrame;

class FpIntervalAbductionManager {
 public:
  struct stats {
    std::uint64_t calls = 0;
    std::uint64_t search_attempts = 0;
    std::uint64_t search_generalizations = 0;
    std::uint64_t syntactic_generalizations = 0;
    double time = 0.0;  // CPU seconds spent generalising
  };

  FpIntervalAbductionManager(Logger* logger, FpIntervalDomain& domain, int level,
                             bool generalize_in_final_proof, bool cheap_relaxation,
                             int single_generalization_limit, bool unfair);
  FpIntervalAbductionManager(const FpIntervalAbductionManager&) = delete;
  FpIntervalAbductionManager& operator=(const FpIntervalAbductionManager&) = delete;

  void set_stats(stats& s) { statistics_ = &s; }
  // Not owned; null polls nothing.
  void set_termination_test(const TerminationTest* t) { termination_ = t; }
  const stats& get_stats() const { return *statistics_; }
  void set_rounding_value(const Term_* term, IEEEFloat::rounding_mode mode);

  // Appends to `out` an explanation of `element` by `reason` under the
  // trail's intervals. `position` is not read.
  void abduce(FpIntervalChoiceHeuristic& heuristic, FpBoundsTrail& trail, unsigned long position,
              const FpBoundElement* const& element, const FpConstraint& reason, bool final_proof,
              std::vector<const FpBoundElement*>& out);

  void generalize(FpIntervalChoiceHeuristic& heuristic, bool final_proof);
  void generalize_syntactically();
  void generalize_with_search(FpIntervalChoiceHeuristic& heuristic, bool final_proof);
  void try_relaxing(FpValueElement& value, std::vector<FpIntervalSearchFrame>& frames,
                    unsigned long index);

  const hsh::HashSet<const Term_*>& get_dependencies(const FpConstraint* constraint);
  void push_bound(FpValueElement& value, const FpBoundElement& bound);
  bool debug_is_conflict(std::vector<FpIntervalSearchFrame>& frames, FpValueElement& value);
  bool debug_is_generalization(std::vector<FpIntervalSearchFrame>& frames, FpValueElement& value);

  int level() const { return level_; }
  // The explanation under construction (read by tests).
  const FpValueElement& working_intervals() const { return working_; }

 private:
  // Appends a marker to the undo stack; undo_to_marker pops every bound
  // pushed since, in reverse order, and the marker itself.
  void mark() { undo_.push_back(nullptr); }
  void undo_to_marker(FpValueElement& value);
  // Whether the current constraint still fails with `frames` (all but
  // `skip`, and `extra` on top when given) pushed onto `value`.
  bool still_fails(FpValueElement& value, const std::vector<FpIntervalSearchFrame>& frames,
                   std::size_t skip, const FpBoundElement* extra);
  bool is_leaf(const Term_* t) const;
  // Whether a message of `level` would be shown; the texts of bounds are
  // exact decimals and cost far more than the relaxation step they report.
  bool log_shown(int level) const;

  Logger* logger_;
  FpIntervalDomain& domain_;
  TermManager* tm_;
  int level_;
  bool generalize_in_final_proof_;
  int propagation_passes_ = 1;
  bool cheap_relaxation_;
  int single_generalization_limit_;
  bool unfair_;
  FpIcp engine_;
  hsh::HashMap<const Term_*, hsh::HashSet<const Term_*>> dependency_cache_;
  hsh::HashSet<const Term_*> clause_terms_;
  FpValueElement working_;
  // Scratch of search-based generalisation, kept between calls.
  FpValueElement candidate_value_;
  const FpConstraint* current_constraint_ = nullptr;
  const FpBoundElement* current_element_ = nullptr;
  std::vector<const Term_*> undo_;
  stats* statistics_;
  stats own_stats_;
  const TerminationTest* termination_ = nullptr;
  std::vector<const Term_*> walk_;
};

}  // namespace fp
}  // namespace zelk
